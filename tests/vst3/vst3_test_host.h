#pragma once

// A small VST 3 host of the project's own: it loads the bundle's library,
// and offers the host-side objects (streams, parameter queues, a component
// handler) with reference counts that the tests check at the end.

#include "vst3/vst3_component_abi.h"
#include "vst3/vst3_controller_abi.h"
#include "vst3/vst3_factory_abi.h"
#include "vst3/vst3_processor_abi.h"
#include "vst3/vst3_units_abi.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace tarvinole::plugin::vst3::test {

// Counts references and answers FUnknown plus one interface.
template <typename Interface>
class HostObject : public Interface {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (uidEquals(iid, FUnknown::iid) || uidEquals(iid, Interface::iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++refs); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--refs); }

    std::atomic<int32> refs{1};
};

// A memory stream; reads can be cut short and writes limited.
class MemoryStream final : public HostObject<IBStream> {
public:
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell(int64* pos) override;

    std::vector<uint8> bytes;
    std::size_t position = 0;
    // Reads fail once this many bytes were delivered; writes take at most this many.
    std::size_t failAfter = static_cast<std::size_t>(-1);
    // Each read delivers at most this many bytes.
    int32 readChunk = 0x7FFFFFFF;
    int32 readCalls = 0;
};

class ValueQueue final : public HostObject<IParamValueQueue> {
public:
    explicit ValueQueue(ParamID id) : id_(id) {}
    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    void add(int32 sampleOffset, ParamValue value)
    {
        int32 index = 0;
        addPoint(sampleOffset, value, index);
    }

private:
    ParamID id_;
    std::vector<std::pair<int32, ParamValue>> points_;
};

class ParameterChanges final : public HostObject<IParameterChanges> {
public:
    ~ParameterChanges();
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues_.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override;

    // The queue of one parameter, made on first use.
    ValueQueue& queue(ParamID id);

private:
    std::vector<ValueQueue*> queues_;
};

// Records what the plug-in tells its host.
class ComponentHandler final : public HostObject<IComponentHandler> {
public:
    struct Call {
        char kind;  // 'b'egin, 'p'erform, 'e'nd, 'r'estart
        int32 value;
        ParamValue normalized;
    };
    tresult PLUGIN_API beginEdit(ParamID id) override;
    tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult PLUGIN_API endEdit(ParamID id) override;
    tresult PLUGIN_API restartComponent(int32 flags) override;

    std::vector<int32> restarts() const;

    std::vector<Call> calls;
};

// The host's frame around a view: records the view's size requests and
// grants them (resizing the host window, then answering with onSize or not)
// or refuses them.
class PlugFrame final : public HostObject<IPlugFrame> {
public:
    enum class Answer { GrantWithOnSize, GrantSilently, Refuse };

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;

    Answer answer = Answer::GrantWithOnSize;
    HWND hostWindow = nullptr;
    std::vector<ViewRect> requests;
};

// The loaded library and its factory; unloads at the end.
class LoadedModule {
public:
    LoadedModule();
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    HMODULE handle() const { return module_; }
    IPluginFactory* factory() const { return factory_; }
    std::wstring path() const { return path_; }

private:
    std::wstring path_;
    HMODULE module_ = nullptr;
    IPluginFactory* factory_ = nullptr;
};

// The library's path beside this program.
std::wstring bundleLibraryPath();

// The plug-in class id as the factory reports it.
Uid pluginClassId(IPluginFactory* factory);

std::string narrow(const char16* text);

} // namespace tarvinole::plugin::vst3::test
