/*
 * Fills a result file's size from the file system, and its duration, bitrate and tags from the
 * decoder plug-ins. One decoder set is created on the first call and reused for every later one.
 */
#include "ui/core/results/DecoderDetails.h"

#include "app/Logger.h"
#include "platform/Text.h"
#include "plugins/Decoders.h"

#include <new>
#include <sys/stat.h>

namespace {

// Stops at the first zero, or after all 256 units when there is none, so an unterminated field
// stays within the buffer.
std::u16string FixedText(const char16_t (&text)[256]) {
    size_t length = 0;
    while (length < 256 && text[length] != 0) {
        ++length;
    }
    return std::u16string(text, length);
}

} // namespace

CDecoderDetailsReader::CDecoderDetailsReader() = default;

CDecoderDetailsReader::~CDecoderDetailsReader() = default;

bool CDecoderDetailsReader::Read(ResultFileInfo& info) {
    struct stat status {};
    // A failed stat is not an error: the size keeps its earlier value and decoding still runs.
    if (::stat(kes::Utf16ToUtf8(info.path).c_str(), &status) == 0) {
        info.size = static_cast<uint32_t>(status.st_size);
    }
    if (m_decoders == nullptr) {
        m_decoders.reset(new (std::nothrow) CDecoders());
        if (m_decoders == nullptr) {
            LogFailure("CResultsView::GetInfo", 1025, 0);
            return false;
        }
    }
    // False here can follow an already updated size.
    if (Failed(m_decoders->Open(info.path.c_str()))) {
        return false;
    }
    StreamInfo stream{};
    // A file that opens but gives no stream info still returns true, with only its size filled.
    if (Succeeded(m_decoders->GetInfo(&stream))) {
        info.duration = static_cast<uint32_t>(stream.duration);
        info.bitrate = static_cast<uint32_t>(stream.bitrate);
        info.title = FixedText(stream.title);
        info.artist = FixedText(stream.artist);
        info.album = FixedText(stream.album);
    }
    m_decoders->Close();
    return true;
}
