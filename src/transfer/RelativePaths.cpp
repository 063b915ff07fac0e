/*
 * Judges a relative path by its text alone, without touching the disk: StaysInside works on the
 * normalised copy and walks it one segment at a time.
 */
#include "transfer/RelativePaths.h"

namespace rw::transfer {

std::string NormalisedRelative(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    while (out.starts_with("./")) out.erase(0, 2);
    return out;
}

bool StaysInside(std::string_view path) {
    const std::string name = NormalisedRelative(path);
    // Tested after normalising: "./" has become empty here and ".//etc" has become "/etc", so both
    // are refused.
    if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view segment = std::string_view(name).substr(
            start, slash == std::string::npos ? slash : slash - start);
        // An empty segment is allowed only as the trailing "/" of a folder.
        if (segment == ".." || (segment.empty() && slash != std::string::npos)) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

}  // namespace rw::transfer
