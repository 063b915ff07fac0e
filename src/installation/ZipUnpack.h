// Unpacking a whole ZIP archive into a folder with the updater's own archive engine, for the
// work that needs an archive's files on the disk rather than installed (a delta release, and
// the publisher's check of one).
//
// Contract: blocks on the disk; the calling thread; the engine's process-wide lock is taken
// inside. Writes only below `into`.
#pragma once

#include <string>

// Extracts every item of `zipPath` below `into` (a folder ending in "/"); empty when done,
// otherwise why not, naming the archive and the item. An item whose name leads outside the
// folder fails the whole archive before anything is written.
std::string UnpackZip(const std::string& zipPath, const std::string& into);
