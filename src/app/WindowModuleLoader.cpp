/*
 * Stands in for the real windows and forwards each call to the object the window module makes.
 * Windows() loads the module at the first call that needs it and remembers the result, so a failed
 * load is neither tried nor reported again. Calls that only make sense once windows are there look
 * at windows_ directly and never cause a load. The others have an answer of their own for a
 * missing module.
 */
#include "app/WindowModuleLoader.h"

#include <cstdio>

#include "app/ProgramWindows.h"
#include "app/WindowModule.h"
#include "app/WindowModuleImage.h"
#include "core/Folders.h"
#include "platform/ModuleImage.h"

WindowModuleLoader::~WindowModuleLoader() = default;

StartupWindows* WindowModuleLoader::Windows() {
    if (loadTried_) return windows_.get();
    // Set before the attempt, so a failure counts as tried too and later calls return null at
    // once.
    loadTried_ = true;
    std::string error;
    // decltype takes the pointer's type from the entry's declaration without calling or linking to
    // the entry. The cast is unchecked, so module and program must be built from the same
    // declaration.
    const auto make = reinterpret_cast<decltype(&rw_make_startup_windows)>(
        LoadModuleImage(WindowModuleImage(), "renew-warden-windows", kWindowModuleEntry, error));
    if (make == nullptr) {
        std::fprintf(stderr, "%s: cannot load its windows (%s); going on without them\n",
                     ExeFileName().c_str(), error.c_str());
        return nullptr;
    }
    // The entry hands over ownership; windows_ frees the object.
    windows_.reset(make());
    return windows_.get();
}

// Windows() must come first: once it has returned non-null, windows_ can be used.
bool WindowModuleLoader::Open() { return Windows() && windows_->Open(); }

void WindowModuleLoader::ShowWaitWindow() {
    // Does not load the module: an Open() that succeeded has done so already.
    if (windows_) windows_->ShowWaitWindow();
}

void WindowModuleLoader::HideWaitWindow() {
    // No module means no wait window, so loading one just to hide it would be waste.
    if (windows_) windows_->HideWaitWindow();
}

void WindowModuleLoader::FreeWaitWindow() {
    if (windows_) windows_->FreeWaitWindow();
}

void WindowModuleLoader::RunReleaseDialog() {
    if (Windows()) windows_->RunReleaseDialog();
}

void WindowModuleLoader::ShowMessage(const std::string& caption, const std::string& text) {
    // Covers only a module that did not load. A loaded one without a display deals with the
    // message itself.
    if (Windows())
        windows_->ShowMessage(caption, text);
    else
        WriteMessageToStandardError(caption, text);
}

bool WindowModuleLoader::FinishInterruptedUpgrade() {
    // Without the module nothing can repair the installation: nothing may start on it.
    return Windows() && windows_->FinishInterruptedUpgrade();
}

void WindowModuleLoader::OfferReturnAfterFailedStart(const std::string& exeDir) {
    if (Windows()) windows_->OfferReturnAfterFailedStart(exeDir);
}

bool WindowModuleLoader::ReturnToPreviousVersion(std::string& message) {
    if (Windows()) return windows_->ReturnToPreviousVersion(message);
    message = "The installation cannot be changed without the updater's windows module.";
    return false;
}

int WindowModuleLoader::InstallReleaseForAllUsers(const std::vector<std::string>& words,
                                                  std::string& message) {
    if (Windows()) return windows_->InstallReleaseForAllUsers(words, message);
    message = "The installation cannot be changed without the updater's windows module.";
    return 1;
}

std::string WindowModuleLoader::WithdrawalFault(const std::string& list,
                                                const std::string& signature) {
    if (Windows()) return windows_->WithdrawalFault(list, signature);
    // A text here means the older release does not withdraw the installed version, so a signature
    // that cannot be checked never counts as a valid withdrawal.
    return "the publisher's signature cannot be checked without the updater's windows module";
}

RolloutShare WindowModuleLoader::ReleaseRolloutShare(const std::string& signature,
                                                     const std::string& appName,
                                                     const std::string& version,
                                                     const std::string& channel,
                                                     const std::string& keySetting) {
    if (Windows())
        return windows_->ReleaseRolloutShare(signature, appName, version, channel, keySetting);
    return {0, "the publisher's signature cannot be checked without the updater's windows module"};
}

std::unique_ptr<StartupWindows> MakeProgramWindows() {
    return std::make_unique<WindowModuleLoader>();
}
