// Entry of test programs that need widgets: a QApplication must exist before any of them.
// Windows are drawn offscreen unless QT_QPA_PLATFORM names another platform. Waits for
// worker threads keep Qt's event loop turning, as the program's do.
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/qt/QtEventLoop.h"

int main(int argc, char** argv) {
    // Test discovery runs the program outside CTest's environment: never look for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QtEventLoopAttachment eventLoop;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
