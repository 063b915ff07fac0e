// Whether the user who runs the updater may change a path, asked of the system without
// changing anything. An installation for all users answers no: its folder belongs to the
// administrator, and only an instance started with the administrator's consent may change it.
//
// Blocking disk access (a few metadata calls); any thread. A path that does not exist, or
// cannot be looked at, cannot be changed.
#pragma once

#include <string>

// True when the user may create, rename and remove entries of `folder`. Moving the folder
// itself aside needs the same of its parent too, which the caller asks apart: an
// installation folder is never moved, and its parent (such as /opt) is often not the user's.
bool CanChangeFolder(const std::string& folder);

// True when the user may write `file` in place and rename or remove it out of its folder.
bool CanChangeFile(const std::string& file);
