#pragma once

#include "app/Config.h"
#include "net/node/NetServer.h"
#include "platform/Text.h"
#include "tests/net/support/StandInServer.h"

#include <chrono>
#include <string>
#include <thread>

// Gives the data folder `folder` the identity ("user.key") that `server` signs for a node listening on
// `port`, as a copy of the program gets it by joining, so that a program started on that folder logs in.
// Uses the folder's "config.ini" for the servers and leaves the settings store reset.
inline bool RegisterIdentityAt(const std::string& folder, const kes::standin::CStandInServer& server,
                               uint16_t port) {
    if (Failed(CConfig::InitPortableAt(kes::Utf8ToUtf16(folder)))) {
        return false;
    }
    CConfig::SetString("NetServers", kes::Utf8ToUtf16("127.0.0.1:" + std::to_string(server.Port())));
    CConfig::SetString("NetServerKey", kes::Utf8ToUtf16(server.ServerKeyHex()));
    bool registered = false;
    {
        CNetServer node(nullptr, nullptr);
        NetServerConfig config;
        config.listenPort = port;
        uint32_t id = 0;
        if (Succeeded(node.Init()) && Succeeded(node.Start(config)) && Succeeded(node.RequestRegister(&id))) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (node.GetState() != NetState::Working && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            registered = node.GetState() == NetState::Working && node.GetUsers().HasIdentity();
        }
        if (Succeeded(node.RequestStop())) {
            node.WaitForStopAccepted(std::chrono::seconds(5));
        }
        node.Shutdown();
    }
    CConfig::Close();
    return registered;
}
