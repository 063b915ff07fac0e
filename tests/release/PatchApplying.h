// Applying a suffix-array patch in memory, for the patch tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "release/SuffixArrayPatch.h"

namespace test {

inline std::span<const unsigned char> Bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Applies `patch` to `old` in memory: the new bytes, or the fault's text after "FAILED: ".
inline std::string Apply(const std::string& old, const std::string& patch, std::uint64_t newSize) {
    std::string made;
    const PatchResult result = ApplySuffixArrayPatch(
        Bytes(old), Bytes(patch), newSize,
        [&](const unsigned char* data, std::size_t size) {
            made.append(reinterpret_cast<const char*>(data), size);
            return PatchResult{};
        },
        "the patch");
    EXPECT_LE(made.size(), newSize) << "handed on more than the new file";
    if (!result.Ok()) {
        EXPECT_EQ(result.Fault, PatchFault::Decoding);
        return "FAILED: " + result.Text;
    }
    return made;
}

}  // namespace test
