// What a listener sees of the real executable on a desktop of its own (Xvfb with
// the openbox window manager): every text and icon readable under a light and a
// dark colour scheme, measured from screenshots; the cover as sharp as the
// screen allows at scales 1, 1.5 and 2; and every track button's circle whole.
#include "support/DesktopSession.h"

#include <QImage>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

const QString MainTitle = QStringLiteral("^The Quillfen - Amberlight");
const QString PleaTitle = QStringLiteral("^Please consider buying");

// The WCAG contrast ratio of two colours, from their relative luminance.
double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb rgb) {
        const auto linear = [](int channel) {
            const double c = channel / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb))
            + 0.0722 * linear(qBlue(rgb));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of what is drawn in `area` of `shot` against the colour it is
// drawn on: the most frequent colour is the background, and the text or icon
// reaches its own colour in its strongest pixels.
double drawnContrast(const QImage &shot, const QRect &area)
{
    const QImage image = shot.copy(area).convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & RGB_MASK];
    const QRgb background
        = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
              return a.second < b.second;
          })->first;
    double strongest = 1;
    for (const auto &[colour, count] : counts)
        strongest = std::max(strongest, contrast(background, colour));
    return strongest;
}

// A dark colour scheme as a listener sets one with qt6ct: light text on dark
// faces, white highlighted text, in qt6ct's order of palette roles; the same
// colours whether the window is active or not, greyed text when disabled.
QByteArray darkScheme()
{
    const QByteArray colours = "#ff3c3f41, #ff5a5d60, #ff4a4d50, #ff1e1f20, #ff303234, "
                               "#ffeeeeee, #ffffffff, #ffeeeeee, #ff232527, #ff2b2d2f, "
                               "#ff000000, #ff3d7aad, #ffffffff, #ff5aa0ff, #ffb080ff, "
                               "#ff303234, #ff000000, #ff3c3f41, #ffeeeeee, #80eeeeee\n";
    return "[ColorScheme]\nactive_colors=#ffeeeeee, " + colours + "inactive_colors=#ffeeeeee, "
        + colours + "disabled_colors=#ff808080, " + colours;
}

} // namespace

class AppearanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void everyTextAndIcon_isReadable_data();
    void everyTextAndIcon_isReadable();
    void cover_isSharp_andEveryTrackCircleWhole_data();
    void cover_isSharp_andEveryTrackCircleWhole();

private:
    bool waitForWindows(const DesktopSession &desktop, DesktopPlayer &player);

    DesktopSession m_desktop;
    quint32 m_main = 0;
    quint32 m_plea = 0;
};

void AppearanceTest::initTestCase()
{
    if (const QString missing = DesktopSession::missingTools(true); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(m_desktop.start({ 1280, 800 }, true), qPrintable(m_desktop.error()));
}

bool AppearanceTest::waitForWindows(const DesktopSession &desktop, DesktopPlayer &player)
{
    m_main = m_plea = 0;
    return QTest::qWaitFor(
               [&] {
                   m_main = desktop.windows(MainTitle).value(0);
                   m_plea = desktop.windows(PleaTitle).value(0);
                   return (m_main && m_plea) || !player.isRunning();
               },
               20000)
        && m_main && m_plea;
}

void AppearanceTest::everyTextAndIcon_isReadable_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addRow("light colour scheme") << false;
    QTest::addRow("dark colour scheme") << true;
}

void AppearanceTest::everyTextAndIcon_isReadable()
{
    QFETCH(bool, dark);

    QTemporaryDir config;
    QVERIFY(config.isValid());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (dark) {
        if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                               + QStringLiteral("/platformthemes/libqt6ct.so")))
            QSKIP("Needs qt6ct for a dark colour scheme (package qt6ct; tools/dev installs it)");
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("qt6ct")));
        QFile scheme(config.filePath(QStringLiteral("dark.conf")));
        QVERIFY(scheme.open(QIODevice::WriteOnly) && scheme.write(darkScheme()) > 0);
        scheme.close();
        QFile settings(config.filePath(QStringLiteral("qt6ct/qt6ct.conf")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Appearance]\ncustom_palette=true\nstyle=Fusion\ncolor_scheme_path=");
        settings.write(QFile::encodeName(scheme.fileName()) + "\n");
        settings.close();
        environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    } else {
        // Qt's own light scheme, whatever the caller's desktop uses.
        environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("generic"));
    }
    DesktopPlayer player(m_desktop, environment);
    QVERIFY2(waitForWindows(m_desktop, player), qPrintable(player.state()));
    QTRY_COMPARE(m_desktop.activeWindow(), m_plea);

    // Where each text or icon is drawn, in its window's client area.
    struct Drawn
    {
        const char *what;
        QRect area;
    };
    QStringList unreadable;
    QStringList figures;
    const auto measure = [&](quint32 window, std::initializer_list<Drawn> drawn) {
        const QRect client = m_desktop.clientArea(window);
        const QImage shot = QImage::fromData(m_desktop.screenshot(client));
        QVERIFY(!shot.isNull());
        for (const Drawn &d : drawn) {
            const double ratio = drawnContrast(shot, d.area);
            figures << QStringLiteral("%1 %2:1").arg(QLatin1String(d.what)).arg(ratio, 0, 'f', 2);
            if (ratio < 4.5)
                unreadable << figures.last();
        }
    };

    // Time for the first paint, which the window manager may show late.
    QTest::qWait(500);
    measure(m_plea,
            { { "plea text", { 4, 4, 440, 150 } }, { "plea button", { 186, 170, 77, 29 } } });

    // The plea closes; then nothing lies over the main window.
    m_desktop.key(QStringLiteral("space"));
    QTRY_VERIFY(m_desktop.windows(PleaTitle).isEmpty());
    QTest::qWait(300);
    measure(m_main,
            {
                { "buy button", { 508, 11, 169, 19 } },
                { "mode 1", { 504, 40, 17, 16 } },
                { "mode 1+", { 528, 40, 17, 16 } },
                { "mode A", { 632, 40, 17, 16 } },
                { "mode A+", { 656, 40, 17, 16 } },
                { "mode display", { 504, 64, 169, 17 } },
                { "play/pause icon", { 505, 100, 20, 20 } },
                { "stop icon", { 529, 100, 20, 20 } },
                { "volume icon", { 591, 102, 16, 16 } },
                { "tracklist title", { 508, 128, 60, 14 } },
                { "lyrics button", { 610, 146, 61, 13 } },
                { "track 2", { 530, 176, 100, 17 } },
                { "track 10", { 530, 368, 90, 13 } },
                { "elapsed time", { 642, 394, 29, 15 } },
                { "site address", { 504, 464, 177, 13 } },
                { "notice", { 0, 480, 660, 12 } },
                { "version", { 672, 480, 17, 9 } },
            });
    qInfo("%s", qPrintable(figures.join(QStringLiteral(", "))));
    QVERIFY2(unreadable.isEmpty(),
             qPrintable(QStringLiteral("below 4.5:1: ") + unreadable.join(QStringLiteral(", "))));
}

void AppearanceTest::cover_isSharp_andEveryTrackCircleWhole_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addRow("scale 1") << 1.0;
    QTest::addRow("scale 1.5") << 1.5;
    QTest::addRow("scale 2") << 2.0;
}

void AppearanceTest::cover_isSharp_andEveryTrackCircleWhole()
{
    QFETCH(qreal, scale);

    // A screen the window fits at every scale; with sound, so that no notice of
    // its lack covers the window.
    DesktopSession desktop;
    QVERIFY2(desktop.start({ 1600, 1200 }, true), qPrintable(desktop.error()));
    QProcessEnvironment scaled;
    scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    DesktopPlayer player(desktop, scaled);
    QVERIFY2(waitForWindows(desktop, player), qPrintable(player.state()));
    // The plea covers the middle of the window; it goes first.
    QTRY_COMPARE(desktop.activeWindow(), m_plea);
    desktop.key(QStringLiteral("space"));
    QTRY_VERIFY(desktop.windows(PleaTitle).isEmpty());
    QTest::qWait(300);

    const QRect client = desktop.clientArea(m_main);
    QCOMPARE(client.size(), (QSizeF(696, 492) * scale).toSize());
    const QImage shot
        = QImage::fromData(desktop.screenshot(client)).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shot.isNull());
    const auto onScreen = [scale](const QRect &logical) {
        return QRectF(QPointF(logical.topLeft()) * scale, QSizeF(logical.size()) * scale).toRect();
    };

    // A patch of the cover with fine detail (the band's name): as the screen
    // shows it, and as the 1x picture and its double-size drawing give it at this
    // scale, each made to the screen's size with the same smoothing.
    const QRect patch(100, 20, 280, 40);
    const QRect device = onScreen(patch);
    const QSize coverSize = (QSizeF(484, 480) * scale).toSize();
    const auto fitted = [&](const char *picture) {
        return QImage(QLatin1String(picture))
            .convertToFormat(QImage::Format_RGB32)
            .scaled(coverSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .copy(device);
    };
    const QImage shown = shot.copy(device);
    const QImage sharp = fitted(":/album/front@2x.jpg");
    const QImage plain = fitted(":/album/front.jpg");
    const auto difference = [](const QImage &a, const QImage &b) {
        qint64 sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q))
                    + qAbs(qBlue(p) - qBlue(q));
            }
        return double(sum) / (3.0 * a.width() * a.height());
    };
    const double fromSharp = difference(shown, sharp);
    const double fromPlain = difference(shown, plain);
    qInfo("cover at scale %.1f: %.2f from the double-size drawing, %.2f from the 1x picture", scale,
          fromSharp, fromPlain);
    if (scale == 1.0) {
        QCOMPARE(fromPlain, 0.0); // drawn unscaled, pixel for pixel
    } else {
        QVERIFY2(fromSharp < 1.0 && fromSharp < fromPlain,
                 qPrintable(QStringLiteral("the cover is not drawn from its double-size drawing")));
    }

    // Each unchecked track button's circle looks like its neighbour's, all of it:
    // the one of "Borrowed Coats" (track 9), and below it "Glass Orchard" (track 10).
    const QImage borrowedCoats = shot.copy(onScreen({ 512, 344, 16, 17 }));
    const QImage glassOrchard = shot.copy(onScreen({ 512, 366, 16, 17 }));
    QVERIFY2(borrowedCoats == glassOrchard, "the circle of Glass Orchard is cut off");
}

QTEST_GUILESS_MAIN(AppearanceTest)
#include "tst_appearance.moc"
