#include "app/QtStartupWindows.h"

#include <QApplication>

#include <cstdio>

#include "app/Application.h"
#include "core/Folders.h"
#include "gui/ReleaseDialog.h"
#include "gui/WaitWindow.h"
#include "platform/DisplayProbe.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/QtEventLoop.h"

QtStartupWindows::QtStartupWindows()
    : programName_(ExeFileName()), argv_{programName_.data(), nullptr} {}

QtStartupWindows::~QtStartupWindows() {
    FreeWaitWindow();
    eventLoop_.reset();
    application_.reset();
}

bool QtStartupWindows::Open() {
    if (QApplication::instance() != nullptr) return true;
    if (noDisplay_) return false;
    // Qt ends the process when it finds no display; the program must go on all the same.
    if (!HasUsableDisplay()) {
        noDisplay_ = true;
        std::fprintf(stderr, "%s: no usable display; going on without windows\n",
                     programName_.c_str());
        return false;
    }
    application_ = std::make_unique<TApplication>(argc_, argv_);
    eventLoop_ = std::make_unique<QtEventLoopAttachment>();
    return true;
}

void QtStartupWindows::ShowWaitWindow() {
    if (!waitWindow_) waitWindow_ = std::make_unique<TFormWaitAnim>();
    waitWindow_->show();
    waitWindow_->repaint();  // the check blocks the main thread; nothing else would paint it
}

void QtStartupWindows::HideWaitWindow() {
    if (waitWindow_) waitWindow_->hide();
}

void QtStartupWindows::FreeWaitWindow() { waitWindow_.reset(); }

// The dialog, then the message loop until it, the main window, has closed; it makes a
// progress window for each step that needs one. Nothing else needs setting up here on this
// platform (the shortcut rewrite needs no COM).
void QtStartupWindows::RunReleaseDialog() {
    TFormMainScreen mainScreen;
    mainScreen.show();
    QApplication::exec();
}

void QtStartupWindows::ShowMessageBox(const std::string& caption, const std::string& text) {
    ::ShowMessageBox(caption, text);
}

bool QtStartupWindows::AskYesNo(const std::string& caption, const std::string& text) {
    return ::AskYesNo(caption, text);
}
