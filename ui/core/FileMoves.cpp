#include "ui/core/FileMoves.h"

#include "app/Logger.h"
#include "platform/FileMove.h"
#include "platform/Text.h"

#include <cerrno>

int MoveIntoFolder(std::u16string_view path, std::u16string_view folder, std::u16string& target,
                   const char* operation, int site) {
    if (!folder.empty() && folder.back() == u'/') {
        folder.remove_suffix(1);
    }
    const size_t slash = path.rfind(u'/');
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    const std::u16string_view base = dot == std::u16string_view::npos ? name : name.substr(0, dot);
    const std::u16string_view extension =
        dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
    const std::string source = kes::Utf16ToUtf8(path);
    for (int number = 0; number <= 999; ++number) {
        std::u16string candidate(folder);
        candidate += u'/';
        candidate += base;
        if (number > 0) {
            candidate += u'.';
            candidate += kes::AsciiToUtf16(std::to_string(number));
        }
        candidate += extension;
        const int error = MoveFileNoReplace(source, kes::Utf16ToUtf8(candidate));
        if (error == 0) {
            target = std::move(candidate);
            return 0;
        }
        if (error != EEXIST) {
            LogUnsignedFailure(operation, site, static_cast<uint32_t>(error));
            return error;
        }
    }
    return EEXIST;
}
