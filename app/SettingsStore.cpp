/*
 * Keeps the per-user settings file as text, one escaped "name=kind:data" line per value. Query
 * reads the whole file anew, with a 16 MiB limit, and Find walks its lines through ForEachValue
 * and ParseLine until a name matches ignoring ASCII case. Set gives Update to the atomic file
 * updater: the first matching line is replaced in place, or a new line is appended, and every
 * other line, parsed or not, stays as it was. FormatLine and ParseLine are inverses, with hex(N)
 * as the fallback for any value that another kind cannot carry exactly. Open only creates the
 * folder, the file and its ".lock" file.
 */
#include "app/SettingsStore.h"

#include "app/Logger.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>

namespace {

// Writing uses lowercase digits only, while HexValue reads either case.
constexpr char kHexDigits[] = "0123456789abcdef";
// Far more than any settings file holds (one value a line; the largest are folder lists).
constexpr size_t kMaxStoreBytes = 16u << 20;

// Gives -1 for any character that is not a hex digit, and every caller rejects the whole text on
// -1.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Writes two digits per byte, high nibble first, so byte 0xA5 becomes "a5".
void AppendHex(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
    }
}

// An odd count of digits cannot form whole bytes. For example, "0aff" gives the two bytes 0x0A and
// 0xFF.
bool ParseHexBytes(std::string_view text, std::string& bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

// Hexadecimal number of 1 to 8 digits.
bool ParseHexNumber(std::string_view text, uint32_t& number) {
    // More than 8 digits would not fit 32 bits, and an empty text has no number.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    number = 0;
    for (const char c : text) {
        const int digit = HexValue(c);
        if (digit < 0) {
            return false;
        }
        // Digits are read most significant first: for "2a", 2 is shifted and 0xa is or-ed in,
        // giving 42.
        number = number << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// '=' is escaped only in names, because a name ends at its first unescaped '='. A value runs to
// the end of the line, so a plain '=' there is harmless. Bytes of multi-byte UTF-8 pass through
// unchanged.
void AppendEscaped(std::string& out, std::string_view text, bool isName) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        case '=':
            out += isName ? "\\=" : "=";
            break;
        default:
            out += c;
        }
    }
}

// Any escape other than the five known ones fails the whole text, so ParseLine drops such a line
// as not a value.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash that ends the text has nothing to escape.
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '0':
            out += '\0';
            break;
        case '=':
            out += '=';
            break;
        default:
            return false;
        }
    }
    return true;
}

// The name part of a line ends at the first '=' that is not escaped.
size_t FindNameEnd(std::string_view line) {
    // The character after a backslash is skipped, so "\=" does not end the name. In "a\=b=sz:x"
    // the name ends at index 4.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '=') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Reads byte pairs low byte first. A trailing odd byte is dropped, which is why FormatLine checks
// for an even count first.
std::u16string BytesToUtf16(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return text;
}

// Writes low byte first: u'A' (0x0041) becomes 0x41 0x00.
std::string Utf16ToBytes(std::u16string_view text) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

// Calls `visit(lineStart, lineEnd, name, value)` for each line that holds a value; stops when it returns
// true.
template <typename Visit> void ForEachValue(std::string_view text, Visit visit) {
    // Both are reused for every line; visit sees them only after ParseLine succeeds.
    std::string name;
    CSettingsStore::Value value;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t lf = text.find('\n', pos);
        // A last line with no LF runs to the end of the text.
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        // CRLF endings are read, and the CR is left outside the reported line range, so Update's
        // splice keeps it.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The offsets span the line without its CR and LF, which lets Update replace exactly the
        // value text.
        if (CSettingsStore::ParseLine(line, name, value) && visit(pos, pos + line.size(), name, value)) {
            return;
        }
        // After a last line without LF, pos moves past the end and the loop stops.
        pos = end + 1;
    }
}

} // namespace

// Chooses "sz" only for an even-length string whose text survives UTF-8, "dword" only for exactly
// 4 bytes of type int32, and "binary" for type 3. Every other case, including a malformed string
// or dword, becomes hex(N) with its exact bytes.
std::string CSettingsStore::FormatLine(std::string_view name, const Value& value) {
    std::string line;
    line.reserve(name.size() + value.bytes.size() * 2 + 16);
    AppendEscaped(line, name, true);
    line += '=';
    // A string of odd byte count falls through to "hex(1):".
    if (value.type == kTypeString && value.bytes.size() % 2 == 0) {
        const std::u16string text = BytesToUtf16(value.bytes);
        const std::string utf8 = kes::Utf16ToUtf8(text);
        // A lone surrogate that UTF-8 cannot carry keeps the exact bytes instead.
        if (kes::Utf8ToUtf16(utf8) == text) {
            line += "sz:";
            AppendEscaped(line, utf8, false);
            return line;
        }
    } else if (value.type == kTypeInt32 && value.bytes.size() == 4) {
        line += "dword:";
        // Bytes go out most significant first, so the stored 2a 00 00 00 becomes "0000002a", which
        // ParseHexNumber reads back as 42.
        for (int i = 3; i >= 0; --i) {
            AppendHex(line, std::string_view(value.bytes).substr(static_cast<size_t>(i), 1));
        }
        return line;
    } else if (value.type == kTypeBinary) {
        line += "binary:";
        AppendHex(line, value.bytes);
        return line;
    }
    // Reached by unknown types and by string or int32 values that the forms above cannot carry.
    // For example, a 3-byte int32 becomes "hex(4):" followed by six digits.
    line += "hex(";
    bool digits = false;
    // Leading zero nibbles are skipped, but the last digit is always written: type 7 gives
    // "hex(7)", type 0 gives "hex(0)", and 0x20000 gives "hex(20000)".
    for (int shift = 28; shift >= 0; shift -= 4) {
        const uint32_t digit = value.type >> shift & 15;
        if (digit != 0 || digits || shift == 0) {
            line += kHexDigits[digit];
            digits = true;
        }
    }
    line += "):";
    AppendHex(line, value.bytes);
    return line;
}

// The kind is everything before the first colon after the '=', so colons in the data are fine.
bool CSettingsStore::ParseLine(std::string_view line, std::string& name, Value& value) {
    const size_t equals = FindNameEnd(line);
    // A line with no '=' or with an empty name is not a value.
    if (equals == std::string_view::npos || equals == 0 || !Unescape(line.substr(0, equals), name)) {
        return false;
    }
    const std::string_view rest = line.substr(equals + 1);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view kind = rest.substr(0, colon);
    const std::string_view data = rest.substr(colon + 1);
    // The text is stored as UTF-16LE, so an "sz" value always has an even byte count.
    if (kind == "sz") {
        std::string utf8;
        if (!Unescape(data, utf8)) {
            return false;
        }
        value.type = kTypeString;
        value.bytes = Utf16ToBytes(kes::Utf8ToUtf16(utf8));
        return true;
    }
    if (kind == "dword") {
        uint32_t number = 0;
        // One to eight digits are accepted: "dword:2a" gives 42, stored as 2a 00 00 00.
        if (!ParseHexNumber(data, number)) {
            return false;
        }
        value.type = kTypeInt32;
        value.bytes.resize(4);
        for (size_t i = 0; i < 4; ++i) {
            value.bytes[i] = static_cast<char>(number >> (8 * i) & 0xFF);
        }
        return true;
    }
    if (kind == "binary") {
        value.type = kTypeBinary;
        return ParseHexBytes(data, value.bytes);
    }
    // "hex()" is only five characters and fails the size test. The text between the parentheses
    // becomes the type directly.
    if (kind.size() > 5 && kind.substr(0, 4) == "hex(" && kind.back() == ')') {
        return ParseHexNumber(kind.substr(4, kind.size() - 5), value.type) &&
               ParseHexBytes(data, value.bytes);
    }
    return false;
}

// The first matching line wins, and later lines with the same name are never read.
bool CSettingsStore::Find(std::string_view text, std::string_view name, Value& value) {
    bool found = false;
    // Returning found stops the scan at the first match.
    ForEachValue(text, [&](size_t, size_t, const std::string& lineName, const Value& lineValue) {
        if (kes::EqualsIgnoreAsciiCase(lineName, name)) {
            value = lineValue;
            found = true;
        }
        return found;
    });
    return found;
}

// Only the first matching line is replaced, and the name is written as the caller spells it, so
// its case may change. Without a match, the line is appended; for empty text the result is just
// the line and an LF.
std::string CSettingsStore::Update(std::string_view text, std::string_view name, const Value& value) {
    size_t start = std::string_view::npos;
    size_t end = 0;
    ForEachValue(text, [&](size_t lineStart, size_t lineEnd, const std::string& lineName, const Value&) {
        if (kes::EqualsIgnoreAsciiCase(lineName, name)) {
            start = lineStart;
            end = lineEnd;
            return true;
        }
        return false;
    });
    std::string result;
    const std::string line = FormatLine(name, value);
    result.reserve(text.size() + line.size() + 2);
    if (start != std::string_view::npos) {
        result.append(text.substr(0, start)).append(line).append(text.substr(end));
        return result;
    }
    result.append(text);
    // Without this LF, the new line would join an unterminated last line and change that line's
    // value.
    if (!result.empty() && result.back() != '\n') {
        result += '\n';
    }
    result.append(line).append("\n");
    return result;
}

// A path with no slash, or only a leading root slash, needs no folder. The file and the lock file
// are both created with mode 0600.
int CSettingsStore::Open() const {
    const size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !kes::CreateFolders(m_path.substr(0, slash))) {
        // CreateFolders may fail without setting errno; ENOTDIR keeps the result non-zero.
        return errno != 0 ? errno : ENOTDIR;
    }
    kes::UniqueFd fd(::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.IsValid()) {
        return errno;
    }
    const std::string lockPath = m_path + ".lock";
    kes::UniqueFd lockFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    return lockFd.IsValid() ? 0 : errno;
}

int CSettingsStore::Query(std::string_view name, Value& value) const {
    std::string text;
    const int error = kes::ReadWholeFile(m_path, text, kMaxStoreBytes);
    if (error != 0) {
        // Only refused reads get an entry here; other errors are returned to the caller without
        // one.
        if (kes::IsRefusedRead(error)) {
            LogUnsignedFailure("CSettingsStore::Query", 1, static_cast<uint32_t>(error));
        }
        return error;
    }
    return Find(text, name, value) ? 0 : ENOENT;
}

int CSettingsStore::Set(std::string_view name, const Value& value) const {
    // The updater hands Update the file's current text and writes back whatever Update returns.
    const int error = kes::UpdateFileAtomically(
        m_path, 0600, [&](const std::string& text) { return Update(text, name, value); }, kMaxStoreBytes);
    if (kes::IsRefusedRead(error)) {
        LogUnsignedFailure("CSettingsStore::Set", 1, static_cast<uint32_t>(error));
    }
    return error;
}
