// The shell's services on Windows: the recycle bin takes what the upgrade removes, and
// shortcuts are .lnk files that the upgrade points at the updater.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "TestFiles.h"
#include "documents/Shortcut.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace {

// A shortcut file made by the shell itself, starting target.
void MakeShortcut(const std::string& path, const std::string& target) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    link->SetPath(fs::path(target).make_preferred().wstring().c_str());
    link->SetArguments(L"--fast");
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    EXPECT_TRUE(SUCCEEDED(file->Save(fs::path(path).wstring().c_str(), TRUE)));
    file->Release();
    link->Release();
    CoUninitialize();
}

// The arguments the shortcut file passes to its program.
std::wstring ShortcutArguments(const std::string& path) {
    std::wstring arguments;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return arguments;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(fs::path(path).wstring().c_str(), STGM_READ))) {
        wchar_t buffer[1024] = {};
        if (SUCCEEDED(link->GetArguments(buffer, 1024))) arguments = buffer;
    }
    if (file) file->Release();
    if (link) link->Release();
    CoUninitialize();
    return arguments;
}

}  // namespace

// A program in a subfolder: the shortcut then names the updater in the folder above, and
// keeps the arguments that the updater passes on.
TEST(WindowsShortcuts, ALinkToAProgramInASubfolderKeepsItsArguments) {
    TempDir dir;
    const std::string link = dir / "Sample App.lnk";
    WriteFile(dir / "app/bin/sample.exe", "MZ");
    WriteFile(dir / "app/Renew_Warden.exe", "MZ");
    MakeShortcut(link, dir / "app/bin/sample.exe");
    ASSERT_TRUE(WriteShortcutTarget(link, dir / "app/Renew_Warden.exe"));
    const std::optional<std::string> rewritten = ReadShortcutTarget(link);
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_TRUE(rewritten->ends_with("/app/Renew_Warden.exe")) << *rewritten;
    EXPECT_EQ(ShortcutArguments(link), L"--fast");
}

TEST(WindowsShortcuts, ALinkIsReadAndRetargetedInPlace) {
    TempDir dir;
    const std::string link = dir / "Sample App.lnk";
    WriteFile(dir / "app/sample.exe", "MZ");
    WriteFile(dir / "app/Renew_Warden.exe", "MZ");
    MakeShortcut(link, dir / "app/sample.exe");
    EXPECT_EQ(std::string(ShortcutFileMask), "*.lnk");

    const std::optional<std::string> target = ReadShortcutTarget(link);
    ASSERT_TRUE(target.has_value());
    EXPECT_TRUE(target->ends_with("/app/sample.exe")) << *target;

    ASSERT_TRUE(WriteShortcutTarget(link, dir / "app/Renew_Warden.exe"));
    const std::optional<std::string> rewritten = ReadShortcutTarget(link);
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_TRUE(rewritten->ends_with("/app/Renew_Warden.exe")) << *rewritten;
}

TEST(WindowsShortcuts, WhatIsNoShortcutOrIsRead_onlyIsLeftAlone) {
    TempDir dir;
    WriteFile(dir / "notes.lnk", "not a shell link");
    EXPECT_FALSE(ReadShortcutTarget(dir / "notes.lnk").has_value());
    EXPECT_FALSE(WriteShortcutTarget(dir / "notes.lnk", "C:/x.exe"));
    EXPECT_EQ(ReadFile(dir / "notes.lnk"), "not a shell link");
    EXPECT_FALSE(ReadShortcutTarget(dir / "missing.lnk").has_value());

    const std::string locked = dir / "locked.lnk";
    WriteFile(dir / "a.exe", "MZ");
    MakeShortcut(locked, dir / "a.exe");
    const std::string before = ReadFile(locked);
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(WriteShortcutTarget(locked, dir / "b.exe"));
    EXPECT_EQ(ReadFile(locked), before);
}

// Windows keeps what the upgrade removes in the recycle bin, where the user can restore it.
// Under Wine the bin is the trash of $XDG_DATA_HOME, which the suite points into its build.
TEST(WindowsTrash, AFolderLeavesItsPlaceForTheRecycleBin) {
    TempDir dir;
    const std::string name = "old-" + fs::path(dir.Path()).filename().string();
    WriteFile(dir / (name + "/version/app.exe"), "MZ");
    WriteFile(dir / (name + "/readme.txt"), "text");
    EXPECT_TRUE(MoveToTrashOrDelete(dir / name));
    EXPECT_FALSE(Exists(dir / name));
    EXPECT_TRUE(MoveToTrashOrDelete(dir / "never-there"));

    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    const fs::path kept = fs::path(dataHome) / "Trash/files" / name;
    EXPECT_EQ(ReadFile(kept / "readme.txt"), "text") << "the recycle bin does not hold it";
    std::error_code ignored;
    fs::remove_all(kept, ignored);
    fs::remove(fs::path(dataHome) / "Trash/info" / (name + ".trashinfo"), ignored);
}
