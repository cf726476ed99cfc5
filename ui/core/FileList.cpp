#include "ui/core/FileList.h"

#include "app/Translator.h"
#include "ui/core/CommandIds.h"
#include "ui/core/Formatters.h"
#include "ui/core/ResGenerator.h"

std::u16string FormatSizeKB(uint64_t bytes) {
    if (bytes == 0 || bytes > UINT32_MAX) {
        return {};
    }
    const auto kilobytes = static_cast<uint32_t>(bytes < 1024 ? 1 : bytes / 1024);
    return FormatNumber(kilobytes) + u" kB";
}

bool IsFileSystemPath(std::u16string_view path) {
    return path.size() > 1 && path.front() == u'/';
}

Menu FileListMenu(int files, int folders, bool networkWorking) {
    if (files > 0 && folders == 0) {
        return CResGenerator::CreateTagsMenu(networkWorking);
    }
    if (folders > 0 && files == 0) {
        // A folder can never be looked up in the network.
        return CResGenerator::CreateNetFindMenu(networkWorking);
    }
    return {};
}

Menu FileListViewMenu(uint32_t current) {
    MenuItem view;
    view.kind = MenuItem::Kind::Submenu;
    view.text = Translate(u"MENU_VIEW");
    for (const uint32_t id :
         {cmd::kViewMediumIcons, cmd::kViewSmallIcons, cmd::kViewList, cmd::kViewDetails}) {
        MenuItem mode;
        mode.id = id;
        mode.text = CResGenerator::GetCommandText(id);
        mode.enabled = true;
        mode.checkable = true;
        mode.checked = id == current;
        view.items.push_back(std::move(mode));
    }
    return {{std::move(view)}};
}
