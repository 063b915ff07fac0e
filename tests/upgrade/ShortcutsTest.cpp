// The shortcut update over a tree of home folders: which entries are found, which are
// rewritten and counted, run as an unprivileged user so that another user's entry is
// really out of reach.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestFiles.h"
#include "documents/Shortcut.h"
#include "upgrade/Shortcuts.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;

std::string EntryFor(const std::string& exec) {
    return "[Desktop Entry]\nType=Application\nName=App\nExec=" + exec + "\n";
}

// Writes a file, making its folders, all owned by owner.
void Put(const std::string& root, const std::string& relative, const std::string& bytes,
         uid_t owner) {
    const fs::path path = fs::path(root) / relative;
    for (fs::path folder = path.parent_path(); folder != fs::path(root).parent_path();
         folder = folder.parent_path()) {
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    }
    WriteFile(path, bytes);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
}

// Runs work as the unprivileged user in a child process and returns its exit status.
template <typename Work>
int RunAsNobody(Work work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) {
            ::_exit(255);
        }
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

TEST(ShortcutsTest, RewritesTheUsersMatchingEntriesAndCountsThem) {
    TempDir temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    const std::string root = temp.Path() + "/home";
    // The installation, its program in a subfolder, and a second way to it through a link.
    const std::string install = temp.Path() + "/opt/My App/";
    WriteFile(install + "bin/MyApp", "program");
    WriteFile(install + "Renew_Warden", "updater");
    fs::create_directory_symlink(install, temp.Path() + "/current");
    const std::string updater = EntryFor(Quoted(install + "Renew_Warden") + " %U");

    const std::string quoted = EntryFor(Quoted(install + "bin/MyApp") + " %U");
    // relative path -> content, and the content expected afterwards: the updater's own path,
    // the arguments and field codes kept.
    const std::map<std::string, std::pair<std::string, std::string>> alice = {
        {"alice/.local/share/applications/myapp.desktop", {quoted, updater}},
        {"alice/.local/share/applications/office/upper.desktop",
         {EntryFor(Quoted(install + "bin/MYAPP") + " %U"), updater}},
        {"alice/Desktop/.hidden-file.desktop",
         {EntryFor(Quoted(install + "bin/MyApp")), EntryFor(Quoted(install + "Renew_Warden"))}},
        {"alice/Desktop/through-link.desktop",
         {EntryFor(temp.Path() + "/current/bin/MyApp %F"),
          EntryFor(Quoted(install + "Renew_Warden") + " %F")}},
        // An earlier rewrite named the updater beside the program, where there is none.
        {"alice/Desktop/misplaced.desktop",
         {EntryFor(Quoted(install + "bin/Renew_Warden") + " %U"), updater}},
        // Left alone: the same name in another installation, already the updater, a bare
        // name, another program, read-only, not an entry, and entries in hidden folders off
        // the way to applications.
        {"alice/Desktop/other.desktop", {EntryFor("/srv/other/bin/myapp --x"), ""}},
        {"alice/Desktop/updater.desktop", {updater, ""}},
        {"alice/Desktop/bare.desktop", {EntryFor("myapp"), ""}},
        {"alice/Desktop/editor.desktop", {EntryFor("/usr/bin/editor myapp"), ""}},
        {"alice/Desktop/readonly.desktop", {quoted, ""}},
        {"alice/Desktop/notes.txt", {quoted, ""}},
        {"alice/.local/share/stray.desktop", {quoted, ""}},
        {"alice/.local/state/app.desktop", {quoted, ""}},
        {"alice/.config/autostart/myapp.desktop", {quoted, ""}},
    };
    for (const auto& [relative, contents] : alice) Put(root, relative, contents.first, Nobody);
    ASSERT_EQ(::chmod((root + "/alice/Desktop/readonly.desktop").c_str(), 0444), 0);
    // Another user's entry, which the unprivileged user cannot write.
    Put(root, "bob/Desktop/myapp.desktop", quoted, 0);
    ASSERT_EQ(::chown(root.c_str(), 0, 0), 0);
    // Links to folders, one of them a loop, and a link to a matching entry.
    fs::create_directory_symlink("..", root + "/alice/Desktop/up");
    fs::create_directory_symlink(root + "/bob", root + "/alice/bob");
    fs::create_symlink(root + "/alice/Desktop/misplaced.desktop",
                       root + "/alice/Desktop/link.desktop");

    const int count = RunAsNobody([&] {
        return static_cast<int>(
            UpdateShortcuts({root}, install + "bin/MyApp", install + "Renew_Warden"));
    });
    EXPECT_EQ(count, 5);

    for (const auto& [relative, contents] : alice) {
        SCOPED_TRACE(relative);
        const std::string& expected = contents.second.empty() ? contents.first : contents.second;
        EXPECT_EQ(ReadFile(root + "/" + relative), expected);
    }
    EXPECT_EQ(ReadFile(root + "/bob/Desktop/myapp.desktop"), quoted);
    EXPECT_TRUE(fs::is_symlink(root + "/alice/Desktop/link.desktop"));
    struct stat info {};
    ASSERT_EQ(::stat((root + "/alice/.local/share/applications/myapp.desktop").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, Nobody);
}

// A program beside the updater: only the file name changes, so the folder keeps the
// spelling the entry gave it.
TEST(ShortcutsTest, BesideTheProgramOnlyTheNameChanges) {
    TempDir temp;
    const std::string install = temp.Path() + "/app/";
    WriteFile(install + "myapp", "program");
    fs::create_directory_symlink(install, temp.Path() + "/current");
    const std::string entries = temp.Path() + "/entries";
    WriteFile(entries + "/a.desktop", EntryFor(temp.Path() + "/current/myapp %f"));
    EXPECT_EQ(UpdateShortcuts({entries}, install + "myapp", install + "Renew_Warden"), 1);
    EXPECT_EQ(ReadFile(entries + "/a.desktop"), EntryFor(temp.Path() + "/current/Renew_Warden %f"));
}

TEST(ShortcutsTest, ListsAFoldersOwnFilesBeforeItsSubfolders) {
    TempDir temp;
    const std::string root = temp.Path();
    for (const char* relative :
         {"a.desktop", "sub/b.desktop", "sub/deeper/c.desktop", "z.desktop", ".h.desktop",
          "sub/x.txt", ".local/share/applications/d.desktop", ".local/e.desktop"}) {
        Put(root, relative, "x", 0);
    }
    // Links are neither listed nor followed: the loop and the second way into sub add nothing.
    fs::create_directory_symlink(root + "/sub", root + "/again");
    fs::create_directory_symlink("..", root + "/sub/up");
    fs::create_symlink(root + "/a.desktop", root + "/sub/linked.desktop");
    std::vector<std::string> list;
    ListFilesRecursive(root, "*.desktop", list);

    ASSERT_EQ(list.size(), 6u);
    const auto at = [&](const std::string& relative) {
        return std::find(list.begin(), list.end(), root + "/" + relative) - list.begin();
    };
    for (const char* own : {"a.desktop", "z.desktop", ".h.desktop"}) {
        EXPECT_LT(at(own), 3) << own;
    }
    EXPECT_LT(at("sub/b.desktop"), at("sub/deeper/c.desktop"));
    EXPECT_LT(at(".local/share/applications/d.desktop"), 6);

    std::vector<std::string> none;
    ListFilesRecursive(root + "/missing", "*.desktop", none);
    EXPECT_TRUE(none.empty());
}

TEST(ShortcutsTest, SearchesTheUsersApplicationsFolderWhenTheWalkMissesIt) {
    TempDir temp;
    const std::string root = temp.Path() + "/home";
    fs::create_directories(root + "/u/.local/share/applications");
    fs::create_directories(root + "/u/.data/applications");
    fs::create_directories(temp.Path() + "/elsewhere/applications");
    const std::optional<std::string> saved =
        std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME"))
                                     : std::nullopt;

    struct Case {
        std::string dataHome;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {root + "/u/.local/share", {root}},
        {temp.Path() + "/elsewhere", {root, temp.Path() + "/elsewhere/applications"}},
        {root + "/u/.data", {root, root + "/u/.data/applications"}},
        {temp.Path() + "/no-such-folder", {root}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome);
        ::setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
        EXPECT_EQ(ShortcutSearchFolders(root), c.folders);
    }
    if (saved) {
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
