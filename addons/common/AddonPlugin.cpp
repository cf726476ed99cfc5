/*
 * Gives the program a plug-in list holding exactly one class description, reached through a table
 * of plain function pointers whose entries cast the list back to its hidden struct; DescribeClass
 * fills that description beforehand.
 */
#include "addons/common/AddonPlugin.h"

#include <algorithm>
#include <string_view>

namespace addon {
namespace {

struct SingleClassList : IPluginList {
    PluginInfo info;
};

int32_t ListRelease(IPluginList* self) {
    delete static_cast<SingleClassList*>(self);
    return kOk;
}

int32_t ListGetCount(IPluginList*) {
    return 1;
}

int32_t ListGetInfo(IPluginList* self, uint32_t index, PluginInfo* info) {
    if (info == nullptr) {
        return kPointer;
    }
    // Only index 0 exists, matching the count of 1 from ListGetCount; a null `info` is checked
    // first.
    if (index != 0) {
        return kInvalidArg;
    }
    *info = static_cast<SingleClassList*>(self)->info;
    return kOk;
}

const IPluginListVtbl kListVtbl = {ListRelease, ListGetCount, ListGetInfo};

template <size_t N> void CopyText(char16_t (&out)[N], std::u16string_view text) {
    // One unit stays for the terminator: with N of 4 and a 6-unit name, 3 units are copied and
    // out[3] is 0.
    const size_t units = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), units, out);
    out[units] = 0;
}

} // namespace

IPluginList* NewSingleClassList(const PluginInfo& info) {
    auto* list = new (std::nothrow) SingleClassList;
    if (list != nullptr) {
        list->vtbl = &kListVtbl;
        list->info = info;
    }
    return list;
}

void DescribeClass(PluginInfo& info, const KesGuid& classId, uint32_t merit, const char16_t* name,
                   const char16_t* extensions) {
    info.classId = classId;
    info.merit = merit;
    CopyText(info.name, name);
    CopyText(info.extensions, extensions);
}

} // namespace addon
