/*
 * Generates a fixed set of test audio files with ffmpeg and runs the engine's analysis over a
 * folder until it finishes. Each sample is a file name plus the ffmpeg arguments that produce it
 * from one shared decaying-noise source, with different filters and encoders. MakeAnalysisSamples
 * writes every sample into a folder, and AnalyseWithEngine then polls the engine until the
 * expected number of files is done or a minute passes.
 */
#include "ui/screens/AnalysisSamples.h"

#include "engine/Engine.h"
#include "engine/ports/WorkItem.h"
#include "platform/RunProgram.h"
#include "platform/Text.h"

#include <chrono>

namespace {

// Three seconds of full-band noise that starts at 0.8 and decays, as a song that opens on its loudest hit,
// in both channels alike unless mono (the channel mapping keeps the level; ffmpeg's own upmix lowers it by
// 3 dB).
std::vector<std::string> Noise(bool stereo, const char* filters) {
    // Stereo copies channel 0 into both channels, while mono passes the signal through with anull,
    // so the filter chain is never empty.
    std::string chain = stereo ? "pan=stereo|c0=c0|c1=c0" : "anull";
    if (filters != nullptr) {
        chain += std::string(",") + filters;
    }
    return {"-f", "lavfi", "-i", "aevalsrc=exprs=0.8*(2*random(0)-1)*exp(-t/2):s=44100:d=3", "-af", chain};
}

// Takes args by value and returns the extended copy, so a fresh Noise result can be extended
// inline.
std::vector<std::string> With(std::vector<std::string> args, std::initializer_list<const char*> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

} // namespace

const std::vector<AnalysisSample>& AnalysisSamples() {
    static const std::vector<AnalysisSample> samples = {
        {"Clean master.flac", With(Noise(true, nullptr), {"-c:a", "flac", "-sample_fmt", "s16"})},
        // Three times too loud: the 16-bit encoder flattens the tops at full scale.
        {"Clipped master.flac", With(Noise(true, "volume=3"), {"-c:a", "flac", "-sample_fmt", "s16"})},
        {"Low-passed copy.mp3",
         With(Noise(true, "lowpass=f=6000,lowpass=f=6000"), {"-c:a", "libmp3lame", "-b:a", "192k"})},
        {"Mono 22 kHz copy.mp3",
         With(Noise(false, nullptr), {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "48k"})},
    };
    return samples;
}

bool MakeAnalysisSamples(const std::string& folder) {
    for (const AnalysisSample& sample : AnalysisSamples()) {
        // -y overwrites existing files and -nostdin keeps ffmpeg from reading input. The first
        // failed run returns false and keeps the samples already written.
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
        args.insert(args.end(), sample.ffmpegArgs.begin(), sample.ffmpegArgs.end());
        args.push_back(folder + "/" + sample.name);
        if (!RunProgram(args)) {
            return false;
        }
    }
    return true;
}

bool AnalyseWithEngine(const std::string& folder, int32_t files, IAnalysisSink& sink,
                       const std::function<void()>& idle) {
    CEngine engine(EngineSetup{nullptr, kNoPostTarget, 2});
    if (Failed(engine.Init())) {
        return false;
    }
    engine.SetOwner(EngineOwner{nullptr, &sink, nullptr, nullptr});
    if (Failed(engine.Start().threads)) {
        return false;
    }
    auto request = WorkItem::AnalyzePath(kes::Utf8ToUtf16(folder), true);
    if (!engine.Pool().QueueRequest(request)) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool done = false;
    // Polls in a tight loop, calling idle on each pass. The scan counts as done only when the done
    // counter reaches files and no pool thread is busy.
    while (!done && std::chrono::steady_clock::now() < deadline) {
        idle();
        done = engine.Counters().Done() >= files && engine.Pool().GetBusyCount() == 0;
    }
    // The engine is stopped whether the wait finished or timed out.
    engine.Stop();
    return done;
}
