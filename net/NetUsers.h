#pragma once

#include "app/AvlMap.h"
#include "app/SlimRwLock.h"
#include "net/UserRecord.h"
#include "platform/ResultCodes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

// One known peer: its record with the agreed key, its remaining lives, the last search ids it sent, and
// whether it has shown that it holds this node's record.
struct NetUserEntry {
    static constexpr int32_t kLives = 3;
    static constexpr size_t kRingSize = 10;

    UserRecord record;
    int32_t lives = kLives;
    std::array<uint32_t, kRingSize> requestIds{};
    uint32_t ringPosition = 0;
    bool knowsUs = false;
};

// An IPv4 address and port of a bootstrap server.
struct ServerAddress {
    std::array<uint8_t, 4> address{};
    uint16_t port = 0;
};

// Bits of CNetUsers::GetStatus.
inline constexpr uint32_t kNetStatusIdentity = 1;
inline constexpr uint32_t kNetStatusSigned = 2;

// The node's directory: its own identity (key pair, id and signed record, kept in "user.key"), the peers it
// has heard of, the bootstrap servers and the clock difference to them. Every record is stored only after
// its server signature and lifetime have been checked.
//
// Threads: any. Every operation takes the reader/writer lock itself (shared to read, exclusive to change)
// and none calls out while holding it; key agreement runs after the lock is given back. Callers may hold
// the node's lock; the directory never takes it.
class CNetUsers {
public:
    CNetUsers();
    ~CNetUsers();
    CNetUsers(const CNetUsers&) = delete;
    CNetUsers& operator=(const CNetUsers&) = delete;

    // Seeds the peer choice, reads "user.key" or makes a new key pair (written only once an id arrives).
    HResult Init();
    HResult LoadKey();
    HResult SaveKey();

    // kNetStatusIdentity when the node has an id, plus kNetStatusSigned while its own record is valid.
    uint32_t GetStatus();
    bool HasIdentity() { return (GetStatus() & kNetStatusIdentity) != 0; }
    HResult GetSelf(UserRecord& record);
    // Gives up the own id and record, keeping the key pair, so that the node registers as a newcomer;
    // "user.key" keeps the old id until a new one arrives.
    void ForgetIdentity();
    // Seconds: the own record's whole lifetime and what is left of it; E_ACCESSDENIED once expired.
    HResult GetSelfLifetime(int32_t& total, int32_t& remaining);
    EccPublicKey GetPublicKey();

    // The destination record with its AES key (user 1: the servers at the address in use) and whether it
    // knows this node. An entry that is no longer valid is forgotten.
    HResult Get(uint32_t id, UserRecord& record, bool* knowsUs = nullptr);
    // Stores a peer's record after checking its signature, owner and lifetime; `agreed`, when given, is
    // the key already agreed with the record's public key. A record held already byte for byte had its
    // signature checked and its key agreed when it came first: it costs neither again.
    HResult Update(const UserRecord& record, const CAESGCM::Key* agreed = nullptr);
    // Stores the own signed record and the clock pair of a success message.
    HResult UpdateSelf(const UserRecord& record, int32_t a, int32_t b);
    bool ValidateSign(const UserRecord& record);
    // The AES key shared with the owner of `publicKey`; agreed anew unless it belongs to a record taken
    // lately, so that a sender that says who it is on every connection costs one agreement, not one each.
    HResult DeriveKey(const EccPublicKey& publicKey, CAESGCM::Key& key);
    // Refuses a search id that is one of the sender's last ten, else remembers it.
    HResult CheckRequestId(uint32_t id, uint32_t requestId);
    HResult MarkKnown(uint32_t id);
    // A failure against a peer takes one of its lives; against the servers it moves to the next address.
    HResult RegisterFailure(uint32_t id);
    // E_FAIL once every server address has failed three times in a row.
    HResult AllServersFailed();
    // A random known peer not among `excluded`; 0 when there is none.
    uint32_t GetRandUser(const uint32_t* excluded, size_t count);
    void Remove(uint32_t id);
    // Fills the bootstrap addresses and the server record from the settings' IPv4 addresses; names are
    // left out, for no caller may wait on a look-up.
    HResult FillServer();
    // The same from `servers`, the configured servers' addresses in order, names looked up by the node.
    // From then on the record is not filled by itself: without servers it stays empty.
    HResult SetServers(std::vector<ServerAddress> servers);
    size_t Count();

    // Seeds the peer choice; Init seeds it from the random source, tests with a fixed value.
    void SeedRandom(uint32_t seed);
    // The errno of the last write of "user.key"; 0 when it succeeded or none was made.
    int GetKeySaveError() const { return m_saveError.load(); }

private:
    struct Traits {
        static int Compare(const NetUserEntry& a, const NetUserEntry& b) {
            return CompareKey(a.record.id, b);
        }
        static int CompareKey(uint32_t id, const NetUserEntry& entry) {
            return id < entry.record.id ? -1 : (id > entry.record.id ? 1 : 0);
        }
    };

    // A record is valid until its expiry, in local time, has passed.
    bool IsValidLocked(const UserRecord& record, std::time_t now) const {
        return now < LocalTime(record.expiry);
    }
    int64_t LocalTime(int32_t serverTime) const { return int64_t{serverTime} + m_a - m_b; }
    EccPrivateKey CopyPrivateKey();
    // A user's id and the servers' signature, with the caller's failure sites.
    HResult CheckSigned(const UserRecord& record, const char* operation, int idSite, int signSite);
    // Removes the temporaries of a "user.key" write that was killed before its rename.
    void RemoveStaleTemporaries();
    // Whether the directory holds `record` as it stands, signature included.
    bool HoldsSame(const UserRecord& record, CAESGCM::Key& key);
    // Keys agreed with the public keys of records taken, one slot per hash of the key, a newer key taking
    // its slot; made at the first record taken (a node that only asks never needs them).
    struct AgreedKey {
        EccPublicKey publicKey{};
        CAESGCM::Key key{};
    };
    static constexpr size_t kAgreedKeys = 4096;
    static size_t AgreedSlot(const EccPublicKey& publicKey);
    void RememberAgreedLocked(const EccPublicKey& publicKey, const CAESGCM::Key& key);

    SlimRwLock m_lock;
    CAvlMap<NetUserEntry, Traits> m_users;
    UserRecord m_self;
    EccPrivateKey m_privateKey{};
    int32_t m_a = 0;
    int32_t m_b = 0;
    std::vector<ServerAddress> m_servers;
    uint32_t m_serverFailures = 0;
    // Id 0 until FillServer has run.
    UserRecord m_server;
    bool m_serversGiven = false;

    // The peer choice runs on several threads at once; its generator has a lock of its own.
    std::mutex m_randomLock;
    std::mt19937 m_random;

    std::atomic<int> m_saveError{0};
    std::vector<AgreedKey> m_agreed;
};
