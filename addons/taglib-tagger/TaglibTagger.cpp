#include "addons/taglib-tagger/TaglibTagger.h"

#include "addons/common/AddonLog.h"
#include "addons/common/AddonPlugin.h"
#include "addons/common/AddonText.h"

#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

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
    TagLib::PropertyMap properties = file.properties();
    if (text.empty()) {
        properties.erase(name);
    } else {
        properties.replace(name,
                           TagLib::StringList(TagLib::String(addon::TextToUtf8(text), TagLib::String::UTF8)));
    }
    const TagLib::PropertyMap refused = file.setProperties(properties);
    if (refused.contains(name)) {
        addon::Log("TagLib tagger: \"%s\" has no place for %s", m_path.c_str(), name);
        return addon::kFail;
    }
    if (!Save(file)) {
        addon::Log("TagLib tagger: can't save the tags of \"%s\"", m_path.c_str());
        return addon::kFail;
    }
    return addon::kOk;
}
