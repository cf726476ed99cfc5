#pragma once

#include <string>
#include <string_view>

// Moves `path` into `folder` (one trailing '/' dropped) under its own name, or, when that name is taken,
// as "base.1.ext", "base.2.ext" ... "base.999.ext" (a name without an extension gets the number at the
// end). Never replaces a file. Returns 0 with `target` set; EEXIST when all 1000 names are taken (not
// logged); any other errno after logging it for `operation`/`site`, the file staying where it was.
int MoveIntoFolder(std::u16string_view path, std::u16string_view folder, std::u16string& target,
                   const char* operation, int site);
