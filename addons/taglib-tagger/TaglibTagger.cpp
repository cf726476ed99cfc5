#include "addons/taglib-tagger/TaglibTagger.h"

#include "addons/common/AddonLog.h"
#include "addons/common/AddonPlugin.h"
#include "addons/common/AddonText.h"
#include "addons/taglib-tagger/AiffTexts.h"
#include "addons/taglib-tagger/CheckedStream.h"
#include "addons/taglib-tagger/FileAttributes.h"
#include "addons/taglib-tagger/Id3Bytes.h"
#include "addons/taglib-tagger/Id3v2Writing.h"
#include "addons/taglib-tagger/Mp4Atoms.h"
#include "addons/taglib-tagger/TagReading.h"
#include "platform/TemporaryCopies.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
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

constexpr TagFieldId kFields[] = {kTagTitle, kTagArtist,  kTagAlbum, kTagYear,
                                  kTagTrack, kTagComment, kTagGenre};

// Every field the tagger reads, in the order of kFields, as GetField gives it.
using FieldValues = std::array<TagLib::String, std::size(kFields)>;

// A comment some programs store under another name: it shows as the comment, and a written comment
// replaces it.
constexpr const char* kCommentOtherName = "DESCRIPTION";

// The field's values as one text; the same value stored twice shows once.
TagLib::String FieldText(const TagLib::PropertyMap& properties, const char* name) {
    TagLib::StringList values;
    for (const char* key : {name, std::string_view(name) == "COMMENT" ? kCommentOtherName : ""}) {
        const auto found = properties.find(key);
        if (*key == '\0' || found == properties.end()) {
            continue;
        }
        for (const TagLib::String& value : found->second) {
            if (!values.contains(value)) {
                values.append(value);
            }
        }
    }
    return values.toString("; ");
}

FieldValues ReadFields(const TagLib::PropertyMap& properties) {
    FieldValues values;
    for (size_t i = 0; i < std::size(kFields); ++i) {
        values[i] = FieldText(properties, PropertyName(kFields[i]));
    }
    return values;
}

// How far a tagged copy may grow past the file: the new texts in the widest encoding a tag uses, with
// room for the padding a format adds. A save that needs more is going wrong on damaged tags.
constexpr long kCopySlack = 1 << 20;

long CopyLimit(const struct stat& status, const std::vector<CTaglibTagger::Wanted>& wanted) {
    long texts = 0;
    for (const CTaglibTagger::Wanted& field : wanted) {
        for (const std::string& value : field.values) {
            texts += static_cast<long>(value.size());
        }
    }
    return static_cast<long>(status.st_size) + 4 * texts + kCopySlack;
}

// A version 2.3 tag keeps a date as a year (TYER) and a day (TDAT, TIME). The library reads the day into the
// date and keeps its frames as well, then writes the day anew from the date: the old frames would be there
// twice and the date read back as the year alone. They go where the date gives them again, or where the
// date is written (as do the day and time of a version 2.2 tag that were not put into its date).
void DropDayFramesTheDateWrites(TagLib::File& file, const std::vector<CTaglibTagger::Wanted>& wanted) {
    TagLib::ID3v2::Tag* tag = id3write::TagOf(file);
    if (tag == nullptr || tag->header()->majorVersion() > 3) {
        return;
    }
    const bool dateAsked = std::any_of(wanted.begin(), wanted.end(), [](const CTaglibTagger::Wanted& field) {
        return std::string_view(field.name) == "DATE";
    });
    if (tag->header()->majorVersion() == 2) {
        if (dateAsked) {
            tag->removeFrames(TagLib::ByteVector("TDA", 3));
            tag->removeFrames(TagLib::ByteVector("TIM", 3));
        }
        return;
    }
    const TagLib::ID3v2::FrameList& dates = tag->frameList("TDRC");
    const unsigned int date = dates.isEmpty() ? 0 : dates.front()->toString().size();
    // "2001-02-03" holds the day, "2001-02-03T04:05" the time too.
    if (dateAsked || date >= 10) {
        tag->removeFrames("TDAT");
    }
    if (dateAsked || date >= 16) {
        tag->removeFrames("TIME");
    }
}

// Version 2.3 tags stay 2.3, so players that read only that version still find them, unless they hold a
// frame the library writes only into 2.4; the library writes no older version.
bool Save(TagLib::File& file, const tagread::Reading& held) {
    id3write::KeepFlaggedFrames(file);
    TagLib::ID3v2::Tag* tag = id3write::TagOf(file);
    const TagLib::ID3v2::Version version =
        tag != nullptr && !id3write::CarryDroppedFrames(*tag, held) ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    // MPEG's plain save() would also add an ID3v1 tag to every file; keep the tags the file has.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        const int tags = TagLib::MPEG::File::ID3v2 | (mpeg->hasID3v1Tag() ? TagLib::MPEG::File::ID3v1 : 0) |
                         (mpeg->hasAPETag() ? TagLib::MPEG::File::APE : 0);
        return mpeg->save(tags, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
        return wav->save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, version);
    }
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file)) {
        return aiff->save(version);
    }
    return file.save();
}

// How the tagger's own reading walks the file's container; kOther: only the fields are compared.
tagread::Container ContainerOf(TagLib::File& file) {
    if (dynamic_cast<TagLib::MPEG::File*>(&file) != nullptr) {
        return tagread::Container::kMpeg;
    }
    if (dynamic_cast<TagLib::FLAC::File*>(&file) != nullptr) {
        return tagread::Container::kFlac;
    }
    if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(&file) != nullptr ||
        dynamic_cast<TagLib::Ogg::Opus::File*>(&file) != nullptr) {
        return tagread::Container::kOgg;
    }
    if (dynamic_cast<TagLib::MP4::File*>(&file) != nullptr) {
        return tagread::Container::kMp4;
    }
    if (dynamic_cast<TagLib::RIFF::WAV::File*>(&file) != nullptr) {
        return tagread::Container::kWav;
    }
    if (dynamic_cast<TagLib::RIFF::AIFF::File*>(&file) != nullptr) {
        return tagread::Container::kAiff;
    }
    return tagread::Container::kOther;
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

TagLib::StringList Values(const CTaglibTagger::Wanted& field) {
    TagLib::StringList values;
    for (const std::string& value : field.values) {
        values.append(TagLib::String(value, TagLib::String::UTF8));
    }
    return values;
}

// "7", "07", " 7/12 " as the number and the count it gives; false for text that is no such number.
bool ReadNumber(std::string_view text, unsigned long& number, unsigned long& total) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    const auto digits = [](std::string_view part, unsigned long& value) {
        if (part.empty() || part.size() > 9 ||
            part.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        value = std::stoul(std::string(part));
        return true;
    };
    const size_t slash = text.find('/');
    total = 0;
    return digits(text.substr(0, slash), number) &&
           (slash == std::string_view::npos || digits(text.substr(slash + 1), total));
}

// A format that keeps the track as a number besides the text or instead of it: MP4 as two 16-bit numbers,
// WAV in its INFO block, which other programs read.
bool KeepsTrackAsNumber(TagLib::File& file) {
    return dynamic_cast<TagLib::MP4::File*>(&file) != nullptr ||
           dynamic_cast<TagLib::RIFF::WAV::File*>(&file) != nullptr;
}

bool IsStorableTrack(const std::string& text) {
    constexpr unsigned long kLargest = 65535;
    unsigned long number = 0;
    unsigned long total = 0;
    return ReadNumber(text, number, total) && number <= kLargest && total <= kLargest;
}

// A WAV's INFO block takes the track from the property map as a bare number, and "07/12" as none: it is
// given the track's number here, so other programs that read only that block still find it.
void SetInfoTrack(TagLib::RIFF::WAV::File& file, const std::vector<CTaglibTagger::Wanted>& wanted) {
    for (const CTaglibTagger::Wanted& field : wanted) {
        unsigned long number = 0;
        unsigned long total = 0;
        if (std::string_view(field.name) == "TRACKNUMBER" &&
            (field.values.empty() || ReadNumber(field.values.front(), number, total))) {
            file.InfoTag()->setTrack(static_cast<unsigned int>(number));
        }
    }
}

// A tag that keeps a copy of the main tag's fields (ID3v1 or APE beside ID3v2, a WAV's INFO block) is given
// the asked fields only: its other fields stay as they are, also where they differ from the main tag's.
void SetMirrorFields(TagLib::Tag& tag, const std::vector<CTaglibTagger::Wanted>& wanted) {
    for (const CTaglibTagger::Wanted& field : wanted) {
        const TagLib::String value = field.values.empty()
                                         ? TagLib::String()
                                         : TagLib::String(field.values.front(), TagLib::String::UTF8);
        const std::string_view name = field.name;
        const auto number = [&value] { return static_cast<unsigned int>(std::max(0, value.toInt())); };
        if (name == "TITLE") {
            tag.setTitle(value);
        } else if (name == "ARTIST") {
            tag.setArtist(value);
        } else if (name == "ALBUM") {
            tag.setAlbum(value);
        } else if (name == "COMMENT") {
            tag.setComment(value);
        } else if (name == "GENRE") {
            tag.setGenre(value);
        } else if (name == "DATE") {
            tag.setYear(number());
        } else if (name == "TRACKNUMBER") {
            tag.setTrack(number());
        }
    }
}

// An ID3v2 tag that holds frames takes the asked fields only; a new one, every property the file has (from
// its other tags), which are then read from it alone.
TagLib::PropertyMap SetId3v2(TagLib::ID3v2::Tag& tag, const TagLib::PropertyMap& properties,
                             const std::vector<id3write::Field>& fields) {
    if (tag.frameList().isEmpty()) {
        return tag.setProperties(properties);
    }
    id3write::SetFields(tag, fields);
    return {};
}

// The library reads a WAV's INFO track as a bare number: an ID3v2 tag made from the block would hold "4" of
// its "4/12". Where the file has no ID3v2 tag yet, the track is taken as the block's text.
void TakeInfoTrackText(TagLib::RIFF::WAV::File& file, TagLib::PropertyMap& properties) {
    if (!file.hasInfoTag() || file.hasID3v2Tag()) {
        return;
    }
    for (const char* id : {"IPRT", "ITRK"}) {
        const TagLib::String text = file.InfoTag()->fieldText(id).stripWhiteSpace();
        unsigned long number = 0;
        unsigned long total = 0;
        if (ReadNumber(text.to8Bit(true), number, total)) {
            properties.replace("TRACKNUMBER", TagLib::StringList(text));
            return;
        }
    }
}

// Sets the properties in the file's main tag, and the asked fields in a tag that mirrors it; the
// properties the file has no place for.
TagLib::PropertyMap SetProperties(TagLib::File& file, const TagLib::PropertyMap& properties,
                                  const std::vector<CTaglibTagger::Wanted>& wanted) {
    static const std::vector<std::string> kNone;
    std::vector<id3write::Field> fields;
    for (const CTaglibTagger::Wanted& field : wanted) {
        fields.push_back({field.name, &field.values});
        if (std::string_view(field.name) == "COMMENT") {
            fields.push_back({kCommentOtherName, &kNone});
        }
    }
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        if (mpeg->hasID3v1Tag()) {
            SetMirrorFields(*mpeg->ID3v1Tag(), wanted);
        }
        if (mpeg->hasAPETag()) {
            SetMirrorFields(*mpeg->APETag(), wanted);
        }
        return SetId3v2(*mpeg->ID3v2Tag(true), properties, fields);
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
        // A new INFO block would hold the asked fields alone, and programs that read it before the ID3v2
        // tag would find the file's other fields gone.
        if (wav->hasInfoTag()) {
            SetMirrorFields(*wav->InfoTag(), wanted);
            SetInfoTrack(*wav, wanted);
        }
        return SetId3v2(*wav->ID3v2Tag(), properties, fields);
    }
    // Some tools put ID3 tags into a FLAC file too; the library keeps them and writes them back.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
        if (flac->hasID3v1Tag()) {
            SetMirrorFields(*flac->ID3v1Tag(), wanted);
        }
        if (flac->hasID3v2Tag()) {
            id3write::SetFields(*flac->ID3v2Tag(), fields);
        }
    }
    return file.setProperties(properties);
}

std::vector<std::string_view> AskedNames(const std::vector<CTaglibTagger::Wanted>& wanted) {
    std::vector<std::string_view> names;
    names.reserve(wanted.size());
    for (const CTaglibTagger::Wanted& field : wanted) {
        names.emplace_back(field.name);
    }
    return names;
}

// Whether a WAV's INFO block holds the track that was written (other programs read it there): the index
// of the track among `wanted` when it does not, else `wanted.size()`.
uint32_t InfoTrackMissed(TagLib::RIFF::WAV::File& file, const std::vector<CTaglibTagger::Wanted>& wanted) {
    for (uint32_t i = 0; i < wanted.size(); ++i) {
        if (std::string_view(wanted[i].name) != "TRACKNUMBER") {
            continue;
        }
        unsigned long number = 0;
        unsigned long total = 0;
        if (!wanted[i].values.empty() && !ReadNumber(wanted[i].values.front(), number, total)) {
            return i;
        }
        if (file.InfoTag()->track() != number) {
            return i;
        }
    }
    return static_cast<uint32_t>(wanted.size());
}

// Whether the file now holds what was wanted. A format that stores numbers holds "07" as 7 and "07/12"
// as 7 of 12: the same number, so it counts as held.
bool Holds(const CTaglibTagger::Wanted& field, const TagLib::StringList& stored) {
    if (stored == Values(field)) {
        return true;
    }
    const bool numeric =
        std::string_view(field.name) == "TRACKNUMBER" || std::string_view(field.name) == "DATE";
    if (!numeric || field.values.size() != 1 || stored.size() != 1) {
        return false;
    }
    unsigned long wantedNumber = 0;
    unsigned long wantedTotal = 0;
    unsigned long storedNumber = 0;
    unsigned long storedTotal = 0;
    return ReadNumber(field.values.front(), wantedNumber, wantedTotal) &&
           ReadNumber(stored.front().to8Bit(true), storedNumber, storedTotal) &&
           wantedNumber == storedNumber && wantedTotal == storedTotal;
}

// Whether the file at `path` is still the one `status` describes, its content untouched.
bool Unchanged(const std::string& path, const struct stat& status) {
    struct stat now {};
    return ::stat(path.c_str(), &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino &&
           now.st_size == status.st_size && now.st_mtim.tv_sec == status.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == status.st_mtim.tv_nsec && now.st_ctim.tv_sec == status.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == status.st_ctim.tv_nsec;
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
    const std::string text = FieldText(properties, name).to8Bit(true);
    addon::CopyUtf8(text, buffer, capacity);
    return addon::kOk;
}

int32_t CTaglibTagger::GetLostItem(char16_t* buffer, uint32_t capacity) const {
    if (m_lost.empty()) {
        return addon::kFail;
    }
    addon::CopyUtf8(m_lost, buffer, capacity);
    return addon::kOk;
}

int32_t CTaglibTagger::SetFields(const TagFieldText* fields, uint32_t count, uint32_t& refused) {
    refused = count;
    m_lost.clear();
    if (fields == nullptr && count != 0) {
        return addon::kPointer;
    }
    std::vector<Wanted> wanted;
    wanted.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = PropertyName(fields[i].field);
        if (name == nullptr) {
            refused = i;
            return addon::kInvalidArg;
        }
        if (fields[i].text == nullptr && fields[i].length != 0) {
            return addon::kPointer;
        }
        Wanted field{name, {}};
        if (fields[i].length != 0) {
            field.values.push_back(addon::TextToUtf8({fields[i].text, fields[i].length}));
        }
        wanted.push_back(std::move(field));
    }
    if (!IsOpen()) {
        return addon::kFail;
    }
    if (m_file->file()->readOnly()) {
        // Why it cannot be written: a locked file, a read-only mount, missing rights.
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        const int error = fd < 0 ? errno : EACCES;
        if (fd >= 0) {
            ::close(fd);
        }
        addon::Log("TagLib tagger: \"%s\" is read-only: %s", m_path.c_str(), std::strerror(error));
        return KesSystemError(error);
    }
    const int32_t result = SaveThroughCopy(wanted, refused);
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
int32_t CTaglibTagger::SaveThroughCopy(const std::vector<Wanted>& wanted, uint32_t& refused) {
    // The copy goes beside the real file, so a link keeps pointing at it.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(m_path.c_str(), nullptr), &std::free);
    struct stat status {};
    if (resolved == nullptr || ::stat(resolved.get(), &status) != 0) {
        const int error = errno;
        addon::Log("TagLib tagger: can't find \"%s\" to save its tags", m_path.c_str());
        return KesSystemError(error);
    }
    const std::string target = resolved.get();
    const size_t slash = target.rfind('/');
    const size_t dot = target.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > slash ? target.substr(dot) : std::string();
    std::string copyPath =
        target.substr(0, slash + 1) + std::string(kes::kTagCopyPrefix) + "XXXXXX" + extension;
    const int fd = ::mkostemps(copyPath.data(), static_cast<int>(extension.size()), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        addon::Log("TagLib tagger: can't make a copy of \"%s\": %s", m_path.c_str(), std::strerror(error));
        return KesSystemError(error);
    }
    // Held until the copy is renamed or removed, so another run of the program never takes it for left over.
    ::flock(fd, LOCK_EX);
    int32_t result = addon::kFail;
    try {
        result = TagCopy(fd, copyPath, target, status, wanted, refused);
    } catch (...) {
        // Out of memory halfway: the failure goes on to the caller, the copy goes.
        ::unlink(copyPath.c_str());
        throw;
    }
    if (result != addon::kOk) {
        ::unlink(copyPath.c_str());
    }
    return result;
}

int32_t CTaglibTagger::TagCopy(int fd, const std::string& copyPath, const std::string& target,
                               const struct stat& status, const std::vector<Wanted>& wanted,
                               uint32_t& refused) {
    const auto count = static_cast<uint32_t>(wanted.size());
    CCheckedStream stream(fd, copyPath);
    const int copyError = CopyFile(target, fd) ? TakeOverAttributes(target, status, fd)
                          : errno != 0         ? errno
                                               : EIO;
    if (copyError != 0) {
        addon::Log("TagLib tagger: can't copy \"%s\": %s", m_path.c_str(), std::strerror(copyError));
        return KesSystemError(copyError);
    }
    stream.SetLimit(CopyLimit(status, wanted));
    // Everything the tags hold, read apart from the library: a write must keep what the library could not
    // read, so tags it would read only in part are not written at all.
    const tagread::Container container = ContainerOf(*m_file->file());
    const tagread::Reading held = tagread::ReadTags(fd, container);
    const std::vector<std::string_view> askedNames = AskedNames(wanted);
    if (!held.sound) {
        addon::Log("TagLib tagger: the tags of \"%s\" are damaged (%.*s)", m_path.c_str(),
                   static_cast<int>(held.why.size()), held.why.data());
        return KES_E_TAGS_DAMAGED;
    }
    FieldValues before;
    try {
        if (container == tagread::Container::kMp4 && !Mp4AtomsFit(stream)) {
            addon::Log("TagLib tagger: the atoms of \"%s\" are damaged", m_path.c_str());
            return KES_E_TAGS_DAMAGED;
        }
        if (held.id3v2 != tagread::kNoTag) {
            id3bytes::DropExtendedHeaderOf23(stream, held.id3v2);
        }
        TagLib::FileRef copy(&stream, false);
        if (copy.isNull()) {
            addon::Log("TagLib tagger: the copy of \"%s\" can't be read", m_path.c_str());
            return KES_E_TAGS_DAMAGED;
        }
        TagLib::File& file = *copy.file();
        id3write::FoldDayOfVersion22(file);
        TagLib::PropertyMap properties = file.properties();
        if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
            TakeInfoTrackText(*wav, properties);
        }
        before = ReadFields(properties);
        for (uint32_t i = 0; i < count; ++i) {
            const Wanted& field = wanted[i];
            if (std::string_view(field.name) == "TRACKNUMBER" && !field.values.empty() &&
                KeepsTrackAsNumber(file) && !IsStorableTrack(field.values.front())) {
                addon::Log("TagLib tagger: \"%s\" has no place for that %s", m_path.c_str(), field.name);
                refused = i;
                return addon::kFail;
            }
            if (std::string_view(field.name) == "COMMENT") {
                properties.erase(kCommentOtherName);
            }
            if (field.values.empty()) {
                properties.erase(field.name);
            } else {
                properties.replace(field.name, Values(field));
            }
        }
        const std::string id3v1 =
            container == tagread::Container::kMpeg || container == tagread::Container::kFlac
                ? id3bytes::Id3v1Block(stream)
                : std::string();
        const TagLib::PropertyMap rejected = SetProperties(file, properties, wanted);
        DropDayFramesTheDateWrites(file, wanted);
        for (uint32_t i = 0; i < count; ++i) {
            if (rejected.contains(wanted[i].name)) {
                addon::Log("TagLib tagger: \"%s\" has no place for %s", m_path.c_str(), wanted[i].name);
                refused = i;
                return addon::kFail;
            }
        }
        if (!Save(file, held) || stream.Error() != 0) {
            throw StreamRefused{};
        }
        id3bytes::KeepId3v1Bytes(stream, id3v1, askedNames);
        if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file)) {
            for (const Wanted& field : wanted) {
                aifftext::SetText(*aiff, field.name, field.values);
            }
        }
        if (stream.Error() != 0) {
            throw StreamRefused{};
        }
    } catch (const StreamRefused&) {
        // A save that outgrew its bound was running away on damaged tags; any other failure is the system's.
        if (stream.OverLimit() || stream.Error() == 0) {
            addon::Log("TagLib tagger: the tags of \"%s\" are damaged; the save was stopped", m_path.c_str());
            return KES_E_TAGS_DAMAGED;
        }
        addon::Log("TagLib tagger: can't save the tags of \"%s\": %s", m_path.c_str(),
                   std::strerror(stream.Error()));
        return KesSystemError(stream.Error());
    }
    // Read back what was written: a format may turn a value it can't hold into something else (a track
    // "B-side" into 0), and on damaged tags a save may lose fields it was not asked to change.
    {
        TagLib::FileRef check(copyPath.c_str(), false);
        if (check.isNull() || !check.file()->isValid()) {
            addon::Log("TagLib tagger: the tags saved into \"%s\" can't be read back", m_path.c_str());
            return KES_E_TAGS_DAMAGED;
        }
        const TagLib::PropertyMap saved = check.file()->properties();
        const FieldValues after = ReadFields(saved);
        for (size_t f = 0; f < std::size(kFields); ++f) {
            const char* name = PropertyName(kFields[f]);
            uint32_t asked = 0;
            while (asked < count && std::string_view(wanted[asked].name) != name) {
                ++asked;
            }
            if (asked == count && after[f] != before[f]) {
                addon::Log("TagLib tagger: saving the tags of \"%s\" would change its %s too", m_path.c_str(),
                           name);
                // Where the tags were read item by item and found sound, the library itself changes it.
                if (container == tagread::Container::kOther) {
                    return KES_E_TAGS_DAMAGED;
                }
                m_lost = name;
                return KES_E_TAGS_WOULD_LOSE;
            }
            const auto stored = saved.find(name);
            if (asked < count &&
                !Holds(wanted[asked], stored == saved.end() ? TagLib::StringList() : stored->second)) {
                addon::Log("TagLib tagger: \"%s\" can't hold that %s", m_path.c_str(), name);
                refused = asked;
                return addon::kFail;
            }
        }
        if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(check.file());
            wav != nullptr && wav->hasInfoTag()) {
            if (const uint32_t missed = InfoTrackMissed(*wav, wanted); missed < count) {
                addon::Log("TagLib tagger: the INFO block of \"%s\" can't hold that track", m_path.c_str());
                refused = missed;
                return addon::kFail;
            }
        }
    }
    // Every item of the tags that was not asked to change is still there, as it was.
    {
        const tagread::Reading kept = tagread::ReadTags(fd, container);
        if (!kept.sound) {
            addon::Log("TagLib tagger: saving the tags of \"%s\" would damage them (%.*s)", m_path.c_str(),
                       static_cast<int>(kept.why.size()), kept.why.data());
            return KES_E_TAGS_DAMAGED;
        }
        // The tags were sound before and after, so the library itself would drop the item: the file is not
        // damaged, and the user is told what would be lost.
        if (std::string lost = tagread::FirstLost(held, kept, askedNames); !lost.empty()) {
            addon::Log("TagLib tagger: saving the tags of \"%s\" would lose or change its %s", m_path.c_str(),
                       lost.c_str());
            m_lost = lost.substr(lost.find(':') + 1);
            return KES_E_TAGS_WOULD_LOSE;
        }
    }
    if (::fsync(stream.Fd()) != 0) {
        const int error = errno;
        addon::Log("TagLib tagger: can't flush the tagged copy of \"%s\": %s", m_path.c_str(),
                   std::strerror(error));
        return KesSystemError(error);
    }
    // Another program that wrote the file since it was copied would lose its change to the copy.
    if (!Unchanged(target, status)) {
        addon::Log("TagLib tagger: \"%s\" changed while its tags were saved", m_path.c_str());
        return KES_E_CHANGED_MEANWHILE;
    }
    if (::rename(copyPath.c_str(), target.c_str()) != 0) {
        const int error = errno;
        addon::Log("TagLib tagger: can't put the tagged copy of \"%s\" in place: %s", m_path.c_str(),
                   std::strerror(error));
        return KesSystemError(error);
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
