// Shortcut files: the program a shortcut starts, and pointing it at another program.
// On Linux a shortcut is a desktop entry (*.desktop), on Windows a shell link (*.lnk).
// Blocking disk access on the calling thread; no state is kept between calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

// File mask of the platform's shortcut files.
extern const char* const ShortcutFileMask;

// The folders that hold the shortcuts of the machine's users: "/home" on Linux; on Windows
// the desktop and Start menu folders of every profile and of all users. Existing ones only.
std::vector<std::string> UsersShortcutFolders();

// The current user's own shortcut folder where the system keeps one apart from those
// ($XDG_DATA_HOME/applications, else ~/.local/share/applications); nothing elsewhere.
std::optional<std::string> CurrentUserShortcutFolder();

// The program the shortcut starts, as the shortcut names it (a path, or a bare name that is
// looked up in the search path). nullopt when the file is not a regular file (a symbolic link
// is not followed), cannot be read, or names no program.
std::optional<std::string> ReadShortcutTarget(const std::string& shortcutPath);

// Points the shortcut at newTarget in place of the program it starts; nothing else in it
// changes. The file is replaced atomically and keeps its mode and owner. False when it cannot
// be read, names no program, is read-only, or cannot be written by the caller.
bool WriteShortcutTarget(const std::string& shortcutPath, const std::string& newTarget);
