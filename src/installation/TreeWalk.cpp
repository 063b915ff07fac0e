/*
 * Appends one folder's entry names to the caller's vector, then sorts the whole vector, names
 * already in it included.
 */
#include "installation/TreeWalk.h"

#include <algorithm>

#include "platform/FileEntries.h"

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    std::optional<std::vector<std::string>> listed = FolderEntryNames(folder);
    if (!listed) return false;
    names.insert(names.end(), listed->begin(), listed->end());
    std::sort(names.begin(), names.end());
    return true;
}

