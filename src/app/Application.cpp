#include "app/Application.h"

#include <exception>

#include "app/StartupSequence.h"

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowLastChanceError(error.what());
    } catch (...) {
        ShowLastChanceError("An unexpected error occurred.");
    }
    return false;
}
