/*
 * Keeps the node's identity and its table of known peers behind one reader-writer lock. It holds
 * the own record and private key, loaded from or saved to the key file; the peer records keyed by
 * id, each with its agreed AES key; a fixed-size cache of keys agreed per public key; and the
 * bootstrap servers as one record whose address rotates as failures are registered. Init must run
 * first: it seeds the random generator and loads or creates the key pair. Peer records enter
 * through Update and the own record through UpdateSelf, both checked against the servers'
 * signature, while key derivation runs outside the lock on copied keys.
 */
#include "net/NetUsers.h"

#include "app/Config.h"
#include "app/Logger.h"
#include "net/Ecc.h"
#include "net/NetSettings.h"
#include "net/Rand.h"
#include "net/Sha256.h"
#include "net/UserKeyFile.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <netdb.h>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace {

HResult Fail(const char* operation, int site, HResult code) {
    LogFailure(operation, site, code);
    return code;
}

constexpr char16_t kUserKeyFile[] = u"user.key";

// An empty path means failure, and each caller checks for it.
std::string UserKeyPath() {
    std::u16string path;
    if (Failed(CConfig::GetWorkingPath(kUserKeyFile, path, CConfig::kLongPath)) || path.empty()) {
        return {};
    }
    return kes::Utf16ToUtf8(path);
}

// The bootstrap servers given as IPv4 addresses; names are left out (logged), as a look-up may wait on the
// network: the node looks them up off its threads.
std::vector<ServerAddress> ResolveServers() {
    std::vector<NetServerAddress> configured;
    CNetSettings::GetServers(configured);
    std::vector<ServerAddress> servers;
    for (const NetServerAddress& entry : configured) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        // With AI_NUMERICHOST, getaddrinfo refuses a host name instead of looking it up.
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo* found = nullptr;
        const int error =
            ::getaddrinfo(entry.host.c_str(), std::to_string(entry.port).c_str(), &hints, &found);
        if (error != 0) {
            LogText("Failed to get address \"" + entry.host + "\" [" + std::to_string(error) + "]");
            continue;
        }
        for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
            // Results that are not IPv4 or are too short for an IPv4 address are skipped.
            if (info->ai_family != AF_INET || info->ai_addrlen < sizeof(sockaddr_in)) {
                continue;
            }
            sockaddr_in address;
            std::memcpy(&address, info->ai_addr, sizeof address);
            ServerAddress server;
            // The address bytes stay in network order; the port is converted to host order.
            std::memcpy(server.address.data(), &address.sin_addr, 4);
            server.port = ntohs(address.sin_port);
            servers.push_back(server);
        }
        ::freeaddrinfo(found);
    }
    return servers;
}

// The servers' signature over the first 68 wire bytes, checked against their configured key.
HResult VerifyServerSignature(const CSHA256::Digest& digest, const EccSignature& signature) {
    EccNumber number;
    // The digest is cut to the first bytes that fit an EccNumber.
    std::copy(digest.begin(), digest.begin() + number.size(), number.begin());
    EccPublicKey serverKey;
    // The key is read from the configuration again on every check.
    CNetSettings::GetServerKey(serverKey);
    return CECC::ValidateSign(number, signature, serverKey);
}

} // namespace

CNetUsers::CNetUsers() = default;
CNetUsers::~CNetUsers() = default;

HResult CNetUsers::Init() {
    uint32_t seed = 0;
    // A seed from CRand for the generator that GetRandUser uses.
    if (!CRand::Instance().Generate(&seed, sizeof seed)) {
        return Fail("CNetUsers::Init", 42, E_FAIL);
    }
    SeedRandom(seed);
    // Stale temporaries are removed before the key file is read.
    RemoveStaleTemporaries();
    if (Succeeded(LoadKey())) {
        return S_OK;
    }
    EccPrivateKey privateKey;
    EccPublicKey publicKey;
    // Without a loadable key file a new key pair is made. The record then holds only the public
    // key, and an id arrives later through UpdateSelf.
    if (Failed(CECC::GenerateKeys(privateKey, publicKey))) {
        return Fail("CNetUsers::Init", 45, E_FAIL);
    }
    auto guard = m_lock.LockExclusive();
    m_self = UserRecord{};
    m_self.publicKey = publicKey;
    m_privateKey = privateKey;
    // Agreed keys depend on the private key, so the cache is emptied whenever a new pair is set.
    m_agreed.clear();
    return S_OK;
}

HResult CNetUsers::LoadKey() {
    const std::string path = UserKeyPath();
    std::string bytes;
    if (path.empty()) {
        return E_FAIL;
    }
    if (const int error = kes::ReadWholeFile(path, bytes); error != 0) {
        // A missing or unreadable file is the usual first start: a new identity follows.
        if (error != ENOENT && error != EACCES) {
            LogUnsignedFailure("CNetUsers::LoadKey", 356, static_cast<uint32_t>(error));
        }
        return E_FAIL;
    }
    UserKey key;
    bool legacy = false;
    if (const HResult hr = DecodeUserKeyFile(bytes, key, legacy); Failed(hr)) {
        return hr;
    }
    {
        auto guard = m_lock.LockExclusive();
        m_self = UserRecord{};
        m_self.id = key.id;
        m_self.publicKey = key.publicKey;
        m_privateKey = key.privateKey;
        m_agreed.clear();
    }
    // When DecodeUserKeyFile sets legacy, the key is written again through SaveKey. A failure
    // there is only logged, and the loaded identity stays.
    if (legacy) {
        SaveKey();
    }
    return S_OK;
}

HResult CNetUsers::SaveKey() {
    const std::string path = UserKeyPath();
    if (path.empty()) {
        return E_FAIL;
    }
    UserKey key;
    {
        // The fields are copied under the shared lock, then encoded and written outside it.
        SlimRwLock::SharedGuard guard(m_lock);
        key.id = m_self.id;
        key.privateKey = m_privateKey;
        key.publicKey = m_self.publicKey;
    }
    std::string bytes;
    if (const HResult hr = EncodeUserKeyFile(key, bytes); Failed(hr)) {
        return hr;
    }
    // A temporary file renamed over the old one: a crash or a full disk never loses the identity.
    const int error = kes::ReplaceFileAtomically(path, bytes, 0600);
    // m_saveError keeps the last write's result: 0 after success, the error number otherwise.
    m_saveError.store(error);
    if (error != 0) {
        LogUnsignedFailure("CNetUsers::SaveKey", 421, static_cast<uint32_t>(error));
        return E_FAIL;
    }
    return S_OK;
}

void CNetUsers::RemoveStaleTemporaries() {
    const std::string path = UserKeyPath();
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) {
        return;
    }
    // A kill between the write and the rename leaves the write's temporary behind, holding a private key.
    // Only names the write itself makes are touched: a user's "user.key.backup" is the user's.
    const std::string prefix = kes::TemporaryPrefix(path).substr(slash + 1);
    std::error_code error;
    // A directory that cannot be opened yields an empty loop instead of an exception, and failed
    // removals are ignored.
    for (const auto& entry : std::filesystem::directory_iterator(path.substr(0, slash), error)) {
        const std::string name = entry.path().filename().string();
        // Only a name made of the prefix followed by exactly six ASCII letters or digits is
        // removed.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

// Returns 0 without an id. With an id it returns kNetStatusIdentity, plus kNetStatusSigned while
// the own expiry, converted to local time, still lies ahead.
uint32_t CNetUsers::GetStatus() {
    SlimRwLock::SharedGuard guard(m_lock);
    if (m_self.id == kNoUserId) {
        return 0;
    }
    uint32_t status = kNetStatusIdentity;
    if (std::time(nullptr) < LocalTime(m_self.expiry)) {
        status |= kNetStatusSigned;
    }
    return status;
}

HResult CNetUsers::GetSelf(UserRecord& record) {
    SlimRwLock::SharedGuard guard(m_lock);
    if (m_self.id == kNoUserId) {
        return Fail("CNetUsers::GetSelf", 434, E_FAIL);
    }
    record = m_self;
    return S_OK;
}

void CNetUsers::ForgetIdentity() {
    // The id, expiry and all other fields are cleared. The public key stays, and m_privateKey is
    // not touched.
    auto guard = m_lock.LockExclusive();
    const EccPublicKey publicKey = m_self.publicKey;
    m_self = UserRecord{};
    m_self.publicKey = publicKey;
}

EccPublicKey CNetUsers::GetPublicKey() {
    SlimRwLock::SharedGuard guard(m_lock);
    return m_self.publicKey;
}

// remaining is the seconds from now to the local expiry. total is the expiry minus the second
// value kept by UpdateSelf: an expiry of 5000 with m_b 2000 gives 3000.
HResult CNetUsers::GetSelfLifetime(int32_t& total, int32_t& remaining) {
    SlimRwLock::SharedGuard guard(m_lock);
    if (m_self.id == kNoUserId) {
        return E_FAIL;
    }
    const int64_t localExpiry = LocalTime(m_self.expiry);
    const int64_t now = std::time(nullptr);
    if (localExpiry < now) {
        return E_ACCESSDENIED;
    }
    remaining = static_cast<int32_t>(localExpiry - now);
    total = static_cast<int32_t>(int64_t{m_self.expiry} - m_b);
    return S_OK;
}

HResult CNetUsers::Get(uint32_t id, UserRecord& record, bool* knowsUs) {
    // The servers' record is filled on first use. m_serversGiven stops a failed or empty fill from
    // being retried on every call.
    if (id == kServerUserId) {
        bool filled;
        bool given;
        {
            SlimRwLock::SharedGuard guard(m_lock);
            filled = m_server.id == kServerUserId;
            given = m_serversGiven;
        }
        if (!filled && (given || Failed(FillServer()))) {
            return Fail("CNetUsers::Get", 285, E_FAIL);
        }
        SlimRwLock::SharedGuard guard(m_lock);
        record = m_server;
        // m_servers is never empty while m_server holds the server id, because SetServers sets
        // both together. The failure count picks the address: with two servers, one failure gives
        // the second and two give the first again.
        const ServerAddress& server = m_servers[m_serverFailures % m_servers.size()];
        record.address = server.address;
        record.port = server.port;
        if (knowsUs != nullptr) {
            *knowsUs = m_self.id != kNoUserId;
        }
        return S_OK;
    }
    {
        SlimRwLock::SharedGuard guard(m_lock);
        // Peers are looked up only once the node has its own id.
        if (m_self.id == kNoUserId) {
            return Fail("CNetUsers::Get", 300, E_FAIL);
        }
        const NetUserEntry* entry = m_users.Find(id);
        if (entry == nullptr) {
            return Fail("CNetUsers::Get", 322, E_UNEXPECTED);
        }
        // An expired record is never returned; it is dropped below.
        if (IsValidLocked(entry->record, std::time(nullptr))) {
            record = entry->record;
            if (knowsUs != nullptr) {
                *knowsUs = entry->knowsUs;
            }
            return S_OK;
        }
    }
    {
        // The shared lock was released, so the entry is found and checked again, since another
        // thread may have replaced it with a valid record in between.
        auto guard = m_lock.LockExclusive();
        const NetUserEntry* entry = m_users.Find(id);
        if (entry != nullptr && !IsValidLocked(entry->record, std::time(nullptr))) {
            m_users.EraseKey(id);
        }
    }
    return Fail("CNetUsers::Get", 312, E_ACCESSDENIED);
}

HResult CNetUsers::CheckSigned(const UserRecord& record, const char* operation, int idSite, int signSite) {
    // Ids below kFirstUserId, the servers' id included, are refused with E_FAIL before the
    // signature is checked.
    if (record.id < kFirstUserId) {
        return Fail(operation, idSite, E_FAIL);
    }
    if (!ValidateSign(record)) {
        return Fail(operation, signSite, E_ACCESSDENIED);
    }
    return S_OK;
}

// True only when a record of the same id is held with identical wire bytes, which lets the caller
// skip the signature check and the derivation. key then receives the held AES key.
bool CNetUsers::HoldsSame(const UserRecord& record, CAESGCM::Key& key) {
    uint8_t wire[kUserRecordSize];
    EncodeUserRecord(record, wire);
    SlimRwLock::SharedGuard guard(m_lock);
    const NetUserEntry* entry = m_users.Find(record.id);
    if (entry == nullptr) {
        return false;
    }
    uint8_t held[kUserRecordSize];
    EncodeUserRecord(entry->record, held);
    if (std::memcmp(wire, held, sizeof wire) != 0) {
        return false;
    }
    key = entry->record.aesKey;
    return true;
}

size_t CNetUsers::AgreedSlot(const EccPublicKey& publicKey) {
    // Public keys are points of the curve: any of their coordinate bytes are as good as random.
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : publicKey) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return static_cast<size_t>(hash % kAgreedKeys);
}

void CNetUsers::RememberAgreedLocked(const EccPublicKey& publicKey, const CAESGCM::Key& key) {
    // The cache is allocated on first use. Two keys that hash to one slot replace each other;
    // DeriveKey compares the whole public key, so a replaced entry only costs a new derivation.
    if (m_agreed.empty()) {
        m_agreed.resize(kAgreedKeys);
    }
    AgreedKey& slot = m_agreed[AgreedSlot(publicKey)];
    slot.publicKey = publicKey;
    slot.key = key;
}

HResult CNetUsers::Update(const UserRecord& record, const CAESGCM::Key* agreed) {
    CAESGCM::Key heldKey{};
    // Ids below kFirstUserId never match a held record, so they always go through CheckSigned and
    // are refused there.
    const bool held = record.id >= kFirstUserId && HoldsSame(record, heldKey);
    if (!held) {
        if (const HResult hr = CheckSigned(record, "CNetUsers::Update", 138, 140); Failed(hr)) {
            return hr;
        }
    }
    EccPrivateKey privateKey;
    {
        SlimRwLock::SharedGuard guard(m_lock);
        // A record is refused while this node has no id, when it carries this node's own id, and
        // when it carries this node's address and port.
        if (m_self.id == kNoUserId || record.id == m_self.id) {
            return Fail("CNetUsers::Update", 148, E_ACCESSDENIED);
        }
        if (record.address == m_self.address && record.port == m_self.port) {
            LogText("User with same ip:port received, skipped");
            return E_ACCESSDENIED;
        }
        if (!IsValidLocked(record, std::time(nullptr))) {
            return Fail("CNetUsers::Update", 156, E_ACCESSDENIED);
        }
        // The private key is copied so that the derivation below runs without the lock.
        privateKey = m_privateKey;
    }
    NetUserEntry entry;
    entry.record = record;
    // The key comes from the held record first, then from the agreed key the caller passed, and
    // otherwise from a new derivation.
    if (held || agreed != nullptr) {
        entry.record.aesKey = held ? heldKey : *agreed;
    } else if (Failed(CECC::DeriveAesKey(privateKey, record.publicKey, entry.record.aesKey))) {
        return Fail("CNetUsers::Update", 161, E_UNEXPECTED);
    }
    // Another thread may have stored the same id between the shared and exclusive locks. The erase
    // and add below replace whatever is there.
    auto guard = m_lock.LockExclusive();
    RememberAgreedLocked(record.publicKey, entry.record.aesKey);
    // The search ids survive a renewed record: a replayed search that carries the record again is
    // still known.
    if (const NetUserEntry* old = m_users.Find(record.id); old != nullptr) {
        entry.requestIds = old->requestIds;
        entry.ringPosition = old->ringPosition;
    }
    m_users.EraseKey(record.id);
    if (m_users.Add(std::move(entry)) == nullptr) {
        return Fail("CNetUsers::Update", 169, E_OUTOFMEMORY);
    }
    return S_OK;
}

HResult CNetUsers::UpdateSelf(const UserRecord& record, int32_t a, int32_t b) {
    // The own record needs the servers' signature like any other record.
    if (const HResult hr = CheckSigned(record, "CNetUsers::UpdateSelf", 182, 184); Failed(hr)) {
        return hr;
    }
    bool newId;
    {
        auto guard = m_lock.LockExclusive();
        // The record must carry this node's public key.
        if (record.publicKey != m_self.publicKey) {
            return Fail("CNetUsers::UpdateSelf", 188, E_ACCESSDENIED);
        }
        // An older record of the same id is a replayed success: it must not replace the newer one nor
        // its clock pair.
        if (record.id == m_self.id && record.expiry < m_self.expiry) {
            return Fail("CNetUsers::UpdateSelf", 190, E_ACCESSDENIED);
        }
        // A record that has expired on arrival would show the node working while peers refuse it, and
        // would block the next refresh: the exchange failed.
        if (int64_t{record.expiry} + a - b <= std::time(nullptr)) {
            return Fail("CNetUsers::UpdateSelf", 192, E_ACCESSDENIED);
        }
        newId = record.id != m_self.id;
        m_self = record;
        // The own record holds no AES key.
        m_self.aesKey = CAESGCM::Key{};
        m_a = a;
        m_b = b;
    }
    // The key file stores the id with the key pair, so it is rewritten only when the id changed. A
    // renewed expiry alone leaves it alone.
    if (newId) {
        SaveKey();
    }
    return S_OK;
}

bool CNetUsers::ValidateSign(const UserRecord& record) {
    uint8_t wire[kUserRecordSize];
    EncodeUserRecord(record, wire);
    CSHA256::Digest digest;
    // Only the first kUserRecordSignedSize wire bytes are hashed, so bytes past them do not affect
    // the check.
    if (!CSHA256::HashOnce(wire, kUserRecordSignedSize, digest) ||
        Failed(VerifyServerSignature(digest, record.signature))) {
        LogBoolFailure("CNetUsers::ValidateSign", 253, false);
        return false;
    }
    return true;
}

EccPrivateKey CNetUsers::CopyPrivateKey() {
    SlimRwLock::SharedGuard guard(m_lock);
    return m_privateKey;
}

HResult CNetUsers::DeriveKey(const EccPublicKey& publicKey, CAESGCM::Key& key) {
    EccPrivateKey privateKey;
    {
        SlimRwLock::SharedGuard guard(m_lock);
        if (!m_agreed.empty()) {
            // A cached key is used only when the slot holds this exact public key. A derived key
            // is not cached here; Update stores it.
            if (const AgreedKey& slot = m_agreed[AgreedSlot(publicKey)]; slot.publicKey == publicKey) {
                key = slot.key;
                return S_OK;
            }
        }
        privateKey = m_privateKey;
    }
    return CECC::DeriveAesKey(privateKey, publicKey, key);
}

HResult CNetUsers::CheckRequestId(uint32_t id, uint32_t requestId) {
    // Searches from the servers are not tracked.
    if (id == kServerUserId) {
        return S_OK;
    }
    auto guard = m_lock.LockExclusive();
    NetUserEntry* entry = m_users.Find(id);
    if (entry == nullptr) {
        return Fail("CNetUsers::CheckRequestId", 480, E_UNEXPECTED);
    }
    // A repeat of any id still in the ring is refused.
    if (std::find(entry->requestIds.begin(), entry->requestIds.end(), requestId) != entry->requestIds.end()) {
        return Fail("CNetUsers::CheckRequestId", 473, E_ACCESSDENIED);
    }
    // The ring keeps the last kRingSize ids: the new id overwrites the oldest one, and the
    // position wraps around.
    entry->requestIds[entry->ringPosition % NetUserEntry::kRingSize] = requestId;
    entry->ringPosition = (entry->ringPosition + 1) % NetUserEntry::kRingSize;
    return S_OK;
}

HResult CNetUsers::MarkKnown(uint32_t id) {
    if (id == kServerUserId) {
        return S_OK;
    }
    auto guard = m_lock.LockExclusive();
    NetUserEntry* entry = m_users.Find(id);
    if (entry == nullptr) {
        return Fail("CNetUsers::Update", 536, E_UNEXPECTED);
    }
    entry->knowsUs = true;
    return S_OK;
}

HResult CNetUsers::RegisterFailure(uint32_t id) {
    auto guard = m_lock.LockExclusive();
    // Each address may fail three times in turn. With two servers the count runs 1 to 6,
    // AllServersFailed then reports failure, and the next failure resets the count to 0 and counts
    // 1.
    if (id == kServerUserId) {
        if (m_serverFailures == 3 * m_servers.size()) {
            m_serverFailures = 0;
        }
        ++m_serverFailures;
        return S_OK;
    }
    NetUserEntry* entry = m_users.Find(id);
    if (entry == nullptr) {
        return Fail("CNetUsers::RegisterFailure", 584, E_UNEXPECTED);
    }
    // A failure clears knowsUs and costs one life; a peer whose lives reach zero is removed.
    entry->knowsUs = false;
    if (--entry->lives <= 0) {
        m_users.Erase(entry);
    }
    return S_OK;
}

HResult CNetUsers::AllServersFailed() {
    SlimRwLock::SharedGuard guard(m_lock);
    // Before any address is known nothing has failed yet.
    return !m_servers.empty() && m_serverFailures == 3 * m_servers.size() ? E_FAIL : S_OK;
}

uint32_t CNetUsers::GetRandUser(const uint32_t* excluded, size_t count) {
    // A nonzero count without a list is refused.
    if (excluded == nullptr && count > 0) {
        LogFailure("CNetUsers::GetRandUser", 487, 0);
        return kNoUserId;
    }
    SlimRwLock::SharedGuard guard(m_lock);
    const size_t total = m_users.Count();
    if (total == 0) {
        return kNoUserId;
    }
    size_t start;
    {
        std::lock_guard<std::mutex> randomGuard(m_randomLock);
        // m_random needs its own mutex because several readers may hold the shared lock at once.
        start = m_random() % total;
    }
    // Walks start steps from the first entry: with 5 users and start 3 the walk begins at the
    // fourth.
    const NetUserEntry* first = m_users.Next(nullptr);
    for (size_t i = 0; i < start; ++i) {
        first = m_users.Next(first);
    }
    const NetUserEntry* entry = first;
    // From there each entry is tried once, wrapping at the end. The result is kNoUserId when every
    // entry is excluded.
    do {
        if (std::find(excluded, excluded + count, entry->record.id) == excluded + count) {
            return entry->record.id;
        }
        entry = m_users.Next(entry);
        if (entry == nullptr) {
            entry = m_users.Next(nullptr);
        }
    } while (entry != first);
    return kNoUserId;
}

void CNetUsers::Remove(uint32_t id) {
    auto guard = m_lock.LockExclusive();
    m_users.EraseKey(id);
}

HResult CNetUsers::FillServer() {
    // Resolves on the calling thread, taking numeric addresses only.
    return SetServers(ResolveServers());
}

HResult CNetUsers::SetServers(std::vector<ServerAddress> servers) {
    {
        // m_serversGiven is set and the old server record dropped first, so after a failed call
        // Get keeps failing without trying another fill.
        auto guard = m_lock.LockExclusive();
        m_serversGiven = true;
        m_server.id = kNoUserId;
    }
    if (servers.empty()) {
        return Fail("CNetUsers::FillServer", 110, E_FAIL);
    }
    UserRecord server;
    server.id = kServerUserId;
    server.flags = kUserReachable;
    CNetSettings::GetServerKey(server.publicKey);
    // The agreed key with the servers is derived from a copy of the private key, outside the lock.
    if (Failed(CECC::DeriveAesKey(CopyPrivateKey(), server.publicKey, server.aesKey))) {
        return Fail("CNetUsers::FillServer", 116, E_FAIL);
    }
    auto guard = m_lock.LockExclusive();
    m_servers = std::move(servers);
    // A new list starts the failure count again.
    m_serverFailures = 0;
    m_server = server;
    return S_OK;
}

size_t CNetUsers::Count() {
    SlimRwLock::SharedGuard guard(m_lock);
    return m_users.Count();
}

void CNetUsers::SeedRandom(uint32_t seed) {
    // The same mutex as GetRandUser guards the generator.
    std::lock_guard<std::mutex> guard(m_randomLock);
    m_random.seed(seed);
}
