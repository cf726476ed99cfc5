#include "net/NetUsers.h"
#include "tests/net/support/NetTestFolder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class NetUsersRaceTest : public NetFolderTest {};

// Workers choose peers and the network thread looks them up while records come and go and failures are
// counted: every answer must name a peer that was stored at some time, and nothing may race.
TEST_F(NetUsersRaceTest, PeersAreChosenAndLookedUpWhileTheDirectoryChanges) {
    CNetUsers users;
    ASSERT_EQ(users.Init(), S_OK);
    GiveIdentity(users, m_server, 1001);
    std::vector<TestPeer> peers;
    for (uint32_t id = 2000; id < 2008; ++id) {
        peers.push_back(MintPeer(m_server, id, {.port = static_cast<uint16_t>(id)}));
        ASSERT_EQ(users.Update(peers.back().record), S_OK);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> strays{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            uint32_t requestId = static_cast<uint32_t>(t) << 24;
            while (!stop.load()) {
                const uint32_t chosen[] = {2000};
                const uint32_t id = users.GetRandUser(chosen, 1);
                if (id != 0 && (id < 2001 || id >= 2008)) {
                    ++strays;
                }
                UserRecord record;
                if (id != 0 && Succeeded(users.Get(id, record))) {
                    users.CheckRequestId(id, ++requestId);
                    users.MarkKnown(id);
                }
                users.GetStatus();
            }
        });
    }
    for (int round = 0; round < 6; ++round) {
        for (const TestPeer& peer : peers) {
            users.RegisterFailure(peer.record.id);
        }
        for (const TestPeer& peer : peers) {
            users.Update(peer.record);
        }
    }
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(strays.load(), 0);
    EXPECT_EQ(users.Count(), peers.size());
}

} // namespace
