/*
 * Decodes the whole clip into images up front; each timer tick then moves an index through them,
 * and painting draws the image at that index. A successful load resets the frame range, so set a
 * range after choosing the clip. The range is stored as given and clamped only when used.
 */
#include "platform/qt/AviPlayer.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <stdexcept>

#include "documents/AviClip.h"

namespace {

// A clip that names no frame time still moves, at the pace of ordinary animations.
constexpr int kDefaultFrameMs = 100;
constexpr int kMinFrameMs = 10;

}  // namespace

AviPlayer::AviPlayer(QWidget* parent) : QWidget(parent) {
    connect(&timer_, &QTimer::timeout, this, &AviPlayer::Advance);
}

void AviPlayer::SetResourceName(const std::string& name) {
    // Only the requested name is lowered, and resource paths are case-sensitive, so the resources
    // themselves need lower-case names.
    LoadFrom(":/" + QString::fromStdString(name).toLower() + ".avi");
}

void AviPlayer::SetFileName(const QString& path) { LoadFrom(path); }

void AviPlayer::LoadFrom(const QString& path) {
    // Stopped before the frames go, so that no tick reaches Advance without a clip.
    timer_.stop();
    frames_.clear();
    current_ = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    const auto clip = ReadAviClip(std::string_view(bytes.constData(), bytes.size()));
    if (!clip) return;
    for (const auto& pixels : clip->frames) {
        // This image only borrows the pixels: four bytes each, rows without padding.
        QImage image(reinterpret_cast<const uchar*>(pixels.data()), clip->width, clip->height,
                     clip->width * 4, QImage::Format_RGB32);
        frames_.push_back(image.copy());  // detach from the clip's buffer
    }
    // Whole milliseconds, rounded down: 66,667 microseconds give 66 ms, 5,000 are raised to 10 ms,
    // and anything under 1,000 counts as no frame time and gives 100 ms.
    const int ms = static_cast<int>(clip->microSecPerFrame / 1000);
    timer_.setInterval(ms <= 0 ? kDefaultFrameMs : std::max(ms, kMinFrameMs));
    startFrame_ = 1;
    stopFrame_ = FrameCount();
    update();
}

void AviPlayer::SetBorderWidth(int pixels) {
    borderWidth_ = std::max(pixels, 0);
    update();
}

void AviPlayer::SetBackgroundColour(const QColor& colour) {
    background_ = colour;
    update();
}

QSize AviPlayer::FrameSize() const { return frames_.empty() ? QSize() : frames_.front().size(); }

// Needs at least one frame: with none, the clamp's upper bound would be below its lower one.
int AviPlayer::FirstIndex() const { return std::clamp(startFrame_, 1, FrameCount()) - 1; }

int AviPlayer::LastIndex() const {
    // A stop frame before the start plays the start frame alone: start 5 and stop 2 of 10 frames
    // give index 4 for both.
    return std::clamp(stopFrame_, FirstIndex() + 1, FrameCount()) - 1;
}

void AviPlayer::SetActive(bool active) {
    if (!active) {
        timer_.stop();
        return;
    }
    if (frames_.empty()) throw std::runtime_error("Cannot open AVI");
    played_ = 0;
    current_ = FirstIndex();
    timer_.start();
    update();
}

// A pass counts as played when its last frame has had its full interval. With 3 repetitions the
// first two passes return to the start frame and the third stops the timer; with 0 the count is
// never touched.
void AviPlayer::Advance() {
    if (current_ < LastIndex()) {
        ++current_;
    } else if (repetitions_ > 0 && ++played_ >= repetitions_) {
        timer_.stop();  // stays on the stop frame
        return;
    } else {
        current_ = FirstIndex();
    }
    update();
}

void AviPlayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (frames_.empty()) return;
    const QImage& frame = frames_[static_cast<size_t>(std::clamp(current_, 0, FrameCount() - 1))];
    const QRect inner = rect().adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    // Without automatic sizing the clip sits in the middle of the control, clipped to it.
    const QPoint origin(inner.left() + (inner.width() - frame.width()) / 2,
                        inner.top() + (inner.height() - frame.height()) / 2);
    painter.setClipRect(inner);
    painter.drawImage(origin, frame);
}
