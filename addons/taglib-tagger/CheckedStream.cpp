/*
 * Gives TagLib a stream that reads and writes with pread and pwrite at its own position, records
 * the first failure in m_error and throws StreamRefused from every later TagLib call. insert and
 * removeBlock shift the file's tail with MoveTail and then write, so the file changes in place
 * with no second copy. Every write and resize is checked against m_limit. Once a failure is
 * recorded, no write or resize reaches the file, and the owner reads Error and OverLimit after the
 * save.
 */
#include "addons/taglib-tagger/CheckedStream.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Buffer size for MoveTail (1 MiB), which caps the memory one copy needs however large the tail
// is.
constexpr long kChunk = 1 << 20;

} // namespace

CCheckedStream::CCheckedStream(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

CCheckedStream::~CCheckedStream() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Only the first error is kept; a zero errno becomes EIO, so Error never reads 0 after a failure.
void CCheckedStream::Fail(int error) {
    if (m_error == 0) {
        m_error = error != 0 ? error : EIO;
    }
}

void CCheckedStream::ThrowIfFailed() const {
    if (m_error != 0) {
        throw StreamRefused{};
    }
}

TagLib::FileName CCheckedStream::name() const {
    return m_path.c_str();
}

TagLib::ByteVector CCheckedStream::readBlock(unsigned long length) {
    ThrowIfFailed();
    // A damaged size field must not allocate more than the file holds.
    const long end = this->length();
    // Worked example: length 100, position 90, asked 1000 gives 10 bytes; a position past the end
    // gives 0.
    length = std::min(length, static_cast<unsigned long>(std::max(end - m_position, 0L)));
    TagLib::ByteVector data(static_cast<unsigned int>(length), 0);
    size_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(m_fd, data.data() + done, length - done, m_position + static_cast<long>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            Fail(errno);
            break;
        }
        // The file ended before fstat said it would; the block is cut to the bytes read below.
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    ThrowIfFailed();
    data.resize(static_cast<unsigned int>(done));
    m_position += static_cast<long>(done);
    return data;
}

bool CCheckedStream::WriteAt(const char* data, size_t size, long offset) {
    if (m_error != 0) {
        return false; // the file is already off; writing on would only spread the damage
    }
    // Worked example: limit 1000, offset 990, size 20 reaches 1010 and is refused, with nothing
    // written.
    if (offset < 0 || static_cast<unsigned long>(offset) + size > static_cast<unsigned long>(m_limit)) {
        m_overLimit = true;
        Fail(EFBIG);
        return false;
    }
    while (size > 0) {
        const ssize_t put = ::pwrite(m_fd, data, size, offset);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as EIO, so the loop cannot spin without end.
        if (put <= 0) {
            Fail(put < 0 ? errno : EIO);
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
        offset += put;
    }
    return true;
}

void CCheckedStream::writeBlock(const TagLib::ByteVector& data) {
    // The position moves only when the whole block went through.
    if (WriteAt(data.data(), data.size(), m_position)) {
        m_position += static_cast<long>(data.size());
    }
    ThrowIfFailed();
}

void CCheckedStream::MoveTail(long from, long to) {
    const long end = length();
    if (m_error != 0 || from == to || from > end) {
        return;
    }
    // At least one byte, so the buffer is valid even when from equals end.
    std::vector<char> buffer(static_cast<size_t>(std::min(kChunk, std::max(end - from, 1L))));
    const long size = end - from;
    for (long moved = 0; moved < size && m_error == 0;) {
        const long count = std::min(static_cast<long>(buffer.size()), size - moved);
        // Growing copies from the back so no byte is overwritten before it moved.
        const long offset = to > from ? size - moved - count : moved;
        const ssize_t got = ::pread(m_fd, buffer.data(), static_cast<size_t>(count), from + offset);
        // A short read is a failure too, since the copy would leave a hole.
        if (got != count) {
            Fail(got < 0 ? errno : EIO);
            return;
        }
        if (!WriteAt(buffer.data(), static_cast<size_t>(count), to + offset)) {
            return;
        }
        moved += count;
    }
    // Growing writes past the old end, which extends the file; shrinking must cut the old tail
    // off.
    if (to < from) {
        truncate(to + size);
    }
}

// Worked example: start 10, replace 4, data of 6 bytes moves the tail from 14 to 16, then writes
// the 6 bytes at 10.
void CCheckedStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
    const auto at = static_cast<long>(start);
    MoveTail(at + static_cast<long>(replace), at + static_cast<long>(data.size()));
    if (WriteAt(data.data(), data.size(), at)) {
        m_position = at + static_cast<long>(data.size());
    }
    ThrowIfFailed();
}

void CCheckedStream::removeBlock(unsigned long start, unsigned long length) {
    MoveTail(static_cast<long>(start + length), static_cast<long>(start));
    ThrowIfFailed();
}

void CCheckedStream::seek(long offset, Position p) {
    // Clamped at 0; a position past the end is allowed.
    const long base = p == Beginning ? 0 : p == Current ? m_position : length();
    m_position = std::max(0L, base + offset);
}

// Asked of fstat on each call, so it counts the stream's own writes; a failure records the error
// and reads 0.
long CCheckedStream::length() {
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        Fail(errno);
        return 0;
    }
    return static_cast<long>(status.st_size);
}

void CCheckedStream::truncate(long length) {
    // The limit is checked before ftruncate, so an oversize resize never reaches the file.
    if (m_error == 0 && length > m_limit) {
        m_overLimit = true;
        Fail(EFBIG);
    }
    if (m_error == 0 && ::ftruncate(m_fd, length) != 0) {
        Fail(errno);
    }
    ThrowIfFailed();
}
