// The names a release carries onto the site and into the updater's requests: the folder an
// application gets, the version and date of request 1, and the version order the updater
// applies. Pure functions; no disk, any thread.
#pragma once

#include <string>
#include <string_view>

#include "Outcome.h"

namespace rw::publish {

// The site folder of an application: its name in lower case with every run of characters
// other than letters, digits, "." , "_" and "-" turned into one "-", without dots or dashes
// at either end, at most 64 bytes ("Sample App" -> "sample-app", "../x" -> "x"). Fails when
// nothing is left or the name cannot travel in a request (control characters, "&", "#").
Result<std::string> AppFolderName(std::string_view appName);

// A version must be usable as a folder name and in a download address: letters, digits and
// ". _ - + ~", not beginning with a dot, at most 64 bytes. "/" and ";" get a message of their own.
Outcome CheckVersion(std::string_view version);

// The release date ends request 1; it may hold anything but control characters.
Outcome CheckDate(std::string_view date);

// The application name as the updater puts it into its request line: blanks, controls and
// bytes outside printable ASCII percent-encoded, everything else as it is.
std::string RequestLineForm(std::string_view appName);

}  // namespace rw::publish
