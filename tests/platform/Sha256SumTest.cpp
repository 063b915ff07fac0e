// The service's file hash against the system's sha256sum, on a file of several read blocks
// that ends in a partial one.
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "ShellCommand.h"
#include "TempDir.h"
#include "TestFiles.h"

TEST(Sha256SumTest, AFileHashesAsSha256SumHashesIt) {
    TempDir dir;
    std::string bytes(3 * 1024 * 1024 + 12345, '\0');
    std::uint32_t state = 7;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    WriteFile(dir / "release.zip", bytes);
    std::string output;
    ASSERT_EQ(RunCommand("sha256sum " + Quote(dir / "release.zip"), &output), 0) << output;
    const auto digest = Sha256OfFile(dir / "release.zip");
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(digest->hex, output.substr(0, 64));
}
