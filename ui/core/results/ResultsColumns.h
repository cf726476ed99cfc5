#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The results list's eleven column slots, fixed in this order.
enum ResultsSlot : int32_t {
    kSlotFile,
    kSlotContent,
    kSlotTags,
    kSlotPrecise,
    kSlotDuration,
    kSlotSize,
    kSlotBitrate,
    kSlotArtist,
    kSlotTitle,
    kSlotAlbum,
    kSlotGroup,
    kSlotCount
};

// Title key of a slot ("RESULTS_FILE" ...).
const char16_t* ResultsSlotTitle(int32_t slot);
// Duration, size and bit rate are right-aligned.
bool ResultsSlotRightAligned(int32_t slot);

// The list's header as the column layout drives it: one section per slot, shown or hidden, in a display
// order of its own. Implemented by the widget over its header, by tests over a vector.
class IColumnHeader {
public:
    virtual ~IColumnHeader() = default;

    virtual bool IsShown(int32_t slot) const = 0;
    // The slot shown at a display position among the shown ones; -1 outside.
    virtual int32_t SlotAt(int32_t position) const = 0;
    virtual int32_t Position(int32_t slot) const = 0;
    virtual int32_t Width(int32_t slot) const = 0;
    // Shows the slot at `width` right after `after` in display order (-1: last).
    virtual void Show(int32_t slot, int32_t width, int32_t after) = 0;
    virtual void Hide(int32_t slot) = 0;
};

// The saved layout ("ResultsColumns"): per slot the slot shown just before it (-1 for none, kept while
// hidden so the column returns to its place) and the width (0 or less: hidden, at the magnitude).
class CResultsColumns {
public:
    struct Slot {
        int32_t previous = -1;
        int32_t width = 100;
    };

    static constexpr std::u16string_view kDefault =
        u"-1:300;0:80;1:80;2:80;3:80;4:80;5:80;6:200;7:200;8:200;9:50;";

    // Reads the text: entries up to the first malformed one; slots without an entry are shown at 100.
    void Parse(std::u16string_view text);
    std::u16string Format() const;
    const Slot& At(int32_t slot) const { return m_slots[static_cast<size_t>(slot)]; }

    // Shows the slots of the parsed layout on the header: first those without predecessor, then the
    // others, each after its nearest shown predecessor.
    void Apply(IColumnHeader& header);
    // Shows a hidden slot or hides a shown one. False for a slot outside 0..10, or for the file slot,
    // which always stays.
    bool Switch(IColumnHeader& header, int32_t slot);
    // Shows the three score slots exactly for the compare-method bits set.
    void ShowScoreColumns(IColumnHeader& header, uint32_t methods);
    // Takes the header's widths and order into the layout, for saving.
    void Capture(const IColumnHeader& header);

private:
    void ShowSlot(IColumnHeader& header, int32_t slot);

    std::array<Slot, kSlotCount> m_slots{};
};
