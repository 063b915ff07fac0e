// Walking a folder tree on the disk. Blocking disk access on the calling thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The names in a folder (without "." and ".."), sorted so that work done in their order
// does not depend on the disk. False (errno set) when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Calls `visit` with the path of everything below `folder` (ending in "/"), in name order,
// a folder (its path ending in "/") after what it holds; stops at the first false. False
// when a folder cannot be read or a visit failed.
bool VisitTree(const std::string& folder,
               const std::function<bool(const std::string& path, bool isFolder)>& visit);
