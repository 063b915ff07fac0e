// The program's application object: Qt's, with the last-chance error box for errors that
// escape an event handler while the message loop runs.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
  public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    // Delivers the event; an error its handler lets escape is shown in the last-chance box,
    // and the message loop goes on, instead of unwinding through Qt, which cannot carry it.
    bool notify(QObject* receiver, QEvent* event) override;
};
