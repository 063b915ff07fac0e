// The moves of an installation: every file of a staged tree goes into the installation
// folder with rename, each replaced file set aside first. Every change is announced to a
// journal before it is made, so that it can be undone or finished after a failure or a
// crash; this step undoes nothing itself. Both folders must lie on one volume.
//
// Contract: blocks on the disk; any thread, one call at a time per installation folder.
// Nothing is copied: a move is a rename, so it never needs free space.
#pragma once

#include <functional>
#include <string>

// Where the changes are recorded before they are made. Each call returns false when the
// record could not be kept; the change is then not made.
class ITreeChangeJournal {
  public:
    virtual ~ITreeChangeJournal() = default;
    // The file at `relative` is about to be set aside; `asidePath` receives where it goes.
    virtual bool WillReplace(const std::string& relative, std::string& asidePath) = 0;
    virtual bool WillAdd(const std::string& relative) = 0;
    virtual bool WillMakeFolder(const std::string& relative) = 0;
    // The old file of the last WillReplace is aside and the new one not yet in place.
    virtual void OldFileAside() = 0;
};

struct TreeMoveResult {
    bool Moved = false;
    std::string ErrorText;  // why not, naming the path (relative to the installation folder)
};

// Moves the files below stagedRoot to the same relative paths below targetRoot, creating the
// folders that are missing there, each change recorded in `journal` first. A folder of
// targetRoot is never replaced by a file, nor a file by a folder: that fails. On a failure
// the changes made so far stay, for the journal's owner to undo.
// keepsExecutableBits(relative path) says whether a file without a stored mode of its own
// takes the executable bits of the file it replaces. All folder paths end in "/".
TreeMoveResult MoveStagedTree(
    const std::string& stagedRoot, const std::string& targetRoot, ITreeChangeJournal& journal,
    const std::function<bool(const std::string& relativePath)>& keepsExecutableBits);
