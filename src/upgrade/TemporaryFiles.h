// What an upgrade leaves in the installation folder until the release dialog closes: the
// staging folder with the downloaded archives and their signatures, and the stored action list.
#pragma once

#include <string>

// Deletes both from exeDir (which ends in "/"). A link in their place is removed, never
// followed; a folder named like the action list stays. Failures are passed over.
void RemoveUpgradeLeftovers(const std::string& exeDir);

// Deletes the files in `folder` that a crash left half-written under a replacement's
// temporary name (platform/Files.h), only those of `target` when it is given: the folder may
// be shared with other programs' replacements in progress.
void RemovePartialWrites(const std::string& folder, const std::string& target = {});
