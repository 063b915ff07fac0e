/*
 * Passes events on to Qt and turns an escaping exception into a message box.
 */
#include "app/Application.h"

#include <exception>

#include "app/StartupWindows.h"
#include "platform/qt/MessageBox.h"

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowMessageBox(kLastChanceCaption, error.what());
    } catch (...) {
        ShowMessageBox(kLastChanceCaption, "An unexpected error occurred.");
    }
    // Reached only after a caught exception; false reports the event as unhandled.
    return false;
}
