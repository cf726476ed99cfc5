/*
 * Counts this process's threads whose name, read from the comm file of each entry under
 * /proc/self/task, is exactly `name`.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// Threads of this process named `name`.
inline int ThreadsNamed(const std::string& name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        count += comm == name ? 1 : 0;
    }
    return count;
}
