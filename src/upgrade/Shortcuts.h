// Shortcut update: points the shortcuts that start the managed application at the updater,
// in the same folder, so the updater runs first. On this platform the shortcuts are desktop
// entries below the home folders.
//
// Blocking disk access on the calling thread; the upgrade procedure calls it on the main
// thread. Nothing is reported but the count: a shortcut that cannot be read, does not match
// or cannot be written is simply not counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Appends to list the full path of every regular file whose name matches mask (a shell
// pattern; hidden files included) in folder and in the subfolders it enters: first the
// folder's own files, then each subfolder's, in the order the file system lists them.
// Hidden folders are not entered, except ".local" and its "share" on the way to
// "applications"; symbolic links are not followed, so the walk never loops or leaves folder.
// A missing or unreadable folder adds nothing.
void ListFilesRecursive(const std::string& folder, const std::string& mask,
                        std::vector<std::string>& list);

// Retargets one shortcut: when the program it starts has a folder and a file name equal to
// targetName (ASCII letters compared without case), the shortcut is rewritten to start
// newName in that folder. True exactly when it matched and was written back.
bool RetargetShortcut(const std::string& linkPath, const std::string& targetName,
                      const std::string& newName);

// The folders searched: the roots, and the current user's own shortcut folder (on Linux
// $XDG_DATA_HOME/applications, else ~/.local/share/applications) when it exists and the walk
// of no root would reach it. Without roots, the users' shortcut folders of the system
// (UsersShortcutFolders: "/home" on Linux, the desktop and Start menu folders on Windows).
std::vector<std::string> ShortcutSearchFolders(const std::vector<std::string>& roots);
std::vector<std::string> ShortcutSearchFolders(const std::string& root);
std::vector<std::string> ShortcutSearchFolders();

// Retargets every shortcut below folders that starts a program named like the file-name part
// of mainProgram, to newName; returns how many were rewritten.
int32_t UpdateShortcuts(const std::vector<std::string>& folders, const std::string& mainProgram,
                        const std::string& newName);

// The step as the upgrade procedure runs it: UpdaterState.MainProgram, the updater's own
// file name, and the folders of ShortcutSearchFolders(root), or of ShortcutSearchFolders().
int32_t UpdateShortcuts(const std::string& root);
int32_t UpdateShortcuts();
