#include "platform/ReplacementScript.h"

#include <windows.h>

#include "platform/WideText.h"

const char* const ReplacementScriptName = "batch_update.bat";

namespace {

// A name cmd.exe takes literally: in double quotes (no file name holds one), with "%"
// doubled, since a batch file expands it even there.
std::string BatchQuoted(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}

// About a second: cmd.exe has no sleep of its own that works without a console.
constexpr const char* kPause = "ping -n 2 127.0.0.1 >NUL\r\n";

}  // namespace

std::string ReplacementScriptText(const TReplacementPlan& plan) {
    const std::string pid = std::to_string(plan.waitForPid);
    // While the updater runs, the system lists its process (for 30 seconds at most), and its
    // executable cannot be replaced: the move is tried again for another 30 seconds.
    std::string script =
        "@echo off\r\n"
        "rem Swaps in the updater's new files once the updater has ended, then removes itself.\r\n"
        "set waited=0\r\n"
        ":wait\r\n"
        "tasklist /NH /FI \"PID eq " + pid + "\" 2>NUL | find \" " + pid + " \" >NUL\r\n"
        "if errorlevel 1 goto ended\r\n"
        "if %waited% GEQ 30 goto ended\r\n" +
        kPause +
        "set /a waited+=1\r\n"
        "goto wait\r\n"
        ":ended\r\n";
    script += "set moved=1\r\n";
    if (!plan.newExecutable.empty()) {
        script += "set tries=0\r\n"
                  ":retry\r\n"
                  "move /y " + BatchQuoted(plan.newExecutable) + " " + BatchQuoted(plan.executable) +
                  " >NUL 2>&1\r\n"
                  "if not errorlevel 1 goto moved\r\n"
                  "if %tries% GEQ 30 goto notmoved\r\n" +
                  kPause +
                  "set /a tries+=1\r\n"
                  "goto retry\r\n"
                  ":notmoved\r\n"
                  "set moved=0\r\n"
                  ":moved\r\n";
    }
    if (!plan.newSettings.empty()) {
        script += "move /y " + BatchQuoted(plan.newSettings) + " " + BatchQuoted(plan.settings) +
                  " >NUL 2>&1\r\n"
                  "if errorlevel 1 set moved=0\r\n";
    }
    if (!plan.pendingRecord.empty()) {
        // The record stays for the next start; the log says why the old updater still runs.
        script += "if \"%moved%\"==\"1\" del /f /q " + BatchQuoted(plan.pendingRecord) +
                  " >NUL 2>&1\r\n";
        if (!plan.logFile.empty()) {
            const std::string log = BatchQuoted(plan.logFile);
            script += "if not \"%moved%\"==\"1\" if exist " + log + " (\r\n"
                      "  echo == %date% %time%  Replacement of the updater>>" + log + "\r\n"
                      "  echo    - the new files could not be put in place; the next start tries "
                      "again>>" + log + "\r\n"
                      ")\r\n";
        }
    }
    for (const std::string& name : plan.removeAfter)
        script += "del /f /q " + BatchQuoted(name) + " >NUL 2>&1\r\n";
    // The last line: cmd.exe finds no further line to read once its file is gone.
    return script + "del /f /q \"%~f0\" >NUL 2>&1\r\n";
}

// By its bare name in its folder: cmd.exe takes the rest of its command line as it is, and a
// path with blanks and brackets ("Program Files (x86)") loses its quotes there.
std::vector<std::string> ReplacementScriptCommand(const std::string&) {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    const std::string shell =
        (length > 0 && length < MAX_PATH ? FromWidePath(std::wstring_view(system, length))
                                         : std::string("C:/Windows/System32")) +
        "/cmd.exe";
    return {shell, "/d", "/c", ReplacementScriptName};
}
