/*
 * Checks how ReadSettings fills the global UpdaterState from two files beside the program: a
 * settings file named after the executable, and the configuration file it names, which records the
 * installed version. ReadSettings may also put a section header in front of the configuration, so
 * the tests compare that file's bytes as well as the fields. An absent or read-only configuration
 * raises std::system_error, while missing settings and unusable files return false with a
 * TSettingsFault. The remaining tests cover writing the version back and finding the program's
 * name, its folder and the temporary folder.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>

#include "TempDir.h"
#include "TestFiles.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "core/UpdaterState.h"
#include "platform/Files.h"

namespace {

// A folder standing in for the installation, with the settings file named after the
// running executable, as the updater names its own.
class SettingsTest : public ::testing::Test {
  protected:
    // The state is global and has to start from its defaults in each test. ExeDir needs its
    // trailing slash because paths are made by appending names to it.
    void SetUp() override {
        UpdaterState = TUpdaterState();
        UpdaterState.ExeDir = dir_.Path() + "/";
    }
    // The extension is cut from the last dot on. A name without a dot stays whole, since
    // find_last_of then returns npos and substr takes everything: "tests" gives "tests.ini".
    void WriteSettings(const std::string& text) {
        const std::string name = ExeFileName();
        WriteFile(UpdaterState.ExeDir + name.substr(0, name.find_last_of('.')) + ".ini", text);
    }
    void WriteConfig(const std::string& text) { WriteFile(ConfigPath(), text); }
    std::string ConfigPath() const { return UpdaterState.ExeDir + "app.cfg"; }

    // A full application section and no server section. Tests that need server values append one,
    // and the configuration file it names must match ConfigPath.
    static constexpr const char* Application =
        "[application]\r\nname=Demo App\r\nmain_program=bin/demo\r\nmain_directory=work\r\n"
        "program_parameters=-x \"a b\"\r\nprocess_priority=6\r\nfilename_config=app.cfg\r\n"
        "param_appli_version=version\r\n";

    TempDir dir_;
};

TEST_F(SettingsTest, ReadsEveryField) {
    WriteSettings(std::string(Application) +
                  "[server]\r\nserver_addr1=http://one.test\r\nserver_addr2=http://two.test\r\n"
                  "internet_option_connect_timeout=0x0A\r\nINTERNET_OPEN_TYPE=3\r\n"
                  "PROXY_SERVER=proxy:3128\r\nPROXY_LOGIN=user\r\nPROXY_PASSWORD=secret\r\n"
                  "link_for_update=/update.php\r\nrelease_public_key=RWQkey\r\n");
    // The key is called "version" because param_appli_version says so in the settings above.
    WriteConfig("[RenewWarden]\r\nversion=2.0\r\n");

    ASSERT_TRUE(ReadSettings());
    const TUpdaterState& s = UpdaterState;
    // The settings above have no check_release key, so this is the default: the check is on unless
    // it is turned off.
    EXPECT_TRUE(s.CheckRelease);
    EXPECT_EQ(s.AppName, "Demo App");
    EXPECT_EQ(s.MainProgram, "bin/demo");
    EXPECT_EQ(s.MainDirectory, "work");
    // The inner quotes are kept; the parameters are split into arguments only at launch.
    EXPECT_EQ(s.ProgramParameters, "-x \"a b\"");
    EXPECT_EQ(s.ProcessPriority, 6);
    EXPECT_EQ(s.ConfigFileName, "app.cfg");
    EXPECT_EQ(s.VersionKey, "version");
    EXPECT_EQ(s.InstalledVersion, "2.0");
    EXPECT_EQ(s.ServerAddr1, "http://one.test");
    EXPECT_EQ(s.ServerAddr2, "http://two.test");
    // Numbers may be written in hexadecimal: 0x0A is 10.
    EXPECT_EQ(s.ConnectTimeout, 10);
    // Access type 3 is also what lets the three proxy values below through.
    EXPECT_EQ(s.OpenType, HttpAccess::NamedProxy);
    EXPECT_EQ(s.ProxyServer, "proxy:3128");
    EXPECT_EQ(s.ProxyLogin, "user");
    EXPECT_EQ(s.ProxyPassword, "secret");
    EXPECT_EQ(s.LinkForUpdate, "/update.php");
    EXPECT_EQ(s.ReleasePublicKey, "RWQkey");
}

// Stored files keep the numbers they were written with; a number that names no access type
// opens no session.
TEST(SettingsAccessTest, AccessNumbersOfStoredFilesNameTheirAccessTypes) {
    // 2 lies between valid numbers and still names no type, so a plain range check from 0 to 4
    // would not be enough.
    const std::pair<int32_t, HttpAccess> cases[] = {
        {0, HttpAccess::Preconfigured}, {1, HttpAccess::Direct},
        {3, HttpAccess::NamedProxy},    {4, HttpAccess::PreconfiguredNoAuto},
        {2, HttpAccess::Unknown},       {-1, HttpAccess::Unknown},
        {5, HttpAccess::Unknown},
    };
    for (const auto& [number, access] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(HttpAccessOfSetting(number), access);
    }
}

TEST_F(SettingsTest, DefaultsForMissingAndMalformedKeys) {
    WriteSettings(
        "[application]\r\ncheck_release=no\r\nfilename_config=app.cfg\r\n"
        "param_appli_version=version\r\n[server]\r\nINTERNET_OPEN_TYPE=1\r\n"
        "PROXY_SERVER=proxy:3128\r\nPROXY_LOGIN=user\r\nPROXY_PASSWORD=secret\r\n"
        "internet_option_connect_timeout=soon\r\n");
    WriteConfig("[RenewWarden]\r\nother=1\r\n");

    ASSERT_TRUE(ReadSettings());
    const TUpdaterState& s = UpdaterState;
    EXPECT_TRUE(s.CheckRelease);  // "no" is not an integer
    // process_priority is absent here, and 2 starts the application at normal priority.
    EXPECT_EQ(s.ProcessPriority, 2);
    EXPECT_EQ(s.InstalledVersion, "0");  // no version recorded: lower than any release
    // "soon" is not a number, so the default applies, as it would for an absent key.
    EXPECT_EQ(s.ConnectTimeout, 5);
    EXPECT_EQ(s.OpenType, HttpAccess::Direct);
    // Proxy values reach nothing unless a named proxy is asked for.
    EXPECT_EQ(s.ProxyServer, "");
    EXPECT_EQ(s.ProxyLogin, "");
    EXPECT_EQ(s.ProxyPassword, "");
}

TEST_F(SettingsTest, CheckingOffLeavesConfigurationAlone) {
    WriteSettings(
        "[application]\r\ncheck_release=0\r\nprocess_priority=3\r\n"
        "filename_config=app.cfg\r\n[server]\r\nserver_addr1=http://one.test\r\n");
    WriteConfig("version=1.2");
    // A marker that differs from both the default and the value in the file, so that overwriting
    // and clearing would both be noticed.
    UpdaterState.ServerAddr1 = "kept";

    ASSERT_TRUE(ReadSettings());
    EXPECT_FALSE(UpdaterState.CheckRelease);
    // The priority is still read with checking off, because the launch needs it.
    EXPECT_EQ(UpdaterState.ProcessPriority, 3);
    EXPECT_EQ(UpdaterState.ConfigFileName, "");
    EXPECT_EQ(UpdaterState.InstalledVersion, "");
    EXPECT_EQ(UpdaterState.ServerAddr1, "kept");
    // The text has no section header, which a start with checking on would have inserted.
    EXPECT_EQ(ReadFile(ConfigPath()), "version=1.2");
}

TEST_F(SettingsTest, PreparesConfigurationByteForByteOnce) {
    // The header goes in only when no "[RenewWarden]" line exists; a start after it finds
    // one and leaves the file alone.
    const std::string header = "[RenewWarden]\r\n";
    // The version counts only inside [RenewWarden]. "version=1.2" alone gets the header in front
    // and reads as 1.2, but the same line above an existing header reads as "0", like a missing
    // key. A key that is present and empty reads as "". Case and blanks in the header do not
    // matter. The binary case passes an explicit length, since a plain literal would end at its
    // NUL byte.
    const struct {
        const char* name;
        std::string before;
        std::string after;
        const char* version;
    } cases[] = {
        {"keys before any section", "version=1.2", header + "version=1.2", "1.2"},
        {"empty version", "version=\n", header + "version=\n", ""},
        {"binary bytes kept", std::string("version=3\n\0\xff\r\n[x]\ny=1", 20),
         header + std::string("version=3\n\0\xff\r\n[x]\ny=1", 20), "3"},
        {"empty file", "", header, "0"},
        {"only other sections", "[Other]\nversion=9\n", header + "[Other]\nversion=9\n", "0"},
        {"header without keys", "[RenewWarden]\r\n[Other]\nversion=9\n",
         "[RenewWarden]\r\n[Other]\nversion=9\n", "0"},
        {"header in other case and blanks", " [ renewwarden ] \n", " [ renewwarden ] \n", "0"},
        {"header further down", "version=1.2\n[RenewWarden]\n", "version=1.2\n[RenewWarden]\n",
         "0"},
    };
    WriteSettings(Application);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.before);
        // The first start may insert the header; the second and third must find it and change
        // nothing, or headers would pile up.
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(start);
            // A marker that no case expects, so each start has to set the version anew.
            UpdaterState.InstalledVersion = "unset";
            ASSERT_TRUE(ReadSettings());
            EXPECT_EQ(ReadFile(ConfigPath()), c.after);
            EXPECT_EQ(UpdaterState.InstalledVersion, c.version);
        }
    }
}

TEST_F(SettingsTest, PreparationKeepsLargeFilesWhole) {
    // Just over 3 MiB, which stays below the limit of 4096 KiB beyond which a configuration is
    // refused.
    std::string big = "version=4.5\r\n";
    while (big.size() < 3 * 1024 * 1024) big += "line " + std::to_string(big.size()) + "\r\n";
    WriteSettings(Application);
    WriteConfig(big);
    ASSERT_TRUE(ReadSettings());
    EXPECT_EQ(ReadFile(ConfigPath()), "[RenewWarden]\r\n" + big);
    EXPECT_EQ(UpdaterState.InstalledVersion, "4.5");
}

TEST_F(SettingsTest, MissingConfigurationRaisesAndKeepsWhatWasRead) {
    WriteSettings(Application);
    EXPECT_THROW(ReadSettings(), std::system_error);
    // The application's fields are filled in before the exception leaves ReadSettings, so a caller
    // that catches it still knows what to launch.
    EXPECT_EQ(UpdaterState.AppName, "Demo App");
    EXPECT_EQ(UpdaterState.ServerAddr1, "");
}

TEST_F(SettingsTest, ReadOnlyConfigurationRaisesAndStaysWhole) {
    WriteSettings(Application);
    // The header is missing on purpose: ReadSettings then has to write to the file, and that is
    // what the read-only mode forbids.
    WriteConfig("version=1.2\r\n");
    std::filesystem::permissions(ConfigPath(), std::filesystem::perms::owner_read);
    EXPECT_THROW(ReadSettings(), std::system_error);
    // The failed preparation must leave neither a header nor a shortened file behind.
    EXPECT_EQ(ReadFile(ConfigPath()), "version=1.2\r\n");
}

TEST_F(SettingsTest, MissingSettingsAreNamedAndChangeNothing) {
    UpdaterState.AppName = "untouched";
    TSettingsFault fault;
    EXPECT_FALSE(ReadSettings(&fault));
    // The same rule as in WriteSettings, so the fault must name the very file that would have been
    // read.
    const std::string baseName = ExeFileName().substr(0, ExeFileName().find_last_of('.'));
    EXPECT_EQ(fault.kind, TSettingsFault::Kind::SettingsMissing);
    EXPECT_EQ(fault.path, UpdaterState.ExeDir + baseName + ".ini");
    EXPECT_EQ(fault.message,
              "The file: " + fault.path + " is missing! Impossible to run the software.");
    EXPECT_EQ(UpdaterState.AppName, "untouched");
}

#ifndef _WIN32
// A FIFO, a device or a huge file where a profile file belongs never stalls or exhausts the
// start: the settings file then stops it with a message, the configuration file only the
// release check.
TEST_F(SettingsTest, FilesThatAreNoProfilesAreNamed) {
    const std::string baseName = ExeFileName().substr(0, ExeFileName().find_last_of('.'));
    const std::string settings = UpdaterState.ExeDir + baseName + ".ini";
    using Kind = TSettingsFault::Kind;
    const struct {
        const char* name;
        // Puts the two files into the state the case describes. It runs after both paths have been
        // cleared and may leave one of them absent.
        std::function<void()> make;
        Kind kind;
        const char* message;
    } cases[] = {
        {"settings a FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); },
         Kind::SettingsUnusable, "is not a regular file! Impossible to run the software."},
        {"settings huge",
         [&] {
             WriteSettings(Application);
             // Extending the file leaves a hole, so 64 MiB cost almost no disk space while the
             // reported size is sixteen times the limit.
             std::filesystem::resize_file(settings, 64 << 20);
         },
         Kind::SettingsUnusable, "is larger than 4096 KiB! Impossible to run the software."},
        {"configuration a FIFO",
         [&] {
             WriteSettings(Application);
             ASSERT_EQ(::mkfifo(ConfigPath().c_str(), 0600), 0);
         },
         Kind::ConfigurationUnusable, "app.cfg is not a regular file: the application is started"},
        {"configuration of newlines past the limit",
         [&] {
             WriteSettings(Application);
             // 5 MiB of real content, 1 MiB past the limit, and every byte of it ends a line.
             WriteConfig(std::string(5 << 20, '\n'));
         },
         Kind::ConfigurationUnusable, "app.cfg is larger than 4096 KiB: the application is"},
        {"configuration a folder",
         [&] {
             WriteSettings(Application);
             std::filesystem::create_directory(ConfigPath());
         },
         Kind::ConfigurationUnusable, "app.cfg is not a regular file"},
        {"no configuration named",
         [&] { WriteSettings("[application]\r\nmain_program=bin/demo\r\n"); },
         Kind::ConfigurationUnusable, "names no configuration file (filename_config)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case may leave a FIFO or a folder behind, and mkfifo and create_directory need the
        // name to be free.
        std::filesystem::remove_all(settings);
        std::filesystem::remove_all(ConfigPath());
        // Without a new state, MainProgram from an earlier case could pass for one read in this
        // case.
        UpdaterState = TUpdaterState();
        UpdaterState.ExeDir = dir_.Path() + "/";
        c.make();
        TSettingsFault fault;
        // An unusable configuration is reported through the result and the fault, whereas a
        // missing one raises an exception.
        EXPECT_FALSE(ReadSettings(&fault));
        EXPECT_EQ(fault.kind, c.kind);
        // Only a part is compared, because the full message also carries the path of the temporary
        // folder.
        EXPECT_NE(fault.message.find(c.message), std::string::npos) << fault.message;
        // Launching needs the application's settings, which a bad configuration leaves whole.
        EXPECT_EQ(UpdaterState.MainProgram, c.kind == Kind::SettingsUnusable ? "" : "bin/demo");
    }
}
#endif

#ifdef RW_README_PATH
// The example of the README's "How it is set up", pasted as it stands.
TEST_F(SettingsTest, TheReadmeExampleWorksAsItStands) {
    const std::string readme = ReadFile(RW_README_PATH);
    const size_t section = readme.find("## How it is set up");
    ASSERT_NE(section, std::string::npos);
    const size_t begin = readme.find("```ini\n", section);
    ASSERT_NE(begin, std::string::npos);
    // 7 is the length of the opening fence with "ini" and its newline, so the search for the
    // closing fence starts behind it and the settings begin at the first line of the example.
    const size_t end = readme.find("```", begin + 7);
    ASSERT_NE(end, std::string::npos);
    WriteSettings(readme.substr(begin + 7, end - begin - 7));
    // The file already has its section header, so reading it inserts nothing.
    WriteFile(UpdaterState.ExeDir + "sample.cfg", "[RenewWarden]\nversion=1.0\n");

    ASSERT_TRUE(ReadSettings());
    const TUpdaterState& s = UpdaterState;
    EXPECT_TRUE(s.CheckRelease);
    EXPECT_EQ(s.AppName, "Sample App");
    EXPECT_EQ(s.MainProgram, "bin/sample-app");
    EXPECT_EQ(s.MainDirectory, "bin");
    EXPECT_EQ(s.ProgramParameters, "--fast \"two words\"");
    EXPECT_EQ(s.ProcessPriority, 2);
    EXPECT_EQ(s.ConfigFileName, "sample.cfg");
    EXPECT_EQ(s.VersionKey, "version");
    EXPECT_EQ(s.InstalledVersion, "1.0");
    EXPECT_EQ(s.ServerAddr1, "http://updates.example.com");
    EXPECT_EQ(s.ServerAddr2, "http://mirror.example.com");
    EXPECT_EQ(s.LinkForUpdate, "/update.php");
    EXPECT_EQ(s.ConnectTimeout, 5);
    EXPECT_EQ(s.OpenType, HttpAccess::Preconfigured);
    EXPECT_EQ(s.ProxyServer, "");  // only with a named proxy
    // Only the prefix is fixed, so the example may show another key without breaking the test.
    EXPECT_EQ(s.ReleasePublicKey.substr(0, 3), "RWQ");
    // A blank or semicolon here would mean that a remark after the key in the example had become
    // part of its value.
    EXPECT_EQ(s.ReleasePublicKey.find_first_of(" ;\t"), std::string::npos);
}
#endif

TEST_F(SettingsTest, SaveInstalledVersion) {
    WriteConfig("[RenewWarden]\r\nversion=1.0\r\n[Other]\r\nversion=7\r\n");
    ASSERT_TRUE(SaveInstalledVersion(ConfigPath(), "version", "1.1"));
    // Only the key in [RenewWarden] changes. The key of the same name in [Other] and the CRLF line
    // ends stay as they were.
    EXPECT_EQ(ReadFile(ConfigPath()), "[RenewWarden]\r\nversion=1.1\r\n[Other]\r\nversion=7\r\n");

    // A version that would smuggle lines into the file is refused.
    EXPECT_FALSE(SaveInstalledVersion(ConfigPath(), "version", "1.2\r\n[Other]"));
    // A folder that does not exist gives false here and no exception.
    EXPECT_FALSE(SaveInstalledVersion(UpdaterState.ExeDir + "missing/app.cfg", "version", "1.2"));
}

TEST(Misc, ExecutableNameAndFolder) {
    const std::string folder = ExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // The folder and the name must join into a path without anything added between them.
    EXPECT_TRUE(std::filesystem::exists(folder + ExeFileName()));
    EXPECT_EQ(ExeFileName().find('/'), std::string::npos);
}

// Run in a copy of this test program, which replaces its own file the way an installation
// replaces files; the settings must still be looked for under the program's own name.
TEST(Misc, ExecutableNameSurvivesReplacementOfTheRunningFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses to replace a running executable; the self-replacement "
                    "waits for the updater to end";
#endif
    // The variable separates two roles. The first run has it unset, makes the copy and starts it
    // with the variable set; the copy, filtered down to this test, skips that block and replaces
    // itself.
    const char* replaceSelf = std::getenv("RW_REPLACE_SELF");
    if (replaceSelf == nullptr) {
        TempDir dir;
        const std::string copy = dir.Path() + "/misc_copy";
        // On Linux this link leads to the running executable, wherever the test was started from.
        std::filesystem::copy_file("/proc/self/exe", copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        const std::string command = "RW_REPLACE_SELF=1 '" + copy +
                                    "' --gtest_filter=Misc.ExecutableNameSurvives* >/dev/null";
        // A test program exits with 0 only when its tests passed, so failed checks in the copy
        // show up here as a nonzero status.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return;
    }
    // Name and folder are taken while the file is still in place, as the values that the calls
    // after the replacement must repeat.
    const std::string name = ExeFileName();
    const std::string folder = ExeFolder();
    // The file is removed first, because Linux refuses to open a running executable for writing.
    // From then on /proc/self/exe reads with " (deleted)" at its end, so a name taken from it
    // afresh would be wrong.
    std::filesystem::remove(folder + name);
    ReplaceFileContents(folder + name, "a new release of the program");
    // Another name here would make the updater look for a settings file that does not exist.
    EXPECT_EQ(ExeFileName(), name);
    EXPECT_EQ(ExeFolder(), folder);
}

TEST(Misc, TempFolderEndsInSlash) {
    const std::string folder = TempFolder();
    ASSERT_FALSE(folder.empty());
    // As with ExeFolder, a file name can be appended directly.
    EXPECT_EQ(folder.back(), '/');
}

}  // namespace
