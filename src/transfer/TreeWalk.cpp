/*
 * Lists one folder through the POSIX directory calls, and closes the handle on every way out.
 */
#include "transfer/TreeWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // Names are appended, so the sort also covers whatever the caller's vector already held.
    std::sort(names.begin(), names.end());
    return true;
}

