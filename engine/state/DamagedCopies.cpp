/*
 * Keeps a damaged state file beside itself under the next free numbered copy name and trims old
 * copies to the limit. ListCopies reads the folder for names of the form `name.damaged` and
 * `name.damaged.N` and returns their numbers sorted, with the unnumbered copy as 0.
 * KeepDamagedCopy takes the largest number plus one, renames or links the file to that name, logs
 * it, and unlinks the oldest copies past kKeptDamagedCopies. Renumber runs only when the largest
 * number is the uint64 maximum, so the next number cannot wrap.
 */
#include "engine/state/DamagedCopies.h"

#include "app/Logger.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <limits>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The numbers of the copies of `name` in `folder`: 0 for the one without a number.
std::vector<uint64_t> ListCopies(const std::string& folder, const std::string& name) {
    std::vector<uint64_t> numbers;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        return numbers;
    }
    const std::string stem = name + ".damaged";
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view found(entry->d_name);
        if (found.substr(0, stem.size()) != stem) {
            continue;
        }
        const std::string_view rest = found.substr(stem.size());
        uint64_t number = 0;
        // For state.dat, state.dat.damaged gives 0 and state.dat.damaged.7 gives 7. Names ending
        // in .07, .7x or an overflowing number, or a name like state.dat.damagedX, are passed
        // over; refusing a leading zero gives each number one spelling and keeps 0 for the
        // unnumbered copy.
        if (rest.empty()) {
            numbers.push_back(0);
        } else if (rest.size() > 1 && rest[0] == '.' && rest[1] != '0') {
            const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), number);
            if (error == std::errc() && end == rest.data() + rest.size()) {
                numbers.push_back(number);
            }
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string CopyName(const std::string& path, uint64_t number) {
    return number == 0 ? path + ".damaged" : path + ".damaged." + std::to_string(number);
}

// The numbered copies take 1, 2, ... in their order; the unnumbered one stays. Each new number is below
// or at the old one and free by then, so no copy replaces another.
int Renumber(const std::string& path, std::vector<uint64_t>& kept) {
    // Example: kept numbers 0, 3 and the maximum become 0, 1 and 2, in place, so the caller's next
    // copy is 3.
    uint64_t next = 1;
    for (uint64_t& number : kept) {
        if (number == 0) {
            continue;
        }
        if (number != next) {
            if (::rename(CopyName(path, number).c_str(), CopyName(path, next).c_str()) != 0) {
                return errno;
            }
            number = next;
        }
        ++next;
    }
    return 0;
}

} // namespace

int KeepDamagedCopy(const std::string& path, CopyWay way, std::string* copy) {
    const size_t slash = path.rfind('/');
    // /a/state.dat gives folder /a and name state.dat; /state.dat gives / because the slash is at
    // 0; a bare state.dat gives the current folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<uint64_t> kept = ListCopies(folder, name);
    if (!kept.empty() && kept.back() == std::numeric_limits<uint64_t>::max()) {
        if (const int error = Renumber(path, kept); error != 0) {
            return error;
        }
    }
    // An empty listing, or one holding only the unnumbered copy, gives number 1.
    const uint64_t next = kept.empty() ? 1 : kept.back() + 1;
    const std::string aside = CopyName(path, next);
    // A link never replaces a name that is there; a rename to a free name does not either.
    const int moved =
        way == CopyWay::Link ? ::link(path.c_str(), aside.c_str()) : ::rename(path.c_str(), aside.c_str());
    // errno from link or rename is returned as it is; nothing is logged or pruned then.
    if (moved != 0) {
        return errno;
    }
    {
        CLogEntry log;
        log.Write(path);
        log.Write(": the damaged file is kept as ");
        log.Write(aside);
    }
    if (copy != nullptr) {
        *copy = aside;
    }
    kept.push_back(next);
    // kept is sorted and ends with the new copy, so the loop removes the front entries beyond the
    // limit. With 7 entries it removes the first 2, the unnumbered copy first when there is one.
    // An unlink that fails is passed over, and the result stays 0.
    for (size_t i = 0; i + kKeptDamagedCopies < kept.size(); ++i) {
        const std::string oldest = CopyName(path, kept[i]);
        if (::unlink(oldest.c_str()) == 0) {
            CLogEntry log;
            log.Write(oldest);
            log.Write(": the oldest damaged copy removed");
        }
    }
    return 0;
}
