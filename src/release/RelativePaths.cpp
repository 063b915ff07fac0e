#include "release/RelativePaths.h"

#include "archive/PathContainment.h"


// Both follow the program's one containment rule, which the archive engine owns.

std::string NormalisedRelative(std::string_view path) {
    const auto joined = rw::archive::PathInsideFolder("", std::string(path));
    if (joined) return *joined;
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool StaysInside(std::string_view path) {
    return rw::archive::PathInsideFolder("", std::string(path)).has_value();
}

