// The release download step without its window, fetching from nginx on loopback.
#include "download/ReleaseDownload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "DownloadTestSupport.h"
#include "installation/StagingFolder.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own nginx over a temporary folder, plus an empty installation folder as the
// target. served must stay declared before nginx, because the server's configuration is built from
// its path during member initialization. The served files are written later, in the constructor
// body, which is soon enough because nginx looks them up on request.
class ReleaseDownloadTest : public ::testing::Test {
  protected:
    ReleaseDownloadTest() : nginx("    root " + PeerPath(served.Path()) + ";\n") {
        fs::create_directories(served.Path() + "/rel/sub");
        for (const char* name : {"a.zip", "a.zip.minisig", "sub/b.zip", "sub/b.zip.minisig",
                                 "c.zip", "c.zip.minisig", "nosig.zip"}) {
            // Signatures are a few hundred bytes; larger ones are refused.
            const std::size_t size = std::string_view(name).ends_with(".minisig") ? 300 : 20000;
            // The length of the name goes into the size, so files of different name length cannot
            // pass for one another: a.zip has 20005 bytes, sub/b.zip 20009 and a.zip.minisig 313.
            WriteServedFile(served.Path() + "/rel/" + name, size + std::strlen(name),
                            static_cast<std::uint32_t>(std::strlen(name)));
        }
        settings.exeDir = exe.Path() + "/";
        settings.downloadDir = "/rel";
        settings.download.network.access = HttpAccess::Direct;
    }

    // An empty server stands for the fixture's nginx. The callback carries out the download of one
    // archive with its signature, so the step itself is the same as with a window.
    StepOutcome Run(const std::vector<std::string>& files, const std::string& server = {}) {
        return DownloadReleaseFiles(
            server.empty() ? nginx.Url("") : server, files, settings,
            [](ReleaseFileDownload& download) { return RunDownloadWithoutWindow(download); });
    }

    // Every file below ExeDir, relative to it.
    std::vector<std::string> FilesInExeDir() const {
        // Directories are left out, so an empty staging folder counts as no files. The iterator
        // promises no order, hence the sort before comparing.
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(exe.Path()))
            if (entry.is_regular_file())
                files.push_back(fs::relative(entry.path(), exe.Path()).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    }

    TempDir served;
    TempDir exe;
    NginxServer nginx;
    ReleaseDownloadSettings settings;
};

}  // namespace

TEST_F(ReleaseDownloadTest, EachFileAndItsSignatureAreStagedInOrder) {
    const StepOutcome result = Run({"a.zip", "sub/b.zip"});
    EXPECT_TRUE(result.Succeeded()) << result.ErrorText;
    EXPECT_EQ(FilesInExeDir(), (std::vector<std::string>{
                                   ".renew-warden-staging/a.zip",
                                   ".renew-warden-staging/a.zip.minisig",
                                   ".renew-warden-staging/sub/b.zip",
                                   ".renew-warden-staging/sub/b.zip.minisig",
                               }));
    for (const char* name : {"a.zip", "a.zip.minisig", "sub/b.zip", "sub/b.zip.minisig"}) {
        // Names alone would not reveal swapped or truncated content, so each staged file is
        // compared with its served source by hash.
        EXPECT_EQ(FileSha256(StagingFolder(settings.exeDir) + name),
                  FileSha256(served.Path() + "/rel/" + name));
    }
    // The log shows the sequence that the folder listing cannot: a signature is fetched right
    // after its archive, before the next archive begins.
    EXPECT_EQ(nginx.RequestLines(4), (std::vector<std::string>{
                                         "GET /rel/a.zip HTTP/1.1",
                                         "GET /rel/a.zip.minisig HTTP/1.1",
                                         "GET /rel/sub/b.zip HTTP/1.1",
                                         "GET /rel/sub/b.zip.minisig HTTP/1.1",
                                     }));
}

TEST_F(ReleaseDownloadTest, StopsAtTheFirstFileThatDoesNotArrive) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> requested;
    };
    // The first list breaks at an archive, whose signature is then not requested either; the
    // second breaks at a signature. c.zip is served complete, so its absence from both
    // expectations comes from the stop alone.
    const Case cases[] = {
        {{"a.zip", "missing.zip", "c.zip"},
         {"GET /rel/a.zip HTTP/1.1", "GET /rel/a.zip.minisig HTTP/1.1",
          "GET /rel/missing.zip HTTP/1.1"}},
        {{"nosig.zip", "c.zip"},
         {"GET /rel/nosig.zip HTTP/1.1", "GET /rel/nosig.zip.minisig HTTP/1.1"}},
    };
    // The server's log grows over both cases. The first leaves three lines, so the second waits
    // for 3 + 2 = 5 and compares from index 3 on.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        const StepOutcome result = Run(c.files);
        EXPECT_EQ(result.Status, StepStatus::Failed);
        EXPECT_FALSE(result.ErrorText.empty());
        auto lines = nginx.RequestLines(seen + c.requested.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()),
                  c.requested);
        seen = lines.size();
    }
}

TEST_F(ReleaseDownloadTest, NamesLeadingOutsideFailWithoutAnyRequest) {
    // One name for each way out: climbing, absolute, empty, and climbing with a backslash, which
    // Linux itself would take as an ordinary character.
    for (const std::string name : {"../x.zip", "/etc/x", "", "..\\x.zip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run({name}).Status, StepStatus::Failed);
    }
    EXPECT_TRUE(nginx.RequestLines().empty());
    EXPECT_TRUE(FilesInExeDir().empty());
    // FilesInExeDir sees only what lies below the installation folder, so a file written beside
    // that folder needs a check of its own.
    EXPECT_FALSE(fs::exists(fs::path(exe.Path()).parent_path() / "x.zip"));

    // An empty list is a failure with its own text, not a success that had nothing to do.
    const StepOutcome none = Run({});
    EXPECT_EQ(none.Status, StepStatus::Failed);
    EXPECT_EQ(none.ErrorText, "The action list names no release file.");
}

TEST_F(ReleaseDownloadTest, ArchivesThatCannotFitFailBeforeAnyRequest) {
    // 2^60 bytes is more than a test machine's disk has free. Run takes no digests, so the step is
    // called directly here.
    const TArchiveDigest tooLarge{std::int64_t{1} << 60, std::string(64, 'a')};
    const StepOutcome result = DownloadReleaseFiles(
        nginx.Url(""), {"a.zip"}, settings,
        [](ReleaseFileDownload& download) { return RunDownloadWithoutWindow(download); },
        {tooLarge});
    EXPECT_EQ(result.Status, StepStatus::Failed);
    EXPECT_TRUE(result.ErrorText.starts_with("Not enough room to download the release in "))
        << result.ErrorText;
    // The size known beforehand is enough to refuse; the server is not even asked for the archive.
    EXPECT_TRUE(nginx.RequestLines().empty());
}

// A server that answers a signature with gigabytes must not fill the staging folder's disk.
TEST_F(ReleaseDownloadTest, ASignatureOverItsBoundFailsBeforeAByteIsWritten) {
    struct Case {
        std::uintmax_t size;  // of the served signature: sparse, so 2 GiB cost no disk
        bool arrives;
    };
    // 8192 is the last size accepted and 8193 the first refused. 2 GiB is 2^31, one more than a
    // signed 32-bit number holds; the cast keeps the shift itself from overflowing int.
    const Case cases[] = {{8192, true}, {8193, false}, {std::uintmax_t{2} << 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fs::resize_file(served.Path() + "/rel/c.zip.minisig", c.size);
        const StepOutcome result = Run({"c.zip"});
        if (c.arrives) {
            EXPECT_TRUE(result.Succeeded()) << result.ErrorText;
            continue;
        }
        EXPECT_EQ(result.Status, StepStatus::Failed);
        EXPECT_EQ(result.ErrorText, "c.zip.minisig: the server announces " +
                                        std::to_string(c.size) +
                                        " bytes, more than the 8192 such a file may have");
        // The archive came first and stays staged, while no signature file is left, not even an
        // empty one. The accepted case before did leave a signature, so this also needs each run
        // to start from an emptied folder.
        EXPECT_EQ(FilesInExeDir(), (std::vector<std::string>{".renew-warden-staging/c.zip"}));
    }
}

TEST_F(ReleaseDownloadTest, TheSecondServerStartsFromAnEmptyStagingFolder) {
    // The first server is not there at all.
    const std::string refused = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    // The folder has to exist before the leftover file can be written into it.
    ASSERT_TRUE(PrepareStagingFolder(settings.exeDir));
    WriteServedFile(StagingFolder(settings.exeDir) + "stale.zip", 10);
    EXPECT_EQ(Run({"a.zip"}, refused).Status, StepStatus::Failed);

    const StepOutcome second = Run({"a.zip"});
    EXPECT_TRUE(second.Succeeded()) << second.ErrorText;
    // stale.zip must be gone by the end; which of the two runs removed it is not told apart.
    EXPECT_EQ(FilesInExeDir(), (std::vector<std::string>{".renew-warden-staging/a.zip",
                                                         ".renew-warden-staging/a.zip.minisig"}));
}

TEST(ReleaseFileItemsTest, AddressJoinsServerFolderAndName) {
    ReleaseDownloadSettings settings;
    settings.exeDir = "/opt/app/";
    struct Case {
        std::string server, folder, name, url;
    };
    // The address is server, folder, a slash and the name. Only the slash before the name is
    // added, so the one between server and folder must come from either of them.
    const Case cases[] = {
        {"http://dl.example", "/rel", "a.zip", "http://dl.example/rel/a.zip"},
        {"http://dl.example/", "rel", "a.zip", "http://dl.example/rel/a.zip"},
        // Neither carries the slash: host and folder run together, as written.
        {"http://dl.example", "rel", "a.zip", "http://dl.examplerel/a.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        settings.downloadDir = c.folder;
        const auto items = ReleaseFileItems(c.server, settings, c.name);
        // Both checks end the test on failure, because the lines below dereference the result and
        // index its two entries.
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 2u);
        EXPECT_EQ((*items)[0].url, c.url);
        EXPECT_EQ((*items)[0].path, "/opt/app/.renew-warden-staging/a.zip");
        EXPECT_EQ((*items)[1].name, "a.zip.minisig");
        EXPECT_EQ((*items)[1].url, c.url + ".minisig");
        EXPECT_EQ((*items)[1].path, "/opt/app/.renew-warden-staging/a.zip.minisig");
    }
}
