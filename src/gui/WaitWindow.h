// Unit waitAnim: the small always-on-top window with a looping animation that shows while
// the release check runs. Main thread only.
#pragma once

#include <QWidget>

class AviPlayer;
class QFrame;

class TFormWaitAnim : public QWidget {
    Q_OBJECT
  public:
    // Builds the window and runs FormCreate; throws std::runtime_error("Cannot open AVI")
    // when the clip cannot be played.
    explicit TFormWaitAnim(QWidget* owner = nullptr);

    QFrame* Panel1;
    AviPlayer* Animate1;

    // Points the animation at the program's "anim" clip and starts it.
    void FormCreate();
};
