/*
 * Builds the release dialog from fixed pixel positions and passes button clicks, Esc and the close
 * box to its presenter. The constructor makes the presenter first, then the controls, and calls
 * FormCreate last, when the controls the presenter may draw on exist. The presenter is given the
 * dialog as its drawing and ProgressWindows for further windows, so both must stay valid while it
 * uses them. Helpers in the unnamed namespace give labels and buttons their common look.
 */
#include "gui/ReleaseDialog.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>

#include <array>

#include "gui/ProgressWindows.h"
#include "gui/WindowPlacement.h"
#include "platform/qt/AviPlayer.h"

namespace {

const QColor kDialogColour(174, 191, 236);
const QColor kHeaderColour(191, 205, 240);

// Missing fonts fall back to the system's font of the same kind.
QFont MakeFont(const char* family, int pixels, bool bold = false,
               QFont::StyleHint kind = QFont::SansSerif) {
    QFont font(family);
    font.setStyleHint(kind);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void Paint(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
    // Without this a child widget would let its parent's background show through and the colour
    // set above would not be seen.
    widget.setAutoFillBackground(true);
}

// A caption label: placed at its top-left corner and as wide as its text.
QLabel* Caption(QWidget* parent, const char* name, const char* text, int left, int top,
                bool underline = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font = MakeFont("MS Sans Serif", 13, true);
    font.setUnderline(underline);
    label->setFont(font);
    label->move(left, top);
    // Comes after the font is set, since the width is measured with the bold 13-pixel font.
    label->adjustSize();
    return label;
}

// A value label on white. Values come from servers and files: never read as markup.
QLabel* Value(QWidget* parent, const char* name, QRect geometry, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    // The size is fixed, so a text longer than the box is cut off rather than widening it.
    label->setGeometry(geometry);
    label->setAlignment(alignment | Qt::AlignVCenter);
    Paint(*label, Qt::white);
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, QRect geometry,
                    QStyle::StandardPixmap glyph) {
    // The parent must not be null, because its style supplies the icon.
    auto* button = new QPushButton(parent->style()->standardIcon(glyph), text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setFont(MakeFont("MS Sans Serif", 11, true));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Members are initialised in the order of their declaration, not of this list, so ProgressWindows
// has to be declared before Presenter_, whose initialiser dereferences it.
TFormMainScreen::TFormMainScreen(QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ProgressWindows(std::make_unique<TQtProgressWindows>(this)),
      Presenter_(std::make_unique<ReleaseDialogPresenter>(
          static_cast<IReleaseDialogDrawing&>(*this), *ProgressWindows)) {
    // The order matters: BuildWindow sets the width and font that later steps read, the
    // description box must exist before BuildButtons chains the tab order from it, and the
    // animation comes after the header it lies on.
    BuildWindow();
    BuildDescriptionBox();
    BuildButtons();
    BuildReleaseLabels();
    BuildHeaderPanel();
    BuildAnimation();
    CentreOnDesktop(*this);
    Presenter_->FormCreate();
}

// Defined in this file because deleting what the unique_ptr members hold needs the complete types.
TFormMainScreen::~TFormMainScreen() = default;

void TFormMainScreen::BuildWindow() {
    setObjectName("FormMainScreen");
    setWindowTitle("Release available");
    setFixedSize(513, 381);
    setFont(MakeFont("MS Sans Serif", 11));
    Paint(*this, kDialogColour);
}

void TFormMainScreen::BuildDescriptionBox() {
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName("RichEdit1");
    // The right edge, 15 + 482 = 497, is also that of the "Later..." button, 419 + 78 = 497.
    RichEdit1->setGeometry(15, 116, 482, 222);
    RichEdit1->setFont(MakeFont("Fixedsys", 12, false, QFont::TypeWriter));
    RichEdit1->setReadOnly(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The selection stays visible when the box loses focus.
    QPalette selection = RichEdit1->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        selection.setColor(QPalette::Inactive, role, selection.color(QPalette::Active, role));
    }
    RichEdit1->setPalette(selection);
}

// The three buttons, each passing its click to the presenter; Tab visits them after the box.
void TFormMainScreen::BuildButtons() {
    BitBtnUpdate =
        Button(this, "BitBtnUpdate", "Update now", {15, 348, 106, 25}, QStyle::SP_DialogOkButton);
    BitBtnLater =
        Button(this, "BitBtnLater", "Later...", {419, 348, 78, 25}, QStyle::SP_DialogCancelButton);
    // Centred in the dialog: 181 + 151 / 2 and 513 / 2 are both 256.5.
    BitBtnStart = Button(this, "BitBtnStart", "Launch Application", {181, 348, 151, 25},
                         QStyle::SP_DialogOkButton);
    // ButtonOf reads the three button members, so this loop must follow their creation.
    for (const ReleaseDialogButton button :
         {ReleaseDialogButton::Update, ReleaseDialogButton::Later, ReleaseDialogButton::Start}) {
        // The enum value is captured by copy, because the loop variable is gone by the time a
        // click arrives.
        connect(ButtonOf(button), &QPushButton::clicked, this,
                [this, button] { Presenter_->Click(button); });
    }
    // Each call puts its second widget directly after its first, so the pairs have to be chained
    // in this sequence.
    setTabOrder(RichEdit1, BitBtnUpdate);
    setTabOrder(BitBtnUpdate, BitBtnLater);
    setTabOrder(BitBtnLater, BitBtnStart);
}

// The release's version and date, the description's caption and the "Size:" pair.
void TFormMainScreen::BuildReleaseLabels() {
    Label3 = Caption(this, "Label3", "Description", 15, 98, true);
    Label4 = Caption(this, "Label4", "Release version:", 15, 78);
    Label_Release_Version =
        Value(this, "Label_Release_Version", {141, 77, 110, 18}, Qt::AlignHCenter);
    Label5 = Caption(this, "Label5", "Date:", 277, 78);
    Label5->setAlignment(Qt::AlignRight);
    Label_Release_Date = Value(this, "Label_Release_Date", {316, 77, 129, 18}, Qt::AlignHCenter);
    Label6 = Caption(this, "Label6", "Size:", 280, 96);
    // Replaces the bold font that Caption gave the label with the dialog's plain one; the label
    // must then be measured again, as it was sized for the wider text.
    Label6->setFont(font());
    Label6->adjustSize();
    // Made without Value, so it gets neither a white ground nor a fixed size; only its position is
    // set, with its left edge at 316 in line with the date above.
    LabelSizeValue = new QLabel(this);
    LabelSizeValue->setObjectName("LabelSizeValue");
    LabelSizeValue->setTextFormat(Qt::PlainText);
    LabelSizeValue->move(316, 96);
}

// The header strip: the application and its installed version.
void TFormMainScreen::BuildHeaderPanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    // width() is already 513 here, because BuildWindow has fixed the dialog's size.
    Panel1->setGeometry(0, 0, width(), 70);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Paint(*Panel1, kHeaderColour);
    // The labels from here on are children of the panel, so their positions count from its corner;
    // as the panel sits at 0, 0, they equal the dialog's own coordinates.
    Label1 = Caption(Panel1, "Label1", "Application:", 41, 14);
    Label_Application_Name =
        Value(Panel1, "Label_Application_Name", {139, 13, 250, 18}, Qt::AlignLeft);
    Label2 = Caption(Panel1, "Label2", "Current version:", 15, 35);
    Label_Current_Version =
        Value(Panel1, "Label_Current_Version", {139, 34, 110, 18}, Qt::AlignHCenter);
    // Right-aligned captions end where their text ends, as if sized to their text.
    for (QLabel* label : {Label1, Label2}) label->setAlignment(Qt::AlignRight);
}

// The wheel at the top right, over the header.
void TFormMainScreen::BuildAnimation() {
    AnimateUpdateInProgress = new AviPlayer(this);
    AnimateUpdateInProgress->setObjectName("AnimateUpdateInProgress");
    // Ends at 445 + 66 = 511 across and 2 + 66 = 68 down, which leaves 2 pixels to the dialog's
    // right edge and to the bottom of the 70-pixel header.
    AnimateUpdateInProgress->setGeometry(445, 2, 66, 66);
    AnimateUpdateInProgress->SetBorderWidth(1);
    AnimateUpdateInProgress->SetBackgroundColour(Qt::black);
    AnimateUpdateInProgress->SetRepetitions(0);
    AnimateUpdateInProgress->SetResourceName("wheel");
    // The player and the panel are siblings, so their stacking order decides which is seen where
    // they overlap; this puts the player on top.
    AnimateUpdateInProgress->raise();
}

QPushButton* TFormMainScreen::ButtonOf(ReleaseDialogButton button) const {
    // The array copies the pointers at each call, so it is useful only after BuildButtons has run.
    // A new enum value needs its button added at the same index.
    const std::array buttons{BitBtnUpdate, BitBtnLater, BitBtnStart};  // in the enum's order
    // An index of 3 or more makes at() throw std::out_of_range instead of reading past the array.
    return buttons.at(static_cast<std::size_t>(button));
}

void TFormMainScreen::closeEvent(QCloseEvent* event) {
    // Not the dialog's own handling, which would answer the close box like Esc.
    Presenter_->FormClose();
    // Accepted whatever FormClose did, so the presenter cannot keep the window open from there.
    event->accept();
}

// The base version is not called, so Esc closes the dialog only if the presenter does so.
void TFormMainScreen::reject() { Presenter_->EscapePressed(); }
