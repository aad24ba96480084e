#include "app/TheQuillfen.h"

#include "desktop/ModeShortcuts.h"
#include "playback/ElapsedTime.h"
#include "playback/PlayerControls.h"
#include "tracks/TrackCatalogue.h"
#include "ui/AlbumArt.h"
#include "ui/ClickableLabel.h"
#include "ui/NoticeBox.h"
#include "ui/PictureBox.h"
#include "ui/Plea.h"
#include "ui/ScreenPlacement.h"
#include "ui/WebBrowser.h"
#include "ui/WebLinks.h"
#include "ui/WindowLayout.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

const QString SiteAddress = WebLinks::SiteAddress();

// Rewrites a text only when it changes: the display ticks every 10 ms and a
// needless setText repaints the box each time.
template<typename Widget> void setTextIfChanged(Widget *widget, const QString &text)
{
    if (widget->text() != text)
        widget->setText(text);
}

} // namespace

TheQuillfen::TheQuillfen(QWidget *parent)
    : TheQuillfen(Options {}, parent)
{
}

TheQuillfen::TheQuillfen(const Options &options, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , MediaPlayer1(new PlayerControls(this))
    , m_player(nullptr, options.player)
    , m_store(options.scratchDirectory, options.fallbackDirectory)
    , m_rules(m_player, m_store)
{
    setObjectName(QStringLiteral("TheQuillfen"));
    setWindowTitle(QStringLiteral("Form1"));
    createControls();
    WindowLayout::Apply(*this);
    wireControls();
    new ModeShortcuts(*this);
}

TheQuillfen::~TheQuillfen()
{
    // The window object going away gets the same clean-up as its closing.
    CleanUp();
}

QPushButton *TheQuillfen::makeButton(const char *name, const QString &text)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    return button;
}

ClickableLabel *TheQuillfen::makeLabel(const char *name, const QString &text)
{
    auto *label = new ClickableLabel(text, this);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

QLineEdit *TheQuillfen::makeTextBox(const char *name, const QString &text)
{
    auto *box = new QLineEdit(text, this);
    box->setObjectName(QLatin1String(name));
    return box;
}

PictureBox *TheQuillfen::makePictureBox(const char *name)
{
    auto *box = new PictureBox(this);
    box->setObjectName(QLatin1String(name));
    return box;
}

void TheQuillfen::createControls()
{
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));

    Frame1 = new QGroupBox(QStringLiteral("Tracklist"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));

    Picture1 = makePictureBox("Picture1");
    Picture2 = makePictureBox("Picture2");
    Picture3 = makePictureBox("Picture3");
    // Picture1 gets its own copy of the front cover, a separate picture object.
    // Loaded through QImage: QPixmap's own loader would hand out one cached object
    // for both.
    const auto load
        = [](const char *path) { return QPixmap::fromImage(QImage(QLatin1String(path))); };
    Picture1->setPicture(load(":/album/front.jpg"));
    Picture2->setPicture(load(":/album/front.jpg"));
    Picture3->setPicture(load(":/album/back.jpg"));

    // Children of the window, not of the frame: the eleven buttons form one group.
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        auto *button = new QRadioButton(TrackCatalogue::Title(n), this);
        button->setObjectName(TrackCatalogue::ButtonName(n));
        m_trackButtons[static_cast<std::size_t>(n - 1)] = button;
    }
    Option1 = m_trackButtons[0];
    Option2 = m_trackButtons[1];
    Option3 = m_trackButtons[2];
    Option4 = m_trackButtons[3];
    Option6 = m_trackButtons[4];
    Option7 = m_trackButtons[5];
    Option8 = m_trackButtons[6];
    Option9 = m_trackButtons[7];
    Option10 = m_trackButtons[8];
    Option11 = m_trackButtons[9];
    Option12 = m_trackButtons[10];

    Command1 = makeButton("Command1", QStringLiteral("Play Album"));
    Command2 = makeButton("Command2", QStringLiteral("Play Single Track"));
    Command3 = makeButton("Command3", QStringLiteral("Repeat Single Track"));
    Command5 = makeButton("Command5", QStringLiteral("Repeat Album"));
    Command6 = makeButton("Command6", QStringLiteral("CLICK TO BUY NOW"));
    Command7 = makeButton("Command7", QStringLiteral("Lyrics"));

    Label3 = makeLabel("Label3", QStringLiteral("Label3"));
    Label5 = makeLabel("Label5", QStringLiteral("Play Track"));
    Label6 = makeLabel("Label6", QStringLiteral("1"));
    Label7 = makeLabel("Label7", QStringLiteral("1+"));
    Label8 = makeLabel("Label8", QStringLiteral("A"));
    Label9 = makeLabel("Label9", QStringLiteral("A+"));
    Label10 = makeLabel("Label10", QStringLiteral("v0.9"));
    Label11 = makeLabel("Label11",
                        QStringLiteral("Amberlight by The Quillfen: thank you for "
                                       "listening, and for buying the album."));
    Label12 = makeLabel("Label12", SiteAddress);

    Text1 = makeTextBox("Text1", QStringLiteral("Text1"));
    Text2 = makeTextBox("Text2", QStringLiteral("Text2"));
    Text3 = makeTextBox("Text3", QStringLiteral("0:00"));
    Text4 = makeTextBox("Text4", QStringLiteral("Text4"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1500);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(10);
}

void TheQuillfen::wireControls()
{
    connect(Command1, &QPushButton::clicked, &m_rules, &PlayerRules::PlayAlbum);
    connect(Command2, &QPushButton::clicked, &m_rules, &PlayerRules::PlaySingleTrack);
    connect(Command3, &QPushButton::clicked, &m_rules, &PlayerRules::RepeatSingleTrack);
    connect(Command5, &QPushButton::clicked, &m_rules, &PlayerRules::RepeatAlbum);

    // A label runs the very same handler as its hidden command button.
    connect(Label8, &ClickableLabel::clicked, Command1, &QPushButton::click);
    connect(Label6, &ClickableLabel::clicked, Command2, &QPushButton::click);
    connect(Label7, &ClickableLabel::clicked, Command3, &QPushButton::click);
    connect(Label9, &ClickableLabel::clicked, Command5, &QPushButton::click);

    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        connect(trackButton(n), &QRadioButton::clicked, &m_rules,
                [this, n] { m_rules.SelectTrack(n); });
        // The group is one Tab stop, entered at its selected button.
        connect(trackButton(n), &QRadioButton::toggled, this, [this, n](bool checked) {
            if (!checked)
                return;
            for (QRadioButton *button : m_trackButtons)
                button->setFocusPolicy(button == trackButton(n) ? Qt::StrongFocus : Qt::ClickFocus);
        });
    }

    connect(Picture1, &PictureBox::clicked, this, &TheQuillfen::Picture1_clicked);
    connect(Command6, &QPushButton::clicked, this, &TheQuillfen::Command6_clicked);
    connect(Command7, &QPushButton::clicked, this, &TheQuillfen::Command7_clicked);
    connect(Label12, &ClickableLabel::clicked, this, &TheQuillfen::Label12_clicked);

    connect(&m_rules, &PlayerRules::modeTextChanged, Label5, &QLabel::setText);
    // setChecked does not emit clicked, so showing the rules' choice never re-enters them.
    connect(&m_rules, &PlayerRules::trackSelected, this,
            [this](int n) { trackButton(n)->setChecked(true); });
    connect(&m_rules, &PlayerRules::problem, this, &TheQuillfen::showProblem);

    PlayerControls::Connect(*MediaPlayer1, m_player);
    connect(&m_player, &GStreamerPlayer::audioUnavailable, this, &TheQuillfen::showProblem);
    connect(&m_player, &GStreamerPlayer::engineFailed, this, &TheQuillfen::fail);

    // Both timers run from the window's creation to its closing.
    connect(Timer1, &QTimer::timeout, this, &TheQuillfen::Timer1_timeout);
    connect(Timer2, &QTimer::timeout, this, &TheQuillfen::Timer2_timeout);
    Timer1->start();
    Timer2->start();
}

void TheQuillfen::Picture1_clicked()
{
    AlbumArt::Toggle(*Picture1, *Picture2, *Picture3);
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
    setTextIfChanged(Text1, ElapsedTime::DecimalText(readouts.startPosition));
    setTextIfChanged(Text2, ElapsedTime::DecimalText(readouts.lastPosition));
    setTextIfChanged(Label3, ElapsedTime::DecimalText(readouts.endPosition));
}

void TheQuillfen::Timer2_timeout()
{
    // One read for both texts, so minutes and seconds always belong together.
    const double position = m_player.GetCurrentPosition();
    setTextIfChanged(Text3, ElapsedTime::Text(position));
    // Tenths: the hidden box then changes ten times a second, not at every tick;
    // rewriting it a hundred times a second was a quarter of the player's CPU.
    setTextIfChanged(Text4, ElapsedTime::DecimalText(position, 1));
    MediaPlayer1->setPosition(position);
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
    showProblemBoxWhenReady();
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
        showProblemBoxWhenReady();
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
    // The appeal belongs in the middle of its owner, wherever that went.
    if (m_plea && m_plea->isVisible())
        m_plea->centreOnOwner();
}

QRadioButton *TheQuillfen::trackButton(int n) const
{
    Q_ASSERT(n >= 1 && n <= TrackCatalogue::TrackCount);
    return m_trackButtons[static_cast<std::size_t>(n - 1)];
}

bool TheQuillfen::Load(QString *error)
{
    const QStringList missing = TrackStore::missingResources();
    if (!missing.isEmpty()) {
        *error = tr("The album package inside this program is damaged: %1 is missing.")
                     .arg(missing.join(QStringLiteral(", ")));
        return false;
    }
    QString engineError;
    if (!m_player.start(&engineError)) {
        *error = tr("The audio engine could not be started: %1").arg(engineError);
        return false;
    }

    m_player.SetFileName(m_store.placeholderPath());
    QString removeError;
    if (!m_store.removeScratch(&removeError))
        showProblem(removeError);
    m_store.removeInterruptedStaging();
    Label5->setText(QStringLiteral("Mode: "));
    Picture1->setPicture(Picture2->picture());
    m_rules.state().LastPosition = -1;
    setWindowTitle(QStringLiteral("The Quillfen - Amberlight - ") + SiteAddress);
    m_plea = new Plea(this);
    // Shown before its owner, the appeal would be mapped first and a window
    // manager would stack the owner over it and give the owner the focus.
    if (isVisible())
        m_plea->show();
    else
        m_pleaWaitsForWindow = true;
    Command1->click();
    // Ticks count from here, not from the window's creation: a slow start-up must
    // not leave a tick due at once, before track 1 has had time to begin.
    Timer1->start();
    Timer2->start();
    return true;
}

void TheQuillfen::CleanUp()
{
    QString error;
    if (!m_store.removeScratch(&error))
        qWarning("TheQuillfen: %s", qUtf8Printable(error));
}

void TheQuillfen::closeEvent(QCloseEvent *event)
{
    Timer1->stop();
    Timer2->stop();
    CleanUp();
    // The appeal belongs to this window and closes with it.
    if (m_plea)
        m_plea->close();
    if (m_problemBox)
        m_problemBox->close();
    event->accept();
}

void TheQuillfen::showProblem(const QString &message)
{
    // Also on stderr, where a session log or a terminal keeps it after the box is gone.
    qWarning("TheQuillfen: %s", qUtf8Printable(message));
    // One box, reused: a fault that repeats at every track must not pile up windows.
    if (!m_problemBox) {
        m_problemBox = new NoticeBox(QStringLiteral("The Quillfen"), this);
        m_problemBox->setObjectName(QStringLiteral("problemBox"));
        m_problemBox->setAttribute(Qt::WA_DeleteOnClose);
        m_problemBox->setPlacement([this](const QSize &size) { return problemBoxPlace(size); });
    }
    m_problemBox->setText(message);
    showProblemBoxWhenReady();
}

void TheQuillfen::showProblemBoxWhenReady()
{
    if (!m_problemBox)
        return;
    if (m_problemBox->isVisible()) {
        m_problemBox->raise();
        return;
    }
    // After the windows it goes beside: shown before them, a window manager would
    // stack it beneath them, and the appeal's frame is known only once it is framed.
    if (!isVisible())
        return; // setVisible comes back here
    if (m_plea && m_plea->isVisible() && !m_plea->windowHandle()->isExposed()) {
        m_plea->windowHandle()->installEventFilter(this);
        // An appeal that never comes on the screen, or is closed first, must not
        // hold the notice back.
        QTimer::singleShot(1000, m_problemBox, [this] {
            if (!m_problemBox->isVisible())
                m_problemBox->show();
        });
        return;
    }
    m_problemBox->show();
}

QPoint TheQuillfen::problemBoxPlace(const QSize &size) const
{
    // Not framed yet, the box will be framed as the appeal, or this window, was.
    const QWidget *framed = m_plea && m_plea->isVisible() ? static_cast<QWidget *>(m_plea) : this;
    const QRect client = framed->geometry();
    const QRect outer = framed->frameGeometry();
    const QMargins frameMargins(client.left() - outer.left(), client.top() - outer.top(),
                                outer.right() - client.right(), outer.bottom() - client.bottom());
    QRect frame = QRect(QPoint(), size).marginsAdded(frameMargins);
    frame.moveCenter(frameGeometry().center());
    // Beside the appeal, never over it.
    if (m_plea && m_plea->isVisible())
        frame = ScreenPlacement::Beside(frame, m_plea->frameGeometry(), availableArea());
    else
        frame = ScreenPlacement::Within(frame, availableArea());
    return frame.marginsRemoved(frameMargins).topLeft();
}

void TheQuillfen::fail(const QString &message)
{
    CleanUp();
    emit fatalError(message);
    close();
}

Plea *TheQuillfen::plea() const
{
    return m_plea;
}
