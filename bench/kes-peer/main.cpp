// kes-peer: the real network node and engine without the interface, for measuring and checking a peer
// network by hand or from tests. See kPeerUsage.
#include "app/Config.h"
#include "app/Logger.h"
#include "bench/kes-peer/PeerArguments.h"
#include "bench/kes-scan/IdleWaiter.h"
#include "bench/kes-scan/PrepareJobs.h"
#include "engine/EngineParts.h"
#include "net/node/NetServer.h"
#include "platform/Text.h"
#include "plugins/Externals.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Tags and the precise fingerprint: what an answer to a search needs.
constexpr int32_t kIndexMethods = 1 | 4;

// SIGTERM ends the wait early: the node then stops as at the end of --wait.
volatile std::sig_atomic_t g_terminate = 0;

// Why the servers would not have the node, in words; null when it did not fail.
const char* FailureText(NetFailure failure) {
    switch (failure) {
    case NetFailure::None:
        return nullptr;
    case NetFailure::ServersUnreachable:
        return "no server could be reached";
    case NetFailure::ServersRefused:
        return "the servers' answer could not be used";
    case NetFailure::VersionRefused:
        return "the servers refused this version";
    case NetFailure::IdentityRefused:
        return "the servers no longer know this identity";
    case NetFailure::PortInUse:
    case NetFailure::PortFailed:
        return "the listening port could not be opened";
    }
    return "unknown";
}

// Prints what the node reports and wakes the main thread on every change.
class CPeerPrinter final : public INetNotify {
public:
    void SetNode(const CNetServer* node) { m_node = node; }

    void NetStateChanged(bool) override {
        std::lock_guard guard(m_lock);
        const NetState state = m_node->GetState();
        if (state != m_last) {
            // A node that worked and fell back lost its record: a refresh was refused or could not go.
            const char* why =
                m_worked && state == NetState::Disconnected ? FailureText(m_node->GetLastFailure()) : nullptr;
            m_last = state;
            m_worked = m_worked || state == NetState::Working;
            std::printf("STATE %d\n", static_cast<int>(state));
            std::fflush(stdout);
            if (why != nullptr) {
                m_refreshFailed = true;
                std::fprintf(stderr, "kes-peer: the refresh failed: %s\n", why);
            }
        }
        m_changed.notify_all();
    }
    void NetRequestDone(uint32_t requestId, NetRequestResult result) override {
        std::lock_guard guard(m_lock);
        std::printf("RESULT %u %d\n", requestId, static_cast<int>(result));
        std::fflush(stdout);
        m_changed.notify_all();
    }
    void NetProtocolChanged() override {
        std::fprintf(stderr, "kes-peer: the servers refused this version\n");
    }

    // Waits until `done` holds, `until` passes or SIGTERM comes; `done` runs with the printer's lock held.
    template <typename Done> bool WaitFor(std::chrono::steady_clock::time_point until, Done done) {
        std::unique_lock guard(m_lock);
        // Answers and the signal arrive without a state change; a short tick looks at them too.
        while (!done()) {
            if (g_terminate != 0) {
                return false;
            }
            if (m_changed.wait_until(guard, std::min(until, std::chrono::steady_clock::now() +
                                                                std::chrono::milliseconds(50))) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= until) {
                return done();
            }
        }
        return true;
    }
    bool Worked() {
        std::lock_guard guard(m_lock);
        return m_worked;
    }
    // A refresh failed while the node worked: the run failed, however it went on.
    bool RefreshFailed() {
        std::lock_guard guard(m_lock);
        return m_refreshFailed;
    }

private:
    const CNetServer* m_node = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    NetState m_last = NetState::Created;
    bool m_worked = false;
    bool m_refreshFailed = false;
};

int Fail(const char* what) {
    std::fprintf(stderr, "kes-peer: %s\n", what);
    return kExitFailure;
}

// A node that never worked says why on stderr.
void SayWhyNotJoined(const CNetServer& node, int32_t waitSeconds) {
    if (const char* why = FailureText(node.GetLastFailure()); why != nullptr) {
        std::fprintf(stderr, "kes-peer: the node did not join: %s\n", why);
    } else if (g_terminate != 0) {
        std::fprintf(stderr, "kes-peer: stopped before the node joined\n");
    } else if (node.GetState() == NetState::Registering || node.GetState() == NetState::LoggingIn) {
        std::fprintf(stderr, "kes-peer: the node did not join: the servers did not answer within %d s\n",
                     static_cast<int>(waitSeconds));
    } else {
        std::fprintf(stderr, "kes-peer: the node did not join: its request could not be sent\n");
    }
}

void PrintAnswers(CNetCollector& collector) {
    for (size_t row = collector.Count(); row-- > 0;) {
        std::u16string query;
        std::vector<NetAnswer> answers;
        if (Failed(collector.GetItem(query, row, 1)) || Failed(collector.Fill(row, answers))) {
            continue;
        }
        for (const NetAnswer& answer : answers) {
            std::printf("ANSWER\t%u\t%s\t%s\t%s\t%s\n", answer.votes, kes::Utf16ToUtf8(answer.artist).c_str(),
                        kes::Utf16ToUtf8(answer.title).c_str(), kes::Utf16ToUtf8(answer.album).c_str(),
                        kes::Utf16ToUtf8(query).c_str());
        }
    }
}

int Run(const PeerArguments& arguments) {
    if (const char* failure = nullptr;
        !UsePeerDataFolder(arguments.data, arguments.servers, arguments.serverKey, failure)) {
        return Fail(failure);
    }
    const bool needsDecoders = !arguments.index.empty() || !arguments.finds.empty();
    std::vector<DecoderRow> decoders;
    if (needsDecoders &&
        (Failed(CExternals::Init()) || Failed(CExternals::GetDecoderRows(decoders)) || decoders.empty())) {
        return Fail("no decoder plug-in found");
    }
    CPeerPrinter printer;
    CIdleWaiter waiter;
    EngineSetup setup;
    setup.poster = &waiter;
    setup.target = CIdleWaiter::kTarget;
    setup.threads = DefaultWorkerThreads();
    CEngine engine(setup);
    // The node takes the engine's pool for searches; the engine's jobs answer through the node.
    CNetServer node(&PartsOf(engine).workers, &printer);
    printer.SetNode(&node);
    if (Failed(engine.Init())) {
        return Fail("can't prepare the comparison engine");
    }
    engine.SetOwner(EngineOwner{nullptr, nullptr, nullptr, &node});
    engine.LoadSettings();
    const EngineStartResult started = engine.Start();
    if (Failed(started.cache) || Failed(started.threads)) {
        return Fail("can't open the cache or start the worker pool");
    }
    if (!arguments.index.empty()) {
        CPrepareJobs prepare(PartsOf(engine).jobs, PartsOf(engine).comparer, engine.Owner(), kIndexMethods);
        CWorkers pool(prepare);
        pool.SetNotifyTarget(&waiter, CIdleWaiter::kTarget);
        auto item = WorkItem::ComparePath(kes::Utf8ToUtf16(arguments.index), 0, true);
        if (Failed(pool.AddThreads(setup.threads)) || !pool.QueueRequest(item)) {
            return Fail("can't run the worker pool");
        }
        waiter.WaitIdle(pool);
        pool.Stop(nullptr);
        std::printf("INDEXED %d\n", prepare.Prepared());
        std::fflush(stdout);
    }

    NetServerConfig config;
    config.listenPort = arguments.port;
    if (Failed(node.Init()) || Failed(node.Start(config))) {
        engine.Stop();
        if (node.GetLastFailure() == NetFailure::PortInUse) {
            std::fprintf(stderr, "kes-peer: port %u is in use by another program\n",
                         static_cast<unsigned>(node.GetFailedPort()));
            return kExitFailure;
        }
        return Fail("can't start the network node");
    }
    uint32_t requestId = 0;
    const HResult joined =
        node.GetUsers().HasIdentity() ? node.RequestLogin(&requestId) : node.RequestRegister(&requestId);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(arguments.waitSeconds);
    const auto working = [&] { return node.GetState() == NetState::Working; };
    bool joinedIn = Succeeded(joined) && printer.WaitFor(until, [&] {
        return working() || node.GetLastFailure() == NetFailure::IdentityRefused;
    }) && working();
    if (!joinedIn && node.GetLastFailure() == NetFailure::IdentityRefused) {
        std::fprintf(stderr, "kes-peer: the servers no longer know this identity%s\n",
                     arguments.registerAnew ? ": registering a new one"
                                            : "; --register-anew registers a new one");
        joinedIn = arguments.registerAnew && Succeeded(node.RequestRegister(&requestId)) &&
                   printer.WaitFor(until, working);
        if (!joinedIn && arguments.registerAnew) {
            SayWhyNotJoined(node, arguments.waitSeconds);
        }
    } else if (!joinedIn) {
        SayWhyNotJoined(node, arguments.waitSeconds);
    }
    if (joinedIn) {
        for (const std::string& file : arguments.finds) {
            node.QueueInfo(kes::Utf8ToUtf16(file));
        }
        // Every search is done once each peer it went to has answered, blank or not, or once it went
        // nowhere for want of a known peer; a node without searches of its own stays to answer others
        // until the time is up.
        printer.WaitFor(until, [&] {
            if (arguments.finds.empty()) {
                return false;
            }
            size_t sent = 0;
            for (const std::string& file : arguments.finds) {
                int asked = 0;
                const int replies = node.RepliesTo(kes::Utf8ToUtf16(file), &asked);
                if (replies >= 0) {
                    ++sent;
                    if (replies < asked) {
                        return false;
                    }
                }
            }
            return sent + node.GetUnsentSearches() >= arguments.finds.size();
        });
        if (const uint32_t unsent = node.GetUnsentSearches(); unsent != 0) {
            std::printf("UNSENT\t%u\tno peer is known yet\n", unsent);
            std::fprintf(stderr, "kes-peer: no peer is known yet: %u search(es) not sent\n", unsent);
        }
    }
    PrintAnswers(node.GetCollector());
    std::fflush(stdout);
    node.RequestStop();
    node.WaitForStopAccepted(std::chrono::milliseconds(5000));
    // The workers first: their searches and answers go through the node.
    engine.Stop();
    node.Shutdown();
    const bool worked = printer.Worked();
    const int keyError = node.GetUsers().GetKeySaveError();
    CExternals::Shutdown();
    CLogger::Close();
    CConfig::Close();
    if (keyError != 0) {
        // The identity would be lost with the process: registering again makes another one.
        std::fprintf(stderr, "kes-peer: \"user.key\" could not be saved: %s\n", std::strerror(keyError));
        return kExitFailure;
    }
    return worked && !printer.RefreshFailed() ? 0 : kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, [](int) { g_terminate = 1; });
    PeerArguments arguments;
    std::string error;
    if (!ParsePeerArguments(argc, argv, arguments, error)) {
        std::fprintf(stderr, "kes-peer: %s\n%s", error.c_str(), kPeerUsage);
        return kExitUsage;
    }
    return Run(arguments);
}
