#pragma once

// Routes FFmpeg's own messages of warning level and above into the program's log, at most a few per
// opened file, so a damaged file cannot flood the log. Installed once; undone when the library unloads,
// since FFmpeg may outlive this add-on in the process.
namespace ffmpeglog {

void Install();
// Starts a new message allowance for files opened on the calling thread.
void BeginFile();

} // namespace ffmpeglog
