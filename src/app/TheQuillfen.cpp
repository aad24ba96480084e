#include "app/TheQuillfen.h"

#include "playback/ElapsedTime.h"
#include "playback/MediaPlayer.h"
#include "playback/PlayerRules.h"
#include "tracks/Album.h"
#include "tracks/TrackCatalogue.h"
#include "ui/Accessibility.h"
#include "ui/AlbumArt.h"
#include "ui/ClickableLabel.h"
#include "ui/NoticeBox.h"
#include "ui/PictureBox.h"
#include "ui/PlayerControls.h"
#include "ui/Plea.h"
#include "ui/ScreenPlacement.h"
#include "ui/WebLinks.h"
#include "ui/WindowLayout.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <limits>

namespace {

// Rewrites a text only when it changes: the display ticks every 10 ms and a
// needless setText repaints the box each time.
template<typename Widget> void setTextIfChanged(Widget *widget, const QString &text)
{
    if (widget->text() != text)
        widget->setText(text);
}

QTimer *makeTimer(QObject *parent, const char *name, int interval)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(interval);
    return timer;
}

} // namespace

TheQuillfen::TheQuillfen(PlayerRules &rules, const MediaPlayer &player, TickIntervals ticks,
                         QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_rules(rules)
    , m_player(player)
    , m_controls(WindowControls::Create(*this))
    , Timer1(makeTimer(this, "Timer1", ticks.monitorMs))
    , Timer2(makeTimer(this, "Timer2", ticks.displayMs))
{
    setObjectName(QStringLiteral("TheQuillfen"));
    setWindowTitle(QStringLiteral("Form1"));
    WindowLayout::Apply(*this, m_controls);
    wireControls();
}

TheQuillfen::~TheQuillfen() = default;

void TheQuillfen::wireControls()
{
    const WindowControls &c = m_controls;
    connect(c.Command1, &QPushButton::clicked, &m_rules, &PlayerRules::PlayAlbum);
    connect(c.Command2, &QPushButton::clicked, &m_rules, &PlayerRules::PlaySingleTrack);
    connect(c.Command3, &QPushButton::clicked, &m_rules, &PlayerRules::RepeatSingleTrack);
    connect(c.Command5, &QPushButton::clicked, &m_rules, &PlayerRules::RepeatAlbum);

    // A label runs the very same handler as its hidden command button.
    connect(c.Label8, &ClickableLabel::clicked, c.Command1, &QPushButton::click);
    connect(c.Label6, &ClickableLabel::clicked, c.Command2, &QPushButton::click);
    connect(c.Label7, &ClickableLabel::clicked, c.Command3, &QPushButton::click);
    connect(c.Label9, &ClickableLabel::clicked, c.Command5, &QPushButton::click);

    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        QRadioButton *track = c.trackButton(n);
        connect(track, &QRadioButton::clicked, &m_rules, [this, n] { m_rules.SelectTrack(n); });
        // The group is one Tab stop, entered at its selected button.
        connect(track, &QRadioButton::toggled, this, [this, track](bool checked) {
            if (!checked)
                return;
            for (QRadioButton *button : m_controls.trackButtons())
                button->setFocusPolicy(button == track ? Qt::StrongFocus : Qt::ClickFocus);
        });
    }

    connect(c.Picture1, &PictureBox::clicked, this, &TheQuillfen::Picture1_clicked);
    connect(c.Command6, &QPushButton::clicked, this, &TheQuillfen::Command6_clicked);
    connect(c.Command7, &QPushButton::clicked, this, &TheQuillfen::Command7_clicked);
    connect(c.Label12, &ClickableLabel::clicked, this, &TheQuillfen::Label12_clicked);
    // The address takes no focus: its keys reach it from anywhere in the window.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this), &QShortcut::activated, this,
            &TheQuillfen::Label12_clicked);

    connect(&m_rules, &PlayerRules::modeTextChanged, c.Label5, &QLabel::setText);
    // Which mode label is on, for a listener who cannot see the mode display.
    connect(&m_rules, &PlayerRules::playModeChanged, this, [this](qint16 mode) {
        const WindowControls &c = m_controls;
        Accessibility::SetChecked(*c.Label6, mode == ModeSingleTrack);
        Accessibility::SetChecked(*c.Label7, mode == ModeRepeatTrack);
        Accessibility::SetChecked(*c.Label8, mode == ModeAlbum);
        Accessibility::SetChecked(*c.Label9, mode == ModeRepeatAlbum);
    });
    // setChecked does not emit clicked, so showing the rules' choice never re-enters them.
    connect(&m_rules, &PlayerRules::trackSelected, this,
            [this](int n) { m_controls.trackButton(n)->setChecked(true); });

    // Whatever else writes a display text (the listener typing over the elapsed
    // time) has it written again at the next tick.
    connect(c.Text3, &QLineEdit::textChanged, this,
            [this] { m_shownWholeSeconds = std::numeric_limits<qint32>::min(); });
    connect(c.Text4, &QLineEdit::textChanged, this,
            [this] { m_shownTenths = std::numeric_limits<qint64>::min(); });

    // Both timers run from the window's creation to its closing.
    connect(Timer1, &QTimer::timeout, this, &TheQuillfen::Timer1_timeout);
    connect(Timer2, &QTimer::timeout, this, &TheQuillfen::Timer2_timeout);
    Timer1->start();
    Timer2->start();
}

void TheQuillfen::Picture1_clicked()
{
    AlbumArt::Toggle(*m_controls.Picture1, *m_controls.Picture2, *m_controls.Picture3);
    nameCoverSide();
}

void TheQuillfen::nameCoverSide()
{
    const bool back
        = m_controls.Picture1->picture().cacheKey() == m_controls.Picture3->picture().cacheKey();
    m_controls.Picture1->setAccessibleName(back ? QStringLiteral("Album cover, back")
                                                : QStringLiteral("Album cover, front"));
}

void TheQuillfen::Command6_clicked()
{
    RunBrowser(WebLinks::OrderPage(), WebBrowser::ShowNormal);
}

void TheQuillfen::Command7_clicked()
{
    RunBrowser(WebLinks::LyricsPage(), WebBrowser::ShowNormal);
}

void TheQuillfen::Label12_clicked()
{
    RunBrowser(WebLinks::HomePage(), WebBrowser::ShowNormal);
}

void TheQuillfen::RunBrowser(const QUrl &url, qint16 windowStyle)
{
    // Whether a browser opens or not, the player carries on: nothing to report.
    if (m_urlOpener)
        m_urlOpener(this, url, windowStyle);
}

void TheQuillfen::setUrlOpener(UrlOpener opener)
{
    m_urlOpener = std::move(opener);
}

void TheQuillfen::Timer1_timeout()
{
    const MonitorReadouts readouts = m_rules.MonitorTick();
    setTextIfChanged(m_controls.Text1, ElapsedTime::DecimalText(readouts.startPosition));
    setTextIfChanged(m_controls.Text2, ElapsedTime::DecimalText(readouts.lastPosition));
    setTextIfChanged(m_controls.Label3, ElapsedTime::DecimalText(readouts.endPosition));
}

void TheQuillfen::Timer2_timeout()
{
    // One read for both texts, so minutes and seconds always belong together.
    const double position = m_player.GetCurrentPosition();
    // A text is built only when what it shows changes: nine ticks in ten change
    // neither, and building both texts at every tick cost more than the timer's
    // own wake-up.
    const qint32 whole = ElapsedTime::WholeSeconds(position);
    if (whole != m_shownWholeSeconds) {
        setTextIfChanged(m_controls.Text3, ElapsedTime::WholeSecondsText(whole));
        m_shownWholeSeconds = whole;
    }
    // Tenths: the hidden box then changes ten times a second, not at every tick;
    // rewriting it a hundred times a second was a quarter of the player's CPU.
    const qint64 tenths = ElapsedTime::Tenths(position);
    if (tenths != m_shownTenths) {
        setTextIfChanged(m_controls.Text4, ElapsedTime::TenthsText(tenths));
        m_shownTenths = tenths;
    }
    m_controls.MediaPlayer1->setPosition(position);
}

void TheQuillfen::setVisible(bool visible)
{
    const bool firstShow = visible && !m_shown;
    if (firstShow) {
        // The frame is not known before the desktop has framed the window; the
        // client area at least goes on the screen now, the frame once exposed.
        setGeometry(ScreenPlacement::Within(geometry(), availableArea()));
    }
    QWidget::setVisible(visible);
    if (!firstShow)
        return;
    m_shown = true;
    if (QWindow *handle = windowHandle())
        handle->installEventFilter(this);
    if (m_plea && m_pleaWaitsForWindow) {
        m_pleaWaitsForWindow = false;
        m_plea->show();
    }
    showNoticeWhenReady();
}

bool TheQuillfen::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWindow *>(watched);
    if (event->type() != QEvent::Expose || !window || !window->isExposed())
        return QWidget::eventFilter(watched, event);
    window->removeEventFilter(this);
    if (window == windowHandle())
        keepFrameOnScreen();
    else if (m_plea && window == m_plea->windowHandle())
        showNoticeWhenReady();
    return QWidget::eventFilter(watched, event);
}

QRect TheQuillfen::availableArea() const
{
    QScreen *screen = QGuiApplication::screenAt(WindowLayout::InitialPosition);
    if (!screen)
        screen = this->screen();
    return screen ? screen->availableGeometry() : QRect();
}

void TheQuillfen::keepFrameOnScreen()
{
    const QRect area = availableArea();
    const QRect frame = frameGeometry();
    if (area.isEmpty() || area.contains(frame))
        return;
    move(ScreenPlacement::Within(frame, area).topLeft());
    // The plea belongs in the middle of its owner, wherever that went.
    if (m_plea && m_plea->isVisible())
        m_plea->centreOnOwner();
}

void TheQuillfen::Load()
{
    m_controls.Label5->setText(QStringLiteral("Mode: "));
    m_controls.Picture1->setPicture(m_controls.Picture2->picture());
    setWindowTitle(QStringLiteral("The Quillfen - Amberlight - ") + WebLinks::SiteAddress());
    m_plea = new Plea(this);
    // Shown before its owner, the plea would be mapped first and a window
    // manager would stack the owner over it and give the owner the focus.
    if (isVisible())
        m_plea->show();
    else
        m_pleaWaitsForWindow = true;
    m_controls.Command1->click();
    // Ticks count from here, not from the window's creation: a slow start-up must
    // not leave a tick due at once, before track 1 has had time to begin.
    Timer1->start();
    Timer2->start();
}

void TheQuillfen::closeEvent(QCloseEvent *event)
{
    Timer1->stop();
    Timer2->stop();
    emit closing();
    // The plea belongs to this window and closes with it.
    if (m_plea)
        m_plea->close();
    if (m_notice)
        m_notice->close();
    event->accept();
}

void TheQuillfen::showProblem(const QString &message)
{
    // Also on stderr, where a session log or a terminal keeps it after the box is gone.
    qWarning("TheQuillfen: %s", qUtf8Printable(message));
    // One box, reused: a fault that repeats at every track must not pile up windows.
    if (!m_notice) {
        m_notice = new NoticeBox(QLatin1String(Album::Band), this);
        m_notice->setObjectName(QStringLiteral("notice"));
        m_notice->setAttribute(Qt::WA_DeleteOnClose);
        m_notice->setPlacement([this](const QSize &size) { return noticePlace(size); });
    }
    m_notice->setText(message);
    showNoticeWhenReady();
}

void TheQuillfen::showNoticeWhenReady()
{
    if (!m_notice)
        return;
    if (m_notice->isVisible()) {
        m_notice->raise();
        return;
    }
    // After the windows it goes beside: shown before them, a window manager would
    // stack it beneath them, and the plea's frame is known only once it is framed.
    if (!isVisible())
        return; // setVisible comes back here
    if (m_plea && m_plea->isVisible() && !m_plea->windowHandle()->isExposed()) {
        m_plea->windowHandle()->installEventFilter(this);
        // A plea that never comes on the screen, or is closed first, must not
        // hold the notice back.
        QTimer::singleShot(1000, m_notice, [this] {
            if (!m_notice->isVisible())
                m_notice->show();
        });
        return;
    }
    m_notice->show();
}

QPoint TheQuillfen::noticePlace(const QSize &size) const
{
    // Not framed yet, the box will be framed as the plea, or this window, was.
    const QWidget *framed = m_plea && m_plea->isVisible() ? static_cast<QWidget *>(m_plea) : this;
    const QRect client = framed->geometry();
    const QRect outer = framed->frameGeometry();
    const QMargins frameMargins(client.left() - outer.left(), client.top() - outer.top(),
                                outer.right() - client.right(), outer.bottom() - client.bottom());
    QRect frame = QRect(QPoint(), size).marginsAdded(frameMargins);
    frame.moveCenter(frameGeometry().center());
    // Beside the plea, never over it.
    if (m_plea && m_plea->isVisible())
        frame = ScreenPlacement::Beside(frame, m_plea->frameGeometry(), availableArea());
    else
        frame = ScreenPlacement::Within(frame, availableArea());
    return frame.marginsRemoved(frameMargins).topLeft();
}

PlayerControls &TheQuillfen::playerControls() const
{
    return *m_controls.MediaPlayer1;
}

Plea *TheQuillfen::plea() const
{
    return m_plea;
}
