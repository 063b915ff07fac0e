#include "platform/qt/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <memory>

void ShowMessageBox(const std::string& caption, const std::string& text) {
    // A box may be needed before the program has made its application object.
    static int argc = 1;
    static char name[] = "Renew_Warden";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> ownApplication;
    if (QApplication::instance() == nullptr) {
        ownApplication = std::make_unique<QApplication>(argc, argv);
    }

    QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(caption),
                    QString::fromLocal8Bit(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
