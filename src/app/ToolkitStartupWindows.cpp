/*
 * Carries out the start-up steps that are alike for every toolkit by handing them to free
 * functions of the upgrade and release layers and passing their results back. The virtual Open(),
 * ShowMessageBox and AskYesNo are its only way to a window, and each box or question comes after
 * Open() has succeeded. The offer to return to an earlier version runs on a version mark in the
 * installation folder, which decides whether a later start asks again.
 */
#include "app/ToolkitStartupWindows.h"

#include "core/Folders.h"
#include "core/StartWatch.h"
#include "documents/ProfileFile.h"
#include "release/RolloutShare.h"
#include "upgrade/PreviousVersion.h"
#include "upgrade/UpgradeRecovery.h"
#include "upgrade/ElevatedInstallation.h"

namespace {

// The application's name for the messages, straight from the settings file: these run
// before the settings proper are read.
std::string AppNameOf(const std::string& exeDir) {
    return TProfileFile(exeDir + ExeFileNameWithExtension(".ini"))
        .ReadString("application", "name", "");
}

}  // namespace

void ToolkitStartupWindows::ShowMessage(const std::string& caption, const std::string& text) {
    if (Open())
        ShowMessageBox(caption, text);
    else
        WriteMessageToStandardError(caption, text);
}

bool ToolkitStartupWindows::FinishInterruptedUpgrade() {
    // Recovery gets a callback, not an opened window, so the window system comes up only if
    // recovery has something to tell. The callback holds `this`.
    return ::FinishInterruptedUpgrade([this](const std::string& caption, const std::string& text) {
        ShowMessage(caption, text);
    });
}

void ToolkitStartupWindows::OfferReturnAfterFailedStart(const std::string& exeDir) {
    const std::string failed = ReadVersionMark(exeDir, kFailedStartName);
    const std::optional<TPreviousVersions> versions = RestorableVersions(exeDir);
    // The question makes sense only while the version that failed is still the installed one. With
    // a mark of 1.1 and a restore point from 1.1 back to 1.0 it is asked; if 1.2 is installed by
    // now, the mark is stale and goes. A start with no mark leaves here too.
    if (failed.empty() || !versions || versions->Installed != failed) {
        RemoveVersionMark(exeDir, kFailedStartName);
        return;
    }
    // The mark stays, so the question is put off, not answered.
    if (!Open()) return;  // asked at a start that can show it
    const std::string appName = AppNameOf(exeDir);
    const std::string name = appName.empty() ? "The application" : appName;
    const bool yes = AskYesNo("Renew_Warden", name + " " + failed + " did not start. Return to " +
                                                  versions->Previous + "?");
    if (!yes) {
        // Without the mark the next start has nothing to ask about, which makes No final for this
        // version.
        RemoveVersionMark(exeDir, kFailedStartName);
        return;
    }
    const TPreviousVersionReturn done = ::ReturnToPreviousVersion(exeDir, appName);
    // Only a failure is told. Either way the method returns normally and the start goes on.
    if (!done.Done) ShowMessageBox("Renew_Warden", done.Message);
}

bool ToolkitStartupWindows::ReturnToPreviousVersion(std::string& message) {
    const std::string exeDir = ExeFolder();
    const TPreviousVersionReturn done = ::ReturnToPreviousVersion(exeDir, AppNameOf(exeDir));
    // Set on success and on failure alike, since the caller prints it in both cases.
    message = done.Message;
    return done.Done;
}

int ToolkitStartupWindows::InstallReleaseForAllUsers(const std::vector<std::string>& words,
                                                     std::string& message) {
    const TElevatedResult result = RunElevatedInstallation(words);
    message = result.Message;
    return result.Status;
}

std::string ToolkitStartupWindows::WithdrawalFault(const std::string& list,
                                                   const std::string& signature) {
    return WithdrawalOfInstalledFault(list, signature);
}

RolloutShare ToolkitStartupWindows::ReleaseRolloutShare(const std::string& signature,
                                                        const std::string& appName,
                                                        const std::string& version,
                                                        const std::string& channel,
                                                        const std::string& keySetting) {
    return SignedRolloutShare(signature, appName, version, channel, keySetting);
}
