#pragma once

#include <string>
#include <sys/stat.h>

// Gives the file open as `fd` the owner, mode and extended attributes of the file at `source` (`status` is
// its stat), so that a copy put in its place changes nothing but the content. 0 or the errno of the first
// failure; an attribute the copy cannot be given fails only when the copy does not hold it already.
int TakeOverAttributes(const std::string& source, const struct stat& status, int fd);
