#include "app/Logger.h"
#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "engine/store/ListFormats.h"
#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kes::comparer;

namespace {

bool IsBlankPath(std::u16string_view path) {
    for (char16_t c : path) {
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') {
            return false;
        }
    }
    return true;
}

} // namespace

HResult CComparer::LoadSkips() {
    const std::string path = WorkingFilePath(u"skips.list");
    std::string bytes;
    if (path.empty()) {
        return E_FAIL;
    }
    if (const int error = kes::ReadWholeFile(path, bytes, kes::kMaxListFileBytes); error != 0) {
        if (kes::IsRefusedRead(error)) {
            LogUnsignedFailure("CComparer::LoadSkips", 1, static_cast<uint32_t>(error));
        }
        return E_FAIL;
    }
    const std::u16string text = kes::UnitsFromBytes(bytes);
    State& state = m_state;
    auto hold = state.tableLock.LockExclusive();
    kes::ParseSkipList(text, [&](std::u16string_view line) { state.skips.emplace(line); });
    return S_OK;
}

HResult CComparer::AddSkip(const char16_t* path) {
    if (path == nullptr || IsBlankPath(path)) {
        LogFailure("CComparer::AddSkip", 1271, E_FAIL);
        return E_FAIL;
    }
    State& state = m_state;
    auto hold = state.tableLock.LockExclusive();
    return state.skips.emplace(path).second ? S_OK : E_KES_ALREADY;
}

bool CComparer::IsSkipped(std::u16string_view path) {
    State& state = m_state;
    CTableLock::SharedGuard hold(state.tableLock);
    return state.skips.find(path) != state.skips.end();
}

HResult CComparer::AppendSkip(const char16_t* path) {
    if (path == nullptr || IsBlankPath(path)) {
        LogFailure("CComparer::AddSkip", 1271, E_FAIL);
        return E_FAIL;
    }
    const std::u16string_view text(path);
    if (text.find_first_of(u"\r\n") != std::u16string_view::npos) {
        // One path per line: a line break inside would split it. The set still skips it for this run.
        LogFailure("CComparer::AppendSkip", 1275, E_FAIL);
    } else {
        const std::string file = WorkingFilePath(u"skips.list");
        std::u16string line(text);
        line += u"\r\n";
        const std::string bytes = kes::BytesFromUnits(line);
        // Workers that crash at once append one after the other, so a failed append is cut off alone.
        auto hold = m_state.tableLock.LockExclusive();
        kes::UniqueFd fd(
            file.empty() ? -1 : ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        struct stat info {};
        const int opened = fd.IsValid() ? 0 : (file.empty() ? ENOENT : errno);
        const int written = fd.IsValid() && ::fstat(fd.Get(), &info) == 0
                                ? kes::WriteAll(fd.Get(), bytes.data(), bytes.size())
                                : 0;
        ReportSave(m_state, SavedFile::Skips, opened != 0 ? opened : written);
        if (written != 0) {
            // A partial line would glue the next entry to it, or shift every later one off its UTF-16
            // alignment: the file goes back to what it was.
            LogFailure("CComparer::AppendSkip", 1277, E_FAIL);
            if (::ftruncate(fd.Get(), info.st_size) != 0) {
                LogUnsignedFailure("CComparer::AppendSkip", 1278, static_cast<uint32_t>(errno));
            }
        }
    }
    return AddSkip(path);
}
