#include "gui/DownloadWindow.h"

TFormDownload* FormDownload = nullptr;

TFormDownload::TFormDownload(QWidget* owner) : QWidget(owner, Qt::Dialog) {
    setObjectName("FormDownload");
}
