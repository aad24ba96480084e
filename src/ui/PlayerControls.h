#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

// The listener's own controls of the media player: play/pause, stop, a seeking
// position slider and a volume slider, laid out for a rectangle of DesignSize.
// They only say what the listener asked for; the player decides what it means
// and reports its state back through the setters.
class PlayerControls : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize DesignSize { 177, 41 };
    // The position slider counts quarter seconds: fine enough to follow a short
    // track, coarse enough that a 10 ms position report rarely repaints it.
    static constexpr int StepsPerSecond = 4;

    explicit PlayerControls(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // Whether the play/pause button offers Pause (something plays) or Play.
    void setPlaying(bool playing);
    // Length of the loaded file in seconds; negative when nothing is loaded.
    void setDuration(double seconds);
    // Called for every position report: moves the slider only when it would
    // show a different step, and never while the listener drags it.
    void setPosition(double seconds);

signals:
    void playRequested();
    void pauseRequested();
    void stopRequested();
    void seekRequested(double seconds);
    void volumeRequested(int volume);

private:
    void position_actionTriggered(int action);
    // Tells the position to assistive technology as m:ss of the track's length.
    void describePosition();

    QIcon m_playIcon;
    QIcon m_pauseIcon;
    QToolButton *m_playPause = nullptr;
    QToolButton *m_stop = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_volumeIcon = nullptr;
    QSlider *m_volume = nullptr;
    bool m_playing = false;
    int m_positionStep = -1;
    double m_seconds = 0;
    double m_duration = -1;
};
