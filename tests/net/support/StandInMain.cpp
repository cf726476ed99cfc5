// A bootstrap stand-in on a loopback port, so that two copies of the program can be tried by hand:
// point "NetServers" at 127.0.0.1:PORT and "NetServerKey" at the printed KEY.
#include "tests/net/support/StandInServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Needs exactly 48 hex digits; each pair becomes one byte in the order written, so the text lists
// the key's bytes in its stored little-endian order.
bool ParseKey(const char* text, kes::standin::PrivateKey& key) {
    if (std::strlen(text) != key.size() * 2) {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        unsigned value = 0;
        if (std::sscanf(text + i * 2, "%2x", &value) != 1) {
            return false;
        }
        key[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// Exit status 2 marks bad arguments, apart from 1 for a failed start.
int Usage() {
    std::fprintf(stderr, "usage: kes-standin-server [--port N] [--private-key HEX48] [--lifetime SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    kes::standin::StandInOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so a flag in last place with nothing after it is a usage
        // error.
        if (i + 1 >= argc) {
            return Usage();
        }
        const char* value = argv[++i];
        if (arg == "--port") {
            // atoi gives 0 for text that is not a number.
            options.port = static_cast<uint16_t>(std::atoi(value));
        } else if (arg == "--private-key") {
            options.fixedKey = ParseKey(value, options.privateKey);
            if (!options.fixedKey) {
                return Usage();
            }
        } else if (arg == "--lifetime") {
            options.lifetime = static_cast<uint32_t>(std::atol(value));
        } else {
            return Usage();
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking SIGINT and SIGTERM before Start means the server thread inherits the mask, so the
    // signals stay pending for sigtimedwait below instead of killing the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kes::standin::CStandInServer server(options);
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the stand-in server\n");
        return 1;
    }
    // A script reading the output takes the port and key from these first two lines; the flush
    // makes them visible through a pipe straight away.
    std::printf("PORT %u\nKEY %s\n", server.Port(), server.ServerKeyHex().c_str());
    std::fflush(stdout);
    size_t shown = 0;
    const timespec tick{0, 200 * 1000 * 1000};
    // Wakes every 200 ms when no signal is pending and prints events added since the last wake,
    // keeping `shown` as the count already printed; a SIGINT or SIGTERM ends the loop.
    while (sigtimedwait(&signals, nullptr, &tick) < 0) {
        const auto events = server.Events();
        for (; shown < events.size(); ++shown) {
            std::printf("EVENT %s\n", events[shown].c_str());
        }
        std::fflush(stdout);
    }
    server.Stop();
    return 0;
}
