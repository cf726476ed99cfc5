#pragma once

#include "engine/ports/AnalysisSink.h"

#include <functional>
#include <string>
#include <vector>

// Four short files that ffmpeg makes for the analysis tab's end-to-end test and pictures: a clean one,
// a clipped one, a low-passed one and a mono one at a low rate, named so that their expected ratings fall
// in this order.
struct AnalysisSample {
    const char* name;
    std::vector<std::string> ffmpegArgs; // source and output options, before the output path
};
const std::vector<AnalysisSample>& AnalysisSamples();

// Makes every sample in `folder` with the ffmpeg tool; false when one could not be made.
bool MakeAnalysisSamples(const std::string& folder);

// Analyses `folder` (with its subfolders) through a real engine of two workers that decodes with the
// plug-ins in `pluginFolder`, handing the records to `sink`, until `files` files are done. The settings
// store and the data folder must be set up. False when the engine failed or the analysis did not end
// within a minute. `idle` runs while waiting (the interface lets its posted messages through there).
bool AnalyseWithEngine(const std::string& folder, int32_t files, IAnalysisSink& sink,
                       const std::function<void()>& idle);
