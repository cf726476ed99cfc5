// The tagger plug-in's entry points and the glue from the C interface to CTaglibTagger.

#include "addons/common/AddonLog.h"
#include "addons/common/AddonPlugin.h"
#include "addons/taglib-tagger/TaglibTagger.h"
#include "addons/taglib-tagger/TaglibTaggerId.h"

#include <new>

namespace {

using addon::Guarded;

// Tags and TaggerRelease static_cast the ITagger* that GetInterface hands out back to this struct,
// so the CTaglibTagger lives and dies with it.
struct Tagger : ITagger {
    CTaglibTagger tags;
};

CTaglibTagger& Tags(ITagger* self) {
    return static_cast<Tagger*>(self)->tags;
}

int32_t TaggerRelease(ITagger* self) {
    delete static_cast<Tagger*>(self);
    return addon::kOk;
}

int32_t TaggerOpen(ITagger* self, const char16_t* path) {
    return Guarded([&] { return Tags(self).Open(path); });
}

// Close runs whether or not a file was open; the result only reports kFail when there was nothing
// to close.
int32_t TaggerClose(ITagger* self) {
    CTaglibTagger& tags = Tags(self);
    const bool wasOpen = tags.IsOpen();
    tags.Close();
    return wasOpen ? addon::kOk : addon::kFail;
}

int32_t TaggerGetField(ITagger* self, TagFieldId field, char16_t* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return addon::kPointer;
    }
    // The buffer holds an empty string before the call, so the caller sees empty text wherever the
    // call writes nothing.
    buffer[0] = 0;
    return Guarded([&] { return Tags(self).GetField(field, buffer, capacity); });
}

int32_t TaggerSetFields(ITagger* self, const TagFieldText* fields, uint32_t count, uint32_t* refused) {
    // Starts at count, one past the last field; whatever SetFields leaves in it is passed through
    // refused, whatever the result.
    uint32_t index = count;
    const int32_t result = Guarded([&] { return Tags(self).SetFields(fields, count, index); });
    if (refused != nullptr) {
        *refused = index;
    }
    return result;
}

int32_t TaggerSetField(ITagger* self, TagFieldId field, const char16_t* text, uint32_t length) {
    // A single field goes through the same path as an array of one, with no refused index asked
    // for.
    const TagFieldText one{field, length, text};
    return TaggerSetFields(self, &one, 1, nullptr);
}

int32_t TaggerGetLostItem(ITagger* self, char16_t* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return addon::kPointer;
    }
    buffer[0] = 0;
    return Guarded([&] { return Tags(self).GetLostItem(buffer, capacity); });
}

const ITaggerVtbl kTaggerVtbl = {TaggerRelease,  TaggerOpen,      TaggerClose,      TaggerGetField,
                                 TaggerSetField, TaggerSetFields, TaggerGetLostItem};

} // namespace

KES_PLUGIN_EXPORT int32_t GetInterface(KesGuid id, void** object) {
    if (object == nullptr) {
        return addon::kPointer;
    }
    *object = nullptr;
    // The list ID yields a one-class list describing this tagger, its features saying it sets
    // fields and names lost items.
    if (addon::SameId(id, kTaggerListId)) {
        PluginInfo info{};
        addon::DescribeClass(info, kTaglibTaggerId, 100, u"TagLib tags", u"*");
        info.features = kTaggerSetsFields | kTaggerNamesLostItems;
        *object = addon::NewSingleClassList(info);
    } else if (addon::SameId(id, kTaglibTaggerId)) {
        // nothrow keeps an allocation failure from throwing across the C interface: *object stays
        // null and the call returns kOutOfMemory.
        auto* tagger = new (std::nothrow) Tagger;
        if (tagger != nullptr) {
            tagger->vtbl = &kTaggerVtbl;
        }
        *object = static_cast<ITagger*>(tagger);
    } else {
        return addon::kNoInterface;
    }
    return *object != nullptr ? addon::kOk : addon::kOutOfMemory;
}

KES_PLUGIN_EXPORT void SetLogger(KesLogCallback callback) {
    addon::SetLogCallback(callback);
}
