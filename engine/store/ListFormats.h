#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The text formats of "ignores.list" and "skips.list" (UTF-16LE).
namespace kes {

// List files larger than this are refused when read: far more than a collection's pairs or paths.
inline constexpr size_t kMaxListFileBytes = 256u << 20;

// Raw file bytes as 16-bit little-endian units; an odd last byte is dropped.
std::u16string UnitsFromBytes(std::string_view bytes);
std::string BytesFromUnits(std::u16string_view units);

// Every group of four quotes in turn: path1 between the first two, path2 between the last two. Text
// outside quotes and an incomplete last group are passed over.
void ParseIgnoreList(std::u16string_view text,
                     const std::function<void(std::u16string_view, std::u16string_view)>& pair);
// The byte-order mark, then "path1","path2" CR LF per pair.
void AppendIgnoreLine(std::u16string& text, std::u16string_view path1, std::u16string_view path2);

// Every non-empty piece between CR and LF characters.
void ParseSkipList(std::u16string_view text, const std::function<void(std::u16string_view)>& path);

} // namespace kes
