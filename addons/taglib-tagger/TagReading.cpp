/*
 * Reads a file's tags container by container: ReadTags wraps the descriptor in a Source, which
 * takes the file's length once and serves bounded reads, then passes it to the reader for that
 * container. The shared helpers read fixed-size texts and 32-bit numbers in little-endian,
 * big-endian and sync-safe form. For MPEG, the ID3v2 reader runs only when FindId3v2 finds a tag,
 * and the ID3v1 reader runs either way.
 */
#include "addons/taglib-tagger/TagReading.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tagread {

// If fstat fails or the size is zero, the length stays 0, so any Read of one or more bytes fails.
Source::Source(int fd) : m_fd(fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        m_length = static_cast<uint64_t>(status.st_size);
    }
}

bool Source::Read(uint64_t offset, uint64_t size, std::string& out) const {
    out.clear();
    // Checked as size > length - offset so the sum cannot overflow: length 100, offset 90, size 20
    // fails.
    if (offset > m_length || size > m_length - offset) {
        return false;
    }
    out.resize(size);
    for (uint64_t done = 0; done < size;) {
        const ssize_t got = ::pread(m_fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A zero return means the file ended early, for instance if it shrank after fstat; this
        // counts as a failure, not as a short read.
        if (got <= 0) {
            out.clear();
            return false;
        }
        done += static_cast<uint64_t>(got);
    }
    return true;
}

// For example, "  Jazz \0xx" gives "Jazz".
std::string PlainText(std::string_view value) {
    value = value.substr(0, value.find('\0'));
    constexpr std::string_view kBlanks = " \t\n\r\f";
    const size_t first = value.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(value.substr(first, value.find_last_not_of(kBlanks) - first + 1));
}

uint32_t Le32(std::string_view bytes) {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

uint32_t Be32(std::string_view bytes) {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

uint32_t SyncSafe(std::string_view bytes) {
    const auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) & 0x7F);
    };
    // For example, the bytes 00 00 02 01 give 2<<7 | 1 = 257.
    return byte(0) << 21 | byte(1) << 14 | byte(2) << 7 | byte(3);
}

Reading ReadTags(int fd, Container container) {
    Reading reading;
    const Source source(fd);
    switch (container) {
    case Container::kMpeg: {
        uint64_t end = 0;
        reading.id3v2 = FindId3v2(source);
        if (reading.id3v2 != kNoTag) {
            // The ID3v2 tag is read up to the file's length; the end it reports is not used here.
            ReadId3v2(source, reading.id3v2, source.Length(), reading, end);
        }
        ReadId3v1(source, reading);
        break;
    }
    case Container::kFlac:
        ReadFlac(source, reading);
        break;
    case Container::kOgg:
        ReadOgg(source, reading);
        break;
    case Container::kMp4:
        ReadMp4(source, reading);
        break;
    case Container::kWav:
        ReadRiff(source, reading);
        break;
    case Container::kAiff:
        ReadAiff(source, reading);
        break;
    case Container::kOther:
        break;
    }
    return reading;
}

} // namespace tagread
