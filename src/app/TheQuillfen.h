#pragma once

#include "ui/WebBrowser.h"
#include "ui/WindowControls.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <limits>

class MediaPlayer;
class NoticeBox;
class Plea;
class PlayerControls;
class PlayerRules;
class QTimer;

// How often the end-of-track monitor (Timer1) and the elapsed-time display
// (Timer2) tick. The program keeps these; a test may tick faster rather than wait.
struct TickIntervals
{
    int monitorMs = 1500;
    int displayMs = 10;
};

// The main window: its controls, the clicks it turns into calls of the play-mode
// rules, the texts it shows of what they and the player report, and its own part
// of the start-up (the mode text, the cover, the title, the plea, Play Album).
class TheQuillfen : public QWidget
{
    Q_OBJECT

public:
    TheQuillfen(PlayerRules &rules, const MediaPlayer &player, TickIntervals ticks = {},
                QWidget *parent = nullptr);
    ~TheQuillfen() override;

    // The window's part of the start-up sequence, once the player and the track
    // store are ready: it ends by clicking Play Album.
    void Load();

    // What the links hand their address to; the desktop's browser unless replaced.
    using UrlOpener = std::function<void(QWidget *owner, const QUrl &url, qint16 showCommand)>;
    void setUrlOpener(UrlOpener opener);

    // The listener's controls of the media player, for wiring to the engine.
    PlayerControls &playerControls() const;
    Plea *plea() const;

    // Tells the listener of a fault the program goes on from, in a notice beside
    // the plea (and on stderr).
    void showProblem(const QString &message);

    // Shows the plea once this window is on the screen, so that the desktop
    // stacks it above its owner and gives it the focus.
    void setVisible(bool visible) override;

signals:
    // The window is closing: whatever it showed is about to go.
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wireControls();
    // Opens `url` in the listener's default browser with show command `windowStyle`.
    void RunBrowser(const QUrl &url, qint16 windowStyle);
    void Picture1_clicked();
    // Names the cover after the side that is up.
    void nameCoverSide();
    void Command6_clicked();
    void Command7_clicked();
    void Label12_clicked();
    void Timer1_timeout();
    void Timer2_timeout();
    void showNoticeWhenReady();
    QPoint noticePlace(const QSize &size) const;
    QRect availableArea() const;
    void keepFrameOnScreen();

    PlayerRules &m_rules;
    const MediaPlayer &m_player;
    WindowControls m_controls;
    QTimer *Timer1 = nullptr; // end-of-track monitor
    QTimer *Timer2 = nullptr; // elapsed-time display
    // What the elapsed-time texts show, while nothing else has written them.
    qint32 m_shownWholeSeconds = std::numeric_limits<qint32>::min();
    qint64 m_shownTenths = std::numeric_limits<qint64>::min();
    QPointer<Plea> m_plea;
    bool m_pleaWaitsForWindow = false;
    bool m_shown = false;
    UrlOpener m_urlOpener = WebBrowser::Open;
    QPointer<NoticeBox> m_notice;
};
