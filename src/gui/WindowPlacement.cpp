/*
 * Centres a window by its current size on the primary screen's full area, so size it before the
 * call.
 */
#include "gui/WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

void CentreOnDesktop(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->geometry().center());
    window.move(frame.topLeft());
}
