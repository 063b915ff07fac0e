// What a release folder may hold: only files the updater installs as they lie there. Reads
// the disk; blocking, calling thread.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

// Fails, naming the first offender and what to do:
// - a symbolic link: the archives hold files and folders only, so a link would be packed as
//   a second copy of what it leads to (or of something outside the release);
// - a name holding "\", which the updater reads as a folder separator;
// - the updater's own files of an installation at the top (its settings, its log, its lock,
//   its staging folder, a stored action list): the folder is an installed copy, and packing
//   it would ship one installation's state over every other.
Outcome CheckReleaseFolder(const std::string& folder);

}  // namespace rw::publish
