/*
 * Converts a UserRecord to and from its 116-byte wire form. Integers are little-endian: format at
 * 0, address at 1, port at 5, id at 7, expiry at 11, flags at 15, valueBits at 16, public key at
 * 20..67 and signature at 68..115. The signed 68 bytes are therefore everything before the
 * signature.
 */
#include "net/UserRecord.h"

namespace {

void PutU16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint16_t GetU16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

uint32_t GetU32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

} // namespace

void EncodeUserRecord(const UserRecord& record, uint8_t (&wire)[kUserRecordSize]) {
    wire[0] = kUserRecordFormat;
    std::memcpy(wire + 1, record.address.data(), 4);
    PutU16(wire + 5, record.port);
    PutU32(wire + 7, record.id);
    // The cast through uint32_t keeps the bits, so a negative expiry comes back unchanged after
    // decoding.
    PutU32(wire + 11, static_cast<uint32_t>(record.expiry));
    wire[15] = record.flags;
    PutU32(wire + 16, record.valueBits);
    std::memcpy(wire + 20, record.publicKey.data(), kPublicKeySize);
    std::memcpy(wire + 68, record.signature.data(), kSignatureSize);
}

bool DecodeUserRecord(const uint8_t (&wire)[kUserRecordSize], UserRecord& record) {
    if (wire[0] != kUserRecordFormat) {
        return false;
    }
    // Reset only after the format check, so a refused buffer leaves the record as it was; the AES
    // key ends up zero.
    record = UserRecord{};
    std::memcpy(record.address.data(), wire + 1, 4);
    record.port = GetU16(wire + 5);
    record.id = GetU32(wire + 7);
    record.expiry = static_cast<int32_t>(GetU32(wire + 11));
    record.flags = wire[15];
    record.valueBits = GetU32(wire + 16);
    std::memcpy(record.publicKey.data(), wire + 20, kPublicKeySize);
    std::memcpy(record.signature.data(), wire + 68, kSignatureSize);
    return true;
}
