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

// True when no user but this one (or the administrator) may change `folder` or any folder
// above it: the instance started with the administrator's consent works only in such a tree,
// since a folder another user could change lets that user swap what it checked, or plant a
// link it would follow. On Windows the folders' access lists are not read: true.
bool OnlyThisUserCanChange(const std::string& folder);
