#pragma once

#include <string>

// Makes one folder look as Linux shows a FAT or exFAT drive, which no test may mount: the files in it
// report their write time, cut to the drive's 2 s, as their change time as well, and inode numbers that
// the driver makes afresh at each mount, here from their names, so that a copy of a file made with its
// times kept looks the same as the file. The test program's own lstat stands in for the C library's; every
// other path goes straight to the system. One at a time. A test program links FatLook.cpp only where it
// wants its lstat so replaced.
class CFatLook {
public:
    explicit CFatLook(std::string folder);
    ~CFatLook();
    CFatLook(const CFatLook&) = delete;
    CFatLook& operator=(const CFatLook&) = delete;

    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};
