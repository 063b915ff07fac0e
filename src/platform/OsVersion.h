// The version record the system reports of itself, for systems that have one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TOsVersion {
    uint32_t platformId = 0;  // 1: the 9x family, 2: the NT family
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string servicePack;  // the additional version text
};

// Nothing on systems without such a record.
std::optional<TOsVersion> QueryOsVersion();
