// The release dialog the start-up sequence shows, found among the application's windows as a
// user's eye would find it: null while none is shown.
#pragma once

#include <QApplication>

#include "gui/ReleaseDialog.h"

inline TFormMainScreen* ShownReleaseDialog() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<TFormMainScreen*>(window); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}
