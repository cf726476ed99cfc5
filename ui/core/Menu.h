#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A menu as plain data, built here and rendered by the widgets.
struct MenuItem {
    enum class Kind { Command, Separator, Submenu };

    Kind kind = Kind::Command;
    uint32_t id = 0;     // command id; 0 for separators and submenus
    std::u16string text; // as shown, count suffixes and "\t" shortcut included; a submenu's title
    // Unset: the command's owner keeps its state (the main menu bar, whose states the frame sets).
    std::optional<bool> enabled;
    std::optional<bool> checked;
    bool checkable = false;
    uint32_t imageId = 0;        // 0 for none
    std::vector<MenuItem> items; // a submenu's items

    static MenuItem Separator() {
        MenuItem item;
        item.kind = Kind::Separator;
        return item;
    }
};

struct Menu {
    std::vector<MenuItem> items;
};
