#pragma once

#include "tests/support/TempFolder.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Runs a program to its end for the crash tests.
struct ChildResult {
    int status = -1;    // 8-bit exit status, or 128 + signal
    std::string output; // standard output
    bool timedOut = false;
};

struct ChildOptions {
    std::vector<std::pair<std::string, std::string>> environment; // added to the test's own
    // Standard input: none given means /dev/null; otherwise a pipe fed these bytes and then closed.
    std::optional<std::string> input;
    // No standard input at all: the descriptor is closed.
    bool closeInput = false;
    int timeoutMs = 60000;
};

ChildResult RunChild(const std::vector<std::string>& arguments, const ChildOptions& options = {});

std::vector<std::string> ListFolder(const std::string& folder);
std::string ReadFileBytes(const std::string& path);
