#pragma once

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace kes::test {

// Writes other bytes of the same size through the file's own inode and puts its times back afterwards, as
// `cp -p` onto an existing file or `rsync --inplace -t` do: only the change time tells. The times are set
// again until the file system's coarse clock shows a change time other than the one the file had.
inline void RewriteInPlace(const std::string& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0) << path;
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out << std::string(static_cast<size_t>(before.st_size), 'r');
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    const auto moved = [&](const struct stat& now) {
        return now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
    };
    struct stat after {};
    for (int tries = 0; tries < 2000; ++tries) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
        ASSERT_EQ(::stat(path.c_str(), &after), 0) << path;
        if (moved(after)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(after.st_size, before.st_size) << path;
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << path;
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << path;
    ASSERT_TRUE(moved(after)) << path << ": the change time stayed";
}

} // namespace kes::test
