#include "addons/taglib-tagger/Id3v2Writing.h"

#include <algorithm>
#include <string_view>
#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

namespace id3write {

namespace {

// The library keeps a frame's flags and its reading as properties to itself; a class of its own frames may
// name them.
struct FrameAccess : TagLib::ID3v2::Frame {
    static constexpr auto kHeader = &FrameAccess::header;
    static constexpr auto kProperties = &FrameAccess::asProperties;
};

// A frame the library dropped while reading, written back with the content it had.
class CarriedFrame : public TagLib::ID3v2::Frame {
public:
    CarriedFrame(const TagLib::ByteVector& id, TagLib::ByteVector content)
        : Frame(id), m_content(std::move(content)) {}
    TagLib::String toString() const override { return {}; }

protected:
    void parseFields(const TagLib::ByteVector& data) override { m_content = data; }
    TagLib::ByteVector renderFields() const override { return m_content; }

private:
    TagLib::ByteVector m_content;
};

// Frames the library writes only into a version 2.4 tag; it leaves them out of a 2.3 one.
constexpr std::string_view kOnlyIn24[] = {"ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDRL", "TDTG", "TMOO",
                                          "TPRO", "TSOA", "TSOT", "TSST", "TSOP", "TIPL", "TMCL"};
// Version 2.3 frames the library reads into others (the date's parts, the original year) and writes back.
constexpr std::string_view kFolded[] = {"TYER", "TDAT", "TIME", "TORY"};
// Frames whose items the second reading keeps in a form of its own, not as their bytes.
constexpr std::string_view kDecoded[] = {"TXXX", "COMM", "USLT", "WXXX", "APIC"};

template <size_t N> bool IsIn(const std::string_view (&ids)[N], std::string_view id) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// A text frame's content as the second reading decoded it (texts split by NUL), in UTF-16 with a byte
// order mark, which both versions hold.
TagLib::ByteVector TextContent(std::string_view texts) {
    TagLib::ByteVector content(1, '\x01');
    for (size_t at = 0; at <= texts.size();) {
        const size_t end = std::min(texts.find('\0', at), texts.size());
        if (at != 0) {
            content.append(TagLib::ByteVector(2, '\0'));
        }
        const std::string text(texts.substr(at, end - at));
        content.append(TagLib::String(text, TagLib::String::UTF8).data(TagLib::String::UTF16));
        at = end + 1;
    }
    return content;
}

} // namespace

TagLib::ID3v2::Tag* TagOf(TagLib::File& file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        return mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
        return wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    }
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file)) {
        return aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
        return flac->hasID3v2Tag() ? flac->ID3v2Tag() : nullptr;
    }
    return nullptr;
}

void SetFields(TagLib::ID3v2::Tag& tag, const std::vector<Field>& fields) {
    for (const Field& field : fields) {
        const TagLib::String name(field.name);
        // A plain copy: the library's list shares its data, and a copy of it would delete every frame.
        const std::vector<TagLib::ID3v2::Frame*> frames(tag.frameList().begin(), tag.frameList().end());
        for (TagLib::ID3v2::Frame* frame : frames) {
            if ((frame->*FrameAccess::kProperties)().contains(name)) {
                tag.removeFrame(frame);
            }
        }
        if (!field.values->empty()) {
            TagLib::StringList values;
            for (const std::string& value : *field.values) {
                values.append(TagLib::String(value, TagLib::String::UTF8));
            }
            tag.addFrame(TagLib::ID3v2::Frame::createTextualFrame(name, values));
        }
    }
}

bool CarryDroppedFrames(TagLib::ID3v2::Tag& tag, const tagread::Reading& held) {
    const bool version3 = tag.header()->majorVersion() == 3;
    if (version3) {
        const auto holds = [&held](std::string_view id) {
            return std::any_of(held.items.begin(), held.items.end(), [id](const tagread::Item& item) {
                return item.key.compare(0, 8, "id3:" + std::string(id)) == 0;
            });
        };
        // The library reads the involved people (IPLS) as the 2.4 frame TIPL, which it leaves out of a 2.3
        // tag: the frame is carried over as it stood instead, and the tag stays 2.3.
        const bool people = holds("IPLS") && !holds("TIPL");
        if (people) {
            tag.removeFrames("TIPL");
        }
        const TagLib::ID3v2::FrameListMap& present = tag.frameListMap();
        for (const tagread::Item& item : held.items) {
            if (item.key.size() < 8 || item.key.compare(0, 4, "id3:") != 0 ||
                item.value.compare(0, 7, "packed:") == 0) {
                continue;
            }
            const std::string id = item.key.substr(4, 4);
            if (!std::all_of(id.begin(), id.end(),
                             [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
                continue; // no frame of version 2.3
            }
            const TagLib::ByteVector frameId(id.data(), 4);
            if (IsIn(kFolded, id) || IsIn(kDecoded, id) || present.contains(frameId) ||
                (id == "IPLS" && !people)) {
                continue;
            }
            tag.addFrame(new CarriedFrame(
                frameId, id[0] == 'T' ? TextContent(item.value)
                                      : TagLib::ByteVector(item.value.data(), item.value.size())));
        }
    }
    for (const TagLib::ID3v2::Frame* frame : tag.frameList()) {
        const TagLib::ByteVector& id = frame->frameID();
        if (IsIn(kOnlyIn24, std::string_view(id.data(), id.size()))) {
            return true;
        }
    }
    // Into a 2.3 tag the library writes one date and one original date, from the first of each: another
    // one (a TDRC beside a different year) stays only in 2.4.
    for (const char* id : {"TDRC", "TDOR"}) {
        const auto frames = tag.frameListMap().find(id);
        if (frames != tag.frameListMap().end() && std::any_of(frames->second.begin(), frames->second.end(),
                                                              [&frames](const TagLib::ID3v2::Frame* frame) {
                                                                  return frame->toString() !=
                                                                         frames->second.front()->toString();
                                                              })) {
            return true;
        }
    }
    return !version3;
}

void KeepFlaggedFrames(TagLib::File& file) {
    if (TagLib::ID3v2::Tag* tag = TagOf(file)) {
        for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
            (frame->*FrameAccess::kHeader)()->setTagAlterPreservation(false);
        }
    }
}

} // namespace id3write
