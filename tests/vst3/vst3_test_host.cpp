/*
 * Plays the host's side in memory and loads the library under test. The stream returns saved bytes
 * within limits a test sets, the queues keep parameter points in arrival order, and the handler
 * and frame log what the plug-in asks for, to be checked afterwards. Tests write public fields
 * such as failAfter and answer directly, and the next call obeys them. Dropping a reference count
 * to zero deletes none of these host objects; their creator owns them. Objects that come from the
 * library must be released before LoadedModule ends, because their code is unloaded with it.
 */
#include "tests/vst3/vst3_test_host.h"

#include <algorithm>
#include <cstring>

namespace tarvinole::plugin::vst3::test {

// Delivers the smallest of the requested size, the bytes left, the bytes before failAfter and
// readChunk. At the end of the data it returns kResultOk with a count of 0, so a caller must look
// at the count to stop.
tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    ++readCalls;
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (position >= failAfter)
        return kInternalError;
    // The check above guarantees that position is below failAfter, so the unsigned subtraction
    // cannot wrap. The inner min does the same for a position beyond the data.
    const std::size_t available = std::min(bytes.size() - std::min(position, bytes.size()), failAfter - position);
    const auto count = std::min<std::size_t>({static_cast<std::size_t>(std::max(numBytes, 0)), available,
                                              static_cast<std::size_t>(readChunk)});
    std::memcpy(buffer, bytes.data() + position, count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(count);
    return kResultOk;
}

// Appends at the end whatever the position is and does not move it, so a stream that was just
// saved into can be read from the start without a seek.
tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    // The limit holds for each call rather than for the stream's total, and a cut shows only in
    // the reported count. A negative size counts as 0.
    const auto count = std::min(static_cast<std::size_t>(std::max(numBytes, 0)), failAfter);
    const auto* source = static_cast<const uint8*>(buffer);
    bytes.insert(bytes.end(), source, source + count);
    if (numBytesWritten != nullptr)
        *numBytesWritten = static_cast<int32>(count);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    // Any mode other than set or current counts from the end. The result is clamped to the data:
    // in 480 bytes, 10 past the end gives 480.
    const int64 base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? static_cast<int64>(position)
                                                                     : static_cast<int64>(bytes.size()));
    position = static_cast<std::size_t>(std::clamp<int64>(base + pos, 0, static_cast<int64>(bytes.size())));
    if (result != nullptr)
        *result = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API ValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= static_cast<int32>(points_.size()))
        return kInvalidArgument;
    sampleOffset = points_[static_cast<std::size_t>(index)].first;
    value = points_[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

tresult PLUGIN_API ValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // The size before the insertion is the index of the new point. Points are not sorted by
    // offset, so callers add them in time order if they need it.
    index = static_cast<int32>(points_.size());
    points_.emplace_back(sampleOffset, value);
    return kResultOk;
}

ParameterChanges::~ParameterChanges()
{
    // The queues are deleted here because release() only counts down. Pointers handed out by this
    // class carry no added reference and end with it.
    for (ValueQueue* queue : queues_)
        delete queue;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= static_cast<int32>(queues_.size()))
        return nullptr;
    return queues_[static_cast<std::size_t>(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // One queue per parameter: asking again for a known id returns the existing queue and its
    // index. Queues are held by pointer, so those handed out stay valid as the list grows.
    for (std::size_t i = 0; i < queues_.size(); ++i) {
        if (queues_[i]->getParameterId() == id) {
            index = static_cast<int32>(i);
            return queues_[i];
        }
    }
    index = static_cast<int32>(queues_.size());
    queues_.push_back(new ValueQueue(id));
    return queues_.back();
}

ValueQueue& ParameterChanges::queue(ParamID id)
{
    int32 index = 0;
    return *static_cast<ValueQueue*>(addParameterData(id, index));
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id)
{
    calls.push_back({'b', static_cast<int32>(id), 0.0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    calls.push_back({'p', static_cast<int32>(id), valueNormalized});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id)
{
    calls.push_back({'e', static_cast<int32>(id), 0.0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
    // For a restart the value field holds the flags, while for the three edit calls it holds the
    // parameter id.
    calls.push_back({'r', flags, 0.0});
    return kResultOk;
}

std::vector<int32> ComponentHandler::restarts() const
{
    std::vector<int32> flags;
    for (const Call& call : calls)
        if (call.kind == 'r')
            flags.push_back(call.value);
    return flags;
}

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;
    // Logged before the answer is chosen, so refused requests are counted too.
    requests.push_back(*newSize);
    if (answer == Answer::Refuse)
        return kResultFalse;
    if (hostWindow != nullptr) {
        RECT frame{0, 0, newSize->right - newSize->left, newSize->bottom - newSize->top};
        // Grows the wanted client size by the window's borders and caption. Left and top can turn
        // negative, which is why the differences are used as the size below.
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(hostWindow, GWL_STYLE)), FALSE, 0);
        SetWindowPos(hostWindow, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // onSize runs inside the view's own resizeView call, so the view must cope with being
    // re-entered. Under GrantSilently it gets only kResultOk and has to apply the size itself.
    if (answer == Answer::GrantWithOnSize) {
        ViewRect granted = *newSize;
        view->onSize(&granted);
    }
    return kResultOk;
}

std::wstring bundleLibraryPath()
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Keeps the folder with its trailing separator. Without any separator, npos + 1 wraps to 0 and
    // the whole name is erased, leaving just the relative path.
    path.erase(path.find_last_of(L"\\/") + 1);
    for (const char* c = KESTRIVAUNE_VST3_RELATIVE_PATH; *c != '\0'; ++c)
        path.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    return path;
}

LoadedModule::LoadedModule() : path_(bundleLibraryPath())
{
    // If loading fails, the handle and the factory both stay null, and the constructor reports
    // nothing more; the tests have to check them.
    module_ = LoadLibraryW(path_.c_str());
    if (module_ == nullptr)
        return;
    using GetFactory = IPluginFactory*(PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactory>(reinterpret_cast<void*>(GetProcAddress(module_, "GetPluginFactory")));
    if (getFactory != nullptr)
        factory_ = getFactory();
}

LoadedModule::~LoadedModule()
{
    // The factory goes first, because its release code lives in the library that FreeLibrary may
    // unmap.
    if (factory_ != nullptr)
        factory_->release();
    if (module_ != nullptr)
        FreeLibrary(module_);
}

Uid pluginClassId(IPluginFactory* factory)
{
    PClassInfo info{};
    // Asks for class 0 only, so the plug-in class has to be the first one the factory lists.
    factory->getClassInfo(0, &info);
    Uid id{};
    std::copy(std::begin(info.cid), std::end(info.cid), id.begin());
    return id;
}

std::string narrow(const char16* text)
{
    std::string out;
    // Each code unit from 128 up becomes one '?', so a character stored as a surrogate pair gives
    // two. The text must end in a zero unit.
    for (; *text != 0; ++text)
        out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}

} // namespace tarvinole::plugin::vst3::test
