#include "upgrade/UpgradeProcedure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "TempDir.h"
#include "platform/Files.h"
#include "upgrade/UpgradeLog.h"

namespace {

// Steps with results the test sets, recording what the procedure asked for.
struct FakeSteps : IUpgradeSteps {
    std::optional<TActionList> list = [] {
        TActionList l;
        l.DownloadServer1 = "http://dl1";
        l.DownloadServer2 = "http://dl2";
        l.DownloadDir = "/rel";
        l.ReleaseFiles = {"a.zip"};
        return l;
    }();
    std::string listFailure;  // why the list was not obtained, when it is none
    std::vector<StepOutcome> downloads = {StepOutcome::Done()};  // one per attempt, last repeats
    StepOutcome backup;
    StepOutcome removeFiles, removeFolders;
    StepOutcome install;
    int shortcuts = 0;
    StepOutcome writeBack;
    bool settingsThrow = false;
    TDownloadReport report;
    std::string installed;
    std::vector<std::string> calls;

    TDownloadReport DownloadReport() const override { return report; }
    std::string InstalledVersion() const override { return installed; }

    TActionListReply FetchActionList() override {
        calls.push_back("list");
        return {list, list ? "" : listFailure};
    }
    TAccessVerdict access;
    TAccessVerdict Access(const TActionList&) override { return access; }
    TConsentInstall consent;  // what the second instance did; its Status comes as progress too
    TConsentInstall InstallWithConsent(
        const std::function<void(const TInstallProgress&)>& progress) override {
        calls.push_back("consent");
        if (!consent.Status.empty()) progress({std::nullopt, consent.Status});
        return consent;
    }
    StepOutcome Download(const std::string& server, const TActionList&) override {
        calls.push_back("download " + server);
        const size_t attempt =
            std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("download", 0) == 0; }) -
            1;
        return downloads[std::min(attempt, downloads.size() - 1)];
    }
    StepOutcome Backup(const std::vector<std::string>&) override {
        calls.push_back("backup");
        return backup;
    }
    StepOutcome RemoveFiles(const std::vector<std::string>&) override {
        calls.push_back("files");
        return removeFiles;
    }
    StepOutcome RemoveFolders(const std::vector<std::string>&) override {
        calls.push_back("folders");
        return removeFolders;
    }
    int RewriteShortcuts() override {
        calls.push_back("shortcuts");
        return shortcuts;
    }
    StepOutcome Install(const TActionList&) override {
        calls.push_back("install");
        return install;
    }
    StepOutcome WriteReleaseVersion() override {
        calls.push_back("version");
        return writeBack;
    }
    std::string withdrawn;  // the installed version the list withdraws, if it does
    std::optional<StepOutcome> restore;  // what the restore point gives, if it holds the offer
    std::string WithdrawnVersion() const override { return withdrawn; }
    std::string OfferedVersion() const override { return "1.0"; }
    std::optional<StepOutcome> ReturnFromRestorePoint() override {
        calls.push_back("restore");
        return restore;
    }
    void ReloadSettings() override {
        calls.push_back("settings");
        if (settingsThrow)
            throw std::system_error(std::make_error_code(std::errc::io_error), "app.cfg");
    }
};

struct FakeView : IUpgradeView {
    std::string text;
    std::optional<TUpgradeEnd> end;
    bool dialogDisabled = false;
    bool begun = false, closed = false;
    void BeginUpgrade() override { begun = true; }
    void ShowStatus(const std::string& t) override { text = t; }
    void ShowDownloadSize(const std::string& s) override { size = s; }
    std::string size;
    void SetDialogEnabled(bool enabled) override {
        if (!enabled) dialogDisabled = true;
    }
    void EndUpgrade(TUpgradeEnd e) override { end = e; }
    void CloseUpgrade() override { closed = true; }
};

std::string Line(const std::string& label, const std::string& word) {
    return WithOutcome(label, word);
}

const std::string kAbort = "Upgrading of the current version aborted.";

TEST(UpgradeProcedure, SuccessfulRunWithEveryStep) {
    FakeSteps steps;
    steps.list->SavePaths = {"*.dll"};
    steps.list->FilesToDelete = {"old.dll"};
    steps.list->FoldersToDelete = {"obsolete"};
    steps.list->CheckShortcuts = true;
    steps.shortcuts = 2;
    FakeView view;
    TUpgradeProcedure(view).Run(steps);
    EXPECT_EQ(view.text,
              "Start upgrade\n"
              "Get action list ...                          : Done\n"
              "Download release ...                         : Done\n"
              "Save current Version ...                     : Done\n"
              "Remove obsolete files ...                    : Done\n"
              "Remove obsolete folders ...                  : Done\n"
              "Update shortcut(s) ...                       : Modified Shortcut:2\n"
              "Install release ...                          : Done successfuly");
    EXPECT_EQ(view.end, TUpgradeEnd::Finished);
    EXPECT_TRUE(view.begun && view.closed && view.dialogDisabled);
    EXPECT_EQ(steps.calls,
              (std::vector<std::string>{"list", "download http://dl1", "backup", "files", "folders",
                                        "shortcuts", "install", "version", "settings"}));
}

TEST(UpgradeProcedure, EveryWayToStop) {
    struct Case {
        const char* name;
        std::function<void(FakeSteps&)> arrange;
        std::string text;
        TUpgradeEnd end;
        std::vector<std::string> calls;
    };
    const std::string start = "Start upgrade\n" + Line("Get action list ...", "Done") + "\n";
    const Case cases[] = {
        {"no action list",
         [](FakeSteps& s) {
             s.list.reset();
             s.listFailure = "HTTP status 404";
         },
         "Start upgrade\n" + Line("Get action list ...", "Failed") + "\n  HTTP status 404\n" +
             kAbort,
         TUpgradeEnd::Aborted,
         {"list"}},
        {"installed for all users, with no one to ask: before the download",
         [](FakeSteps& s) {
             s.access = {TInstallAccess::NoWayToAsk, "/opt/app/",
                         InstalledForAllUsersMessage("Demo")};
         },
         start + "Demo is installed for all users: ask an administrator to update it\n" + kAbort,
         TUpgradeEnd::Aborted,
         {"list"}},
        {"for all users, consent refused: nothing changed",
         [](FakeSteps& s) {
             s.access = {TInstallAccess::NeedsConsent, "/opt/app/", {}};
             s.consent = {TConsentInstall::Kind::Refused, {}, {}};
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Install release ...", "Error!") +
             "\n  The administrator's consent was refused\n" + kAbort,
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1", "consent"}},
        {"for all users, no agent to show the prompt: the all-users message, nothing changed",
         [](FakeSteps& s) {
             s.access = {TInstallAccess::NeedsConsent, "/opt/app/", {}};
             s.consent = {TConsentInstall::Kind::NoOneToAsk, {},
                          InstalledForAllUsersMessage("Demo")};
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Install release ...", "Error!") +
             "\nDemo is installed for all users: ask an administrator to update it\n" + kAbort,
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1", "consent"}},
        {"for all users, installed by the second instance: its lines after the shared ones",
         [](FakeSteps& s) {
             s.access = {TInstallAccess::NeedsConsent, "/opt/app/", {}};
             s.consent = {TConsentInstall::Kind::Installed,
                          "Start upgrade\n" + Line("Get action list ...", "Done") + "\n" +
                              Line("Download release ...", "Done") + "\n" +
                              Line("Install release ...", "Done successfuly"),
                          {}};
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Install release ...", "Done successfuly"),
         TUpgradeEnd::Finished,
         {"list", "download http://dl1", "consent", "settings"}},
        {"no release file",
         [](FakeSteps& s) { s.list->ReleaseFiles.clear(); },
         start + Line("Download release ...", "Failed") +
             "\n  The action list names no release file.\n" + kAbort,
         TUpgradeEnd::Aborted,
         {"list"}},
        {"cancel on the first server never tries the second",
         [](FakeSteps& s) {
             s.downloads = {StepOutcome::Cancelled()};
         },
         start + Line("Download release ...", "Aborted") + "\n" + kAbort,
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1"}},
        {"both servers fail",
         [](FakeSteps& s) {
             s.downloads = {StepOutcome::Failed("404")};
         },
         start + Line("Download release ...", "Failed") + "\n  404\n" + kAbort,
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1", "download http://dl2"}},
        {"second server serves",
         [](FakeSteps& s) {
             s.downloads = {StepOutcome::Failed("refused"), StepOutcome::Done()};
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Install release ...", "Done successfuly"),
         TUpgradeEnd::Finished,
         {"list", "download http://dl1", "download http://dl2", "install", "version", "settings"}},
        {"empty first server goes to the second",
         [](FakeSteps& s) { s.list->DownloadServer1.clear(); },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Install release ...", "Done successfuly"),
         TUpgradeEnd::Finished,
         {"list", "download http://dl2", "install", "version", "settings"}},
        {"backup fails: its reason follows its line",
         [](FakeSteps& s) {
             s.list->SavePaths = {"*.*"};
             s.backup = StepOutcome::Failed("disk full");
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Save current Version ...", "Failed") + "\n  disk full\n" + kAbort,
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1", "backup"}},
        {"backup cancelled",
         [](FakeSteps& s) {
             s.list->SavePaths = {"*.*"};
             s.backup = StepOutcome::Cancelled();
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Save current Version ...", "Aborted") + "\n" + kAbort,
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1", "backup"}},
        {"removal fails",
         [](FakeSteps& s) {
             s.list->FilesToDelete = {"old.dll"};
             s.list->FoldersToDelete = {"obsolete"};
             s.removeFiles = StepOutcome::Failed("cannot journal old.dll: No space left on device");
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Remove obsolete files ...", "Failed") +
             "\n  cannot journal old.dll: No space left on device\n" + kAbort,
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1", "files"}},
        {"a folder's removal fails",
         [](FakeSteps& s) {
             s.list->FoldersToDelete = {"obsolete"};
             s.removeFolders = StepOutcome::Failed("cannot write the journal");
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Remove obsolete folders ...", "Failed") + "\n  cannot write the journal\n" +
             kAbort,
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1", "folders"}},
        // Rolled back, so the dialog offers what it offers after an early failure.
        {"installation fails",
         [](FakeSteps& s) {
             s.install = StepOutcome::Failed("a.zip: bad signature");
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Install release ...", "Error!") + "\n  a.zip: bad signature",
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1", "install"}},
        {"version cannot be written",
         [](FakeSteps& s) {
             s.writeBack = StepOutcome::Failed("cannot flush \"/app/\": Input/output error");
         },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Install release ...",
                  "The system is not able to modify the configuration file!") +
             "\n  cannot flush \"/app/\": Input/output error",
         TUpgradeEnd::Aborted,
         {"list", "download http://dl1", "install", "version", "settings"}},
        {"no shortcut matches",
         [](FakeSteps& s) { s.list->CheckShortcuts = true; },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Update shortcut(s) ...", "Modified Shortcut:0") + "\n" +
             Line("Install release ...", "Done successfuly"),
         TUpgradeEnd::Finished,
         {"list", "download http://dl1", "shortcuts", "install", "version", "settings"}},
        {"settings unreadable afterwards",
         [](FakeSteps& s) { s.settingsThrow = true; },
         start + Line("Download release ...", "Done") + "\n" +
             Line("Install release ...", "Done successfuly") +
             "\nReading the settings again failed: app.cfg: Input/output error",
         TUpgradeEnd::Finished,
         {"list", "download http://dl1", "install", "version", "settings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSteps steps;
        c.arrange(steps);
        FakeView view;
        TUpgradeProcedure(view).Run(steps);
        EXPECT_EQ(view.text, c.text);
        EXPECT_EQ(view.end, c.end);
        EXPECT_EQ(steps.calls, c.calls);
        EXPECT_TRUE(view.closed);
    }
}

TEST(UpgradeProcedure, AFailureShowsItsReasonInTheBoxAndNamesTheLog) {
    TempDir dir;
    const std::string path = dir.Path() + "/Renew_Warden.log";
    TUpgradeLog log(path, "App 1.0 -> 1.1");
    const std::string reason =
        "Cannot move http://user:secret@dl/a.zip into the installation folder /home/user/"
        "Applications/Sample App/lib/plugins/x.so. The volume is full.";
    FakeSteps steps;
    steps.install = StepOutcome::Failed(reason);
    FakeView view;
    TUpgradeProcedure(view, &log).Run(steps);

    const std::string cut =
        "  Cannot move http://dl/a.zip into the installation folde...";
    ASSERT_EQ(cut.size(), kStatusColumns);
    EXPECT_EQ(view.text.substr(view.text.find(Line("Install release ...", "Error!"))),
              Line("Install release ...", "Error!") + "\n" + cut + "\nSee " + path);
    // The log keeps the whole reason, without the password.
    const std::string logged = ReadFileBytes(path);
    EXPECT_NE(logged.find("   - Installation: Cannot move http://dl/a.zip into the installation "
                          "folder /home/user/Applications/Sample App/lib/plugins/x.so. The "
                          "volume is full.\n"),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("secret"), std::string::npos);

    // A cancel is the user's answer: no reason, and no log to look at.
    steps.install = StepOutcome::Done();
    steps.downloads = {StepOutcome::Cancelled()};
    TUpgradeProcedure(view, &log).Run(steps);
    EXPECT_EQ(view.text.substr(view.text.rfind('\n') + 1), kAbort);
}

TEST(StatusLines, ReasonLineKeepsTheFirstSentenceWithinTheBox) {
    const std::pair<std::string, std::string> cases[] = {
        {"disk full", "  disk full"},
        {"Not Found.\r\nThe server said so.", "  Not Found."},
        {"a.zip: version 1.2 is not 1.3", "  a.zip: version 1.2 is not 1.3"},
        {std::string(70, 'x'), "  " + std::string(kStatusColumns - 5, 'x') + "..."},
        // Never cut inside a character of several bytes.
        {std::string(kStatusColumns - 7, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9",
         "  " + std::string(kStatusColumns - 7, 'x') + "\xc3\xa9..."},
    };
    for (const auto& [reason, line] : cases) {
        EXPECT_EQ(ReasonLine(reason), line) << reason;
        EXPECT_LE(ReasonLine(reason).size(), kStatusColumns);
    }
}

TEST(UpgradeProcedure, WhatTheDownloadFetchedStandsUnderItsLineWithinTheBox) {
    FakeSteps steps;
    steps.report = {"full release, 33.0 MB",
                    "delta from 1.0 passed over: an installed file differs from the release",
                    "from-1.0.zip: lib/a.so"};
    FakeView view;
    TUpgradeProcedure(view).Run(steps);
    EXPECT_NE(view.text.find(Line("Download release ...", "Done") +
                             "\n  full release, 33.0 MB"
                             "\n  (delta from 1.0 passed over: an installed file differs"
                             "\n  from the release)\n" +
                             Line("Install release ...", "Done successfuly")),
              std::string::npos)
        << view.text;
}

TEST(UpgradeProcedure, TheSizeShownIsWhatTheDownloadWillFetch) {
    struct Case {
        const char* name;
        std::vector<TArchiveDigest> archives;
        std::int64_t delta;  // the size of the delta from 1.0
        std::string installed;
        std::string size;  // none shown when empty
    };
    const Case cases[] = {
        {"the delta from the installed version", {{3 << 20, ""}}, 12800, "1.0", "12.5 KB"},
        {"no delta from it: every archive", {{3 << 20, ""}, {1 << 20, ""}}, 12800, "0.9", "4.0 MB"},
        {"no installed version to start from", {{3 << 20, ""}}, 12800, "", "3.0 MB"},
        {"the delta's size not given", {{3 << 20, ""}}, -1, "1.0", ""},
        {"an archive's size not given", {{3 << 20, ""}, {-1, ""}}, 12800, "0.9", ""},
        {"no sizes at all", {}, 12800, "0.9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSteps steps;
        steps.list->ReleaseFiles.assign(std::max<std::size_t>(c.archives.size(), 1), "a.zip");
        steps.list->ReleaseDigests = c.archives;
        steps.list->Deltas = {{"1.0", "from-1.0.zip", {c.delta, ""}}};
        steps.installed = c.installed;
        FakeView view;
        TUpgradeProcedure(view).Run(steps);
        EXPECT_EQ(view.size, c.size);
    }
}

TEST(UpgradeProcedure, ASecondRunStartsFromAnEmptyBoxWithANewList) {
    FakeSteps steps;
    steps.downloads = {StepOutcome::Cancelled()};
    FakeView view;
    TUpgradeProcedure procedure(view);
    procedure.Run(steps);
    steps.downloads = {StepOutcome::Done()};
    steps.calls.clear();
    steps.list->ReleaseFiles = {"b.zip"};
    procedure.Run(steps);
    EXPECT_EQ(view.text.rfind("Start upgrade\n", 0), 0u);
    EXPECT_EQ(view.text.find(kAbort), std::string::npos);
    EXPECT_EQ(procedure.ActionList()->ReleaseFiles, std::vector<std::string>{"b.zip"});
    EXPECT_EQ(steps.calls.front(), "list");
}

TEST(UpgradeProcedure, AnEscapingErrorStillClosesTheRun) {
    struct Throwing : FakeSteps {
        StepOutcome Install(const TActionList&) override {
            throw std::runtime_error("unexpected");
        }
    } steps;
    FakeView view;
    EXPECT_THROW(TUpgradeProcedure(view).Run(steps), std::runtime_error);
    EXPECT_TRUE(view.closed);
}

TEST(UpgradeLog, RecordsEachRunAndDropsTheOldestPastTheLimit) {
    TempDir dir;
    const std::string path = dir.Path() + "/Renew_Warden.log";
    TUpgradeLog log(path, "Sample App 1.0 -> 1.1, update server http://up");
    FakeSteps steps;
    steps.downloads = {StepOutcome::Failed("http://dl1/rel/a.zip: 404\nNot Found"),
                       StepOutcome::Done()};
    FakeView view;
    TUpgradeProcedure procedure(view, &log);
    procedure.Run(steps);
    const std::string text = ReadFileBytes(path);
    EXPECT_EQ(text.rfind("== ", 0), 0u);
    EXPECT_NE(text.find("Sample App 1.0 -> 1.1, update server http://up\n"), std::string::npos);
    EXPECT_NE(text.find("   Install release ...                          : Done successfuly\n"),
              std::string::npos);
    EXPECT_NE(text.find("   - Download server: http://dl2\n"), std::string::npos);
    EXPECT_NE(text.find("   - Download: http://dl1/rel/a.zip: 404 Not Found\n"), std::string::npos);

    // A list that did not come says why.
    steps.list.reset();
    steps.listFailure = "HTTP status 404";
    procedure.Run(steps);
    EXPECT_NE(ReadFileBytes(path).find("   - Get action list: HTTP status 404\n"),
              std::string::npos);

    EXPECT_EQ(AppendRecordWithin("== 1\na\n== 2\nb\n", "== 3\nc\n", 14), "== 2\nb\n== 3\nc\n");
    EXPECT_EQ(AppendRecordWithin("== 1\na\n", "== 2\nb\n", 100), "== 1\na\n== 2\nb\n");
    EXPECT_EQ(AppendRecordWithin("== 1\na\n", "== 2\nbbbbbb\n", 8), "== 2\nbbb");
}

TEST(UpgradeLog, NeverFollowsALinkAndKeepsNoPasswords) {
    TempDir dir;
    const std::string victim = dir.Path() + "/victim.txt";
    const std::string path = dir.Path() + "/Renew_Warden.log";
    ReplaceFileContents(victim, "keep");
    std::filesystem::create_symlink(victim, path);

    TUpgradeLog log(path, "App 1.0 -> 1.1, update server http://user:secret@up.example/x");
    log.BeginRun();
    log.Note("Download server: https://dl:pw@dl.example:8080/rel");
    log.EndRun({"Start upgrade"});

    EXPECT_EQ(ReadFileBytes(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string text = ReadFileBytes(path);
    EXPECT_NE(text.find("update server http://up.example/x\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Download server: https://dl.example:8080/rel\n"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("pw@"), std::string::npos);
}

TEST(UpgradeLog, AddressesLoseOnlyTheirUserInfo) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://a:b@host/p", "http://host/p"},
        {"x https://u@h:1?q=a@b y", "x https://h:1?q=a@b y"},
        {"mail me@home, see http://host/a@b", "mail me@home, see http://host/a@b"},
        {"ftp://p:w@h and http://q:r@i", "ftp://h and http://i"},
        {"no address", "no address"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(WithoutUserInfo(text), expected) << text;
}

}  // namespace

namespace {

TEST(UpgradeProcedure, AWithdrawnVersionGoesBackFromTheRestorePointOrByTheFullRelease) {
    const std::string going = "Version 1.1 was withdrawn by its publisher: going back to 1.0\n";
    const std::string start =
        "Start upgrade\n" + Line("Get action list ...", "Done") + "\n" + going;
    const std::vector<std::string> upgrade = {"download http://dl1", "install", "version",
                                              "settings"};
    struct Case {
        const char* name;
        std::optional<StepOutcome> restore;
        std::string text;
        std::vector<std::string> calls;
        std::string size;  // a return from the restore point downloads nothing
    };
    const Case cases[] = {
        {"restore point", StepOutcome::Done(),
         start + Line("Return to the previous version ...", "Done successfuly"),
         {"list", "restore", "settings"}, ""},
        // A return that fails changed nothing: the full release goes on.
        {"failed return", StepOutcome::Failed("a copy is missing"),
         start + Line("Return to the previous version ...", "Failed") + "\n" +
             Line("Download release ...", "Done") + "\n" +
             Line("Install release ...", "Done successfuly"),
         {"list", "restore", "download http://dl1", "install", "version", "settings"}, "3.0 MB"},
        {"no restore point", std::nullopt,
         start + Line("Download release ...", "Done") + "\n" +
             Line("Install release ...", "Done successfuly"),
         {"list", "restore", "download http://dl1", "install", "version", "settings"}, "3.0 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSteps steps;
        steps.withdrawn = "1.1";
        steps.restore = c.restore;
        steps.list->ReleaseDigests = {{3 << 20, ""}};
        FakeView view;
        TUpgradeProcedure(view).Run(steps);
        EXPECT_EQ(view.text, c.text);
        EXPECT_EQ(view.end, TUpgradeEnd::Finished);
        EXPECT_EQ(steps.calls, c.calls);
        EXPECT_EQ(view.size, c.size);
    }
}

}  // namespace
