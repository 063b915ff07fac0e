/*
 * Checks how the action list travels from the server's reply into a file and from there into a
 * TActionList. Most tests pass a text through the fixture's Read, which stores it in a temporary
 * folder and parses the stored file, so storing and reading are tested together. Lists built in
 * code are first turned into text by ActionListText and must come back equal. The rules for keep
 * masks and for the updater's own files need no folder and are tested on plain paths. The last
 * tests cover the storing itself: replacing an older list, a folder that refuses it and a link in
 * the file's place.
 */
#include "upgrade/ActionList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TempDir.h"
#include "TestFiles.h"
#include "installation/ReleasePathRules.h"

namespace {

class ActionListTest : public ::testing::Test {
  protected:
    // The slash at the end is needed, because file names are appended to this folder directly.
    std::string ExeDir() const { return dir_.Path() + "/"; }
    TActionList Read(const std::string& body) {
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a list. After a failed store the reading still goes on.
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
    // Masks are given back as they were written, with the backslash unchanged.
    EXPECT_EQ(list.SavePaths, (std::vector<std::string>{"*.dll", "data\\*.*"}));
    EXPECT_EQ(list.FilesToDelete, std::vector<std::string>{"old.dll"});
    EXPECT_EQ(list.FoldersToDelete, std::vector<std::string>{"obsolete"});
    EXPECT_TRUE(list.CheckShortcuts);
    EXPECT_TRUE(list.ReplaceUpdater);
    // The stored file has this exact name, and its text starts with the 9 characters of the
    // section heading as sent.
    EXPECT_EQ(ReadFile(ExeDir() + "actionlist.ini").substr(0, 9), "[release]");
}

// The delta keys come beside the others: a reader that knows none of them reads the same
// list from the same text.
TEST_F(ActionListTest, DeltaOffersReadBackBesideAnUnchangedList) {
    TActionList list;
    list.DownloadServer1 = "http://dl1";
    list.DownloadDir = "/demo/releases/1.2";
    list.ReleaseFiles = {"demo-1.2.zip"};
    list.ReleaseDigests = {{1000, std::string(64, 'a')}};
    list.FilesToDelete = {"old.txt"};
    list.Deltas = {{"1.1", "from-1.1.zip", {20, std::string(64, 'b')}},
                   {"1.0", "from-1.0.zip", {30, std::string(64, 'c')}}};
    const std::string text = ActionListText(list);
    const TActionList read = Read(text);
    EXPECT_EQ(read.Deltas, list.Deltas);
    // The offer is found by the version it starts from and not by its place in the list: "1.0" is
    // the second entry.
    EXPECT_EQ(DeltaFrom(read, "1.0")->File, "from-1.0.zip");
    EXPECT_FALSE(DeltaFrom(read, "0.9"));
    EXPECT_FALSE(DeltaFrom(read, ""));

    std::string withoutDeltas;
    // Copies the text line by line and leaves out the lines that start with "delta_"; compare
    // returns 0 for a match. Each line has to end in a line break: without one, find gives npos,
    // and npos + 1 wraps to 0 and starts the walk again.
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (!text.compare(at, 6, "delta_")) continue;
        withoutDeltas += text.substr(at, end - at + 1);
    }
    TActionList plain = Read(withoutDeltas);
    EXPECT_TRUE(plain.Deltas.empty());
    // With the deltas put back, the written text must equal the first one byte for byte, so
    // nothing else in the list depended on the delta lines.
    plain.Deltas = read.Deltas;
    EXPECT_EQ(ActionListText(plain), text);

    // Numbered from 1 like the other lists; a size that is no number is unknown.
    const TActionList gap = Read("[release]\ndelta_from2=1.0\n");
    EXPECT_TRUE(gap.Deltas.empty());
    const TActionList unknown =
        Read("[release]\ndelta_from1=1.0\ndelta_file1=from-1.0.zip\ndelta_size1=big\n");
    ASSERT_EQ(unknown.Deltas.size(), 1u);
    // -1 stands for an unknown size. The offer itself stays in the list, but its digest does not
    // count as known.
    EXPECT_EQ(unknown.Deltas[0].Digest.Size, -1);
    EXPECT_FALSE(unknown.Deltas[0].Digest.Known());
}

TEST_F(ActionListTest, KeepMasksAndTheBackupLimitReadBackAndDefaultWhenAbsent) {
    TActionList list;
    list.ReleaseFiles = {"demo-1.2.zip"};
    list.SavePaths = {"*.*"};
    list.SaveKeep = 5;
    list.KeepMasks = {"app.cfg", "data/*.db"};
    const std::string text = ActionListText(list);
    // The limit stands in the same section as the save paths, and masks are numbered from 1 like
    // the other entries.
    EXPECT_NE(text.find("[save_action]\npath1=*.*\nkeep=5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[files_to_keep]\nmask1=app.cfg\nmask2=data/*.db\n"), std::string::npos)
        << text;
    const TActionList read = Read(text);
    EXPECT_EQ(read.KeepMasks, list.KeepMasks);
    EXPECT_EQ(read.SaveKeep, 5);

    // A list without these keys is valid: it keeps no files by mask and takes the default backup
    // limit instead of 0.
    const TActionList older = Read("[release]\nfilename1=demo.zip\n[save_action]\npath1=*.*\n");
    EXPECT_TRUE(older.KeepMasks.empty());
    EXPECT_EQ(older.SaveKeep, kDefaultSaveKeep);
}

TEST(KeepMasks, MatchANameInAnyFolderOrAWholePath) {
    const struct {
        const char* path;
        const char* mask;
        bool matches;
    } cases[] = {
        {"app.cfg", "app.cfg", true},
        {"conf/app.cfg", "app.cfg", true},
        {"conf/APP.CFG", "*.cfg", true},
        {"data/user.db", "data/*.db", true},
        {"data/sub/user.db", "data/*.db", false},
        {"other/user.db", "data\\*.db", false},
        {"data/user.db", "data\\*.db", true},
        {"app.cfg.bak", "app.cfg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesKeepMask(c.path, c.mask), c.matches) << c.path << " " << c.mask;
    // Files kept by name are compared as whole paths, ignoring case and the kind of slash. Unlike
    // a mask, such a name does not match in another folder.
    const KeptFiles kept{{"conf\\App.cfg"}, {}};
    EXPECT_TRUE(kept.Holds("conf/app.cfg"));
    EXPECT_FALSE(kept.Holds("app.cfg"));
    // The result is the entry as it was listed, not the path asked for, and an empty text if none
    // fits. An entry that ends in a slash covers everything below that folder, and a leading "./"
    // is ignored. A longer name or the same name in a subfolder does not count.
    const UpdaterFiles own{{"Renew_Warden.ini", ".renew-warden-staging/"}};
    EXPECT_EQ(own.OwnFileAt("renew_warden.INI"), "Renew_Warden.ini");
    EXPECT_EQ(own.OwnFileAt("./.renew-warden-staging/x/y"), ".renew-warden-staging/");
    EXPECT_EQ(own.OwnFileAt("Renew_Warden.ini.new"), "");
    EXPECT_EQ(own.OwnFileAt("sub/Renew_Warden.ini"), "");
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
    // Numbers may be decimal or hexadecimal, with 0x or $: "$A" gives 10 retries. The shortcut
    // switch takes other values than 1, such as 0x10 (16), while replacing the updater needs the
    // value 1, which 0x1 also is. Text that is no number counts as 0.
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
        // None of the bodies names these keys, so values here would have come from another section
        // or from the case before.
        EXPECT_TRUE(list.SavePaths.empty() && list.FilesToDelete.empty() &&
                    list.FoldersToDelete.empty() && list.DownloadServer1.empty());
    }
}

TEST_F(ActionListTest, ANewReplyReplacesTheStoredOne) {
    Read("[release]\nfilename1=a\n[save_action]\npath1=*.*\n");
    // The second reply has no save section. The first one's mask must not survive, so the file is
    // replaced as a whole and not merged.
    const TActionList second = Read("[release]\nfilename1=b\n");
    EXPECT_EQ(second.ReleaseFiles, std::vector<std::string>{"b"});
    EXPECT_TRUE(second.SavePaths.empty());
}

TEST_F(ActionListTest, AFolderThatCannotBeWrittenGivesNoList) {
    // Root is not held back by permission bits, so the protected folder below would prove nothing
    // for that user.
    if (::geteuid() == 0) {
        // root writes anywhere; a missing folder stands in for a protected one.
        EXPECT_FALSE(StoreActionList(ExeDir() + "missing/", "[release]\n"));
        return;
    }
    ::chmod(dir_.Path().c_str(), 0500);
    // Mode 0500 lets the owner list and enter the folder but not create files in it, so the store
    // has to report failure.
    EXPECT_FALSE(StoreActionList(ExeDir(), "[release]\n"));
}

TEST_F(ActionListTest, TheStoredListNeverWritesThroughALink) {
    const std::string victim = dir_.Path() + "/victim.txt";
    WriteFile(victim, "keep");
    std::filesystem::create_symlink(victim, ExeDir() + kActionListFileName);
    // Writing through the link would overwrite the other file. The store has to put a regular file
    // in the place of the link itself, which leaves the target's text as it was.
    ASSERT_TRUE(StoreActionList(ExeDir(), "[release]\nfilename1=a.zip\n"));
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(ExeDir() + kActionListFileName));
    EXPECT_EQ(ReadActionListFile(ExeDir() + kActionListFileName).ReleaseFiles,
              std::vector<std::string>{"a.zip"});
}

}  // namespace
