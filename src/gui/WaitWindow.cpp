/*
 * Shows a small frameless window whose looping clip starts during construction, so a caller only
 * has to show it and later destroy it.
 */
#include "gui/WaitWindow.h"

#include <QFrame>

#include "gui/WindowPlacement.h"
#include "platform/qt/AviPlayer.h"

namespace {

const QColor kWaitColour(191, 205, 240);
constexpr int kClientWidth = 173;
constexpr int kClientHeight = 27;

}  // namespace

// Qt::Window makes this a window of its own even when it has an owner. The panel and the player
// are Qt children and are deleted with it.
TFormWaitAnim::TFormWaitAnim(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Panel1(new QFrame(this)),
      Animate1(new AviPlayer(Panel1)) {
    setObjectName("FormWaitAnim");
    setFixedSize(kClientWidth, kClientHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWaitColour);
    setPalette(palette);
    setAutoFillBackground(true);

    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, kClientWidth, kClientHeight);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);

    Animate1->setObjectName("Animate1");
    // Leaves two pixels on each side for the panel's border: 173 - 4 = 169 wide and 27 - 4 = 23
    // high.
    Animate1->setGeometry(2, 2, 169, 23);
    Animate1->SetBorderWidth(1);
    Animate1->SetBackgroundColour(kWaitColour);
    Animate1->SetStartFrame(1);
    Animate1->SetStopFrame(12);
    Animate1->SetRepetitions(0);

    // Needs the final size, so it comes after setFixedSize.
    CentreOnDesktop(*this);
    FormCreate();
}

void TFormWaitAnim::FormCreate() {
    Animate1->SetResourceName("anim");
    Animate1->SetActive(true);
}
