#include "app/Application.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

namespace {

// Stands in for a window whose handler fails, as an upgrade step can with a file error.
class FailingHandler : public QObject {
  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("Disk full while writing");
        return QObject::event(event);
    }
};

TEST(Application, ErrorEscapingAHandlerIsShownAndTheLoopGoesOn) {
    int argc = 1;
    char name[] = "application_test";
    char* argv[] = {name, nullptr};
    TApplication application(argc, argv);

    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(10);

    FailingHandler handler;
    QEvent failing(QEvent::User);
    EXPECT_FALSE(QApplication::sendEvent(&handler, &failing));
    EXPECT_EQ(shown.toStdString(), "Disk full while writing");

    // The loop is still alive: a posted call runs and ends it.
    QTimer::singleShot(0, &application, [] { QApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 7);
}

}  // namespace
