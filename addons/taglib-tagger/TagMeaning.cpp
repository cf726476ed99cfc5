// Whether a save kept every item it was not asked to change, judged by meaning: the library writes some
// values back in another valid form of the same tag, and that is no loss.

#include "addons/taglib-tagger/TagReading.h"

#include <algorithm>
#include <taglib/id3v1genres.h>

namespace tagread {

namespace {

// The items each of the tagger's fields writes, by container: a write that asks for a field may change
// these and no others. A field's other stored forms belong to it (ffmpeg keeps a comment as a TXXX frame,
// some programs as a DESCRIPTION comment); a TXXX frame's description is matched in any case, as the
// library reads it.
struct Touched {
    std::string_view field;
    std::string_view keys[10];
};

constexpr Touched kTouched[] = {
    {"TITLE", {"id3:TIT2", "v1:title", "xiph:TITLE", "mp4:©nam", "info:INAM"}},
    {"ARTIST", {"id3:TPE1", "v1:artist", "xiph:ARTIST", "mp4:©ART", "info:IART"}},
    {"ALBUM", {"id3:TALB", "v1:album", "xiph:ALBUM", "mp4:©alb", "info:IPRD"}},
    {"DATE",
     {"id3:TDRC", "id3:TYER", "id3:TDAT", "id3:TIME", "v1:year", "xiph:DATE", "mp4:©day", "info:ICRD"}},
    {"TRACKNUMBER", {"id3:TRCK", "v1:track", "xiph:TRACKNUMBER", "mp4:trkn", "info:IPRT", "info:ITRK"}},
    {"COMMENT",
     {"id3:COMM:", "id3:TXXX:COMMENT", "id3:TXXX:DESCRIPTION", "v1:comment", "xiph:COMMENT",
      "xiph:DESCRIPTION", "mp4:©cmt", "info:ICMT"}},
    {"GENRE", {"id3:TCON", "v1:genre", "xiph:GENRE", "mp4:©gen", "mp4:gnre", "info:IGNR"}},
};

// One item as compared; `converted` when it was read from another form of the same value, whose key is
// `origin`.
struct Meaning {
    std::string_view key;
    std::string value;
    bool converted = false;
    std::string_view origin = key;
    bool operator<(const Meaning& other) const {
        return key != other.key ? key < other.key : value < other.value;
    }
    bool operator==(const Meaning& other) const { return key == other.key && value == other.value; }
};

bool IsDigits(std::string_view text, size_t count) {
    return text.size() == count && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A genre of the ID3v1 list by its number ("8", "RX"), or nothing.
std::string GenreName(std::string_view reference) {
    if (reference == "RX") {
        return "Remix";
    }
    if (reference == "CR") {
        return "Cover";
    }
    if (reference.empty() || reference.size() > 3 ||
        reference.find_first_not_of("0123456789") != std::string_view::npos) {
        return {};
    }
    return TagLib::ID3v1::genre(std::stoi(std::string(reference))).to8Bit(true);
}

// The genres of a TCON frame by name: version 2.3 writes "(8)Jazz" or "(8)", 2.4 "8" or "Jazz", and the
// library writes each back as the name.
std::string GenreNames(std::string_view value) {
    std::vector<std::string> names;
    const auto add = [&names](std::string name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    };
    for (size_t at = 0; at <= value.size();) {
        const size_t end = std::min(value.find('\0', at), value.size());
        std::string_view text = value.substr(at, end - at);
        at = end + 1;
        while (text.size() > 2 && text[0] == '(' && text[1] != '(') {
            const size_t close = text.find(')');
            const std::string name =
                close == std::string_view::npos ? std::string() : GenreName(text.substr(1, close - 1));
            if (name.empty()) {
                break;
            }
            add(name);
            text.remove_prefix(close + 1);
        }
        if (text.rfind("((", 0) == 0) {
            text.remove_prefix(1);
        }
        const std::string name = GenreName(text);
        add(name.empty() ? std::string(text) : name);
    }
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : std::string(1, '\0')) + name;
    }
    return joined;
}

// The first value of the item keyed `key`, or null.
const std::string* ValueOf(const std::vector<Meaning>& items, std::string_view key) {
    for (const Meaning& item : items) {
        if (item.key == key) {
            return &item.value;
        }
    }
    return nullptr;
}

void Erase(std::vector<Meaning>& items, std::string_view key) {
    items.erase(
        std::remove_if(items.begin(), items.end(), [key](const Meaning& item) { return item.key == key; }),
        items.end());
}

// Version 2.3 keeps a date as a year (TYER), a day (TDAT, "DDMM") and a time (TIME, "HHMM"); 2.4 as one
// TDRC. The library reads either and writes the one its version has.
void DateFrames(std::vector<Meaning>& items) {
    const std::string* year = ValueOf(items, "id3:TYER");
    if (year == nullptr || !IsDigits(*year, 4)) {
        return;
    }
    std::string date = *year;
    const std::string* day = ValueOf(items, "id3:TDAT");
    const std::string* time = ValueOf(items, "id3:TIME");
    const bool hasDay = day != nullptr && IsDigits(*day, 4);
    if (hasDay) {
        date += "-" + day->substr(2, 2) + "-" + day->substr(0, 2);
        if (time != nullptr && IsDigits(*time, 4)) {
            date += "T" + time->substr(0, 2) + ":" + time->substr(2, 2);
            Erase(items, "id3:TIME");
        }
        Erase(items, "id3:TDAT");
    }
    Erase(items, "id3:TYER");
    items.push_back({"id3:TDRC", std::move(date), true, "id3:TYER"});
}

// The forms the library writes a kept value back in, each read as the form it came from: the key of the
// item as read, and how its value reads in the other form.
struct Form {
    std::string_view key;
    std::string_view as;
    std::string (*value)(std::string_view);
};

constexpr Form kForms[] = {
    // ID3v2.3's original year; 2.4 keeps it as TDOR.
    {"id3:TORY", "id3:TDOR", [](std::string_view v) { return std::string(v); }},
    // A rating whose play count is missing or zero: the library writes a zero count.
    {"id3:POPM", "id3:POPM",
     [](std::string_view v) {
         const size_t email = v.find('\0');
         if (email == std::string_view::npos || v.size() < email + 2 ||
             v.find_first_not_of('\0', email + 2) != std::string_view::npos) {
             return std::string(v);
         }
         return std::string(v.substr(0, email + 2));
     }},
    {"id3:TCON", "id3:TCON", [](std::string_view v) { return GenreNames(v); }},
    // MP4's standard genre: a number of the ID3v1 list, written back as ©gen with the name.
    {"mp4:gnre", "mp4:©gen",
     [](std::string_view v) {
         // Each data atom: four bytes of type, then the number, then a NUL.
         if (v.size() != 7 || v[6] != '\0') {
             return std::string(v);
         }
         const int number = static_cast<unsigned char>(v[4]) << 8 | static_cast<unsigned char>(v[5]);
         const std::string name = number > 0 ? GenreName(std::to_string(number - 1)) : std::string();
         return name.empty() ? std::string(v) : std::string("\0\0\0\1", 4) + name + '\0';
     }},
};

// The items of `reading` as compared: each in one form, the same value read from two forms once.
std::vector<Meaning> Meanings(const Reading& reading) {
    std::vector<Meaning> items;
    items.reserve(reading.items.size());
    for (const Item& item : reading.items) {
        Meaning meaning{item.key, item.value};
        for (const Form& form : kForms) {
            if (form.key == item.key) {
                std::string value = form.value(item.value);
                meaning.converted = form.as != form.key || value != item.value;
                meaning = {form.as, std::move(value), meaning.converted, item.key};
                break;
            }
        }
        items.push_back(std::move(meaning));
    }
    DateFrames(items);
    std::sort(items.begin(), items.end());
    // A value read from another form beside the same value as it stands is one value: the library keeps
    // one of the two.
    std::vector<Meaning> kept;
    kept.reserve(items.size());
    for (size_t i = 0; i < items.size();) {
        size_t end = i;
        size_t plain = 0;
        for (; end < items.size() && items[end] == items[i]; ++end) {
            plain += items[end].converted ? 0 : 1;
        }
        for (size_t k = i; k < end; ++k) {
            if (!items[k].converted || plain == 0) {
                kept.push_back(std::move(items[k]));
            }
        }
        i = end;
    }
    return kept;
}

bool SameKey(std::string_view key, std::string_view touched) {
    constexpr std::string_view kUserText = "id3:TXXX:";
    if (key.size() != touched.size() || key.substr(0, kUserText.size()) != kUserText) {
        return key == touched;
    }
    return std::equal(key.begin(), key.end(), touched.begin(), [](char a, char b) {
        return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == (b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    });
}

bool IsChanged(std::string_view key, const std::vector<std::string_view>& changed) {
    for (const std::string_view field : changed) {
        for (const Touched& touched : kTouched) {
            if (touched.field == field &&
                std::any_of(std::begin(touched.keys), std::end(touched.keys),
                            [key](std::string_view one) { return !one.empty() && SameKey(key, one); })) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::string FirstLost(const Reading& before, const Reading& after,
                      const std::vector<std::string_view>& changed) {
    const std::vector<Meaning> held = Meanings(before);
    const std::vector<Meaning> kept = Meanings(after);
    // Both sorted: one walk, each item of `kept` answering for one of `held`, so two equal frames do not
    // pass as one.
    auto next = kept.begin();
    for (const Meaning& item : held) {
        if (IsChanged(item.key, changed)) {
            continue;
        }
        while (next != kept.end() && *next < item) {
            ++next;
        }
        if (next == kept.end() || !(*next == item)) {
            return std::string(item.origin);
        }
        ++next;
    }
    return {};
}

} // namespace tagread
