// Moving files and folders into the desktop's trash, where they can be restored.
// Blocking disk access on the calling thread.
#pragma once

#include <string>

// Moves the file or folder into the trash of its volume: the user's home trash
// ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) when it lies on the same volume, else
// the volume's own .Trash/$UID or .Trash-$UID. Where no trash can take it, the folder is
// deleted with everything in it. True when the path is gone.
bool MoveToTrashOrDelete(const std::string& path);
