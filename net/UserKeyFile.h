#pragma once

#include "net/UserRecord.h"
#include "platform/ResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// "user.key": the node's own id and key pair, guarded by a SHA-256 of the rest.
//   116 bytes: format 1, id, reserved 0 (u32 each), private key, public key, digest of bytes 0..83.
//   108 bytes (older form, still read): id, private key, public key, digest of bytes 0..75.
inline constexpr size_t kUserKeyFileSize = 116;
inline constexpr size_t kLegacyUserKeyFileSize = 108;

struct UserKey {
    uint32_t id = 0;
    EccPrivateKey privateKey{};
    EccPublicKey publicKey{};
};

// Reads the file's bytes; `legacy` tells that the older form was read and should be written anew.
// Failures write their entry under "CNetUsers::LoadKey" and return E_FAIL.
HResult DecodeUserKeyFile(std::string_view bytes, UserKey& key, bool& legacy);
// The 116-byte form; a failed digest writes "CNetUsers::SaveKey" site 418.
HResult EncodeUserKeyFile(const UserKey& key, std::string& bytes);
