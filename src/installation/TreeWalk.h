// Walking a folder tree on the disk. Blocking disk access on the calling thread.
#pragma once

#include <string>
#include <vector>

// The names in a folder (without "." and ".."), sorted so that work done in their order
// does not depend on the disk. False (errno set) when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);
