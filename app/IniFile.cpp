/*
 * Reads and edits the text of a profile file. LineWalker splits a text into lines, skipping a
 * leading UTF-8 byte-order mark and marking header lines with their section name. FindValue and
 * SetValue walk those lines and work on text alone. Read loads the whole file, passing
 * kMaxIniBytes as the size limit, and looks the entry up. Write checks the names, then hands
 * SetValue to kes::UpdateFileAtomically as the step that turns the file's current text into its
 * new text.
 */
#include "app/IniFile.h"

#include "app/Logger.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>

namespace {

// Far more than any settings file holds.
constexpr size_t kMaxIniBytes = 16u << 20;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Drops blanks and tabs at both ends, and carriage returns at the end too, so a value from a CRLF
// line never keeps a CR.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A line break ends a profile line and NUL a profile string: what follows either in a value would
// otherwise become lines and entries of their own.
std::string_view FirstLine(std::string_view value) {
    // The set is built with an explicit length of 3 so that the NUL belongs to it. With no break
    // the whole value stays, and "on\noff" becomes "on".
    return value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
}

// A section or key that cannot be written as one line and read back as the same name.
bool IsBadName(std::string_view name, char separator) {
    // A ']' would close a header early, and an '=' would move the split of an entry line, since
    // SplitEntry splits at the first '='.
    const char forbidden[] = {'\r', '\n', '\0', separator};
    return name.find_first_of(std::string_view(forbidden, sizeof forbidden)) != name.npos;
}

// Walks the lines of a profile text, telling which section each line belongs to.
class LineWalker {
public:
    explicit LineWalker(std::string_view text) : m_text(text) {
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF") {
            m_pos = 3;
        }
    }

    // Advances to the next line; false at the end of the text.
    bool Next() {
        if (m_pos >= m_text.size()) {
            return false;
        }
        m_start = m_pos;
        const size_t lf = m_text.find('\n', m_pos);
        m_contentEnd = lf == std::string_view::npos ? m_text.size() : lf;
        m_pos = lf == std::string_view::npos ? m_text.size() : lf + 1;
        if (m_contentEnd > m_start && m_text[m_contentEnd - 1] == '\r') {
            --m_contentEnd;
        }
        const std::string_view line = Trim(Content());
        m_isHeader = !line.empty() && line.front() == '[';
        if (m_isHeader) {
            const size_t close = line.find(']');
            // The name is what lies between '[' and the first ']', trimmed; with no ']' it is the
            // rest of the line. So "[ General ] x" and "[General" both name "General".
            m_sectionName = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
        }
        return true;
    }

    std::string_view Content() const { return m_text.substr(m_start, m_contentEnd - m_start); }
    size_t Start() const { return m_start; }
    size_t ContentEnd() const { return m_contentEnd; }
    size_t End() const { return m_pos; }
    bool IsHeader() const { return m_isHeader; }
    std::string_view SectionName() const { return m_sectionName; }

    // The key of a "key=value" line and its trimmed value.
    bool SplitEntry(std::string_view& key, std::string_view& value) const {
        const std::string_view line = Content();
        // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c". Lines without '=',
        // blank ones included, are not entries.
        const size_t equals = line.find('=');
        if (m_isHeader || equals == std::string_view::npos) {
            return false;
        }
        key = Trim(line.substr(0, equals));
        value = Trim(line.substr(equals + 1));
        return true;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    size_t m_start = 0;
    size_t m_contentEnd = 0;
    bool m_isHeader = false;
    std::string_view m_sectionName;
};

} // namespace

// Only the first section with a matching name is entered: `seen` keeps later namesakes closed, and
// the next header after it ends the search. In "[General]\na=1\n[general]\nb=2" a look-up of b
// therefore fails. Within the section the first matching key wins.
bool CIniFile::FindValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string& value) {
    LineWalker walker(text);
    bool seen = false;
    bool inside = false;
    while (walker.Next()) {
        if (walker.IsHeader()) {
            if (inside) {
                return false;
            }
            inside = !seen && kes::EqualsIgnoreAsciiCase(walker.SectionName(), section);
            seen = seen || inside;
            continue;
        }
        std::string_view lineKey;
        std::string_view lineValue;
        if (inside && walker.SplitEntry(lineKey, lineValue) && kes::EqualsIgnoreAsciiCase(lineKey, key)) {
            value.assign(lineValue);
            return true;
        }
    }
    return false;
}

// There are three outcomes. The first matching entry of the first matching section is replaced in
// place; a section without the key gets a new line; a missing section is appended at the end with
// the entry. Line breaks follow the text's first line: CRLF when it ends with one, otherwise LF,
// which is also used for an empty text.
std::string CIniFile::SetValue(std::string_view text, std::string_view section, std::string_view key,
                               std::string_view value) {
    if (IsBadName(section, ']') || IsBadName(key, '=')) {
        return std::string(text);
    }
    value = FirstLine(value);
    const size_t firstLf = text.find('\n');
    const std::string_view newline =
        firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r' ? "\r\n" : "\n";
    std::string entry;
    entry.reserve(key.size() + value.size() + 3);
    entry.append(key).append("=").append(value);

    LineWalker walker(text);
    bool inside = false;
    bool found = false;
    size_t insertAt = 0;
    while (walker.Next()) {
        if (walker.IsHeader()) {
            if (inside) {
                break;
            }
            if (kes::EqualsIgnoreAsciiCase(walker.SectionName(), section)) {
                inside = found = true;
                insertAt = walker.End();
            }
            continue;
        }
        if (!inside) {
            continue;
        }
        std::string_view lineKey;
        std::string_view lineValue;
        if (walker.SplitEntry(lineKey, lineValue) && kes::EqualsIgnoreAsciiCase(lineKey, key)) {
            // Bytes before the line start and from the content end on are kept, so the line's own
            // break stays and leading blanks go: "  a = 1\r\n" set to 2 becomes "a=2\r\n".
            std::string result(text.substr(0, walker.Start()));
            result += entry;
            result += text.substr(walker.ContentEnd());
            return result;
        }
        // Any non-blank line, comments included, moves the insertion point past itself.
        if (!Trim(walker.Content()).empty()) {
            insertAt = walker.End();
        }
    }

    std::string result;
    result.reserve(text.size() + entry.size() + section.size() + 8);
    const bool openLine = !text.empty() && text.back() != '\n';
    if (found) {
        // After the section's last non-blank line, so blank lines before the next section stay there.
        result.append(text.substr(0, insertAt));
        // Only when the section's last non-blank line is also the text's last line can it lack a
        // break. For example, "[General]\na=1" with b=2 gives "[General]\na=1\nb=2\n".
        if (insertAt == text.size() && openLine) {
            result += newline;
        }
        result.append(entry).append(newline).append(text.substr(insertAt));
        return result;
    }
    result.append(text);
    if (openLine) {
        result += newline;
    }
    result.append("[").append(section).append("]").append(newline).append(entry).append(newline);
    return result;
}

// Read errors pass through as they are; only those kes::IsRefusedRead picks out are logged, at
// site 1. A missing entry gives ENOENT with no log entry and leaves `value` untouched.
int CIniFile::Read(std::string_view section, std::string_view key, std::string& value) const {
    std::string text;
    const int error = kes::ReadWholeFile(m_path, text, kMaxIniBytes);
    if (error != 0) {
        if (kes::IsRefusedRead(error)) {
            LogUnsignedFailure("CIniFile::Read", 1, static_cast<uint32_t>(error));
        }
        return error;
    }
    return FindValue(text, section, key, value) ? 0 : ENOENT;
}

int CIniFile::Write(std::string_view section, std::string_view key, std::string_view value) const {
    // Checked before the file is touched; SetValue alone would return the text unchanged and
    // report nothing.
    if (IsBadName(section, ']') || IsBadName(key, '=')) {
        LogUnsignedFailure("CIniFile::Write", 2, EINVAL);
        return EINVAL;
    }
    const int error = kes::UpdateFileAtomically(
        m_path, 0644, [&](const std::string& text) { return SetValue(text, section, key, value); },
        kMaxIniBytes);
    if (kes::IsRefusedRead(error)) {
        LogUnsignedFailure("CIniFile::Write", 1, static_cast<uint32_t>(error));
    }
    return error;
}
