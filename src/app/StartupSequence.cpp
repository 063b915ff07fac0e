#include "app/StartupSequence.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "core/Folders.h"
#include "core/Launch.h"
#include "core/Settings.h"
#include "core/UpdaterState.h"
#include "gui/ReleaseDialog.h"
#include "gui/WaitWindow.h"
#include "platform/qt/MessageBox.h"
#include "server/ReleaseCheck.h"
#include "upgrade/UpgradeRecovery.h"

namespace {

// Clears a form variable when its form goes, so no one reaches a freed form through it.
template <typename Form>
struct FormVariable {
    FormVariable(Form*& variable, Form* form) : variable_(variable) { variable_ = form; }
    ~FormVariable() { variable_ = nullptr; }
    FormVariable(const FormVariable&) = delete;
    FormVariable& operator=(const FormVariable&) = delete;
    Form*& variable_;
};

// The release branch: the dialog, then the message loop until it, the main window, has
// closed; it makes a progress window for each step that needs one. The application object itself must
// exist before the wait window, so the program makes it first; nothing else needs setting
// up here on this platform (the shortcut rewrite needs no COM).
void RunReleaseDialog() {
    const auto mainScreen = std::make_unique<TFormMainScreen>();
    const FormVariable mainVariable(FormMainScreen, mainScreen.get());

    mainScreen->show();
    QApplication::exec();
}

}  // namespace

void ShowLastChanceError(const char* text) { ShowMessageBox("Renew_Warden", text); }

int RunWithoutDisplay() {
    try {
        std::fprintf(stderr,
                     "%s: no usable display; starting the application without looking for a "
                     "new release\n",
                     ExeFileName().c_str());
        UpdaterState.ExeDir = ExeFolder();
        std::string missingFile;
        if (!ReadApplicationSettings(&missingFile)) {
            ShowMessageBox("Error", MissingSettingsMessage(missingFile));  // on standard error
            return 1;
        }
        return LaunchManagedApplication() ? 0 : 1;
    } catch (const std::exception& error) {
        ShowLastChanceError(error.what());  // no display: on standard error
    } catch (...) {
        ShowLastChanceError("An unexpected error ended the program.");
    }
    return 1;
}

int RunStartup(TManageCheck& check) {
    try {
        if (!FinishInterruptedUpgrade(ShowMessageBox)) return 0;
        const auto waitWindow = std::make_unique<TFormWaitAnim>();
        const FormVariable waitVariable(FormWaitAnim, waitWindow.get());
        waitWindow->show();
        waitWindow->repaint();  // no event loop runs yet to paint it

        if (check.IsNewReleaseAvailable()) {
            waitWindow->hide();
            RunReleaseDialog();
        } else {
            if (!check.MissingSettingsFile.empty())
                ShowMessageBox("Error", MissingSettingsMessage(check.MissingSettingsFile));
            if (UpdaterState.InternetSession) UpdaterState.InternetSession->Close();
            LaunchManagedApplication();
        }
        return 0;  // the wait window goes here, and also when an error escapes
    } catch (const std::exception& error) {
        ShowLastChanceError(error.what());
    } catch (...) {
        ShowLastChanceError("An unexpected error ended the program.");
    }
    return 1;
}
