// Renew_Warden.exe as a user starts it: placed in an installation folder with its settings,
// with check_release=0 it starts the configured application with its parameters and its own
// arguments, in its working folder, at its priority class.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "TestFiles.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// Runs the program with the arguments (a command line's tail) and waits for it to end; its
// exit code.
DWORD RunToEnd(const std::string& program, const std::wstring& arguments = L"") {
    std::wstring line = L"\"" + fs::path(program).make_preferred().wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 0xFFFF;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0xFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace

TEST(WindowsProgram, WithoutTheCheckItStartsTheApplicationAsConfigured) {
    const std::pair<int, const char*> priorities[] = {{6, "below_normal"}, {3, "high"}};
    for (const auto& [setting, name] : priorities) {
        TempDir dir;
        fs::copy_file(RW_UPDATER_PATH, dir / "Renew_Warden.exe");
        fs::create_directories(dir / "bin");
        fs::copy_file(RW_RECORDER_PATH, dir / "bin/sample.exe");
        WriteFile(dir / "Renew_Warden.ini",
                  "[application]\r\n"
                  "check_release=0\r\n"
                  "name=Sample App\r\n"
                  "main_program=bin\\sample.exe\r\n"
                  "main_directory=bin\r\n"
                  "program_parameters=--fast \"two words\"\r\n"
                  "process_priority=" + std::to_string(setting) + "\r\n");
        const std::string record = dir / "record.txt";
        _putenv_s("RW_RECORD_FILE", record.c_str());

        // A shortcut's arguments (the files opened through it) follow the parameters.
        EXPECT_EQ(RunToEnd(dir / "Renew_Warden.exe", L"\"my file.txt\" -x"), 0u);
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(record).find("priority=") != std::string::npos; }))
            << "the application never started";
        const std::string text = ReadFile(record);
        EXPECT_EQ(text.substr(0, text.find("cwd=")),
                  "arg=--fast\narg=two words\narg=my file.txt\narg=-x\n");
        EXPECT_NE(text.find(std::string("priority=") + name), std::string::npos) << text;
        EXPECT_NE(text.find("\\bin\n"), std::string::npos) << text;
    }
}
