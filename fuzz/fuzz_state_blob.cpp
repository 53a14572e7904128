/*
 * Restores arbitrary bytes into one shared plugin instance, checks that decodeStateBlob and
 * setState agree on acceptance, then writes the state out and restores it again to see that it
 * holds.
 */
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "plugin/plugin_instance.h"
#include "plugin/state_blob.h"

using namespace tarvinole::plugin;

namespace {

TarvinolePluginInstance& instance()
{
    // Built once and kept across inputs, so state left by an earlier input is still there for the
    // next.
    static const std::unique_ptr<TarvinolePluginInstance> shared = std::make_unique<TarvinolePluginInstance>();
    return *shared;
}

} // namespace

// Whatever a restore accepts, the state written afterwards restores in full.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecodedState decoded;
    const bool accepted = decodeStateBlob(data, size, decoded);
    TarvinolePluginInstance& target = instance();
    FUZZ_CHECK(target.setState(data, size) == accepted);
    if (!accepted)
        return 0;

    uint8_t blob[kStateBlobSize];
    writeStateBlob(target, blob);
    DecodedState written;
    FUZZ_CHECK(decodeStateBlob(blob, sizeof blob, written));
    // Holds even when the accepted input had another form.
    FUZZ_CHECK(written.form == StateForm::Full480 && written.hasInactiveSlot);
    FUZZ_CHECK(target.setState(blob, sizeof blob));
    uint8_t again[kStateBlobSize];
    writeStateBlob(target, again);
    // Flags, factory index and zoom come back byte for byte.
    FUZZ_CHECK(std::memcmp(blob + 232, again + 232, 12) == 0);
    return 0;
}
