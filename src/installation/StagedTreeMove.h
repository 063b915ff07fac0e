// The moves of an installation: every file of a staged tree goes into the installation
// folder with rename, each replaced file set aside first. The whole plan of changes is
// announced to a journal before the first is made, so that it can be undone or finished after
// a failure or a crash; this step undoes nothing itself. Both folders must lie on one volume.
//
// Contract: blocks on the disk; any thread, one call at a time per installation folder.
// Nothing is copied: a move is a rename, so it never needs free space.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One change of the installation folder, in the order the move makes them.
struct TreeChange {
    enum class Kind { MakeFolder, Add, Replace };
    Kind What = Kind::Add;
    std::string Relative;   // below the installation folder, "/" separated, no trailing "/"
    std::string AsidePath;  // Replace only: where the old file goes, chosen by the journal
};

// Where the changes are recorded before they are made.
class ITreeChangeJournal {
  public:
    virtual ~ITreeChangeJournal() = default;
    // Records every change about to be made, in order, and fills in each AsidePath. False
    // when the record could not be kept: then no change is made.
    virtual bool WillChange(std::vector<TreeChange>& changes) = 0;
    // A point a crash may hit: after each change, and between the two renames of a replaced
    // file.
    virtual void BetweenChanges() = 0;
    // For tests only: an errno value the next move fails with instead of being made; 0 none.
    virtual int InjectedMoveFault() { return 0; }
};

struct TreeMoveResult {
    bool Moved = false;
    std::string ErrorText;  // why not, naming the path (relative to the installation folder)
};

// Moves the files below stagedRoot to the same relative paths below targetRoot, creating the
// folders that are missing there, the plan of all changes recorded in `journal` first. A
// folder of targetRoot is never replaced by a file, nor a file by a folder, and a folder of
// targetRoot that is a link leading outside it is never moved into: those fail before
// anything is changed, naming the path. On a later failure the changes made so far stay, for the journal's
// owner to undo.
// keepsExecutableBits(relative path) says whether a file without a stored mode of its own
// takes the executable bits of the file it replaces. All folder paths end in "/".
TreeMoveResult MoveStagedTree(
    const std::string& stagedRoot, const std::string& targetRoot, ITreeChangeJournal& journal,
    const std::function<bool(const std::string& relativePath)>& keepsExecutableBits);
