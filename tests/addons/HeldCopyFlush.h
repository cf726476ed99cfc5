#pragma once

#include <functional>
#include <string>

// Holds a tag write at one moment: when the tagger flushes its copy, after it has read the file into it
// and saved the tags, and before it compares the file and renames the copy over it. The test program's
// own fsync stands in for the C library's (the program exports it, so the loaded add-on calls it); while
// one of these lives, the first fsync of a tag write's copy runs `atFlush` with the copy's path first.
// Every other fsync goes straight to the system. One at a time, on the thread that writes.
class CHeldCopyFlush {
public:
    explicit CHeldCopyFlush(std::function<void(const std::string& copy)> atFlush);
    ~CHeldCopyFlush();
    CHeldCopyFlush(const CHeldCopyFlush&) = delete;
    CHeldCopyFlush& operator=(const CHeldCopyFlush&) = delete;

    // How many writes were held (0 or 1).
    int Held() const { return m_held; }

    // Called by the stand-in fsync.
    void AtFlush(int fd);

private:
    std::function<void(const std::string&)> m_atFlush;
    int m_held = 0;
};
