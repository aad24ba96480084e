#include "ui/PlayerControls.h"

#include "playback/ElapsedTime.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int ButtonSize = 22;
constexpr int SliderHeight = 18;
constexpr int VolumeWidth = 72;

// A click on the groove jumps straight to that place instead of paging: on a
// slider this small, paging towards the click would be more surprising than useful.
class JumpClickStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The style's media icons come in one dark grey, made for a light button face;
// on a dark colour scheme's buttons they all but vanish. In the scheme's own
// button-text colour they read wherever its button text does.
QIcon standardIcon(const QWidget &widget, QStyle::StandardPixmap which)
{
    const QIcon icon = widget.style()->standardIcon(which);
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = { QSize(16, 16), QSize(32, 32) };
    const QColor ink = widget.palette().color(QPalette::ButtonText);
    QIcon drawn;
    for (const QSize &size : sizes) {
        QPixmap pixmap = icon.pixmap(size);
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), ink);
        painter.end();
        drawn.addPixmap(pixmap);
    }
    return drawn;
}

// The position moves on in quarter seconds, but on a long track its handle moves
// a pixel only every few of them: the slider repaints only when the handle would
// be drawn somewhere else. Its value, what assistive technology reads and what
// the keys step from, still follows every quarter second.
class PositionSlider : public QSlider
{
public:
    explicit PositionSlider(QWidget *parent)
        : QSlider(Qt::Horizontal, parent)
    {
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange && m_drawnHandle.isValid() && handleRect() == m_drawnHandle)
            return;
        QSlider::sliderChange(change);
    }

    void paintEvent(QPaintEvent *event) override
    {
        m_drawnHandle = handleRect();
        QSlider::paintEvent(event);
    }

private:
    QRect handleRect() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }

    QRect m_drawnHandle;
};

QToolButton *makeButton(QWidget *parent, const QString &name, QStyle::StandardPixmap icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setIcon(standardIcon(*parent, icon));
    button->setAutoRaise(true);
    button->setFixedSize(ButtonSize, ButtonSize);
    return button;
}

void useJumpClicks(QSlider *slider)
{
    auto *style = new JumpClickStyle;
    style->setParent(slider);
    slider->setStyle(style);
}

} // namespace

PlayerControls::PlayerControls(QWidget *parent)
    : QWidget(parent)
{
    // Made once: a style hands out a new icon, with new pixmaps, at every call.
    m_playIcon = standardIcon(*this, QStyle::SP_MediaPlay);
    m_pauseIcon = standardIcon(*this, QStyle::SP_MediaPause);
    m_playPause = makeButton(this, QStringLiteral("PlayPause"), QStyle::SP_MediaPlay);
    m_playPause->setAccessibleName(QStringLiteral("Play"));
    m_playPause->setToolTip(QStringLiteral("Play"));
    m_stop = makeButton(this, QStringLiteral("Stop"), QStyle::SP_MediaStop);

    m_position = new PositionSlider(this);
    m_position->setObjectName(QStringLiteral("Position"));
    m_position->setAccessibleName(QStringLiteral("Position"));
    m_position->setFixedHeight(SliderHeight);
    m_position->setRange(0, 0);
    m_position->setPageStep(10 * StepsPerSecond);
    m_position->setSingleStep(5 * StepsPerSecond);
    m_position->setEnabled(false);
    useJumpClicks(m_position);
    describePosition();

    m_volumeIcon = new QLabel(this);
    m_volumeIcon->setPixmap(standardIcon(*this, QStyle::SP_MediaVolume).pixmap(16, 16));
    m_volumeIcon->setFixedSize(16, 16);

    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("Volume"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_volume->setToolTip(QStringLiteral("Volume"));
    m_volume->setRange(0, 100);
    m_volume->setValue(100);
    m_volume->setFixedSize(VolumeWidth, SliderHeight);
    useJumpClicks(m_volume);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    buttons->addWidget(m_playPause);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    buttons->addWidget(m_volumeIcon);
    buttons->addWidget(m_volume);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(1);
    rows->addWidget(m_position);
    rows->addLayout(buttons);

    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (m_playing)
            emit pauseRequested();
        else
            emit playRequested();
    });
    connect(m_stop, &QToolButton::clicked, this, &PlayerControls::stopRequested);
    connect(m_position, &QSlider::actionTriggered, this, &PlayerControls::position_actionTriggered);
    connect(m_volume, &QSlider::actionTriggered, this,
            [this](int) { emit volumeRequested(m_volume->sliderPosition()); });
}

QSize PlayerControls::sizeHint() const
{
    return DesignSize;
}

void PlayerControls::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    const QString name = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    m_playPause->setIcon(playing ? m_pauseIcon : m_playIcon);
    m_playPause->setAccessibleName(name);
    m_playPause->setToolTip(name);
}

void PlayerControls::setDuration(double seconds)
{
    const int steps = seconds > 0 ? int(std::ceil(seconds * StepsPerSecond)) : 0;
    m_duration = seconds;
    describePosition();
    if (steps == m_position->maximum())
        return;
    m_position->setRange(0, steps);
    m_position->setEnabled(steps > 0);
}

void PlayerControls::setPosition(double seconds)
{
    const int step = seconds > 0 ? int(seconds * StepsPerSecond) : 0;
    if (step == m_positionStep || m_position->isSliderDown())
        return;
    m_positionStep = step;
    m_seconds = seconds;
    m_position->setValue(step);
    describePosition();
}

void PlayerControls::describePosition()
{
    // As the elapsed time shows it: a screen reader would otherwise tell the
    // slider's quarter-second steps.
    const QString text = ElapsedTime::Text(m_seconds) + QStringLiteral(" of ")
        + ElapsedTime::Text(m_duration > 0 ? m_duration : 0);
    if (text != m_position->accessibleDescription())
        m_position->setAccessibleDescription(text);
}

void PlayerControls::position_actionTriggered(int action)
{
    if (action == QAbstractSlider::SliderNoAction)
        return;
    // The slider has moved to its new place but not yet taken it as its value.
    const int step = m_position->sliderPosition();
    m_positionStep = step;
    m_seconds = double(step) / StepsPerSecond;
    describePosition();
    emit seekRequested(double(step) / StepsPerSecond);
}
