/*
 * Analyses one audio file per call for the worker pool and keeps the analysis ignore list.
 * InnerProcess first checks the ignore set. It then opens the file through the thread's decoder
 * set and feeds each decoded block to one ChannelStats per channel. Finally it merges the channels
 * into one AnalysisData record for the owner's analysis sink. Process adds the scan counters and
 * the status refresh around it. LoadIgnores and SaveIgnores move the set to and from ignores2.list
 * in the working folder, and a save's outcome goes to the save-problem report.
 */
#include "engine/analysis/Analyzer.h"

#include "app/Config.h"
#include "app/Logger.h"
#include "engine/analysis/ChannelStats.h"
#include "engine/ports/EngineCounters.h"
#include "engine/ports/StatusNotifier.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Decoders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace {

constexpr char16_t kIgnoresFile[] = u"ignores2.list";

// Closes the decoder set on every way out once a file was opened.
class OpenFile {
public:
    explicit OpenFile(CDecoders& decoders) : m_decoders(decoders) {}
    ~OpenFile() { m_decoders.Close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

private:
    CDecoders& m_decoders;
};

// The name is resolved in the working folder with the long-path option, then converted to UTF-8
// for the file functions.
HResult IgnoresPath(std::string& file) {
    std::u16string path;
    if (Failed(CConfig::GetWorkingPath(kIgnoresFile, path, CConfig::kLongPath))) {
        return E_FAIL;
    }
    file = kes::Utf16ToUtf8(path);
    return S_OK;
}

// The counts become floats, and the mean is stored as its magnitude.
void FillFromChannel(AnalysisData& data, const ChannelStats& stats) {
    data.clipping = static_cast<float>(stats.Clips());
    data.silence = static_cast<float>(stats.Gaps());
    data.meanLevel = std::fabs(stats.Mean());
    data.smallestStep = stats.SmallestStep();
    data.maxLevel = stats.Peak();
    data.highestFrequency = static_cast<float>(stats.HighestFrequency());
    stats.Pictures(data.averagePicture.data(), data.peakPicture.data());
}

// Clips and gaps add up over both channels. The mean, smallest step and highest frequency take the
// larger value. Each picture byte is the truncated average of both channels, so 200 and 101 give
// 150.
void AddSecondChannel(AnalysisData& data, const ChannelStats& stats) {
    data.clipping += static_cast<float>(stats.Clips());
    data.silence += static_cast<float>(stats.Gaps());
    data.meanLevel = std::max(data.meanLevel, std::fabs(stats.Mean()));
    data.smallestStep = std::max(data.smallestStep, stats.SmallestStep());
    // The quieter channel decides how loud the file is.
    data.maxLevel = std::min(data.maxLevel, stats.Peak());
    data.highestFrequency = std::max(data.highestFrequency, static_cast<float>(stats.HighestFrequency()));
    AnalysisData second;
    stats.Pictures(second.averagePicture.data(), second.peakPicture.data());
    for (size_t k = 0; k < AnalysisData::kPictureBands; ++k) {
        data.averagePicture[k] =
            static_cast<uint8_t>((data.averagePicture[k] + second.averagePicture[k]) / 2);
        data.peakPicture[k] = static_cast<uint8_t>((data.peakPicture[k] + second.peakPicture[k]) / 2);
    }
}

} // namespace

HResult CAnalyzer::Process(AnalyzerContext& context, const std::u16string& path) {
    const HResult hr = InnerProcess(context, path);
    // On a stop the counters and the status refresh are left alone and the result is only passed
    // on.
    if (context.IsStopping()) {
        return hr;
    }
    m_counters.FileEnded(hr);
    RequestStatusRefresh(context.owner.status);
    return hr;
}

HResult CAnalyzer::InnerProcess(AnalyzerContext& context, const std::u16string& path) {
    if (Ignores().Contains(path)) {
        return E_FAIL;
    }
    // The transform is set up once per context, at its first file. A length of 0 marks it as not
    // yet set up.
    if (context.transform.Length() == 0) {
        const HResult hr = context.transform.Init(kTransformLength);
        if (Failed(hr)) {
            LogFailure("CAnalyzer::InnerProcess", 276, hr);
            return hr;
        }
    }
    // The file the measures belong to, as it was before it was opened: a removal from the analysis tab
    // acts on this file only. Replaced after this look, the file no longer matches it and is left alone.
    const FileStamp seen = kes::LookAt(kes::Utf16ToUtf8(path)).value_or(FileStamp{});
    if (Failed(context.decoders.Open(path.c_str()))) {
        return E_FAIL;
    }
    OpenFile open(context.decoders);

    AudioFormat format{};
    HResult hr = context.decoders.GetFormat(&format);
    if (Failed(hr)) {
        LogFailure("CAnalyzer::InnerProcess", 285, hr);
        return hr;
    }
    // A zero rate is refused because the duration below divides by it.
    if (format.sampleRate == 0) {
        LogFailure("CAnalyzer::InnerProcess", 286, E_FAIL);
        return E_FAIL;
    }
    // Only exactly two channels count as stereo. The second channel's frames are read from just
    // after the first channel's in each block.
    const bool stereo = format.channels == 2;
    ChannelStats first(format.sampleRate, &context.transform);
    ChannelStats second(format.sampleRate, &context.transform);

    struct stat attributes {};
    if (::stat(kes::Utf16ToUtf8(path).c_str(), &attributes) != 0) {
        LogFailure("CAnalyzer::InnerProcess", 290, E_FAIL);
        return E_FAIL;
    }
    // The 1 GiB cap also keeps the size within the uint32_t it is stored as.
    if (attributes.st_size < 0 || static_cast<uint64_t>(attributes.st_size) > kMaxFileSize) {
        LogFailure("CAnalyzer::InnerProcess", 292, E_FAIL);
        return E_FAIL;
    }
    // The level windows are the only large buffers: set them up once the file is known to be analysed.
    hr = first.Init();
    if (Succeeded(hr) && stereo) {
        hr = second.Init();
    }
    if (Failed(hr)) {
        LogFailure("CAnalyzer::InnerProcess", 288, hr);
        return hr;
    }

    StreamInfo info{};
    context.decoders.GetInfo(&info); // a decoder that fills nothing leaves the estimate to decide

    uint64_t totalFrames = 0;
    const float* samples = nullptr;
    uint32_t frames = 0;
    // Reading ends at the first failed read, and empty blocks are skipped.
    while (Succeeded(context.decoders.ReadFloat(samples, frames))) {
        if (frames == 0) {
            continue;
        }
        totalFrames += frames;
        first.Feed(samples, frames);
        if (stereo) {
            second.Feed(samples + frames, frames);
        }
    }
    first.Finish();
    if (stereo) {
        second.Finish();
    }

    AnalysisResult record;
    record.path = path;
    AnalysisData& data = record.data;
    FillFromChannel(data, first);
    if (stereo) {
        AddSecondChannel(data, second);
    }
    record.file = seen;
    data.fileSize = static_cast<uint32_t>(attributes.st_size);
    // For example, 441000 frames at 44100 Hz give 10000 ms. The 64-bit frame count keeps the
    // multiply from overflowing.
    data.durationMs = static_cast<uint32_t>(totalFrames * 1000 / format.sampleRate);
    data.sampleType = format.sampleType;
    data.channels = format.channels;
    data.sampleRate = format.sampleRate;
    data.bitRate = ChooseBitRate(static_cast<uint32_t>(info.bitrate), data.fileSize, data.durationMs);

    // Without an analysis sink the record is dropped, but the file still ends as a success.
    if (context.owner.analysis != nullptr) {
        context.owner.analysis->AddResult(record);
    }
    return S_OK;
}

// Under one whole second the estimate would divide by zero, so the reported rate is kept.
// Otherwise the estimate is bits per whole second. For example, 1000000 bytes over 2500 ms give
// 8000000 / 2 = 4000000, which replaces a reported 128000. A reported 128000 against an estimate
// of 130000 is within a tenth both ways and is kept. An estimate of 0 keeps the reported rate.
uint32_t CAnalyzer::ChooseBitRate(uint32_t reported, uint32_t fileSize, uint32_t durationMs) {
    if (durationMs < 1000) {
        return reported;
    }
    const uint64_t estimate = uint64_t{fileSize} * 8 / (durationMs / 1000);
    const uint64_t bitRate = reported;
    if (estimate != 0 && (bitRate == 0 || bitRate < estimate * 9 / 10 || estimate < bitRate * 9 / 10)) {
        return static_cast<uint32_t>(std::min<uint64_t>(estimate, std::numeric_limits<uint32_t>::max()));
    }
    return reported;
}

HResult CAnalyzer::AddIgnore(std::u16string_view path) {
    return Ignores().Add(path);
}

// The loaded paths join whatever the set already holds.
HResult CAnalyzer::LoadIgnores() {
    std::string file;
    if (Failed(IgnoresPath(file))) {
        return E_FAIL;
    }
    return Ignores().Load(file);
}

HResult CAnalyzer::SaveIgnores() {
    std::string file;
    if (Failed(IgnoresPath(file))) {
        return E_FAIL;
    }
    // The report gets the system's error, which is 0 on success. A path that cannot be resolved
    // returns before any report.
    int error = 0;
    const HResult hr = Ignores().Save(file, &error);
    if (m_saves != nullptr) {
        m_saves->Report(SavedFile::AnalysisIgnores, error);
    }
    return hr;
}
