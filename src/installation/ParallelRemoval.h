// Removing many files and folders at once. On a volume that returns freed blocks to the
// device (mounted with online discard) each removal waits for the device; several removals
// in flight wait together instead of one after the other, which makes a tree of thousands
// of files go several times faster.
//
// Contract: blocks the calling thread until every removal has been tried; uses a few threads
// of its own meanwhile. Best effort: what cannot be removed stays.
#pragma once

#include <string>
#include <vector>

// Removes each path (a file or a link; a folder must be empty and is tried after every file),
// several at a time.
void RemoveEntriesTogether(const std::vector<std::string>& paths);

// Removes a folder with everything below it, several entries at a time; links are removed,
// never followed. Folders go deepest first, once what they held is gone.
void RemoveTreeTogether(const std::string& folder);
