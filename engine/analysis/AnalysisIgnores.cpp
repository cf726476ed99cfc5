/*
 * Keeps the analysis ignore set, an ordered map of UTF-16 paths behind one reader/writer lock, and
 * converts it to and from the UTF-16LE list file. Contains and Encode hold the lock shared, the
 * other public methods hold it exclusively, and Insert and EncodeLocked rely on the caller's hold.
 * Load reads the whole file and hands the bytes to Decode, which adds the quoted paths to what the
 * set already holds.
 */
#include "engine/analysis/AnalysisIgnores.h"

#include "app/Logger.h"
#include "engine/store/ListFormats.h"
#include "platform/Files.h"

#include <new>

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kQuote = u'"';

// Writes one UTF-16 unit low byte first, so the mark 0xFEFF becomes the bytes FF FE.
void PutUnit(std::string& out, char16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

} // namespace

bool CAnalysisIgnores::Contains(std::u16string_view path) {
    SlimRwLock::SharedGuard hold(m_lock);
    return m_paths.Find(path) != nullptr;
}

HResult CAnalysisIgnores::Add(std::u16string_view path) {
    // Checked before the lock is taken. A duplicate below returns kAlreadyPresent without a log
    // entry.
    if (path.empty()) {
        LogFailure("CAnalyzer::AddIgnore", 465, E_FAIL);
        return E_FAIL;
    }
    auto hold = m_lock.LockExclusive();
    if (m_paths.Find(path) != nullptr) {
        return kAlreadyPresent;
    }
    if (Failed(Insert(path))) {
        LogFailure("CAnalyzer::AddIgnore", 471, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HResult CAnalysisIgnores::Insert(std::u16string_view path) {
    // A null result from the map and a bad_alloc thrown while copying the path both become
    // 0x8007000E.
    try {
        return m_paths.Add(std::u16string(path)) != nullptr ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HResult CAnalysisIgnores::Load(const std::string& file) {
    auto hold = m_lock.LockExclusive();
    std::string bytes;
    if (const int error = kes::ReadWholeFile(file, bytes, kes::kMaxListFileBytes); error != 0) {
        // Other read errors fail without a log entry.
        if (kes::IsRefusedRead(error)) {
            LogUnsignedFailure("CAnalysisIgnores::Load", 1, static_cast<uint32_t>(error));
        }
        return E_FAIL;
    }
    // Decode takes the exclusive lock itself, so this hold is released before the call.
    hold.Release();
    return Succeeded(Decode(bytes)) ? S_OK : E_FAIL;
}

HResult CAnalysisIgnores::Decode(std::string_view bytes) {
    // Halving the size drops an odd trailing byte. Each unit is built low byte first.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t k = 0; k < text.size(); ++k) {
        text[k] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * k]) |
                                        static_cast<uint8_t>(bytes[2 * k + 1]) << 8);
    }
    auto hold = m_lock.LockExclusive();
    size_t at = 0;
    for (;;) {
        // Each search starts just past the previous closing quote, so the mark, CR LF and any text
        // between pairs are skipped. For "a" CR LF "b, a is added and the unclosed b ends the
        // scan.
        const size_t open = text.find(kQuote, at);
        if (open == std::u16string::npos) {
            break;
        }
        const size_t close = text.find(kQuote, open + 1);
        if (close == std::u16string::npos) {
            break;
        }
        const std::u16string_view path(text.data() + open + 1, close - open - 1);
        if (m_paths.Find(path) == nullptr && Failed(Insert(path))) {
            return E_OUTOFMEMORY;
        }
        at = close + 1;
    }
    return S_OK;
}

std::string CAnalysisIgnores::EncodeLocked() const {
    std::string out;
    PutUnit(out, kByteOrderMark);
    // Next(nullptr) gives the first entry, so the lines follow the map's path order.
    for (const std::u16string* path = m_paths.Next(nullptr); path != nullptr; path = m_paths.Next(path)) {
        // A Linux name may hold a quote, which the list cannot: written, it would break every later line.
        if (path->find(kQuote) != std::u16string::npos) {
            continue;
        }
        PutUnit(out, kQuote);
        for (char16_t unit : *path) {
            PutUnit(out, unit);
        }
        PutUnit(out, kQuote);
        PutUnit(out, u'\r');
        PutUnit(out, u'\n');
    }
    return out;
}

std::string CAnalysisIgnores::Encode() {
    SlimRwLock::SharedGuard hold(m_lock);
    return EncodeLocked();
}

HResult CAnalysisIgnores::Save(const std::string& file, int* reason) {
    auto hold = m_lock.LockExclusive();
    const int error = kes::ReplaceFileAtomically(file, EncodeLocked());
    if (reason != nullptr) {
        *reason = error;
    }
    if (error != 0) {
        CLogEntry log = LogSystemError(error);
        log.Write("Can't save the analysis ignore list ");
        log.Write(file);
        return E_FAIL;
    }
    return S_OK;
}

void CAnalysisIgnores::Clear() {
    auto hold = m_lock.LockExclusive();
    // Erase hands back the following entry, and that return is how the loop advances.
    for (std::u16string* path = m_paths.Next(nullptr); path != nullptr;) {
        path = m_paths.Erase(path);
    }
}
