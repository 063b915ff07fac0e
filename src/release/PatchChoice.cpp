#include "release/PatchChoice.h"

#include <thread>

#include "release/DeltaPatch.h"
#include "release/SuffixArrayDiff.h"

std::optional<ChosenPatch> MakeSmallestPatch(const std::string& old, const std::string& now,
                                             std::string& error) {
    // The two kinds are made side by side: a large executable alone would otherwise keep one
    // core busy twice as long.
    std::optional<std::string> sorted;
    std::thread suffixArray([&] {
        std::string ignored;  // none (an old file over 2 GiB) leaves the prefix patch
        sorted = MakeSuffixArrayPatch(old, now, ignored);
    });
    std::optional<std::string> prefix = MakePatch(old, now, error);
    suffixArray.join();
    if (!prefix) return std::nullopt;
    ChosenPatch chosen{std::move(*prefix), PatchKind::ZstdPrefix, 0, 0};
    chosen.PrefixSize = chosen.Bytes.size();
    if (sorted) {
        chosen.SuffixArraySize = sorted->size();
        if (sorted->size() < chosen.Bytes.size()) {
            chosen.Bytes = std::move(*sorted);
            chosen.Kind = PatchKind::SuffixArray;
        }
    }
    return chosen;
}
