#include "gui/ArchiveProgressWindow.h"

TFormZipProgress* FormZipProgress = nullptr;

TFormZipProgress::TFormZipProgress(QWidget* owner) : QWidget(owner, Qt::Dialog) {
    setObjectName("FormZipProgress");
}
