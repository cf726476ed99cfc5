#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Reads back the parts of a minidump the tests check; every location is bounds-checked.
struct ParsedDump {
    struct Thread {
        uint32_t id = 0;
        uint64_t stackStart = 0;
        uint32_t stackSize = 0;
        uint64_t rip = 0, rsp = 0;
    };
    bool ok = false;
    std::string error;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> streams; // type -> size, offset
    uint16_t architecture = 0;
    uint32_t exceptionThread = 0, exceptionCode = 0, exceptionFlags = 0;
    uint64_t exceptionAddress = 0, exceptionRip = 0;
    std::vector<Thread> threads;
    std::vector<std::string> modules;
};

ParsedDump ParseDump(const std::string& bytes);
