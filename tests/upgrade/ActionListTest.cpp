#include "upgrade/ActionList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TempDir.h"
#include "TestFiles.h"

namespace {

class ActionListTest : public ::testing::Test {
  protected:
    std::string ExeDir() const { return dir_.Path() + "/"; }
    TActionList Read(const std::string& body) {
        EXPECT_TRUE(StoreActionList(ExeDir(), body));
        return ReadActionListFile(ExeDir() + kActionListFileName);
    }
    TempDir dir_;
};

TEST_F(ActionListTest, ReadsEveryListAndValue) {
    const TActionList list = Read(
        "[release]\r\ndownload_server_adr1=http://dl1\r\ndownload_server_adr2=http://dl2\r\n"
        "filedir=/releases/current\r\nfilename1=update_part1.zip\r\nfilename2=update_part2.zip\r\n"
        "download_retries=3\r\ncheck_shortcuts=1\r\nUpgrade_Renew_Warden=1\r\n"
        "[save_action]\r\npath1=*.dll\r\npath2=data\\*.*\r\n"
        "[files_to_delete]\r\nfile1=old.dll\r\n[folders_to_delete]\r\ndir1=obsolete\r\n");
    EXPECT_EQ(list.DownloadServer1, "http://dl1");
    EXPECT_EQ(list.DownloadServer2, "http://dl2");
    EXPECT_EQ(list.DownloadDir, "/releases/current");
    EXPECT_EQ(list.DownloadRetries, 3);
    EXPECT_EQ(list.ReleaseFiles,
              (std::vector<std::string>{"update_part1.zip", "update_part2.zip"}));
    EXPECT_EQ(list.SavePaths, (std::vector<std::string>{"*.dll", "data\\*.*"}));
    EXPECT_EQ(list.FilesToDelete, std::vector<std::string>{"old.dll"});
    EXPECT_EQ(list.FoldersToDelete, std::vector<std::string>{"obsolete"});
    EXPECT_TRUE(list.CheckShortcuts);
    EXPECT_TRUE(list.ReplaceUpdater);
    EXPECT_EQ(ReadFile(ExeDir() + "actionlist.ini").substr(0, 9), "[release]");
}

TEST_F(ActionListTest, EdgeCasesOfTheRules) {
    struct Case {
        const char* name;
        const char* body;
        std::vector<std::string> files;
        bool shortcuts;
        bool replace;
        int retries;
    };
    const Case cases[] = {
        {"gap ends the list",
         "[release]\nfilename1=a\nfilename2=b\nfilename4=d\n",
         {"a", "b"},
         false,
         false,
         0},
        {"empty value is an entry",
         "[release]\nfilename1=\nfilename2=b\n",
         {"", "b"},
         false,
         false,
         0},
        {"case of names", "[RELEASE]\nFileName1=a\nCHECK_SHORTCUTS=0x10\n", {"a"}, true, false, 0},
        {"word true is no integer", "[release]\ncheck_shortcuts=true\n", {}, false, false, 0},
        {"only exactly 1 replaces", "[release]\nUpgrade_Renew_Warden=2\n", {}, false, false, 0},
        {"hex and dollar",
         "[release]\nUpgrade_Renew_Warden=0x1\ndownload_retries=$A\n",
         {},
         false,
         true,
         10},
        {"first occurrence wins", "[release]\nfilename1=a\nfilename1=b\n", {"a"}, false, false, 0},
        {"no INI text", "<html>404</html>\n", {}, false, false, 0},
        {"empty reply", "", {}, false, false, 0},
        {"quotes and blanks dropped",
         "[release]\nfilename1 =  \"a b.zip\" \n",
         {"a b.zip"},
         false,
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TActionList list = Read(c.body);
        EXPECT_EQ(list.ReleaseFiles, c.files);
        EXPECT_EQ(list.CheckShortcuts, c.shortcuts);
        EXPECT_EQ(list.ReplaceUpdater, c.replace);
        EXPECT_EQ(list.DownloadRetries, c.retries);
        EXPECT_TRUE(list.SavePaths.empty() && list.FilesToDelete.empty() &&
                    list.FoldersToDelete.empty() && list.DownloadServer1.empty());
    }
}

TEST_F(ActionListTest, ANewReplyReplacesTheStoredOne) {
    Read("[release]\nfilename1=a\n[save_action]\npath1=*.*\n");
    const TActionList second = Read("[release]\nfilename1=b\n");
    EXPECT_EQ(second.ReleaseFiles, std::vector<std::string>{"b"});
    EXPECT_TRUE(second.SavePaths.empty());
}

TEST_F(ActionListTest, AFolderThatCannotBeWrittenGivesNoList) {
    if (::geteuid() == 0) {
        // root writes anywhere; a missing folder stands in for a protected one.
        EXPECT_FALSE(StoreActionList(ExeDir() + "missing/", "[release]\n"));
        return;
    }
    ::chmod(dir_.Path().c_str(), 0500);
    EXPECT_FALSE(StoreActionList(ExeDir(), "[release]\n"));
}

TEST_F(ActionListTest, TheStoredListNeverWritesThroughALink) {
    const std::string victim = dir_.Path() + "/victim.txt";
    WriteFile(victim, "keep");
    std::filesystem::create_symlink(victim, ExeDir() + kActionListFileName);
    ASSERT_TRUE(StoreActionList(ExeDir(), "[release]\nfilename1=a.zip\n"));
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(ExeDir() + kActionListFileName));
    EXPECT_EQ(ReadActionListFile(ExeDir() + kActionListFileName).ReleaseFiles,
              std::vector<std::string>{"a.zip"});
}

}  // namespace
