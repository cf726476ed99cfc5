#pragma once

#include <functional>
#include <string>

// Holds a write at the moment it flushes a file: the test program's own fsync stands in for the C
// library's (a test program that loads a plug-in exports it, so the plug-in's calls reach it too). While
// one of these lives, the first fsync of a file whose path `which` takes runs `atFlush` with that path
// before the flush; every other fsync goes straight to the system. One at a time, on the thread that writes.
// A test program links HeldFlush.cpp only where it wants its fsync so replaced.
class CHeldFlush {
public:
    CHeldFlush(std::function<bool(const std::string& path)> which,
               std::function<void(const std::string& path)> atFlush);
    ~CHeldFlush();
    CHeldFlush(const CHeldFlush&) = delete;
    CHeldFlush& operator=(const CHeldFlush&) = delete;

    // How many writes were held (0 or 1).
    int Held() const { return m_held; }

    // Called by the stand-in fsync.
    void AtFlush(int fd);

private:
    std::function<bool(const std::string&)> m_which;
    std::function<void(const std::string&)> m_atFlush;
    int m_held = 0;
};
