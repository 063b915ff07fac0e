#include "platform/ChangeAccess.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The effective ids decide, as they decide the calls that will change the path; for the
// user's own instance they are the real ones.
bool Allowed(const std::string& path, int mode) {
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string ParentOf(const std::string& path) {
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const auto slash = parent.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : parent.substr(0, slash);
}

}  // namespace

bool CanChangeFolder(const std::string& folder) {
    // Also what a folder renamed to another parent needs, since that rewrites its "..".
    return Allowed(folder, W_OK | X_OK);
}

bool CanChangeFile(const std::string& file) {
    return Allowed(file, W_OK) && Allowed(ParentOf(file), W_OK | X_OK);
}

bool OnlyThisUserCanChange(const std::string& folder) {
    // The folders themselves, not the links that may lead to them.
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) return false;
    std::string path = real;
    free(real);
    for (;;) {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
        if (status.st_uid != geteuid() && status.st_uid != 0) return false;
        // A sticky folder (such as /tmp) lets others add entries but not rename or remove
        // this one's.
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
            return false;
        const std::string parent = ParentOf(path);
        if (parent == path || parent == ".") return true;
        path = parent;
    }
}
