// The paths of a release that an installation treats apart: the user's files, which a
// release installs only where they are missing, and the updater's own files, which a release
// never replaces and the action list never removes. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The user's files once installed: the application's configuration file and the files the
// publisher marked to keep.
struct KeptFiles {
    std::vector<std::string> Paths;  // exact relative paths (the configuration file)
    // Shell patterns; one without "/" matches a file's name in any folder, one with "/"
    // matches the whole relative path, one segment per segment. "\" separates like "/".
    std::vector<std::string> Masks;

    // Whether the release's file at `relative` ("/" separated) is the user's once installed.
    bool Holds(std::string_view relative) const;
};

// Whether `relative` matches one keep mask (ASCII case ignored, as the server's masks are).
bool MatchesKeepMask(std::string_view relative, std::string_view mask);

// The updater's own files and folders in its installation folder.
struct UpdaterFiles {
    // Relative paths; a folder's ends in "/".
    std::vector<std::string> Paths;

    // The own file or folder that `relative` names or lies in; empty when none. ASCII case is
    // ignored, so a release made on another system cannot slip past with other capitals.
    std::string OwnFileAt(std::string_view relative) const;
};
