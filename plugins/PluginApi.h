#pragma once

// The binary interface between the program and its decoder and tagger plug-ins. This is the only header a
// plug-in needs. Plug-ins are built separately, so every record size, field offset and slot order here is
// fixed: objects are plain structs whose first member points to a table of functions; each function
// takes the object first and returns a 32-bit value (a count or a result code, negative = failure). Text
// is UTF-16 (char16_t), NUL-terminated unless a length is given. No C++ virtual function crosses the
// boundary, and the host never frees plug-in memory or the other way round: objects go back through
// their own Release.

#include <cstddef>
#include <cstdint>

extern "C" {

// A class or interface id: 16 bytes in the usual GUID field layout, compared byte by byte.
struct KesGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// Describes one class that a plug-in offers; the caller zeroes it before GetInfo.
struct PluginInfo {
    KesGuid classId;
    uint32_t merit;           // higher is preferred
    char16_t name[100];       // NUL-terminated
    char16_t extensions[200]; // without dots, separated by blank, tab, ',' or ';'; "*" or empty = every file
    uint32_t features;        // kTagger... bits; zeroed by the host, so a plug-in that sets none offers none
    uint8_t reserved[1996];   // zeroed by the host, never read
};

// PluginInfo::features of a tagger class.
enum : uint32_t {
    // Its instances' table has the SetFields slot. Without it the host writes one field at a time.
    kTaggerSetsFields = 1,
    // Its instances' table has the GetLostItem slot.
    kTaggerNamesLostItems = 2,
};

// Filled by IDecoder::GetInfo; the caller zeroes it first.
struct StreamInfo {
    int32_t duration; // milliseconds
    int32_t bitrate;  // bits per second
    char16_t title[256];
    char16_t artist[256];
    char16_t album[256];
};

enum : uint16_t {
    kSampleInt16 = 1, // signed 16-bit integer
    kSampleFloat = 2, // 32-bit float
};

struct AudioFormat {
    uint16_t sampleType; // kSampleInt16 or kSampleFloat
    uint16_t channels;
    uint32_t sampleRate; // Hz
};

typedef int32_t TagFieldId;
enum : int32_t {
    kTagTitle = 1,
    kTagArtist = 2,
    kTagAlbum = 3,
    kTagYear = 4,
    kTagTrack = 5,
    kTagComment = 6,
    kTagGenre = 7,
};

// One field's new text for ITagger::SetFields: `length` units of `text`, no terminator needed; 0 removes it.
struct TagFieldText {
    TagFieldId field;
    uint32_t length;
    const char16_t* text;
};

// A failure that the system reported: its error number (errno) in the low 16 bits. Plug-ins return it so
// the user can be told why a file was not written ("Permission denied", "No space left on device").
inline constexpr int32_t KesSystemError(int error) {
    return static_cast<int32_t>(0x80FA0000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}
// The error number a result carries, 0 for any other result.
inline constexpr int KesErrorNumber(int32_t result) {
    return (static_cast<uint32_t>(result) & 0xFFFF0000u) == 0x80FA0000u ? static_cast<int>(result & 0xFFFF)
                                                                        : 0;
}

// A tagger left the file as it was because its tags are damaged: saving them would have lost fields it was
// not asked to change, or would not have ended.
inline constexpr int32_t KES_E_TAGS_DAMAGED = static_cast<int32_t>(0x80040021u);
// A tagger left the file as it was because another program changed it while its tags were saved.
inline constexpr int32_t KES_E_CHANGED_MEANWHILE = static_cast<int32_t>(0x80040022u);
// A tagger left the file as it was because the library would drop an item of its tags that is not damaged;
// the tagger names the item.
inline constexpr int32_t KES_E_TAGS_WOULD_LOSE = static_cast<int32_t>(0x80040023u);

// Text capacities the host passes, in UTF-16 units including the terminator.
enum : uint32_t {
    kDescribeCapacity = 300,
    kTagFieldCapacity = 1024,
};

struct IPluginList;
struct IDecoder;
struct ITagger;

struct IPluginListVtbl {
    int32_t (*Release)(IPluginList* self);
    // The number of classes (an unsigned count in a 32-bit value).
    int32_t (*GetCount)(IPluginList* self);
    int32_t (*GetInfo)(IPluginList* self, uint32_t index, PluginInfo* info);
};
struct IPluginList {
    const IPluginListVtbl* vtbl;
};

// One decoder instance, used by one thread at a time. Calling order for one file: Open; GetFormat and
// GetInfo as needed; Read until it fails (end of stream or error), each successful Read followed by one
// EndRead when the host is done with the block; Close.
struct IDecoderVtbl {
    int32_t (*Release)(IDecoder* self);
    int32_t (*Open)(IDecoder* self, const char16_t* path);
    int32_t (*Close)(IDecoder* self);
    // The next block of interleaved samples in the open file's format; valid until EndRead.
    int32_t (*Read)(IDecoder* self, const void** data, uint32_t* bytes);
    int32_t (*EndRead)(IDecoder* self);
    int32_t (*GetInfo)(IDecoder* self, StreamInfo* info);
    int32_t (*GetFormat)(IDecoder* self, AudioFormat* format);
    // A short description of the open stream into `buffer` (kDescribeCapacity units).
    int32_t (*Describe)(IDecoder* self, char16_t* buffer, uint32_t capacity);
};
struct IDecoder {
    const IDecoderVtbl* vtbl;
};

struct ITaggerVtbl {
    int32_t (*Release)(ITagger* self);
    int32_t (*Open)(ITagger* self, const char16_t* path);
    int32_t (*Close)(ITagger* self);
    // The field's text into `buffer` (kTagFieldCapacity units), NUL-terminated.
    int32_t (*GetField)(ITagger* self, TagFieldId field, char16_t* buffer, uint32_t capacity);
    // `length` units of `text`, no terminator needed.
    int32_t (*SetField)(ITagger* self, TagFieldId field, const char16_t* text, uint32_t length);
    // Only in the table of a class that lists kTaggerSetsFields. Writes `count` fields as one change: all of
    // them, or none with the file left byte for byte as it was. A number field takes "07" as 7 and "07/12"
    // as 7 of 12 where the format stores numbers. On failure `*refused` (when not null) is the index of the
    // field whose text the file cannot hold, or `count` when the file as a whole could not be written.
    int32_t (*SetFields)(ITagger* self, const TagFieldText* fields, uint32_t count, uint32_t* refused);
    // Only in the table of a class that lists kTaggerNamesLostItems. After SetFields returned
    // KES_E_TAGS_WOULD_LOSE: the name of the item the write would have lost into `buffer` (kTagFieldCapacity
    // units), NUL-terminated.
    int32_t (*GetLostItem)(ITagger* self, char16_t* buffer, uint32_t capacity);
};
struct ITagger {
    const ITaggerVtbl* vtbl;
};

// Receives one log line (NUL-terminated narrow text) from a plug-in; safe to call from any thread.
typedef void (*KesLogCallback)(const char* text);

// The exports: "GetInterface" (required) and "SetLogger" (optional). GetInterface with a list id returns
// an IPluginList; with a listed class id it returns a new instance of that class.
typedef int32_t (*KesGetInterfaceFn)(KesGuid id, void** object);
typedef void (*KesSetLoggerFn)(KesLogCallback callback);

} // extern "C"

// Marks a plug-in's entry points; plug-ins are built with hidden visibility and export nothing else.
#define KES_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Declared here so that the compiler checks a plug-in's definitions against the types above.
KES_PLUGIN_EXPORT int32_t GetInterface(KesGuid id, void** object);
KES_PLUGIN_EXPORT void SetLogger(KesLogCallback callback);

// {E6EB4A40-CF43-4CF2-B1DA-49A5F4B76681}
inline constexpr KesGuid kDecoderListId = {
    0xE6EB4A40, 0xCF43, 0x4CF2, {0xB1, 0xDA, 0x49, 0xA5, 0xF4, 0xB7, 0x66, 0x81}};
// {7886C49C-5908-44A2-ABB1-F94C44999069}
inline constexpr KesGuid kTaggerListId = {
    0x7886C49C, 0x5908, 0x44A2, {0xAB, 0xB1, 0xF9, 0x4C, 0x44, 0x99, 0x90, 0x69}};

static_assert(sizeof(KesGuid) == 16);
static_assert(sizeof(PluginInfo) == 2620);
static_assert(offsetof(PluginInfo, merit) == 16);
static_assert(offsetof(PluginInfo, name) == 20);
static_assert(offsetof(PluginInfo, extensions) == 220);
static_assert(offsetof(PluginInfo, features) == 620);
static_assert(offsetof(PluginInfo, reserved) == 624);
static_assert(sizeof(StreamInfo) == 1544);
static_assert(offsetof(StreamInfo, bitrate) == 4);
static_assert(offsetof(StreamInfo, title) == 8);
static_assert(offsetof(StreamInfo, artist) == 520);
static_assert(offsetof(StreamInfo, album) == 1032);
static_assert(sizeof(AudioFormat) == 8);
static_assert(offsetof(AudioFormat, channels) == 2);
static_assert(offsetof(AudioFormat, sampleRate) == 4);
static_assert(sizeof(TagFieldId) == 4);
static_assert(offsetof(IDecoderVtbl, Describe) == 7 * sizeof(void*));
static_assert(offsetof(ITaggerVtbl, SetField) == 4 * sizeof(void*));
static_assert(offsetof(ITaggerVtbl, SetFields) == 5 * sizeof(void*));
static_assert(offsetof(ITaggerVtbl, GetLostItem) == 6 * sizeof(void*));
static_assert(sizeof(TagFieldText) == 8 + sizeof(void*) && offsetof(TagFieldText, text) == 8);
static_assert(offsetof(IPluginListVtbl, GetInfo) == 2 * sizeof(void*));
