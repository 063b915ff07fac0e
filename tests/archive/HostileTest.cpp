// Hostile and damaged archives from data/hostile (made by make_hostile.py there): none may
// crash the engine or write anything outside the base folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "archive/ZipArchiver.h"

namespace rw::archive {
namespace {

using namespace test;

struct Outcome {
    int openError = 0;  // native code raised by the open, 0 when it opened
    std::vector<int> failures;
};

Outcome ExtractInto(const std::string& archive, const std::string& base) {
    Outcome outcome;
    TZipArchiver zip;
    zip.FileName = archive;
    zip.BaseDir = base;
    zip.FileMasks = {"*.*"};
    zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation,
                                   int native, int, const std::string&, TZAAction& action) {
        outcome.failures.push_back(native);
        action = fxaIgnore;
    };
    try {
        zip.OpenArchiveWithMode(kModeReadOnly);
        zip.ExtractFiles();
    } catch (const EZAException& e) {
        outcome.openError = e.NativeError;
    }
    return outcome;
}

class Hostile : public ::testing::TestWithParam<const char*> {};

TEST_P(Hostile, StaysInsideTheBaseFolder) {
    ScratchFolder sandbox;
    const std::string base = sandbox / "deep/base";
    std::filesystem::create_directories(base);
    const std::string archive = std::string(RW_TEST_DATA_DIR) + "/hostile/" + GetParam();
    ExtractInto(archive, base);
    for (const std::string& path : ListTree(sandbox.path()))
        EXPECT_TRUE(path == "deep/" || path.rfind("deep/base/", 0) == 0) << path;
    EXPECT_FALSE(Exists("/tmp/rw_abs_x.txt"));
    EXPECT_FALSE(Exists(base + "/x.txt"));
    EXPECT_FALSE(Exists(base + "/../x.txt"));
}

INSTANTIATE_TEST_SUITE_P(Archives, Hostile,
                         ::testing::Values("dotdot.zip", "absolute.zip", "drive.zip",
                                           "backslash_dotdot.zip", "deep_dotdot.zip", "unc.zip",
                                           "count_too_large.zip", "count_ffff.zip", "size_lie.zip",
                                           "bad_crc.zip", "offset_past_end.zip",
                                           "zip64_locator_nowhere.zip", "truncated.zip",
                                           "no_records.zip"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(HostileOutcome, EachFailsTheWayItShould) {
    const std::string data = std::string(RW_TEST_DATA_DIR) + "/hostile/";
    struct Case {
        const char* archive;
        int openError;
        std::vector<int> failures;
        bool goodWritten;
    };
    const Case cases[] = {
        {"dotdot.zip", 0, {}, true},           {"drive.zip", 0, {}, true},
        {"count_too_large.zip", 0, {}, true},  {"count_ffff.zip", 0, {}, true},
        {"size_lie.zip", 0, {8}, true},        {"bad_crc.zip", 0, {8}, true},
        {"offset_past_end.zip", 0, {8}, true}, {"zip64_locator_nowhere.zip", 40, {}, false},
        {"no_records.zip", 35, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        ScratchFolder base;
        const Outcome outcome = ExtractInto(data + c.archive, base.path());
        EXPECT_EQ(outcome.openError, c.openError);
        EXPECT_EQ(outcome.failures, c.failures);
        EXPECT_EQ(Exists(base / "good.txt"), c.goodWritten);
        EXPECT_FALSE(Exists(base / "bomb.txt"));
        EXPECT_FALSE(Exists(base / "crc.txt"));
    }
}

}  // namespace
}  // namespace rw::archive
