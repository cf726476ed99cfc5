#include "engine/compare/FileRecord.h"

#include "engine/compare/TextLikeness.h"

#include <utility>

const kes::PreparedFingerprint* SharedPrepared::Publish(std::unique_ptr<kes::PreparedFingerprint> value) {
    kes::PreparedFingerprint* expected = nullptr;
    if (m_value.compare_exchange_strong(expected, value.get(), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
        return value.release();
    }
    return expected;
}

void SharedPrepared::Clear() {
    std::unique_ptr<kes::PreparedFingerprint> old(m_value.exchange(nullptr, std::memory_order_acq_rel));
}

void SharedPrepared::MoveFrom(SharedPrepared& other) {
    Clear();
    m_value.store(other.m_value.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed);
}

PathParts SplitPathParts(std::u16string_view path) {
    PathParts parts{};
    const auto length = static_cast<uint16_t>(path.size());
    const size_t slash = path.rfind(u'/');
    if (slash != std::u16string_view::npos) {
        parts.folderLength = static_cast<uint16_t>(slash);
        parts.nameStart = static_cast<uint16_t>(slash + 1);
    }
    const size_t dot = path.rfind(u'.');
    if (dot != std::u16string_view::npos && dot >= parts.nameStart) {
        parts.extensionStart = static_cast<uint16_t>(dot + 1);
        parts.extensionLength = static_cast<uint16_t>(length - dot - 1);
        parts.nameLength = static_cast<uint16_t>(dot - parts.nameStart);
    } else {
        parts.extensionStart = length;
        parts.nameLength = static_cast<uint16_t>(length - parts.nameStart);
    }
    return parts;
}

FileRecord::FileRecord(std::u16string_view filePath, int32_t checkedValue)
    : checked(checkedValue), path(filePath), lowerPath(kes::LowerCase(filePath)) {
    const PathParts parts = SplitPathParts(path);
    folderStart = parts.folderStart;
    folderLength = parts.folderLength;
    nameStart = parts.nameStart;
    nameLength = parts.nameLength;
    extensionStart = parts.extensionStart;
    extensionLength = parts.extensionLength;
}

FileRecord::FileRecord(FileRecord&& other) noexcept
    : group(other.group.load(std::memory_order_relaxed)),
      sequence(other.sequence.load(std::memory_order_relaxed)),
      checked(other.checked.load(std::memory_order_relaxed)), path(std::move(other.path)),
      lowerPath(std::move(other.lowerPath)), folderStart(other.folderStart), folderLength(other.folderLength),
      nameStart(other.nameStart), nameLength(other.nameLength), extensionStart(other.extensionStart),
      extensionLength(other.extensionLength), title(std::move(other.title)),
      lowerTitle(std::move(other.lowerTitle)), artist(std::move(other.artist)),
      lowerArtist(std::move(other.lowerArtist)), album(std::move(other.album)),
      lowerAlbum(std::move(other.lowerAlbum)), writeTime(other.writeTime), size(other.size),
      duration(other.duration), bitRate(other.bitRate), cached(other.cached), bands(std::move(other.bands)),
      skeleton(std::move(other.skeleton)), deflection(std::move(other.deflection)),
      spectrum(std::move(other.spectrum)) {
    prepared.MoveFrom(other.prepared);
}
