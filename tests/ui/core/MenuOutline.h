#pragma once

#include "ui/core/Menu.h"

#include <string>
#include <vector>

// One line per menu item, so a whole menu compares against a readable table:
// "Text #id @image [x] off" (image, check box and "off" only where they apply), "---" for a separator,
// "Title >" for a submenu with its items indented by two blanks. A tab shows as "\t".
inline std::string OutlineText(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '?';
        }
    }
    return out;
}

inline void OutlineItems(const std::vector<MenuItem>& items, const std::string& indent,
                         std::vector<std::string>& lines) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            lines.push_back(indent + "---");
            break;
        case MenuItem::Kind::Submenu:
            lines.push_back(indent + OutlineText(item.text) + " >");
            OutlineItems(item.items, indent + "  ", lines);
            break;
        case MenuItem::Kind::Command: {
            std::string line = indent + OutlineText(item.text) + " #" + std::to_string(item.id);
            if (item.imageId != 0) {
                line += " @" + std::to_string(item.imageId);
            }
            if (item.checkable) {
                line += item.checked.value_or(false) ? " [x]" : " [ ]";
            }
            if (!item.enabled.value_or(true)) {
                line += " off";
            }
            lines.push_back(line);
            break;
        }
        }
    }
}

inline std::vector<std::string> Outline(const std::vector<MenuItem>& items) {
    std::vector<std::string> lines;
    OutlineItems(items, "", lines);
    return lines;
}

// The main menu bar in English, with the two languages "Deutsch" and "English" listed and English current.
inline const std::vector<std::string>& MainMenuOutline() {
    static const std::vector<std::string> outline{
        "&Files >",
        "  Save &playlist #32805 @236",
        "  ---",
        "  Exit #57665",
        "&Scanning >",
        "  Start - Find duplicates #32912 @231",
        "  Start - Analyze files #32913 @268",
        "  &Pause #32803 @232",
        "  Sto&p #32804 @234",
        "&Tools >",
        "  Rearrange groups #140 @259",
        "  Automark files #145 @258",
        "  ---",
        "  Options #32806 @237",
        "  ---",
        "  Folders >",
        "    Medium icons #109 [ ]",
        "    Small icons #110 [ ]",
        "    List #111 [ ]",
        "    Details #112 [ ]",
        "  View >",
        "    &Toolbar #59392 [ ]",
        "    &Status Bar #59393 [ ]",
        "  Languages >",
        "    Deutsch #32808 [ ]",
        "    English #32809 [x]",
        "&Network >",
        "  Start #132",
        "  Stop #133",
        "  Relogin #134",
        "  ---",
        "  Status #135",
        "&Help >",
        "  Welcome page #150",
        "  ---",
        "  FAQ #151",
        "  Tutorial #153",
        "  Articles #152",
        "  ---",
        "  Check for &updates #32807",
        "  ---",
        "  About Kestrovane #57664 @238",
    };
    return outline;
}
