// The library's three exported functions (listed in kestrivaune.def).

#include "vst3/vst3_factory.h"

extern "C" {

// The library needs nothing beyond its static objects, so one body serves
// both the load and the unload call.
bool PLUGIN_API InitDll() { return true; }

tarvinole::plugin::vst3::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return tarvinole::plugin::acquirePluginFactory();
}

}
