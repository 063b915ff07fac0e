// The all-or-nothing step of an installation: moves every file of a staged tree into the
// installation folder with rename, keeping each replaced file aside, and puts everything
// back when one move fails. Both folders must lie on one volume.
//
// Contract: blocks on the disk; any thread, one call at a time per installation folder.
// Nothing is copied: a move is a rename, so it never needs free space.
#pragma once

#include <functional>
#include <string>


struct TreeMoveResult {
    bool Moved = false;
    std::string ErrorText;  // why not, naming the path (relative to the installation folder)
    // Old files that could not be put back still wait in the aside folder, which must then
    // be kept: they are the only copies left.
    bool OldFilesAside = false;
};

// Moves the files below stagedRoot to the same relative paths below targetRoot, creating the
// folders that are missing there. A replaced file goes into asideFolder (an empty folder on
// the same volume) until every file is in place; then it is deleted. On a failure every move
// and every folder made is undone, and the replaced files come back, so targetRoot is as it
// was; asideFolder is then empty unless putting back failed too (the text then says so).
// A folder of targetRoot is never replaced by a file, nor a file by a folder: that fails.
// keepsExecutableBits(relative path) says whether a file without a stored mode of its own
// takes the executable bits of the file it replaces. All folder paths end in "/".
TreeMoveResult MoveStagedTree(
    const std::string& stagedRoot, const std::string& targetRoot, const std::string& asideFolder,
    const std::function<bool(const std::string& relativePath)>& keepsExecutableBits);

