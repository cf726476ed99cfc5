#pragma once

#include <climits>
#include <string>
#include <taglib/tiostream.h>

// Thrown by a CCheckedStream call once the stream has failed: TagLib goes on writing after a refused write
// (on damaged tags it may grow the file without end), so the save is ended instead.
struct StreamRefused {};

// A TagLib stream over a file descriptor that remembers every failed read, write or resize. TagLib's own
// file stream drops write errors, so a full disk or a size limit would leave a cut file that looks saved.
// The file may grow only up to a limit: a save that goes past it is refused as going wrong.
class CCheckedStream : public TagLib::IOStream {
public:
    // Takes ownership of `fd`; `path` is what TagLib sees as the name (its extension picks the format).
    CCheckedStream(int fd, std::string path);
    ~CCheckedStream() override;
    CCheckedStream(const CCheckedStream&) = delete;
    CCheckedStream& operator=(const CCheckedStream&) = delete;

    // The errno of the first failure, 0 when all went through.
    int Error() const { return m_error; }
    int Fd() const { return m_fd; }
    // The length the file may reach; a write or resize past it fails with EFBIG and OverLimit is set.
    void SetLimit(long bytes) { m_limit = bytes; }
    bool OverLimit() const { return m_overLimit; }

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return m_fd >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return m_position; }
    long length() override;
    void truncate(long length) override;

private:
    bool WriteAt(const char* data, size_t size, long offset);
    // Moves the bytes from `from` to the end so they start at `to`, and sets the end after them.
    void MoveTail(long from, long to);
    void Fail(int error);
    // Ends the caller's save once the stream has failed.
    void ThrowIfFailed() const;

    int m_fd;
    std::string m_path;
    long m_position = 0;
    int m_error = 0;
    long m_limit = LONG_MAX;
    bool m_overLimit = false;
};
