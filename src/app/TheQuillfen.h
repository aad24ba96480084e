#pragma once

#include "playback/GStreamerPlayer.h"
#include "playback/PlayerRules.h"
#include "tracks/TrackStore.h"
#include "ui/WebBrowser.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>

class ClickableLabel;
class NoticeBox;
class PictureBox;
class Plea;
class PlayerControls;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

// The main window, and with it the application: it holds the player, the state
// record and every control, wires each control to its operation, and runs the
// start-up and shut-down sequences.
class TheQuillfen : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        GStreamerPlayer::Options player;
        // Empty: the current directory, and the user's runtime directory as fallback.
        QString scratchDirectory;
        QString fallbackDirectory;
    };

    explicit TheQuillfen(QWidget *parent = nullptr);
    explicit TheQuillfen(const Options &options, QWidget *parent = nullptr);
    ~TheQuillfen() override;

    // The start-up sequence. False, with a message naming what failed, when the
    // program cannot run at all (a missing resource, an engine that won't start).
    bool Load(QString *error);
    // Removes the scratch file; run when the window unloads and when it is destroyed.
    void CleanUp();

    // Opens `url` in the listener's default browser with show command `windowStyle`.
    void RunBrowser(const QUrl &url, qint16 windowStyle);
    // What RunBrowser hands the address to; the desktop's browser unless replaced.
    using UrlOpener = std::function<void(QWidget *owner, const QUrl &url, qint16 showCommand)>;
    void setUrlOpener(UrlOpener opener);

    GStreamerPlayer &player() { return m_player; }
    PlayerRules &rules() { return m_rules; }
    TrackStore &store() { return m_store; }
    Plea *plea() const;

    // Controls, under their design names.
    QGroupBox *Frame1 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QRadioButton *Option3 = nullptr;
    QRadioButton *Option4 = nullptr;
    QRadioButton *Option6 = nullptr;
    QRadioButton *Option7 = nullptr;
    QRadioButton *Option8 = nullptr;
    QRadioButton *Option9 = nullptr;
    QRadioButton *Option10 = nullptr;
    QRadioButton *Option11 = nullptr;
    QRadioButton *Option12 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command7 = nullptr;
    ClickableLabel *Label3 = nullptr;
    ClickableLabel *Label5 = nullptr;
    ClickableLabel *Label6 = nullptr;
    ClickableLabel *Label7 = nullptr;
    ClickableLabel *Label8 = nullptr;
    ClickableLabel *Label9 = nullptr;
    ClickableLabel *Label10 = nullptr;
    ClickableLabel *Label11 = nullptr;
    ClickableLabel *Label12 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLineEdit *Text3 = nullptr;
    QLineEdit *Text4 = nullptr;
    PictureBox *Picture1 = nullptr;
    PictureBox *Picture2 = nullptr;
    PictureBox *Picture3 = nullptr;
    PlayerControls *MediaPlayer1 = nullptr; // the listener's controls of m_player
    QTimer *Timer1 = nullptr; // end-of-track monitor, every 1500 ms
    QTimer *Timer2 = nullptr; // elapsed-time display, every 10 ms

    // Track n's radio button (1..11).
    QRadioButton *trackButton(int n) const;

    // Shows the appeal once this window is on the screen, so that the desktop
    // stacks it above its owner and gives it the focus.
    void setVisible(bool visible) override;

signals:
    // Something went wrong that the program cannot recover from; it is closing.
    void fatalError(const QString &message);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void wireControls();
    void Picture1_clicked();
    void Command6_clicked();
    void Command7_clicked();
    void Label12_clicked();
    void Timer1_timeout();
    void Timer2_timeout();
    void showProblem(const QString &message);
    void showProblemBoxWhenReady();
    QPoint problemBoxPlace(const QSize &size) const;
    void fail(const QString &message);
    QRect availableArea() const;
    void keepFrameOnScreen();

    QPushButton *makeButton(const char *name, const QString &text);
    ClickableLabel *makeLabel(const char *name, const QString &text);
    QLineEdit *makeTextBox(const char *name, const QString &text);
    PictureBox *makePictureBox(const char *name);

    GStreamerPlayer m_player;
    TrackStore m_store;
    PlayerRules m_rules; // after m_player and m_store, which it uses
    std::array<QRadioButton *, 11> m_trackButtons {};
    QPointer<Plea> m_plea;
    bool m_pleaWaitsForWindow = false;
    bool m_shown = false;
    UrlOpener m_urlOpener = WebBrowser::Open;
    QPointer<NoticeBox> m_problemBox;
};
