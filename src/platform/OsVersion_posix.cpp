/*
 * Answers the version query with an empty optional, without asking the system.
 */
#include "platform/OsVersion.h"

std::optional<TOsVersion> QueryOsVersion() { return std::nullopt; }
