#pragma once

#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"
#include "plugins/PluginPtr.h"

#include <vector>

// One instance of every tagger class, in registration order, for one owner (a tag editor or the
// converter) on the interface thread. Tagger classes registered after construction are not picked up.
//
// Calling order for one file: Open; GetField and SetField as needed; Close (or the next Open).
class CTaggers {
public:
    CTaggers();
    ~CTaggers();
    CTaggers(const CTaggers&) = delete;
    CTaggers& operator=(const CTaggers&) = delete;

    // Closes the current tagger, then opens `path` with the first tagger that accepts it. 0 or 0x80004005.
    HResult Open(const char16_t* path);
    // The current tagger's result; 0x80004005 when nothing is open. `buffer` holds kTagFieldCapacity units.
    HResult GetField(TagFieldId field, char16_t* buffer);
    HResult SetField(TagFieldId field, const char16_t* text, uint32_t length);
    void Close();

private:
    void Init();

    std::vector<PluginPtr<ITagger>> m_instances;
    ITagger* m_current = nullptr;
};
