#pragma once

#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"
#include "plugins/PluginPtr.h"

#include <string>
#include <vector>

// A tagger that writes one field at a time was refused a field after others had gone in, and not all of those
// could be put back: the file holds some of the new texts.
inline constexpr HResult E_TAGS_WRITTEN_IN_PART = static_cast<HResult>(0x80040020u);

// One instance of every tagger class, in registration order, for one owner (a tag editor or the
// converter) on the interface thread. Tagger classes registered after construction are not picked up.
//
// Calling order for one file: Open; GetField, SetField and SetFields as needed; Close (or the next Open).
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
    // Writes `count` fields as one change: all of them or none. `refused` gets the index of the field the
    // file cannot hold, or `count` when the file as a whole was not written. A tagger without the SetFields
    // slot writes one field at a time and the fields already written are put back after a refusal; when
    // that fails too, E_TAGS_WRITTEN_IN_PART.
    HResult SetFields(const TagFieldText* fields, uint32_t count, uint32_t& refused);
    // After SetFields returned KES_E_TAGS_WOULD_LOSE: the item the tagger named; empty otherwise, or when
    // the tagger names none.
    const std::u16string& LostItem() const { return m_lost; }
    void Close();

private:
    struct Instance {
        PluginPtr<ITagger> tagger;
        bool setsFields = false;
        bool namesLostItems = false;
    };

    void Init();
    HResult SetFieldsOneByOne(const TagFieldText* fields, uint32_t count, uint32_t& refused);

    std::vector<Instance> m_instances;
    const Instance* m_current = nullptr;
    std::u16string m_lost;
};
