// The installation step of an upgrade for all users, as the second instance of the updater
// runs it once the administrator has consented: "--install-release VERSION --from FOLDER".
// It takes the name of the release and the user's download folder, nothing else: the keys,
// the installation and its staging folder are its own. It takes the installation's lock,
// checks the signed list and copies the staged release into its own staging folder, checks
// it there again, and runs the backup, the removals, the installation and the commit as
// "Update now" does, writing its log lines to the installation's log. Its status lines and
// progress go to a file in the installation that the user's instance reads.
//
// Main thread; blocks until the installation has ended.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kInstallReleaseArgument = "--install-release";
inline constexpr const char* kFromArgument = "--from";
// The other command such an instance gets: finish what an interrupted one left, as the start
// of the updater does for an installation its user can change.
inline constexpr const char* kFinishUpgradeArgument = "--finish-upgrade";
// In the installation, readable by every user, written only by the instance that installs.
inline constexpr const char* kInstallProgressName = ".renew-warden-progress";

// The exit statuses; never 126 or 127, which pkexec keeps for a refused consent.
inline constexpr int kInstalledStatus = 0;
inline constexpr int kNotInstalledStatus = 1;
inline constexpr int kRefusedCommandStatus = 2;

struct TElevatedRequest {
    std::string Version;
    std::string Source;  // the user's download folder, ending in "/"
};

// The words after "--install-release": VERSION, then "--from" and an absolute folder outside
// `exeDir`. None, with `why` set, for anything else (another option, a staging folder, a
// relative or missing folder, a folder inside the installation).
std::optional<TElevatedRequest> ParseElevatedRequest(const std::vector<std::string>& words,
                                                     const std::string& exeDir, std::string& why);
// The arguments that start the instance for `request`, the program's path not included.
std::vector<std::string> ElevatedArguments(const TElevatedRequest& request);

struct TElevatedResult {
    int Status = kNotInstalledStatus;
    std::string Message;  // the last status lines, or why the command line was refused
};

// Reads the installation's settings beside the running program and installs `words`'
// release as the header says.
TElevatedResult RunElevatedInstallation(const std::vector<std::string>& words);

// What the instance that installs has written so far: its archive step's percent (none
// between steps) and its status lines.
struct TInstallProgress {
    std::optional<int> Percent;
    std::string Status;
};
// None when the file is missing or unreadable.
std::optional<TInstallProgress> ReadInstallProgress(const std::string& exeDir);
