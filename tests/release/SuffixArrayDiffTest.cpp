// Making suffix-array patches: round trips on small fixtures, the choice of the smaller patch,
// and random damage to a real patch, which must fail cleanly or give bytes the hash refuses.
#include "release/SuffixArrayDiff.h"

#include <gtest/gtest.h>

#include <random>

#include "PatchApplying.h"
#include "ReleaseFixtures.h"
#include "release/PatchChoice.h"

namespace {

using test::Apply;
using test::Bytes;

std::string Patch(const std::string& old, const std::string& now) {
    std::string error;
    const auto patch = MakeSuffixArrayPatch(old, now, error);
    EXPECT_TRUE(patch) << error;
    return patch.value_or("");
}

std::string Prefix(const std::string& old, const std::string& now) {
    std::string error;
    return MakePatch(old, now, error).value_or("");
}

TEST(SuffixArrayDiffTest, RoundTrips) {
    const std::string random = test::RandomBytes(50000, 3);
    std::string inserted = random;
    inserted.insert(20000, test::RandomBytes(3000, 4));
    std::string edited = random;
    for (std::size_t i = 100; i < edited.size(); i += 997) edited[i] = static_cast<char>(edited[i] ^ 0x55);
    const std::string text = "the quick brown fox jumps over the lazy dog\n";
    const struct {
        const char* name;
        std::string old, now;
    } cases[] = {
        {"identical", random, random},
        {"both empty", "", ""},
        {"empty old", "", random},
        {"empty new", random, ""},
        {"a block inserted", random, inserted},
        {"a block removed", inserted, random},
        {"scattered bytes edited", random, edited},
        {"nothing in common", random, test::RandomBytes(40000, 5)},
        {"a repeated text, longer", text + text, text + text + text + "and more"},
        {"long runs", std::string(100000, '\0') + "x" + std::string(5000, '\0'),
         std::string(5000, '\0') + "y" + std::string(100000, '\0')},
        {"an executable with shifted addresses", test::ExecutableLike(20000, 1),
         test::ExecutableLike(20000, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string patch = Patch(c.old, c.now);
        EXPECT_EQ(PatchKindOf(Bytes(patch)), PatchKind::SuffixArray);
        const std::string made = Apply(c.old, patch, c.now.size());
        EXPECT_EQ(made.size(), c.now.size()) << made.substr(0, 200);
        EXPECT_TRUE(made == c.now);
    }
}

TEST(SuffixArrayDiffTest, TheSmallerPatchIsKept) {
    const std::string oldExe = test::ExecutableLike(40000, 1), newExe = test::ExecutableLike(40000, 2);
    const std::string random = test::RandomBytes(30000, 8);
    const struct {
        const char* name;
        std::string old, now;
        PatchKind expected;
    } cases[] = {
        // Shifted addresses are many small edits to zstd, a few repeated values to the diff.
        {"executable", oldExe, newExe, PatchKind::SuffixArray},
        // Three frames and a header cost more than zstd's one frame of a few bytes.
        {"unchanged", random, random, PatchKind::ZstdPrefix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto chosen = MakeSmallestPatch(c.old, c.now, error);
        ASSERT_TRUE(chosen) << error;
        EXPECT_EQ(chosen->Kind, c.expected);
        EXPECT_EQ(chosen->PrefixSize, Prefix(c.old, c.now).size());
        EXPECT_EQ(chosen->SuffixArraySize, Patch(c.old, c.now).size());
        EXPECT_EQ(chosen->Bytes.size(), std::min(chosen->PrefixSize, chosen->SuffixArraySize));
        EXPECT_EQ(PatchKindOf(Bytes(chosen->Bytes)), c.expected);
    }
    // The executable's case is the point of the second kind: far smaller, not just smaller.
    EXPECT_LT(2 * Patch(oldExe, newExe).size(), Prefix(oldExe, newExe).size());
}

// Random damage to a real patch: each damaged copy either fails cleanly or gives bytes (which
// the manifest's hash would then refuse); none reads or writes out of bounds.
TEST(SuffixArrayDiffTest, RandomDamageNeverEscapes) {
    const std::string old = test::ExecutableLike(2000, 1), now = test::ExecutableLike(2000, 2);
    const std::string patch = Patch(old, now);
    std::mt19937 generator(5);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = patch;
        for (int flips = 1 + round % 4; flips > 0; --flips)
            damaged[generator() % damaged.size()] = static_cast<char>(generator());
        if (round % 5 == 0) damaged.resize(generator() % damaged.size());
        Apply(old, damaged, now.size());
    }
}

}  // namespace
