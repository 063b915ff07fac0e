// Moving files and folders into the desktop's trash, where they can be restored.
// Blocking disk access on the calling thread.
#pragma once

#include <string>

// Moves the file or folder into the trash of its volume: the user's home trash
// ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) when it lies on the same volume, else
// the volume's own .Trash/$UID (only when .Trash is a real sticky folder) or .Trash-$UID.
// Trash folders that are links or belong to another user are never used. Where no trash
// can take it, the folder is deleted with everything in it. True when the path is gone.
// volumeTop names the folder that holds the volume's trash; empty means the top folder of
// the path's volume (tests pass a folder of their own).
bool MoveToTrashOrDelete(const std::string& path, const std::string& volumeTop = {});
