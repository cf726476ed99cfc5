/*
 * Converts analysis measures to and from the fixed 112-byte little-endian block that the state
 * file stores, and pairs that block with a result's path and file stamp as a state record. A
 * Writer and a Reader each move a cursor over the block, and every call advances it by the bytes
 * it handles. Because of that, EncodeAnalysisData and DecodeAnalysisData must visit the fields in
 * the same order and widths. Floats travel as their raw bit patterns, so a value decodes to
 * exactly the float that was encoded.
 */
#include "engine/ports/AnalysisResult.h"

#include <bit>
#include <cstring>

namespace {

// Writes at a moving cursor, least significant byte first whatever the host's byte order, so
// 0x12345678 becomes 78 56 34 12. It does not check the end, so the caller's writes must fit the
// buffer.
class Writer {
public:
    explicit Writer(uint8_t* out) : m_out(out) {}
    void U32(uint32_t value) {
        for (int k = 0; k < 4; ++k) {
            *m_out++ = static_cast<uint8_t>(value >> (8 * k));
        }
    }
    void U16(uint16_t value) {
        *m_out++ = static_cast<uint8_t>(value);
        *m_out++ = static_cast<uint8_t>(value >> 8);
    }
    // The float's bits go out as a 32-bit value, so -1.0f, the unrated default, is stored as 00 00
    // 80 BF.
    void F32(float value) { U32(std::bit_cast<uint32_t>(value)); }
    void Bytes(const uint8_t* bytes, size_t count) {
        std::memcpy(m_out, bytes, count);
        m_out += count;
    }

private:
    uint8_t* m_out;
};

class Reader {
public:
    explicit Reader(const uint8_t* in) : m_in(in) {}
    uint32_t U32() {
        uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            value |= static_cast<uint32_t>(*m_in++) << (8 * k);
        }
        return value;
    }
    uint16_t U16() {
        const auto value = static_cast<uint16_t>(m_in[0] | m_in[1] << 8);
        m_in += 2;
        return value;
    }
    float F32() { return std::bit_cast<float>(U32()); }
    void Bytes(uint8_t* bytes, size_t count) {
        std::memcpy(bytes, m_in, count);
        m_in += count;
    }

private:
    const uint8_t* m_in;
};

} // namespace

AnalysisBlock EncodeAnalysisData(const AnalysisData& data) {
    // The block starts zero-filled, and the writes below cover all 112 bytes: the four 32-bit
    // counts fill 0 to 16, rating sits at 16, the two 16-bit fields at 20 and 22, six floats run
    // up to 48, and the two 32-byte pictures fill 48 to 112.
    AnalysisBlock block{};
    Writer out(block.data());
    out.U32(data.fileSize);
    out.U32(data.durationMs);
    out.U32(data.bitRate);
    out.U32(data.sampleRate);
    out.F32(data.rating);
    out.U16(data.sampleType);
    out.U16(data.channels);
    out.F32(data.clipping);
    out.F32(data.silence);
    out.F32(data.meanLevel);
    out.F32(data.smallestStep);
    out.F32(data.maxLevel);
    out.F32(data.highestFrequency);
    out.Bytes(data.averagePicture.data(), data.averagePicture.size());
    out.Bytes(data.peakPicture.data(), data.peakPicture.size());
    return block;
}

AnalysisData DecodeAnalysisData(const AnalysisBlock& block) {
    Reader in(block.data());
    AnalysisData data;
    // Fields must be read in exactly Encode's order, or one field's bytes would land in another.
    data.fileSize = in.U32();
    data.durationMs = in.U32();
    data.bitRate = in.U32();
    data.sampleRate = in.U32();
    data.rating = in.F32();
    data.sampleType = in.U16();
    data.channels = in.U16();
    data.clipping = in.F32();
    data.silence = in.F32();
    data.meanLevel = in.F32();
    data.smallestStep = in.F32();
    data.maxLevel = in.F32();
    data.highestFrequency = in.F32();
    in.Bytes(data.averagePicture.data(), data.averagePicture.size());
    in.Bytes(data.peakPicture.data(), data.peakPicture.size());
    return data;
}

StateAnalysisData ToStateRecord(const AnalysisResult& result) {
    return StateAnalysisData{result.path, EncodeAnalysisData(result.data), result.file};
}

AnalysisResult FromStateRecord(const StateAnalysisData& record) {
    return AnalysisResult{record.path, DecodeAnalysisData(record.block), record.file};
}
