// The real executable on the two kinds of desktop a listener has: X11 with a
// window manager (Xvfb and openbox) and Wayland (weston, where the program draws
// the title bars itself). It starts, shows the plea and plays on both, at its
// fixed size, offering neither minimise nor maximise to an X11 window manager
// nor drawing them on Wayland, where the compositor's own maximise leaves it
// playing; and when the display goes away under it, it removes its scratch file
// and says it failed.
#include "support/DesktopSession.h"
#include "support/TestFiles.h"
#include "support/WaylandSession.h"

#include "tracks/Album.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString MainTitle = QStringLiteral("^The Quillfen - Amberlight");
const QString PleaTitle = QStringLiteral("^Please consider buying");

// Motif window manager hints, as Qt sets them and X11 window managers read them.
constexpr quint32 MwmFunctionsAll = 0x01, MwmFunctionMinimise = 0x08, MwmFunctionMaximise = 0x10;
constexpr quint32 MwmDecorationsAll = 0x01, MwmDecorationMinimise = 0x20,
                  MwmDecorationMaximise = 0x40;

QList<quint32> numbers(const QString &text)
{
    QList<quint32> found;
    static const QRegularExpression number(QStringLiteral("\\b(0x[0-9a-fA-F]+|\\d+)\\b"));
    for (const QRegularExpressionMatch &match : number.globalMatch(text))
        found << match.captured(1).toUInt(nullptr, 0);
    return found;
}

// The files the player leaves in its directory: none once it has ended.
QStringList leftBehind(const DesktopPlayer &player)
{
    return QDir(player.directory()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Where the front cover, which the player draws unscaled at the top-left corner
// of its window's client area, shows on `screen`; a null point when it does not.
QPoint findCover(const QImage &screen, const QImage &cover)
{
    const QImage s = screen.convertToFormat(QImage::Format_RGB32);
    const QImage c = cover.convertToFormat(QImage::Format_RGB32);
    const auto rowMatches = [&s, &c](QPoint at, int row, int length) {
        const auto *seen = reinterpret_cast<const QRgb *>(s.constScanLine(at.y() + row)) + at.x();
        const auto *drawn = reinterpret_cast<const QRgb *>(c.constScanLine(row));
        return std::equal(drawn, drawn + length, seen);
    };
    for (int y = 0; y + c.height() <= s.height(); ++y) {
        for (int x = 0; x + c.width() <= s.width(); ++x) {
            const QPoint at(x, y);
            if (rowMatches(at, 40, 64) && rowMatches(at, 200, c.width())
                && rowMatches(at, 420, c.width()))
                return at;
        }
    }
    return {};
}

// The colours of `area` of `image`.
QSet<QRgb> coloursIn(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(image.pixel(x, y) & 0xffffff);
    return colours;
}

// What is wrong with the frame around a client area at `client`: a border of 3
// pixels and a bar of 30 above with the icon at the left, the caption in the
// middle and the close box at the right; and with the player's own title bar,
// nothing between caption and close box, where Qt's own frame has minimise and
// maximise. Empty when it is right.
QString frameFault(const QImage &screen, QPoint client, bool ownTitleBar)
{
    const QRect bar(client.x() - 3, client.y() - 30, 696 + 6, 30);
    const auto inBar = [&bar](int left, int right) {
        return QRect(bar.left() + left, bar.top() + 4, right - left, 22);
    };
    const QString where = QStringLiteral("title bar at %1,%2: ").arg(bar.x()).arg(bar.y());
    if (coloursIn(screen, inBar(8, 24)).size() <= 4)
        return where + QStringLiteral("no icon");
    if (coloursIn(screen, inBar(200, 500)).size() <= 4)
        return where + QStringLiteral("no caption");
    if (coloursIn(screen, inBar(bar.width() - 26, bar.width() - 8)).size() <= 1)
        return where + QStringLiteral("no close box");
    const qsizetype free = coloursIn(screen, inBar(bar.width() - 80, bar.width() - 28)).size();
    if (ownTitleBar != (free == 1))
        return where + QStringLiteral("%1 colours where minimise and maximise would be").arg(free);
    return {};
}

} // namespace

class DisplaysTest : public QObject
{
    Q_OBJECT

private slots:
    void x11_windows_offerNoMinimiseOrMaximise_andKeepTheirSize();
    void wayland_startsPleadsAndPlays_atItsFixedSize();
    void wayland_titleBar_showsIconCaptionAndCloseBoxOnly_andMaximiseLeavesItPlaying_data();
    void wayland_titleBar_showsIconCaptionAndCloseBoxOnly_andMaximiseLeavesItPlaying();
    void displayLost_whilePlaying_scratchFileRemoved_andFailureReported_data();
    void displayLost_whilePlaying_scratchFileRemoved_andFailureReported();
};

void DisplaysTest::x11_windows_offerNoMinimiseOrMaximise_andKeepTheirSize()
{
    if (const QString missing = DesktopSession::missingTools(false); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    DesktopSession desktop;
    QVERIFY2(desktop.start({ 1280, 800 }, false), qPrintable(desktop.error()));
    DesktopPlayer player(desktop);

    quint32 main = 0;
    quint32 plea = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((main = desktop.windows(MainTitle).value(0))
                                  && (plea = desktop.windows(PleaTitle).value(0)),
                              qPrintable(player.state()), 20000);
    for (const auto &[window, size] :
         { std::pair { main, QSize(696, 492) }, std::pair { plea, QSize(450, 208) } }) {
        const QString id = QString::number(window);
        const QList<quint32> motif = numbers(QString::fromLatin1(
            desktop.run(QStringLiteral("xprop"), { "-id", id, "_MOTIF_WM_HINTS" })));
        QCOMPARE(motif.size(), 5);
        QVERIFY(!(motif[1] & (MwmFunctionsAll | MwmFunctionMinimise | MwmFunctionMaximise)));
        QVERIFY(!(motif[2] & (MwmDecorationsAll | MwmDecorationMinimise | MwmDecorationMaximise)));

        const QString sizes = QString::fromLatin1(
            desktop.run(QStringLiteral("xprop"), { "-id", id, "WM_NORMAL_HINTS" }));
        const QString fixed = QStringLiteral("%1 by %2").arg(size.width()).arg(size.height());
        QVERIFY2(sizes.contains(QStringLiteral("minimum size: ") + fixed)
                     && sizes.contains(QStringLiteral("maximum size: ") + fixed),
                 qPrintable(sizes));
        // What the window manager makes of it.
        QTRY_VERIFY(desktop.run(QStringLiteral("xprop"), { "-id", id, "_NET_WM_ALLOWED_ACTIONS" })
                        .contains("_NET_WM_ACTION_CLOSE"));
        const QByteArray actions
            = desktop.run(QStringLiteral("xprop"), { "-id", id, "_NET_WM_ALLOWED_ACTIONS" });
        QVERIFY2(!actions.contains("MAXIMIZE") && !actions.contains("_NET_WM_ACTION_RESIZE"),
                 actions.constData());
    }
}

void DisplaysTest::wayland_startsPleadsAndPlays_atItsFixedSize()
{
    if (const QString missing = WaylandSession::missingTools(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    if (const QString missing = PulseServer::missingTools(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    WaylandSession wayland;
    QVERIFY2(wayland.start({ 1280, 800 }, true), qPrintable(wayland.error()));
    // The requests the player makes of the compositor, as it makes them.
    QProcessEnvironment protocol;
    protocol.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    DesktopPlayer player(wayland, protocol);

    QTRY_VERIFY_WITH_TIMEOUT(readFile(player.filePath(scratchName())) == executableTrackBytes(1),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(!wayland.sound()->listShort("sink-inputs").trimmed().isEmpty(), 15000);
    QVERIFY(wayland.sound()->loudestOf(1500) > 0.05);
    QVERIFY2(player.isRunning(), qPrintable(player.state()));
    const QString ended = endWithSignal(player.process(), SIGTERM, 0, 10000);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QCOMPARE(leftBehind(player), QStringList());

    // Each window, by its title, and the sizes it asked the compositor to keep to.
    const QString requests = QString::fromLocal8Bit(player.process().readAllStandardError());
    static const QRegularExpression request(
        QStringLiteral("-> xdg_toplevel@(\\d+)\\.(set_title|set_min_size|set_max_size)\\((.*)\\)"));
    QMap<QString, QString> titles;
    QMap<QString, QString> minimum;
    QMap<QString, QString> maximum;
    for (const QRegularExpressionMatch &match : request.globalMatch(requests)) {
        const QString id = match.captured(1);
        const QString what = match.captured(2);
        (what == "set_title"          ? titles
             : what == "set_min_size" ? minimum
                                      : maximum)[id]
            = match.captured(3);
    }
    for (const QString &title : { MainTitle, PleaTitle }) {
        const QRegularExpression quoted(QStringLiteral("^\"") + title.mid(1));
        QString found;
        for (auto t = titles.cbegin(); t != titles.cend(); ++t) {
            if (t.value().contains(quoted))
                found = t.key();
        }
        QVERIFY2(!found.isEmpty(), qPrintable(title + QStringLiteral(" never shown")));
        QVERIFY2(!minimum.value(found).isEmpty() && minimum.value(found) == maximum.value(found)
                     && minimum.value(found) != QStringLiteral("0, 0"),
                 qPrintable(QStringLiteral("%1: at least %2, at most %3")
                                .arg(title, minimum.value(found), maximum.value(found))));
    }
}

void DisplaysTest::
    wayland_titleBar_showsIconCaptionAndCloseBoxOnly_andMaximiseLeavesItPlaying_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addRow("the player's own") << QString();
    // A listener who has chosen Qt's own frame for every program keeps it, with
    // its buttons; its maximise then meets the player as the compositor's does.
    QTest::addRow("Qt's own, chosen in the environment") << QStringLiteral("bradient");
}

void DisplaysTest::wayland_titleBar_showsIconCaptionAndCloseBoxOnly_andMaximiseLeavesItPlaying()
{
    QFETCH(QString, chosen);
    if (const QString missing = WaylandSession::missingTools(true); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    if (const QString missing = PulseServer::missingTools(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    WaylandSession wayland;
    QVERIFY2(wayland.start({ 1280, 800 }, true, WaylandSession::Output::Nested),
             qPrintable(wayland.error()));
    QProcessEnvironment frame;
    if (!chosen.isEmpty())
        frame.insert(QStringLiteral("QT_WAYLAND_DECORATION"), chosen);
    DesktopPlayer player(wayland, frame);
    const QString scratch = player.filePath(scratchName());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == executableTrackBytes(1), 20000);
    // The plea has the keyboard when it opens; it goes, so the whole window shows.
    QTest::qWait(1000);
    wayland.key(QStringLiteral("Escape"));
    // The compositor draws the pointer into what it shows: out of the way.
    const QStringList pointerAway { "mousemove", "0", "799" };
    wayland.run(QStringLiteral("xdotool"), pointerAway);

    const QImage cover(QLatin1String(Album::FrontCover));
    QPoint client;
    const QDeadlineTimer shown(15000);
    while ((client = findCover(wayland.screenshot(), cover)).isNull() && !shown.hasExpired())
        QTest::qWait(200);
    QVERIFY2(!client.isNull(), qPrintable(player.state()));

    const bool own = chosen.isEmpty();
    const QString fault = frameFault(wayland.screenshot(), client, own);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QRect bar(client.x() - 3, client.y() - 30, 696 + 6, 30);

    // Every way there is to maximise: the compositor's keys (weston's Super+Shift+M,
    // and Super+Shift+F for the full screen), a double click on the bar, and a click
    // where Qt's own frame draws its maximise button.
    const QPoint onBar(bar.left() + 150, bar.top() + 15);
    wayland.click(onBar);
    for (int attempt = 0; attempt < 5; ++attempt) {
        wayland.key(QStringLiteral("super+shift+m"));
        QTest::qWait(300);
    }
    wayland.key(QStringLiteral("super+shift+f"));
    QTest::qWait(500);
    wayland.click(onBar, 2);
    wayland.click(QPoint(bar.right() - 40, bar.top() + 15));
    QTest::qWait(1000);

    QVERIFY2(player.isRunning(),
             qPrintable(player.state() + QStringLiteral(": ")
                        + QString::fromLocal8Bit(player.process().readAllStandardError())));
    QVERIFY(QFileInfo::exists(scratch));
    wayland.run(QStringLiteral("xdotool"), pointerAway);
    // Back in its normal state, at its size, framed as before and drawing. (After
    // the full screen Qt may put it back a frame's width from where it was.)
    // A screenshot takes a good part of a second: by the clock, not by tries.
    QString framed;
    const QDeadlineTimer patience(15000);
    do {
        const QImage screen = wayland.screenshot();
        client = findCover(screen, cover);
        framed = client.isNull() ? QStringLiteral("the window is not to be seen")
                                 : frameFault(screen, client, own);
    } while (!framed.isEmpty() && !patience.hasExpired() && (QTest::qWait(200), true));
    QVERIFY2(framed.isEmpty(), qPrintable(framed));
    const QString ended = endWithSignal(player.process(), SIGTERM, 0, 10000);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QCOMPARE(leftBehind(player), QStringList());
}

void DisplaysTest::displayLost_whilePlaying_scratchFileRemoved_andFailureReported_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addRow("X server killed") << false;
    QTest::addRow("Wayland compositor killed") << true;
}

void DisplaysTest::displayLost_whilePlaying_scratchFileRemoved_andFailureReported()
{
    QFETCH(bool, wayland);

    DesktopSession x11;
    WaylandSession compositor;
    std::unique_ptr<DesktopPlayer> player;
    if (wayland) {
        if (const QString missing = WaylandSession::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY2(compositor.start({ 1280, 800 }, false), qPrintable(compositor.error()));
        player = std::make_unique<DesktopPlayer>(compositor);
    } else {
        if (const QString missing = DesktopSession::missingTools(false); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY2(x11.start({ 1280, 800 }, false), qPrintable(x11.error()));
        player = std::make_unique<DesktopPlayer>(x11);
    }
    const QString scratch = player->filePath(scratchName());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == executableTrackBytes(1), 20000);
    // Once the window is up: the player has met the display.
    QTest::qWait(1000);

    if (wayland)
        compositor.killDisplay();
    else
        x11.killDisplay();
    QVERIFY2(player->process().waitForFinished(15000), "still running without a display");
    const QString said = QString::fromLocal8Bit(player->process().readAllStandardError());
    QCOMPARE(player->process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(player->process().exitCode() != 0, qPrintable(said));
    QVERIFY2(
        leftBehind(*player).isEmpty(),
        qPrintable(leftBehind(*player).join(QLatin1Char(' ')) + QStringLiteral(" left; ") + said));
    QVERIFY2(said.contains(QLatin1String("TheQuillfen: the connection to the display is lost")),
             qPrintable(said));
}

QTEST_GUILESS_MAIN(DisplaysTest)
#include "tst_displays.moc"
