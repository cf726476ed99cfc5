#pragma once

#include "net/UserRecord.h"
#include "tests/net/support/TestSigningKey.h"

#include <cstdint>
#include <ctime>
#include <string>

class CNetUsers;

// A key pair that signs user records the way the bootstrap servers do, so tests can fabricate any peer.
// Install() makes it the key the program checks records against (the "NetServerKey" setting), so
// CConfig must already point at a test folder.
class TestServerKey {
public:
    const EccPublicKey& Public() const { return m_key.PublicKey(); }
    void Install() const;
    // Signs bytes 0..67 of the record's wire form.
    void Sign(UserRecord& record) const;
    // The AES key the servers share with the holder of `nodeKey`.
    CAESGCM::Key Agree(const EccPublicKey& nodeKey) const;

private:
    TestSigningKey m_key;
};

// What is wrong with a minted record.
enum class RecordFault {
    None,
    // One bit of the signature is flipped.
    BadSignature,
    // Signed by another key than the installed one.
    OtherServerKey,
    // Its lifetime ended an hour ago.
    Expired,
};

// A peer: its key pair and its signed record, valid for a day unless the fault says otherwise.
struct TestPeer {
    EccPrivateKey privateKey{};
    EccPublicKey publicKey{};
    UserRecord record;
};

struct PeerOptions {
    std::array<uint8_t, 4> address{127, 0, 0, 1};
    uint16_t port = 9699;
    uint8_t flags = kUserReachable;
    int32_t lifetime = 24 * 3600;
    RecordFault fault = RecordFault::None;
};

TestPeer MintPeer(const TestServerKey& server, uint32_t id, const PeerOptions& options = {});
// Signs a record for an existing public key (the node's own, for a success message).
UserRecord MintRecord(const TestServerKey& server, uint32_t id, const EccPublicKey& publicKey,
                      const PeerOptions& options = {});

// Gives `users` (after its Init) the id `id` with a signed own record, as a registration does.
void GiveIdentity(CNetUsers& users, const TestServerKey& server, uint32_t id,
                  const PeerOptions& options = {});

// 96 hex digits of a key, as the setting holds it.
std::u16string KeyHex(const EccPublicKey& key);
