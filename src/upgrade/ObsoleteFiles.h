// Removal of the files and folders that the action list names as obsolete, before the
// release is installed: which paths go. How they go is the caller's (the upgrade sets them
// aside into its transaction). Blocking disk access on the main thread; nothing is reported.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Removes each file `exeDir` + entry through `removeFile`: no wildcards; a read-only file
// stays, a missing one is no error. Entries that are empty or lead outside `exeDir` (also
// through a link inside it) are skipped.
void RemoveObsoleteFiles(const std::string& exeDir, const std::vector<std::string>& entries,
                         const std::function<bool(const std::string&)>& removeFile);

// Deletes each folder `exeDir` + entry with its content through `deleteFolder` (the trash
// where the volume has one). A "*" or "?" in the entry's last part names every matching
// folder. Entries that are empty, lead outside `exeDir`, or name `exeDir` itself or a link
// are skipped. Files come before folders: the caller runs RemoveObsoleteFiles first.
void RemoveObsoleteFolders(const std::string& exeDir, const std::vector<std::string>& entries,
                           const std::function<bool(const std::string&)>& deleteFolder);
