// Builds without libdivsufsort (the Windows one) make only zstd's prefix patches.
#include "release/SuffixArrayDiff.h"

bool CanMakeSuffixArrayPatches() { return false; }

std::optional<std::string> MakeSuffixArrayPatch(const std::string&, const std::string&,
                                                std::string& error) {
    error = "this build cannot make suffix-array patches";
    return std::nullopt;
}
