/*
 * Both functions borrow the running application object or make one that lasts only for the call.
 * They read caption and text in the system's local 8-bit encoding, and block in the box's own
 * event loop until it is answered.
 */
#include "platform/qt/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "platform/DisplayProbe.h"

void ShowMessageBox(const std::string& caption, const std::string& text) {
    // A box may be needed before the program has made its application object.
    static int argc = 1;
    // Static because QApplication keeps references to argc and argv, which must stay valid as long
    // as it exists.
    static char name[] = "Renew_Warden";
    static char* argv[] = {name, nullptr};
    // Declared before the box, so the box is destroyed first and the application after it.
    std::unique_ptr<QApplication> ownApplication;
    if (QApplication::instance() == nullptr) {
        // Qt would end the process for want of a display; the message must still get out.
        if (!HasUsableDisplay()) {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            return;
        }
        ownApplication = std::make_unique<QApplication>(argc, argv);
    }

    QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(caption),
                    QString::fromLocal8Bit(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool AskYesNo(const std::string& caption, const std::string& text) {
    static int argc = 1;
    static char name[] = "Renew_Warden";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> ownApplication;
    if (QApplication::instance() == nullptr) {
        if (!HasUsableDisplay()) return false;
        ownApplication = std::make_unique<QApplication>(argc, argv);
    }
    QMessageBox box(QMessageBox::Question, QString::fromLocal8Bit(caption),
                    QString::fromLocal8Bit(text), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    // Closing the box or pressing Esc counts as No, the box's only button that declines.
    return box.exec() == QMessageBox::Yes;
}
