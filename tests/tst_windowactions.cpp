// What the listener's clicks on the cover, the links and the plea do, in the
// real window with the real engine on the null audio output: the cover turns by
// picture identity, the links hand the band's addresses to the desktop through a
// recording opener, and the plea comes and goes while the album plays on.
#include "app/Application.h"
#include "app/TheQuillfen.h"
#include "support/WindowFixture.h"
#include "ui/ClickableLabel.h"
#include "ui/PictureBox.h"
#include "ui/Plea.h"
#include "ui/WebBrowser.h"

#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One call of the window's URL opener as the test recorded it. The tests compare these records
// instead of letting a browser start.
struct OpenedAddress
{
    QWidget *owner;
    QUrl url;
    qint16 showCommand;
};

// Carries no slash at its end: the expected addresses append their own, such as
// "/thequillfen/order.html", or "/" alone for the bare site address.
const QString Site = QStringLiteral(QUILLFEN_SITE_ADDRESS);

} // namespace

// Qt Test runs init() and cleanup() around each data row, so a row gets a directory, an
// Application and an empty record of its own. The tests then call createWindow() themselves,
// because some need the state before Load(). They drive the controls with synthetic mouse and key
// events and read the outcome from the rules' state, the player's position and m_opened.
class WindowActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void Picture1_click_turnsTheCover_data();
    void Picture1_click_turnsTheCover();
    void link_click_opensItsAddress_andPlaybackGoesOn_data();
    void link_click_opensItsAddress_andPlaybackGoesOn();
    void doubleClick_isOneClick_data();
    void doubleClick_isOneClick();
    void webBrowser_opensOnlyWebAddresses_data();
    void webBrowser_opensOnlyWebAddresses();
    void plea_showsCentredOnOwner_withFocusOnButton();
    void plea_closes_andPlaybackGoesOn_data();
    void plea_closes_andPlaybackGoesOn();

private:
    void createWindow(bool load);
    void waitForPlayback();

    // Declared before m_app, so that even without cleanup() the application would be destroyed
    // first, members going in reverse order.
    std::unique_ptr<TemporaryCurrentDir> m_dir;
    std::unique_ptr<Application> m_app;
    // Filled by the opener that createWindow() installs. The test object outlives the rows, so
    // init() has to empty it.
    QList<OpenedAddress> m_opened;
};

void WindowActionsTest::init()
{
    m_dir = std::make_unique<TemporaryCurrentDir>();
    QVERIFY(m_dir->isValid());
    m_opened.clear();
}

void WindowActionsTest::cleanup()
{
    // The application goes before the directory it was created in.
    m_app.reset();
    m_dir.reset();
}

// With load false the window is shown without Load() having run, which leaves the pictures as they
// were constructed. The opener is installed before Load() and show(), so every click a test makes
// finds the recorder in place.
void WindowActionsTest::createWindow(bool load)
{
    m_app = std::make_unique<Application>(silentOptions());
    m_app->window().setUrlOpener([this](QWidget *owner, const QUrl &url, qint16 showCommand) {
        m_opened.append({ owner, url, showCommand });
    });
    if (load) {
        QString error;
        QVERIFY2(m_app->Load(&error), qPrintable(error));
    }
    m_app->window().show();
    // The tests send mouse events and grab widgets right after this, so the window has to be on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
}

void WindowActionsTest::waitForPlayback()
{
    // A position beyond 0.3 shows that the engine is advancing, not just that a track was loaded.
    // The macro keeps the event loop running while it polls, for 15 seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() > 0.3, 15000);
}

void WindowActionsTest::Picture1_click_turnsTheCover_data()
{
    QTest::addColumn<bool>("startUp");
    // Which box's picture Picture1 shows after each click.
    QTest::addColumn<QStringList>("sides");

    // After Load() Picture1 holds the same picture object as Picture2, so the first click already
    // finds the front and moves on to Picture3. Five clicks give back, front, back, front, back.
    QTest::addRow("after start-up, the first click shows the back")
        << true << QStringList { "Picture3", "Picture2", "Picture3", "Picture2", "Picture3" };
    // Picture1's own copy of the front is another object: the first click puts
    // Picture2's front in its place, and only then do the sides alternate.
    QTest::addRow("without the start-up assignment, the front stays up once")
        << false << QStringList { "Picture2", "Picture3", "Picture2", "Picture3" };
}

void WindowActionsTest::Picture1_click_turnsTheCover()
{
    QFETCH(bool, startUp);
    QFETCH(QStringList, sides);

    createWindow(startUp);
    // The back is read when it is first shown.
    QVERIFY(!control<PictureBox>(*m_app, "Picture3")->picture().isLoaded());
    // The keys stand for the identity of a picture, not its pixels. Two pictures with equal pixels
    // can have different keys, which is what the row without start-up relies on.
    const qint64 front = control<PictureBox>(*m_app, "Picture2")->picture().cacheKey();
    const qint64 back = control<PictureBox>(*m_app, "Picture3")->picture().cacheKey();
    QVERIFY(front != back);
    // True is expected with start-up, where both boxes share one picture, and false without it.
    // The pixels are equal either way, as the image comparison below shows, so only the key tells
    // the cases apart.
    QCOMPARE(control<PictureBox>(*m_app, "Picture1")->picture().cacheKey() == front, startUp);
    const QImage frontImage = control<PictureBox>(*m_app, "Picture2")->picture().toImage();
    QCOMPARE(control<PictureBox>(*m_app, "Picture1")->picture().toImage(), frontImage);
    // This size also makes (483, 479), probed after each click, the very last pixel of the
    // picture.
    QCOMPARE(frontImage.size(), QSize(484, 480));
    if (startUp)
        waitForPlayback();

    for (const QString &side : sides) {
        QTest::mouseClick(control<PictureBox>(*m_app, "Picture1"), Qt::LeftButton, {},
                          QPoint(240, 240));
        const qint64 expected = side == QLatin1String("Picture2") ? front : back;
        QCOMPARE(control<PictureBox>(*m_app, "Picture1")->picture().cacheKey(), expected);
        // What the listener sees is that picture, drawn unscaled from the corner.
        const QImage drawn = control<PictureBox>(*m_app, "Picture1")->grab().toImage();
        const QImage picture = control<PictureBox>(*m_app, "Picture1")->picture().toImage();
        // One probe lies near the top left corner and the other at the bottom right one, so a
        // drawing that is scaled or shifted has to match at both ends to pass.
        QCOMPARE(drawn.pixel(10, 10), picture.pixel(10, 10));
        QCOMPARE(drawn.pixel(483, 479), picture.pixel(483, 479));
    }

    if (startUp) {
        // Turning the cover leaves playback alone.
        QCOMPARE(m_app->rules().state().PlayMode, ModeAlbum);
        QCOMPARE(m_app->rules().state().TrackNumber, 1);
        // Read after the clicks, so the wait asks for fresh progress: from 2.0 the position must
        // pass 2.2 within five seconds. A paused or stopped engine would stay where it is.
        const double before = m_app->player().GetCurrentPosition();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() > before + 0.2, 5000);
    }
}

void WindowActionsTest::link_click_opensItsAddress_andPlaybackGoesOn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QUrl>("address");

    QTest::addRow("buy button") << "Command6" << QUrl(Site + "/thequillfen/order.html");
    QTest::addRow("lyrics button") << "Command7" << QUrl(Site + "/thequillfen/lyrics.html");
    QTest::addRow("site address") << "Label12" << QUrl(Site + "/");
}

void WindowActionsTest::link_click_opensItsAddress_andPlaybackGoesOn()
{
    QFETCH(QString, name);
    QFETCH(QUrl, address);

    createWindow(true);
    // From a later track in another mode, so that a reset would show.
    QTest::mouseClick(control<ClickableLabel>(*m_app, "Label6"), Qt::LeftButton);
    // The label chooses track 4 and this option single-track mode, both unlike the state after
    // start-up, track 1 in album mode. The two comparisons below make sure of that starting point
    // before a link is clicked.
    QTest::mouseClick(control<QRadioButton>(*m_app, "Option4"), Qt::LeftButton);
    waitForPlayback();
    // A copy by value, so it keeps the state from before the clicks for the comparisons at the
    // end.
    const PlayerState before = m_app->rules().state();
    QCOMPARE(before.TrackNumber, 4);
    QCOMPARE(before.PlayMode, ModeSingleTrack);

    // Looked up as a plain QWidget by object name, so that one test body serves both the buttons
    // and the label.
    auto *target = m_app->window().findChild<QWidget *>(name);
    QVERIFY(target);
    // Twice: the program keeps no record of what it opened.
    QTest::mouseClick(target, Qt::LeftButton);
    QTest::mouseClick(target, Qt::LeftButton);

    // Checked without waiting: the opener has to be called while the click is being handled, once
    // for each click.
    QCOMPARE(m_opened.size(), 2);
    for (const OpenedAddress &opened : std::as_const(m_opened)) {
        QCOMPARE(opened.url, address);
        QVERIFY(opened.url.isValid());
        // The cast gives both sides the same type, which QCOMPARE needs.
        QCOMPARE(opened.showCommand, qint16(1));
        QCOMPARE(opened.owner, &m_app->window());
    }
    QCOMPARE(m_app->rules().state().TrackNumber, before.TrackNumber);
    QCOMPARE(m_app->rules().state().PlayMode, before.PlayMode);
    QVERIFY(control<QRadioButton>(*m_app, "Option4")->isChecked());
    const double position = m_app->player().GetCurrentPosition();
    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() > position + 0.2, 5000);
}

void WindowActionsTest::doubleClick_isOneClick_data()
{
    QTest::addColumn<QString>("name");

    QTest::addRow("cover") << "Picture1";
    QTest::addRow("site address") << "Label12";
    QTest::addRow("A") << "Label8";
}

void WindowActionsTest::doubleClick_isOneClick()
{
    QFETCH(QString, name);

    createWindow(true);
    QWidget *target = m_app->window().findChild<QWidget *>(name);
    QVERIFY(target);
    // The string form of the signal is needed because target is only known as a QWidget, which has
    // no clicked() of its own.
    QSignalSpy clicks(target, SIGNAL(clicked()));

    // What the platform delivers for a double-click: press, release, double-click, release.
    QTest::mouseClick(target, Qt::LeftButton);
    QTest::mouseDClick(target, Qt::LeftButton);
    QTest::mouseRelease(target, Qt::LeftButton);
    // Two releases have arrived by now. A control that reported a click on each release would
    // stand at 2.
    QCOMPARE(clicks.size(), 1);

    // And the next click is a click again.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(), 500);
    // The spy counts on from before: one for the double-click, one for this click. The 500 ms
    // delay keeps the new press apart from the earlier pair, and the null point means the widget's
    // centre.
    QCOMPARE(clicks.size(), 2);
}

void WindowActionsTest::webBrowser_opensOnlyWebAddresses_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("opened");

    QTest::addRow("https page") << QUrl(Site + "/thequillfen/order.html") << true;
    // Plain http is accepted as well as https.
    QTest::addRow("http home") << QUrl("http://band.example/") << true;
    QTest::addRow("local file") << QUrl("file:///etc/passwd") << false;
    QTest::addRow("script") << QUrl("javascript:alert(1)") << false;
    // The scheme is right but the host is empty, so a check of the scheme alone would let it
    // through.
    QTest::addRow("no host") << QUrl("https:///thequillfen") << false;
    QTest::addRow("relative") << QUrl("thequillfen/order.html") << false;
    QTest::addRow("empty") << QUrl() << false;
}

void WindowActionsTest::webBrowser_opensOnlyWebAddresses()
{
    QFETCH(QUrl, url);
    QFETCH(bool, opened);
    // The check is tested for every row, but Open() is called only for refused ones. No recorder
    // stands in between here, so an accepted address would go to the real desktop.
    QCOMPARE(WebBrowser::IsWebAddress(url), opened);
    if (!opened) {
        // Refused before anything reaches the desktop.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TheQuillfen: not opening "));
        // ignoreMessage() does more than hide the warning: the test fails if the announced message
        // never comes.
        QVERIFY(!WebBrowser::Open(nullptr, url, WebBrowser::ShowNormal));
    }
}

void WindowActionsTest::plea_showsCentredOnOwner_withFocusOnButton()
{
    createWindow(true);
    Plea *plea = m_app->window().plea();
    QVERIFY(plea);
    QVERIFY(plea->isVisible());
    QVERIFY(!plea->isModal());
    QCOMPARE(plea->parentWidget(), &m_app->window());

    QCOMPARE(plea->Label1->text(),
             "Thanks for listening to Amberlight, the new album from The Quillfen."
             " We ask that you strongly consider purchasing the album via the links provided in"
             " this program or at "
                 + Site
                 + "."
                   " Your financial support is the only way we can afford to continue surviving and"
                   " making music. ");

    QCOMPARE(plea->size(), QSize(450, 208));
    // Equal minimum and maximum sizes mean the listener can't resize the plea.
    QCOMPARE(plea->minimumSize(), plea->maximumSize());
    QCOMPARE(plea->geometry().center(), m_app->window().geometry().center());
    QVERIFY(!(plea->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(plea->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!plea->windowIcon().isNull());
    // QIcon has no comparison operator, so both icons are rendered at the same size and compared
    // as images.
    QCOMPARE(plea->windowIcon().pixmap(32, 32).toImage(),
             m_app->window().windowIcon().pixmap(32, 32).toImage());

    QCOMPARE(plea->Label1->geometry(), QRect(0, 0, 449, 161));
    QCOMPARE(plea->OKButton->geometry(), QRect(184, 168, 81, 33));
    QCOMPARE(plea->OKButton->text(), QStringLiteral("Preview Amberlight"));
    // QFontInfo reports the font actually in use, not the one requested, so a substituted family
    // or size fails here.
    QCOMPARE(QFontInfo(plea->Label1->font()).pixelSize(), 19);
    QCOMPARE(QFontInfo(plea->Label1->font()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(plea->Label1->backgroundRole(), QPalette::HighlightedText);
    // The background role shows only if the label fills its own background, so the two checks
    // belong together.
    QVERIFY(plea->Label1->autoFillBackground());
    QCOMPARE(plea->Label1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(plea->Label1->focusPolicy(), Qt::NoFocus);
    // The whole plea fits the label: nothing is clipped at its bottom.
    QVERIFY(plea->Label1->heightForWidth(plea->Label1->width()) <= plea->Label1->height());

    // The caption wraps within the button rather than losing its ends.
    const QRect caption = plea->OKButton->rect().adjusted(3, 3, -3, -3);
    // The button's 81 by 33 pixels less 3 on each side leave 75 by 27 for the caption.
    // boundingRect() may return a rectangle larger than the one it is given, which is how a
    // caption that doesn't fit is noticed.
    const QRect wrapped
        = QFontMetrics(plea->OKButton->font())
              .boundingRect(caption, Qt::AlignCenter | Qt::TextWordWrap, plea->OKButton->text());
    QVERIFY2(caption.contains(wrapped),
             qPrintable(QStringLiteral("%1x%2 caption in %3x%4")
                            .arg(wrapped.width())
                            .arg(wrapped.height())
                            .arg(caption.width())
                            .arg(caption.height())));
    // And it is drawn so: a one-line caption would leave the top rows of the button
    // blank, the wrapped one puts its first line there.
    QVERIFY(QFontMetrics(plea->OKButton->font()).horizontalAdvance(plea->OKButton->text())
            > caption.width());
    const QImage button = plea->OKButton->grab().toImage();
    bool inkAtTop = false;
    // Rows 3 to 9 lie above where a single centred line would begin, and the 8 columns left out at
    // either side keep the button's edges from counting as ink. One pixel darker than grey level
    // 100 is enough.
    for (int y = 3; y <= 9; ++y) {
        for (int x = 8; x < button.width() - 8; ++x)
            inkAtTop = inkAtTop || qGray(button.pixel(x, y)) < 100;
    }
    QVERIFY(inkAtTop);

    // Asks for the focus within the plea, which is set even when the window manager has not made
    // the plea the active window.
    QCOMPARE(plea->focusWidget(), plea->OKButton);
}

void WindowActionsTest::plea_closes_andPlaybackGoesOn_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("Space on its button") << "space";
    QTest::addRow("a click on its button") << "click";
    QTest::addRow("its close box") << "close";
}

void WindowActionsTest::plea_closes_andPlaybackGoesOn()
{
    QFETCH(QString, how);

    createWindow(true);
    // Becomes null once the plea is deleted, so the wait below also tells a deleted plea from one
    // that is only hidden.
    QPointer<Plea> plea = m_app->window().plea();
    QVERIFY(plea);
    waitForPlayback();

    // Space goes to whichever widget holds the plea's focus, so this way of closing also depends
    // on the button having it.
    if (how == QLatin1String("space"))
        QTest::keyClick(plea->focusWidget(), Qt::Key_Space);
    else if (how == QLatin1String("click"))
        QTest::mouseClick(plea->OKButton, Qt::LeftButton);
    else
        QVERIFY(plea->close());

    QTRY_VERIFY(plea.isNull());
    // Closing the plea must not take its parent window along.
    QVERIFY(m_app->window().isVisible());
    QCOMPARE(m_app->rules().state().PlayMode, ModeAlbum);
    QCOMPARE(m_app->rules().state().TrackNumber, 1);
    const double position = m_app->player().GetCurrentPosition();
    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() > position + 0.2, 5000);
}

// Supplies the one QApplication for the whole run, while init() and cleanup() let an Application
// come and go with each row.
QTEST_MAIN(WindowActionsTest)
#include "tst_windowactions.moc"
