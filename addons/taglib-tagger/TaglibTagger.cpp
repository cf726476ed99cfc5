#include "addons/taglib-tagger/TaglibTagger.h"

#include "addons/common/AddonLog.h"
#include "addons/common/AddonPlugin.h"
#include "addons/common/AddonText.h"
#include "addons/taglib-tagger/CheckedStream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <unistd.h>
#include <vector>

namespace {

// Property names by TagFieldId.
const char* PropertyName(TagFieldId field) {
    switch (field) {
    case kTagTitle:
        return "TITLE";
    case kTagArtist:
        return "ARTIST";
    case kTagAlbum:
        return "ALBUM";
    case kTagYear:
        return "DATE";
    case kTagTrack:
        return "TRACKNUMBER";
    case kTagComment:
        return "COMMENT";
    case kTagGenre:
        return "GENRE";
    default:
        return nullptr;
    }
}

bool Save(TagLib::File& file) {
    // MPEG's plain save() would also add an ID3v1 tag to every file; keep the tags the file has.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        const int tags = TagLib::MPEG::File::ID3v2 | (mpeg->hasID3v1Tag() ? TagLib::MPEG::File::ID3v1 : 0);
        return mpeg->save(tags, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
    }
    return file.save();
}

// Copies the file at `source` into `fd`, every write checked.
bool CopyFile(const std::string& source, int fd) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(fd, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                if (put == 0) {
                    errno = EIO;
                }
                ok = false;
            } else {
                done += put;
            }
        }
        if (!ok) {
            break;
        }
    }
    const int error = errno;
    ::close(in);
    errno = error;
    return ok;
}

} // namespace

CTaglibTagger::CTaglibTagger() = default;

CTaglibTagger::~CTaglibTagger() = default;

void CTaglibTagger::Close() {
    m_file.reset();
    m_path.clear();
}

int32_t CTaglibTagger::Open(const char16_t* path) {
    Close();
    if (path == nullptr) {
        return addon::kPointer;
    }
    std::string native = addon::NativePath(path);
    // A FIFO or device would block the opening thread.
    struct stat status {};
    if (::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return addon::kFail;
    }
    auto file = std::make_unique<TagLib::FileRef>(native.c_str(), false);
    if (file->isNull()) {
        return addon::kFail; // not a format TagLib handles; another tagger may
    }
    m_file = std::move(file);
    m_path = std::move(native);
    return addon::kOk;
}

int32_t CTaglibTagger::GetField(TagFieldId field, char16_t* buffer, uint32_t capacity) const {
    const char* name = PropertyName(field);
    if (name == nullptr) {
        return addon::kInvalidArg;
    }
    if (!IsOpen()) {
        return addon::kFail;
    }
    const TagLib::PropertyMap properties = m_file->file()->properties();
    const auto found = properties.find(name);
    const std::string text =
        found == properties.end() ? std::string() : found->second.toString("; ").to8Bit(true);
    addon::CopyUtf8(text, buffer, capacity);
    return addon::kOk;
}

int32_t CTaglibTagger::SetField(TagFieldId field, std::u16string_view text) {
    const char* name = PropertyName(field);
    if (name == nullptr) {
        return addon::kInvalidArg;
    }
    if (!IsOpen()) {
        return addon::kFail;
    }
    TagLib::File& file = *m_file->file();
    if (file.readOnly()) {
        addon::Log("TagLib tagger: \"%s\" is read-only", m_path.c_str());
        return static_cast<int32_t>(0x80070005u); // access denied
    }
    TagLib::StringList wanted;
    if (!text.empty()) {
        wanted.append(TagLib::String(addon::TextToUtf8(text), TagLib::String::UTF8));
    }
    const int32_t result = SaveThroughCopy(name, wanted);
    if (result == addon::kOk) {
        // The file now is the copy: read it, not the replaced one.
        auto reopened = std::make_unique<TagLib::FileRef>(m_path.c_str(), false);
        m_file = reopened->isNull() ? nullptr : std::move(reopened);
    }
    return result;
}

// TagLib rewrites a file in place, so a write that fails halfway (a full disk, a size limit) would cut the
// only copy of the audio. The tags are saved into a copy beside it, which is checked, flushed and then
// renamed over the original; on any failure the copy goes and the original stays as it was.
int32_t CTaglibTagger::SaveThroughCopy(const char* name, const TagLib::StringList& wanted) {
    // The copy goes beside the real file, so a link keeps pointing at it.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(m_path.c_str(), nullptr), &std::free);
    struct stat status {};
    if (resolved == nullptr || ::stat(resolved.get(), &status) != 0) {
        addon::Log("TagLib tagger: can't find \"%s\" to save its tags", m_path.c_str());
        return addon::kFail;
    }
    const std::string target = resolved.get();
    const size_t slash = target.rfind('/');
    const size_t dot = target.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > slash ? target.substr(dot) : std::string();
    std::string copyPath = target.substr(0, slash + 1) + ".kes-tags-XXXXXX" + extension;
    const int fd = ::mkstemps(copyPath.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        addon::Log("TagLib tagger: can't make a copy of \"%s\": %s", m_path.c_str(), std::strerror(errno));
        return addon::kFail;
    }
    const int32_t result = TagCopy(fd, copyPath, target, status.st_mode & 07777, name, wanted);
    if (result != addon::kOk) {
        ::unlink(copyPath.c_str());
    }
    return result;
}

int32_t CTaglibTagger::TagCopy(int fd, const std::string& copyPath, const std::string& target, unsigned mode,
                               const char* name, const TagLib::StringList& wanted) {
    CCheckedStream stream(fd, copyPath);
    if (!CopyFile(target, fd) || ::fchmod(fd, mode) != 0) {
        addon::Log("TagLib tagger: can't copy \"%s\": %s", m_path.c_str(), std::strerror(errno));
        return addon::kFail;
    }
    {
        TagLib::FileRef copy(&stream, false);
        if (copy.isNull()) {
            addon::Log("TagLib tagger: the copy of \"%s\" can't be read", m_path.c_str());
            return addon::kFail;
        }
        TagLib::File& file = *copy.file();
        TagLib::PropertyMap properties = file.properties();
        if (wanted.isEmpty()) {
            properties.erase(name);
        } else {
            properties.replace(name, wanted);
        }
        const TagLib::PropertyMap refused = file.setProperties(properties);
        if (refused.contains(name)) {
            addon::Log("TagLib tagger: \"%s\" has no place for %s", m_path.c_str(), name);
            return addon::kFail;
        }
        if (!Save(file) || stream.Error() != 0) {
            addon::Log("TagLib tagger: can't save the tags of \"%s\": %s", m_path.c_str(),
                       std::strerror(stream.Error() != 0 ? stream.Error() : EIO));
            return addon::kFail;
        }
    }
    // Read back what was written: a format may turn a value it can't hold into something else (a track
    // "B-side" into 0).
    {
        TagLib::FileRef check(copyPath.c_str(), false);
        if (check.isNull() || !check.file()->isValid()) {
            addon::Log("TagLib tagger: the tags saved into \"%s\" can't be read back", m_path.c_str());
            return addon::kFail;
        }
        const TagLib::PropertyMap saved = check.file()->properties();
        const auto found = saved.find(name);
        const TagLib::StringList stored = found == saved.end() ? TagLib::StringList() : found->second;
        if (!(stored == wanted)) {
            addon::Log("TagLib tagger: \"%s\" can't hold that %s", m_path.c_str(), name);
            return addon::kFail;
        }
    }
    if (::fsync(stream.Fd()) != 0 || ::rename(copyPath.c_str(), target.c_str()) != 0) {
        addon::Log("TagLib tagger: can't put the tagged copy of \"%s\" in place: %s", m_path.c_str(),
                   std::strerror(errno));
        return addon::kFail;
    }
    // The rename itself lasts only once the folder is flushed; the file is whole either way.
    const int folder =
        ::open(target.substr(0, target.rfind('/') + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return addon::kOk;
}
