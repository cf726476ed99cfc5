// A library that lies among the plug-ins but exports no "GetInterface".
#include "plugins/PluginApi.h"

KES_PLUGIN_EXPORT int32_t NotAnEntryPoint();
KES_PLUGIN_EXPORT int32_t NotAnEntryPoint() {
    return 0;
}
