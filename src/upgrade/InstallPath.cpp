#include "upgrade/InstallPath.h"

#include "archive/PathContainment.h"

// The program keeps one containment rule; the archive engine owns it.
std::optional<std::string> PathInsideFolder(const std::string& folder, const std::string& entry) {
    return rw::archive::PathInsideFolder(folder, entry);
}
