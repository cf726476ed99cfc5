#pragma once

#include <string>
#include <string_view>

// Moves `path` into `folder` (one trailing '/' dropped) under its own name, or, when that name is taken,
// as "base.1.ext", "base.2.ext" ... "base.999.ext" (a name without an extension gets the number at the
// end). Never replaces a file. Returns 0 with `target` set; EEXIST when all 1000 names are taken (not
// logged); any other errno after logging it for `operation`/`site`, the file staying where it was and
// `target` holding the name that failed.
int MoveIntoFolder(std::u16string_view path, std::u16string_view folder, std::u16string& target,
                   const char* operation, int site);

// Whether `path` already lies in `folder`, under whatever name the folder is reached (a link, a second
// mount): moving it there would only rename it.
bool IsInFolder(std::u16string_view path, std::u16string_view folder);

// Where a failed move of `path` to `target` went wrong: the source's folder when the file cannot leave
// it, else the target.
std::u16string MoveFailurePlace(std::u16string_view path, const std::u16string& target);
