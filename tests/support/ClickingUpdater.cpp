// Test helper: the updater as a user drives it. It runs the real start-up sequence and, once
// the release dialog shows, clicks "Update now" and then closes the dialog with its close box,
// so whatever the dialog does on closing (self-replacement included) happens in a process of
// its own that ends like the real one.
#include <QPushButton>
#include <QTimer>

#include "app/Application.h"
#include "app/QtStartupWindows.h"
#include "app/StartupSequence.h"
#include "ShownReleaseDialog.h"
#include "gui/ReleaseDialog.h"
#include "platform/qt/QtEventLoop.h"
#include "updateclient/ReleaseCheck.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    const QtEventLoopAttachment eventLoop;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&driver] {
        TFormMainScreen* const dialog = ShownReleaseDialog();
        if (!dialog) return;
        driver.stop();
        dialog->BitBtnUpdate->click();
        dialog->close();
    });
    driver.start(50);
    QtStartupWindows windows;
    TManageCheck check;
    return RunStartup(check, windows);
}
