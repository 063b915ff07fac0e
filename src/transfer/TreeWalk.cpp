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
    std::sort(names.begin(), names.end());
    return true;
}

bool VisitTree(const std::string& folder,
               const std::function<bool(const std::string& path, bool isFolder)>& visit) {
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) return false;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            if (!VisitTree(path + "/", visit) || !visit(path + "/", true)) return false;
        } else if (!visit(path, false)) {
            return false;
        }
    }
    return true;
}
