// Widget that plays an uncompressed AVI clip (see AviClip.h) in a loop, like an animation
// control: a frame range, a number of repetitions, a background and a margin.
//
// It animates by its own timer, so it keeps moving whenever the main thread processes
// events, including while it waits for a worker. Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

class AviPlayer : public QWidget {
    Q_OBJECT
  public:
    explicit AviPlayer(QWidget* parent = nullptr);

    // Points the player at a clip among the program's resources (":/<name>.avi", the name
    // compared without regard to case) or in a file. The frame range becomes the whole clip.
    // A clip that cannot be read leaves the player without one; activating it then fails.
    void SetResourceName(const std::string& name);
    void SetFileName(const QString& path);

    // Frames count from 1, as the control's properties do.
    void SetStartFrame(int frame) { startFrame_ = frame; }
    void SetStopFrame(int frame) { stopFrame_ = frame; }
    // 0 plays for ever.
    void SetRepetitions(int count) { repetitions_ = count; }
    void SetBorderWidth(int pixels);
    void SetBackgroundColour(const QColor& colour);

    // Starts playing from the start frame, or stops on the current frame.
    // Throws std::runtime_error("Cannot open AVI") when there is no readable clip.
    void SetActive(bool active);
    bool Active() const { return timer_.isActive(); }

    bool HasClip() const { return !frames_.empty(); }
    int FrameCount() const { return static_cast<int>(frames_.size()); }
    QSize FrameSize() const;
    int FrameIntervalMs() const { return timer_.interval(); }
    int CurrentFrame() const { return current_ + 1; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void LoadFrom(const QString& path);
    void Advance();
    int FirstIndex() const;
    int LastIndex() const;

    std::vector<QImage> frames_;
    QTimer timer_;
    QColor background_ = Qt::black;
    int borderWidth_ = 0;
    int startFrame_ = 1;
    int stopFrame_ = 0;
    int repetitions_ = 0;
    int played_ = 0;
    int current_ = 0;
};
