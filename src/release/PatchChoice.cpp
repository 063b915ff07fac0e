#include "release/PatchChoice.h"

#include <new>
#include <system_error>
#include <thread>

#include "release/DeltaPatch.h"
#include "release/SuffixArrayDiff.h"

std::optional<ChosenPatch> MakeSmallestPatch(const std::string& old, const std::string& now,
                                             std::string& error) {
    // The two kinds are made side by side: a large executable alone would otherwise keep one
    // core busy twice as long.
    std::optional<std::string> sorted;
    const auto makeSorted = [&] {
        // None (an old file over 2 GiB, no memory for its suffix array) leaves zstd's patch.
        try {
            std::string ignored;
            sorted = MakeSuffixArrayPatch(old, now, ignored);
        } catch (const std::bad_alloc&) {
            sorted.reset();
        }
    };
    std::thread suffixArray;
    try {
        suffixArray = std::thread(makeSorted);
    } catch (const std::system_error&) {
        makeSorted();  // no thread to spare: one after the other
    }
    std::optional<std::string> prefix;
    try {
        prefix = MakePatch(old, now, error);
    } catch (const std::bad_alloc&) {  // caught here: the other thread must be joined first
        error = "out of memory";
    }
    if (suffixArray.joinable()) suffixArray.join();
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
