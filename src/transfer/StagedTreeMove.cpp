#include "transfer/StagedTreeMove.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "transfer/ArchiveStepEvents.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Names in a folder, sorted so that the order of the moves does not depend on the disk.
bool ListNames(const std::string& folder, std::vector<std::string>& names) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

// One change made to the installation folder, with what undoes it.
struct Change {
    enum Kind { AddedFile, ReplacedFile, MadeFolder } kind;
    std::string target;
    std::string aside;  // ReplacedFile: where the old file waits
};

class TreeMove {
  public:
    TreeMove(std::string targetRoot, std::string asideFolder,
             const std::function<bool(const std::string&)>& keepsExecutableBits)
        : targetRoot_(std::move(targetRoot)),
          aside_(std::move(asideFolder)),
          keepsExecutableBits_(keepsExecutableBits) {}

    bool MoveFolder(const std::string& staged, const std::string& relative);
    const std::string& Error() const { return error_; }
    struct UndoResult {
        std::string failures;        // what could not be undone, for the message
        bool oldFilesAside = false;  // a replaced file could not go back
    };
    // Undoes every change, last first.
    UndoResult Undo();
    void DropReplaced();

  private:
    bool Fail(const std::string& relative, const std::string& reason) {
        error_ = "Cannot install " + Quoted(relative) + ": " + reason;
        return false;
    }
    bool MoveFile(const std::string& staged, const std::string& relative);

    std::string targetRoot_;
    std::string aside_;
    const std::function<bool(const std::string&)>& keepsExecutableBits_;
    std::vector<Change> changes_;
    std::string error_;
};

bool TreeMove::MoveFolder(const std::string& staged, const std::string& relative) {
    std::vector<std::string> names;
    if (!ListNames(staged, names)) return Fail(relative, std::strerror(errno));
    for (const std::string& name : names) {
        const std::string from = staged + name;
        const std::string path = relative + name;
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) return Fail(path, std::strerror(errno));
        if (!S_ISDIR(st.st_mode)) {
            if (!MoveFile(from, path)) return false;
            continue;
        }
        const std::string target = targetRoot_ + path;
        struct stat existing {};
        if (::stat(target.c_str(), &existing) == 0) {
            if (!S_ISDIR(existing.st_mode))
                return Fail(path + "/", "a file of that name is in the way");
        } else if (errno != ENOENT) {
            return Fail(path + "/", std::strerror(errno));
        } else {
            if (::mkdir(target.c_str(), st.st_mode & 0777) != 0)
                return Fail(path + "/", std::strerror(errno));
            changes_.push_back({Change::MadeFolder, target, {}});
        }
        if (!MoveFolder(from + "/", path + "/")) return false;
    }
    return true;
}

bool TreeMove::MoveFile(const std::string& staged, const std::string& relative) {
    const std::string target = targetRoot_ + relative;
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) != 0) {
        if (errno != ENOENT) return Fail(relative, std::strerror(errno));
        if (::rename(staged.c_str(), target.c_str()) != 0)
            return Fail(relative, std::strerror(errno));
        changes_.push_back({Change::AddedFile, target, {}});
        return true;
    }
    if (S_ISDIR(existing.st_mode)) return Fail(relative, "a folder of that name is in the way");

    if (S_ISREG(existing.st_mode) && (existing.st_mode & 0111) && keepsExecutableBits_(relative)) {
        struct stat mine {};
        if (::stat(staged.c_str(), &mine) == 0)
            ::chmod(staged.c_str(), (mine.st_mode | (existing.st_mode & 0111)) & 07777);
    }
    const std::string aside = aside_ + std::to_string(changes_.size());
    if (::rename(target.c_str(), aside.c_str()) != 0) return Fail(relative, std::strerror(errno));
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::rename(aside.c_str(), target.c_str());
        return Fail(relative, std::strerror(error));
    }
    changes_.push_back({Change::ReplacedFile, target, aside});
    return true;
}

TreeMove::UndoResult TreeMove::Undo() {
    UndoResult result;
    std::string& failures = result.failures;
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
        bool undone = true;
        switch (it->kind) {
            case Change::AddedFile:
                undone = ::unlink(it->target.c_str()) == 0;
                break;
            case Change::ReplacedFile:
                undone = ::rename(it->aside.c_str(), it->target.c_str()) == 0;
                break;
            case Change::MadeFolder:
                undone = ::rmdir(it->target.c_str()) == 0;
                break;
        }
        if (!undone && it->kind == Change::ReplacedFile) result.oldFilesAside = true;
        if (!undone)
            failures += "; cannot put back " + Quoted(it->target) + " (" + std::strerror(errno) +
                        (it->kind == Change::ReplacedFile ? ", the old file is " + Quoted(it->aside)
                                                          : std::string()) +
                        ")";
    }
    changes_.clear();
    return result;
}

void TreeMove::DropReplaced() {
    for (const Change& change : changes_)
        if (change.kind == Change::ReplacedFile) ::unlink(change.aside.c_str());
    changes_.clear();
}

}  // namespace

TreeMoveResult MoveStagedTree(
    const std::string& stagedRoot, const std::string& targetRoot, const std::string& asideFolder,
    const std::function<bool(const std::string& relativePath)>& keepsExecutableBits) {
    TreeMove move(targetRoot, asideFolder, keepsExecutableBits);
    if (move.MoveFolder(stagedRoot, "")) {
        move.DropReplaced();
        return {true, {}, false};
    }
    const std::string error = move.Error();
    const TreeMove::UndoResult undo = move.Undo();
    return {false, error + undo.failures, undo.oldFilesAside};
}

