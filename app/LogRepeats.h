#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

// Counts the entries of one kind that repeat within a while, so that a flood costs its first entry and
// then one summary, "repeated N times: " and the text of the last one counted. Entries are of one kind when
// they differ only in their numbers, other than a number right after a colon (a failure's site): one log
// site with other ids, codes or counts. A '#' in the text is text, not a number. Not thread safe: the
// logger's lock guards it.
class CLogRepeats {
public:
    static constexpr size_t kSlots = 64;
    // Longer entries are written every time.
    static constexpr size_t kMaxText = 512;
    // How long the repeats of one text are counted before their summary is written.
    static constexpr std::time_t kWindowSeconds = 60;

    // Whether the entry `text` at `now` is to be written; a repeat is only counted. Summaries that are due,
    // and that of a text given up to make room, go to `summary(text, repeats)` first.
    template <typename Summary> bool Admit(std::string_view text, std::time_t now, Summary summary);
    // Hands every pending summary to `summary` and forgets every text.
    template <typename Summary> void Flush(Summary summary);

private:
    // A kind is at most twice as long as its text: each '#' and each one-digit number takes two.
    static constexpr size_t kMaxKind = 2 * kMaxText;

    struct Slot {
        char kind[kMaxKind];
        size_t kindLength = 0;
        char text[kMaxText];
        size_t length = 0;
        std::time_t start = 0;
        uint32_t repeats = 0;
        bool used = false;

        std::string_view Kind() const { return {kind, kindLength}; }
        std::string_view Text() const { return {text, length}; }
    };

    // The kind of `text` into `kind`: every run of digits not right after a colon becomes "#0", and a '#'
    // of the text "##", so that no text can pass for a number.
    static size_t KindOf(std::string_view text, char (&kind)[kMaxKind]) {
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        size_t length = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (!isDigit(text[i])) {
                if (text[i] == '#') {
                    kind[length++] = '#';
                }
                kind[length++] = text[i];
                continue;
            }
            const bool site = i > 0 && text[i - 1] == ':';
            if (!site) {
                kind[length++] = '#';
                kind[length++] = '0';
            }
            for (; i < text.size() && isDigit(text[i]); ++i) {
                if (site) {
                    kind[length++] = text[i];
                }
            }
            --i;
        }
        return length;
    }

    template <typename Summary> static void Release(Slot& slot, Summary& summary) {
        if (slot.repeats != 0) {
            summary(slot.Text(), slot.repeats);
        }
        slot.used = false;
    }

    std::array<Slot, kSlots> m_slots{};
};

template <typename Summary> bool CLogRepeats::Admit(std::string_view text, std::time_t now, Summary summary) {
    if (text.size() > kMaxText) {
        return true;
    }
    char kind[kMaxKind];
    const size_t kindLength = KindOf(text, kind);
    const std::string_view key(kind, kindLength);
    Slot* match = nullptr;
    Slot* empty = nullptr;
    Slot* oldest = nullptr;
    for (Slot& slot : m_slots) {
        // A clock that went back ends the while too.
        if (slot.used && (now - slot.start >= kWindowSeconds || now < slot.start)) {
            Release(slot, summary);
        }
        if (!slot.used) {
            empty = empty != nullptr ? empty : &slot;
        } else if (slot.Kind() == key) {
            match = &slot;
        } else if (oldest == nullptr || slot.start < oldest->start) {
            oldest = &slot;
        }
    }
    if (match != nullptr) {
        ++match->repeats;
        std::memcpy(match->text, text.data(), text.size());
        match->length = text.size();
        return false;
    }
    Slot* slot = empty;
    if (slot == nullptr) {
        slot = oldest;
        Release(*slot, summary);
    }
    std::memcpy(slot->kind, kind, kindLength);
    slot->kindLength = kindLength;
    std::memcpy(slot->text, text.data(), text.size());
    slot->length = text.size();
    slot->start = now;
    slot->repeats = 0;
    slot->used = true;
    return true;
}

template <typename Summary> void CLogRepeats::Flush(Summary summary) {
    for (Slot& slot : m_slots) {
        if (slot.used) {
            Release(slot, summary);
        }
    }
}
