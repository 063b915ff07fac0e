// Shortcut update: points the shortcuts that start the managed application at the updater,
// so the updater runs first. Only the program changes: a desktop entry's arguments and field
// codes (%f, %F, %u, %U) and a shell link's arguments stay, and the updater passes them on to
// the application. On this platform the shortcuts are desktop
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

// Retargets one shortcut: when the program it starts is `mainProgram` (its folder the same
// once links are resolved, its file name the same with ASCII letters compared without case),
// the shortcut is rewritten to start `updater`. Where both lie in one folder only the file
// name changes, so the folder keeps the shortcut's spelling; otherwise (a program in bin/,
// say) the shortcut names the updater's path. A shortcut to the updater's name beside a
// program in a subfolder, where no updater is, is mended the same way. True exactly when it
// matched and was written back. Both paths are full ones.
bool RetargetShortcut(const std::string& linkPath, const std::string& mainProgram,
                      const std::string& updater);

// The folders searched: the roots, and the current user's own shortcut folder (on Linux
// $XDG_DATA_HOME/applications, else ~/.local/share/applications) when it exists and the walk
// of no root would reach it. Without roots, the users' shortcut folders of the system
// (UsersShortcutFolders: "/home" on Linux, the desktop and Start menu folders on Windows).
std::vector<std::string> ShortcutSearchFolders(const std::vector<std::string>& roots);
std::vector<std::string> ShortcutSearchFolders(const std::string& root);
std::vector<std::string> ShortcutSearchFolders();

// Retargets every shortcut below folders that starts `mainProgram` to `updater` (see
// RetargetShortcut); returns how many were rewritten.
int32_t UpdateShortcuts(const std::vector<std::string>& folders, const std::string& mainProgram,
                        const std::string& updater);

// The step as the upgrade procedure runs it: the program of UpdaterState.MainProgram, the
// updater's own path, and the folders of ShortcutSearchFolders(root), or of
// ShortcutSearchFolders().
int32_t UpdateShortcuts(const std::string& root);
int32_t UpdateShortcuts();
