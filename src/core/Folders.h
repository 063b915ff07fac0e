// Unit folders: the folders the updater works in, and deleting a folder.
#pragma once

#include <string>

// File name of the running executable, without its folder.
std::string ExeFileName();
// The executable's file name with its last extension, if any, replaced by `extension`
// (".ini" names the settings file, ".log" the upgrade log).
std::string ExeFileNameWithExtension(const std::string& extension);
// Folder of the running executable, ending in "/".
std::string ExeFolder();

// Folder for temporary files, ending in "/".
std::string TempFolder();
// Removes a folder with its content, into the trash where the volume has one.
bool DeleteFolder(const std::string& path);
