#include "release/PatchChoice.h"

#include "release/DeltaPatch.h"
#include "release/SuffixArrayDiff.h"

std::optional<ChosenPatch> MakeSmallestPatch(const std::string& old, const std::string& now,
                                             std::string& error) {
    std::optional<std::string> prefix = MakePatch(old, now, error);
    if (!prefix) return std::nullopt;
    ChosenPatch chosen{std::move(*prefix), PatchKind::ZstdPrefix, 0, 0};
    chosen.PrefixSize = chosen.Bytes.size();
    // A suffix-array patch that cannot be made (an old file over 2 GiB) leaves the prefix one.
    std::string ignored;
    if (std::optional<std::string> sorted = MakeSuffixArrayPatch(old, now, ignored)) {
        chosen.SuffixArraySize = sorted->size();
        if (sorted->size() < chosen.Bytes.size()) {
            chosen.Bytes = std::move(*sorted);
            chosen.Kind = PatchKind::SuffixArray;
        }
    }
    return chosen;
}
