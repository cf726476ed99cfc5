/*
 * Seals and opens a chain section in place with AES-GCM, with IV and tag ahead of the data. Both
 * directions walk the section with iterator copies and feed each contiguous segment to one CAESGCM
 * state.
 */
#include "net/CipheredIterator.h"

#include "app/Logger.h"
#include "net/Rand.h"

namespace {

bool Fail(const char* operation, int site) {
    LogBoolFailure(operation, site, false);
    return false;
}

// Takes the iterator by value, so the caller's position is not moved by the pass.
bool TransformToEnd(CAESGCM& cipher, ChunkIterator at) {
    for (std::span<uint8_t> bytes = at.segment(); !bytes.empty(); bytes = at.segment()) {
        if (!cipher.Update(bytes.data(), bytes.size())) {
            return false;
        }
        at.advanceInSegment(bytes.size());
    }
    return true;
}

} // namespace

bool CipheredIterator::encrypt(ChunkIterator& section, const CAESGCM::Key& key) {
    static constexpr const char* kOp = "CipheredIterator::encrypt";
    CAESGCM::Iv iv;
    if (!CRand::Instance().Generate(iv.data(), iv.size())) {
        return false;
    }
    if (!section.write16(iv.data())) {
        return Fail(kOp, 240);
    }
    // Remembers where the tag goes; the 16 bytes there stay as they are until the tag is known
    // after encryption.
    ChunkIterator tagSlot = section;
    if (!section.skip(16)) {
        return Fail(kOp, 243);
    }
    CAESGCM cipher;
    if (!cipher.Init(iv, key, true)) {
        return Fail(kOp, 246);
    }
    if (!TransformToEnd(cipher, section)) {
        return Fail(kOp, 250);
    }
    CAESGCM::Tag tag;
    if (!cipher.GetTag(tag)) {
        return Fail(kOp, 257);
    }
    if (!tagSlot.write16(tag.data())) {
        return Fail(kOp, 259);
    }
    return true;
}

bool CipheredIterator::decrypt(const CAESGCM::Key& key, ChunkIterator& section) {
    static constexpr const char* kOp = "CipheredIterator::decrypt";
    // Works on a copy: section moves only after the tag matches and stays on the IV otherwise.
    ChunkIterator at = section;
    CAESGCM::Iv iv;
    if (!at.read(iv.data(), iv.size())) {
        return Fail(kOp, 206);
    }
    CAESGCM::Tag stored;
    if (!at.read(stored.data(), stored.size())) {
        return Fail(kOp, 208);
    }
    CAESGCM cipher;
    if (!cipher.Init(iv, key, false)) {
        return Fail(kOp, 213);
    }
    if (!TransformToEnd(cipher, at)) {
        return Fail(kOp, 217);
    }
    // Mismatch and Failed are logged under different sites; both return false.
    switch (cipher.CheckTag(stored)) {
    case CAESGCM::TagCheck::Match:
        break;
    case CAESGCM::TagCheck::Mismatch:
        return Fail(kOp, 226);
    case CAESGCM::TagCheck::Failed:
        return Fail(kOp, 224);
    }
    section = at;
    return true;
}
