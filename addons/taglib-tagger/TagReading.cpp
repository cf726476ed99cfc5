#include "addons/taglib-tagger/TagReading.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tagread {

namespace {

// The items each of the tagger's fields writes, by container: a write that asks for a field may change
// these and no others.
struct Touched {
    std::string_view field;
    std::string_view keys[9];
};

constexpr Touched kTouched[] = {
    {"TITLE", {"id3:TIT2", "v1:title", "xiph:TITLE", "mp4:©nam", "info:INAM"}},
    {"ARTIST", {"id3:TPE1", "v1:artist", "xiph:ARTIST", "mp4:©ART", "info:IART"}},
    {"ALBUM", {"id3:TALB", "v1:album", "xiph:ALBUM", "mp4:©alb", "info:IPRD"}},
    {"DATE",
     {"id3:TDRC", "id3:TYER", "id3:TDAT", "id3:TIME", "v1:year", "xiph:DATE", "mp4:©day", "info:ICRD"}},
    {"TRACKNUMBER", {"id3:TRCK", "v1:track", "xiph:TRACKNUMBER", "mp4:trkn", "info:IPRT", "info:ITRK"}},
    {"COMMENT", {"id3:COMM:", "v1:comment", "xiph:COMMENT", "mp4:©cmt", "info:ICMT"}},
    {"GENRE", {"id3:TCON", "v1:genre", "xiph:GENRE", "mp4:©gen", "mp4:gnre", "info:IGNR"}},
};

bool IsChanged(const Item& item, const std::vector<std::string_view>& changed) {
    for (const std::string_view field : changed) {
        for (const Touched& touched : kTouched) {
            if (touched.field != field) {
                continue;
            }
            for (const std::string_view key : touched.keys) {
                if (!key.empty() && item.key == key) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool Less(const Item* a, const Item* b) {
    return a->key != b->key ? a->key < b->key : a->value < b->value;
}

} // namespace

Source::Source(int fd) : m_fd(fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        m_length = static_cast<uint64_t>(status.st_size);
    }
}

bool Source::Read(uint64_t offset, uint64_t size, std::string& out) const {
    out.clear();
    if (offset > m_length || size > m_length - offset) {
        return false;
    }
    out.resize(size);
    for (uint64_t done = 0; done < size;) {
        const ssize_t got = ::pread(m_fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            out.clear();
            return false;
        }
        done += static_cast<uint64_t>(got);
    }
    return true;
}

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

Reading ReadTags(int fd, Container container) {
    Reading reading;
    const Source source(fd);
    switch (container) {
    case Container::kMpeg: {
        uint64_t end = 0;
        if (const uint64_t tag = FindId3v2(source); tag != kNoTag) {
            ReadId3v2(source, tag, source.Length(), reading, end);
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

const Item* FirstLost(const Reading& before, const Reading& after,
                      const std::vector<std::string_view>& changed) {
    std::vector<const Item*> kept;
    kept.reserve(after.items.size());
    for (const Item& item : after.items) {
        kept.push_back(&item);
    }
    std::sort(kept.begin(), kept.end(), Less);
    // Each item of `after` answers for one of `before`, so two equal frames do not pass as one.
    std::vector<bool> taken(kept.size(), false);
    for (const Item& item : before.items) {
        if (IsChanged(item, changed)) {
            continue;
        }
        auto at = std::lower_bound(kept.begin(), kept.end(), &item, Less);
        while (at != kept.end() && !Less(&item, *at) && taken[static_cast<size_t>(at - kept.begin())]) {
            ++at;
        }
        if (at == kept.end() || Less(&item, *at)) {
            return &item;
        }
        taken[static_cast<size_t>(at - kept.begin())] = true;
    }
    return nullptr;
}

} // namespace tagread
