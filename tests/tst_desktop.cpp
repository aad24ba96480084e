// The real executable on a desktop of its own (Xvfb, the openbox window manager
// and a PulseAudio null sink), seen and used through the X server as a listener
// sees and uses it: which window is on top and has the keys, where the windows
// are, and what a real double-click does.
#include "support/DesktopSession.h"
#include "support/ProcessControl.h"
#include "support/TestFiles.h"

#include <QImage>
#include <QSocketNotifier>
#include <QTest>

#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QString MainTitle = QStringLiteral("^The Quillfen - Amberlight");
const QString PleaTitle = QStringLiteral("^Please consider buying");
const QString NoticeTitle = QStringLiteral("^The Quillfen$");

// Counts the scratch files that arrive in a directory: created there, or renamed
// into place once written.
class ScratchArrivals
{
public:
    explicit ScratchArrivals(const QString &directory)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(directory).constData(),
                              IN_MOVED_TO | IN_CREATE);
    }
    ~ScratchArrivals()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }

    int count()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0 && qstrcmp(event->name, ScratchFile) == 0)
                    ++m_count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }

private:
    int m_fd;
    int m_count = 0;
};

// The same colours pixel for pixel, whatever colour space each file declares.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return false;
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < left.height(); ++y)
        if (std::memcmp(left.constScanLine(y), right.constScanLine(y), size_t(left.width()) * 4)
            != 0)
            return false;
    return true;
}

int stackIndex(const QList<quint32> &stacking, quint32 window)
{
    return int(stacking.indexOf(window));
}

} // namespace

class DesktopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startUp_pleaIsAboveItsOwner_withTheFocus_andSpacePressesItsButton();
    void startUp_isQuiet_andPlaysThroughTheSoundServer();
    void ownerClicked_pleaStaysAboveIt();
    void notice_goesBesideThePlea_andLeavesItTheFocus_data();
    void notice_goesBesideThePlea_andLeavesItTheFocus();
    void doubleClickOnCover_turnsItOnce();
    void doubleClickOnA_stagesTrackOneOnce();
    void window_staysOnTheScreen_data();
    void window_staysOnTheScreen();

private:
    // The player's windows once both are up; false when they did not come.
    bool waitForWindows(const DesktopSession &desktop, DesktopPlayer &player);

    DesktopSession m_desktop;
    quint32 m_main = 0;
    quint32 m_plea = 0;
};

void DesktopTest::initTestCase()
{
    if (const QString missing = DesktopSession::missingTools(true); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(m_desktop.start({ 1280, 800 }, true), qPrintable(m_desktop.error()));
}

bool DesktopTest::waitForWindows(const DesktopSession &desktop, DesktopPlayer &player)
{
    m_main = m_plea = 0;
    return QTest::qWaitFor(
               [&] {
                   const QList<quint32> main = desktop.windows(MainTitle);
                   const QList<quint32> plea = desktop.windows(PleaTitle);
                   m_main = main.value(0);
                   m_plea = plea.value(0);
                   return (m_main && m_plea) || !player.isRunning();
               },
               20000)
        && m_main && m_plea;
}

void DesktopTest::startUp_pleaIsAboveItsOwner_withTheFocus_andSpacePressesItsButton()
{
    DesktopPlayer player(m_desktop);
    QVERIFY2(waitForWindows(m_desktop, player), qPrintable(player.state()));

    QTRY_COMPARE(m_desktop.activeWindow(), m_plea);
    const QList<quint32> stacking = m_desktop.stacking();
    QVERIFY(stackIndex(stacking, m_plea) > stackIndex(stacking, m_main));

    // Space goes to the focused control: the plea's button, which closes it.
    m_desktop.key(QStringLiteral("space"));
    QTRY_VERIFY(m_desktop.windows(PleaTitle).isEmpty());
    QVERIFY(player.isRunning());
    QCOMPARE(m_desktop.windows(MainTitle), QList<quint32> { m_main });
}

void DesktopTest::startUp_isQuiet_andPlaysThroughTheSoundServer()
{
    DesktopPlayer player(m_desktop);
    QVERIFY2(waitForWindows(m_desktop, player), qPrintable(player.state()));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(player.filePath(scratchName())) == executableTrackBytes(1),
                             15000);
    // Heard in the session's null sink.
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.sound()->listShort("sink-inputs").trimmed().isEmpty(),
                             15000);
    // Long enough to reach past the track's quiet first half second.
    QVERIFY(m_desktop.sound()->loudestOf(1500) > 0.05);
    QVERIFY(m_desktop.windows(NoticeTitle).isEmpty());

    const QString ended = endWithSignal(player.process(), SIGTERM, 0, 10000);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    // Nothing went wrong, so there is nothing to say.
    QCOMPARE(QString::fromLocal8Bit(player.process().readAllStandardError()), QString());
}

void DesktopTest::ownerClicked_pleaStaysAboveIt()
{
    DesktopPlayer player(m_desktop);
    QVERIFY2(waitForWindows(m_desktop, player), qPrintable(player.state()));
    QTRY_COMPARE(m_desktop.activeWindow(), m_plea);

    // The mode display: a spot of the window that does nothing when clicked.
    m_desktop.click(m_main, QPoint(588, 72));
    QTRY_COMPARE(m_desktop.activeWindow(), m_main);
    const QList<quint32> stacking = m_desktop.stacking();
    QVERIFY(stackIndex(stacking, m_plea) > stackIndex(stacking, m_main));
}

void DesktopTest::notice_goesBesideThePlea_andLeavesItTheFocus_data()
{
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("stagingFails");

    QTest::addRow("no sound device") << false << false;
    // A folder where the scratch file goes: staging track 1 fails.
    QTest::addRow("staging failure") << true << true;
}

void DesktopTest::notice_goesBesideThePlea_andLeavesItTheFocus()
{
    QFETCH(bool, sound);
    QFETCH(bool, stagingFails);

    QProcessEnvironment environment;
    if (!sound)
        environment.insert(QStringLiteral("PULSE_SERVER"),
                           QStringLiteral("unix:") + m_desktop.path(QStringLiteral("no-pulse")));
    // Out of space: every track is larger than the limit.
    DesktopPlayer player(m_desktop, environment, {}, stagingFails ? 16 * 1024 : 0);
    QVERIFY2(waitForWindows(m_desktop, player), qPrintable(player.state()));

    quint32 notice = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((notice = m_desktop.windows(NoticeTitle).value(0)) != 0,
                              qPrintable(QStringLiteral("no notice; ") + player.state()), 20000);
    // Give the window manager the time it would take to hand the notice the focus.
    QTest::qWait(500);
    QCOMPARE(m_desktop.activeWindow(), m_plea);
    const QRect noticeFrame = m_desktop.frame(notice);
    const QRect pleaFrame = m_desktop.frame(m_plea);
    QVERIFY2(!noticeFrame.intersects(pleaFrame),
             qPrintable(QStringLiteral("notice at %1,%2 %3x%4 covers the plea at %5,%6 %7x%8")
                            .arg(noticeFrame.x())
                            .arg(noticeFrame.y())
                            .arg(noticeFrame.width())
                            .arg(noticeFrame.height())
                            .arg(pleaFrame.x())
                            .arg(pleaFrame.y())
                            .arg(pleaFrame.width())
                            .arg(pleaFrame.height())));
    const QList<quint32> stacking = m_desktop.stacking();
    QVERIFY(stackIndex(stacking, m_plea) > stackIndex(stacking, m_main));

    // Space still presses the plea's button, and the notice stays to be read.
    m_desktop.key(QStringLiteral("space"));
    QTRY_VERIFY(m_desktop.windows(PleaTitle).isEmpty());
    QCOMPARE(m_desktop.windows(NoticeTitle), QList<quint32> { notice });
    QVERIFY(player.isRunning());
}

void DesktopTest::doubleClickOnCover_turnsItOnce()
{
    DesktopPlayer player(m_desktop);
    QVERIFY2(waitForWindows(m_desktop, player), qPrintable(player.state()));

    // A patch of the cover clear of the plea, as the screen shows it and as each
    // side of the album has it.
    const QRect patch(20, 380, 80, 80);
    const QRect onScreen = patch.translated(m_desktop.clientArea(m_main).topLeft());
    const auto shown = [&] { return QImage::fromData(m_desktop.screenshot(onScreen)); };
    const auto side
        = [&patch](const char *name) { return QImage(QLatin1String(name)).copy(patch); };
    const QImage front = side(":/album/front.jpg");
    const QImage back = side(":/album/back.jpg");
    QVERIFY(!front.isNull() && !samePixels(front, back));
    QTRY_VERIFY(samePixels(shown(), front));

    // Turned twice, the front would be up again.
    m_desktop.click(m_main, patch.center(), 2);
    QTRY_VERIFY(samePixels(shown(), back));

    // And a single click turns it back.
    m_desktop.click(m_main, patch.center());
    QTRY_VERIFY(samePixels(shown(), front));
}

void DesktopTest::doubleClickOnA_stagesTrackOneOnce()
{
    DesktopPlayer player(m_desktop);
    QVERIFY2(waitForWindows(m_desktop, player), qPrintable(player.state()));
    const QString scratch = player.filePath(scratchName());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == executableTrackBytes(1), 15000);

    ScratchArrivals arrivals(player.directory());
    QVERIFY(arrivals.isValid());
    m_desktop.click(m_main, QPoint(640, 48), 2); // "A"
    // Then track 10's button, clear of the plea: once track 10 is in place, every
    // staging the double-click caused has happened before it.
    m_desktop.click(m_main, QPoint(520, 374));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == executableTrackBytes(10), 15000);
    QCOMPARE(arrivals.count(), 2);
}

void DesktopTest::window_staysOnTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("scale");
    // Whether the window fits at its place, the client area's corner at 337,147.
    QTest::addColumn<bool>("fitsAtItsPlace");

    QTest::addRow("1280x800: at its place") << QSize(1280, 800) << 1 << true;
    QTest::addRow("800x600: moved onto the screen") << QSize(800, 600) << 1 << false;
    QTest::addRow("640x480: caption bar on the screen") << QSize(640, 480) << 1 << false;
    QTest::addRow("1280x800 at scale 2: caption bar on the screen")
        << QSize(1280, 800) << 2 << false;
}

void DesktopTest::window_staysOnTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(int, scale);
    QFETCH(bool, fitsAtItsPlace);

    DesktopSession desktop;
    QVERIFY2(desktop.start(screen, false), qPrintable(desktop.error()));
    QProcessEnvironment scaled;
    scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    DesktopPlayer player(desktop, scaled);
    QVERIFY2(waitForWindows(desktop, player), qPrintable(player.state()));

    const QRect area(QPoint(0, 0), screen);
    const QSize size = QSize(696, 492) * scale;
    QRect frame;
    const auto settled = [&] {
        frame = desktop.frame(m_main);
        if (fitsAtItsPlace)
            return desktop.clientArea(m_main).topLeft() == QPoint(337, 147);
        // Too large for the screen, it keeps its caption bar on it: its corner at the
        // screen's, give or take the rounding of a scaled frame to whole pixels.
        if (frame.width() > area.width() || frame.height() > area.height())
            return area.contains(frame.topLeft())
                && (frame.topLeft() - area.topLeft()).manhattanLength() <= scale;
        return area.contains(frame);
    };
    QTRY_VERIFY2(settled(),
                 qPrintable(QStringLiteral("frame at %1,%2 %3x%4 on a %5x%6 screen")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(screen.width())
                                .arg(screen.height())));
    // Moved, never resized.
    QCOMPARE(desktop.clientArea(m_main).size(), size);
}

QTEST_GUILESS_MAIN(DesktopTest)
#include "tst_desktop.moc"
