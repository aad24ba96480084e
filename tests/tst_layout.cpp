// The main window as a listener meets it after start-up: what shows and where it
// sits, that every text fits where the style draws it, which control lies over
// which, where Tab goes and what a screen reader announces. The checks look at the
// window as drawn rather than repeat its layout; only the few places a listener
// relies on are given exactly.
#include "app/Application.h"
#include "app/TheQuillfen.h"
#include "playback/PlayerRules.h"
#include "support/DrawnControl.h"
#include "support/WindowFixture.h"
#include "tracks/TrackCatalogue.h"
#include "ui/ClickableLabel.h"
#include "ui/PlayerControls.h"
#include "ui/Plea.h"
#include "ui/WebLinks.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

const QRect Client { QPoint(0, 0), QSize(696, 492) };

// The controls that exist for their handlers or read-outs and never show.
const QStringList HiddenControls { "Command1", "Command2", "Command3", "Command5", "Text1",
                                   "Text2",    "Text4",    "Label3",   "Picture2", "Picture3" };

// The window's own controls: its child widgets, not the dialogs it owns.
QList<QWidget *> shownControls(QWidget &window)
{
    QList<QWidget *> shown;
    for (QWidget *child : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isVisible())
            shown << child;
    }
    return shown;
}

// The control of `window` that `widget` belongs to.
QWidget *controlOf(const QWidget &window, QWidget *widget)
{
    while (widget && widget->parentWidget() != &window)
        widget = widget->parentWidget();
    return widget;
}

bool liesInTracklist(QWidget *control)
{
    return qobject_cast<QRadioButton *>(control) || control->objectName() == "Command7"
        || control->objectName() == "Text3";
}

} // namespace

class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window_isFixedPlacedTitledAndIconic();
    void controls_showUnlessHidden_laidOutAndNamed();
    void placement_data();
    void placement();
    void text_fitsItsControl_data();
    void text_fitsItsControl();
    void overlaps_lieInsideAnother_andShowItOnTop();
    void announcedName_data();
    void announcedName();
    void fontAndColours_data();
    void fontAndColours();
    void tabKey_walksTheControls_andAround_data();
    void tabKey_walksTheControls_andAround();

private:
    TheQuillfen &window() { return m_app->window(); }

    std::unique_ptr<TemporaryCurrentDir> m_dir;
    std::unique_ptr<Application> m_app;
};

void LayoutTest::init()
{
    m_dir = std::make_unique<TemporaryCurrentDir>();
    QVERIFY(m_dir->isValid());
    const QString error = loadApplication(m_app);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
}

void LayoutTest::cleanup()
{
    m_app.reset();
    m_dir.reset();
}

void LayoutTest::window_isFixedPlacedTitledAndIconic()
{
    QCOMPARE(window().geometry(), QRect(QPoint(337, 147), Client.size()));
    QCOMPARE(window().minimumSize(), Client.size());
    QCOMPARE(window().maximumSize(), Client.size());
    const Qt::WindowFlags flags = window().windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window().windowTitle(),
             QStringLiteral("The Quillfen - Amberlight - " QUILLFEN_SITE_ADDRESS));
    QVERIFY(!window().windowIcon().isNull());
    QCOMPARE(window().windowIcon().availableSizes().value(0), QSize(32, 32));
    QCOMPARE(window().backgroundRole(), QPalette::Button);
    QVERIFY(window().autoFillBackground());
}

void LayoutTest::controls_showUnlessHidden_laidOutAndNamed()
{
    int hidden = 0;
    for (QWidget *child : window().findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QString name = child->objectName();
        if (child->isWindow())
            continue; // the plea, a window of its own
        if (HiddenControls.contains(name)) {
            ++hidden;
            QVERIFY2(!child->isVisible(), qPrintable(name + " shows"));
            continue;
        }
        // A control made but left out of the layout would show at the window's
        // corner in a default size, nameless to a screen reader.
        QVERIFY2(child->isVisible(), qPrintable(name + " is hidden"));
        QVERIFY2(!child->geometry().isEmpty(), qPrintable(name));
        QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(child);
        QVERIFY2(announced && !announced->text(QAccessible::Name).isEmpty(),
                 qPrintable(name + " has no name"));
        // The notice strip is a pixel wider than the window and runs past its
        // bottom edge; the window cuts it off, and its text fits the part left.
        if (name != "Label11")
            QVERIFY2(Client.contains(child->geometry()), qPrintable(name + " is cut off"));
    }
    QCOMPARE(hidden, HiddenControls.size());
}

void LayoutTest::placement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");

    // The cover is drawn unscaled from the window's corner.
    QTest::addRow("cover") << "Picture1" << QRect(0, 0, 489, 480);
    // The player's controls are laid out within their design size.
    QTest::addRow("player controls")
        << "MediaPlayer1" << QRect(QPoint(504, 80), PlayerControls::DesignSize);
    QTest::addRow("tracklist") << "Frame1" << QRect(504, 128, 177, 289);
}

void LayoutTest::placement()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);

    QCOMPARE(control(*m_app, name)->geometry(), rect);
}

void LayoutTest::text_fitsItsControl_data()
{
    // Empty: the window as it starts; else the mode label clicked first, for the
    // mode display's text in each mode.
    QTest::addColumn<QString>("modeLabel");
    QTest::addRow("start-up") << QString();
    QTest::addRow("mode 1") << "Label6";
    QTest::addRow("mode 1+") << "Label7";
    QTest::addRow("mode A") << "Label8";
    QTest::addRow("mode A+") << "Label9";
}

void LayoutTest::text_fitsItsControl()
{
    QFETCH(QString, modeLabel);

    if (!modeLabel.isEmpty()) {
        QSignalSpy modeText(&m_app->rules(), &PlayerRules::modeTextChanged);
        QTest::mouseClick(control<ClickableLabel>(*m_app, modeLabel), Qt::LeftButton);
        QCOMPARE(modeText.size(), 1);
        QCOMPARE(control<QLabel>(*m_app, "Label5")->text(), modeText.first().first().toString());
    }
    for (QWidget *control : shownControls(window())) {
        const QString misfit = textMisfit(control);
        QVERIFY2(misfit.isEmpty(), qPrintable(control->objectName() + ": " + misfit));
    }
}

void LayoutTest::overlaps_lieInsideAnother_andShowItOnTop()
{
    auto *frame = control<QGroupBox>(*m_app, "Frame1");
    const QRect title = drawnControl(frame).textArea.translated(frame->pos());
    auto *notice = control(*m_app, "Label11");
    auto *version = control(*m_app, "Label10");
    const auto painted = [](QWidget *c) { return drawnControl(c).painted.translated(c->pos()); };
    // Labels are drawn on the window itself, beneath the other controls; elsewhere
    // the smaller of two overlapping controls lies over the other, where it shows
    // and takes the clicks.
    const auto upper = [](QWidget *a, QWidget *b) {
        if (bool(qobject_cast<QLabel *>(a)) != bool(qobject_cast<QLabel *>(b)))
            return qobject_cast<QLabel *>(a) ? b : a;
        return a->width() * a->height() <= b->width() * b->height() ? a : b;
    };

    const QList<QWidget *> shown = shownControls(window());
    int overlaps = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QWidget *a = shown[i];
        if (liesInTracklist(a)) {
            QVERIFY2(frame->geometry().contains(a->geometry()), qPrintable(a->objectName()));
            QVERIFY2(!title.intersects(painted(a)), qPrintable(a->objectName() + " on the title"));
        }
        for (QWidget *b : shown.mid(i + 1)) {
            const bool held = (a == frame && liesInTracklist(b))
                || (b == frame && liesInTracklist(a)) || (a == notice && b == version)
                || (a == version && b == notice);
            QVERIFY2(held || !painted(a).intersects(painted(b)),
                     qPrintable(a->objectName() + " overlaps " + b->objectName()));
            const QRect both = a->geometry() & b->geometry();
            if (both.isEmpty())
                continue;
            ++overlaps;
            QWidget *top = upper(a, b);
            QWidget *found = controlOf(window(), window().childAt(both.center()));
            QVERIFY2(found == top,
                     qPrintable(QStringLiteral("%1 over %2 shows %3")
                                    .arg(top->objectName(), (top == a ? b : a)->objectName(),
                                         found ? found->objectName() : QStringLiteral("nothing"))));
        }
    }
    // The tracklist's thirteen members at least: a check that met no overlap checked nothing.
    QVERIFY(overlaps >= TrackCatalogue::TrackCount + 2);
}

void LayoutTest::announcedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");

    // Named by what they show, so that a listener who sees a control can name
    // it to voice control; what it does comes after.
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        QTest::addRow("track %d", n) << TrackCatalogue::ButtonName(n) << TrackCatalogue::Title(n)
                                     << QStringLiteral("Track %1 of 11").arg(n);
    }
    const QList<QStringList> controls {
        { "Label6", "1", "Play Single Track (Ctrl+1)" },
        { "Label7", "1+", "Repeat Single Track (Ctrl+2)" },
        { "Label8", "A", "Play Album (Ctrl+3)" },
        { "Label9", "A+", "Repeat Album (Ctrl+4)" },
        { "Command6", "CLICK TO BUY NOW", "Buy the album: opens the order page" },
        { "Command7", "Lyrics", "Opens the lyrics page" },
        { "Label12", WebLinks::SiteAddress(), "Opens the band's home page (Ctrl+H)" },
        { "Label10", "v0.9", "Version" },
    };
    for (const QStringList &control : controls)
        QTest::addRow("%s", qPrintable(control[0])) << control[0] << control[1] << control[2];
}

void LayoutTest::announcedName()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, description);

    QWidget *named = control(*m_app, name);
    QCOMPARE(shownText(*named), text);
    QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(named);
    QVERIFY(announced);
    QCOMPARE(announced->text(QAccessible::Name), text);
    QCOMPARE(announced->text(QAccessible::Description), description);
}

void LayoutTest::fontAndColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("smooth");
    // -1: the window's own background shows through.
    QTest::addColumn<int>("backgroundRole");
    QTest::addColumn<QColor>("fixedBackground");
    // -1: a control that places its text by itself.
    QTest::addColumn<int>("alignment");

    const int none = -1;
    const int titleBar = int(QPalette::HighlightedText);
    const int centred = int(Qt::AlignHCenter);
    const auto row = [](const char *tag, const char *name, int pixelSize, bool bold, bool smooth,
                        int background, int alignment, const QColor &fixed = QColor()) {
        QTest::addRow("%s", tag) << QString::fromLatin1(name) << pixelSize << bold << smooth
                                 << background << fixed << alignment;
    };
    row("buy", "Command6", 11, true, true, none, none);
    row("mode sign", "Label6", 11, false, true, titleBar, centred);
    row("mode display", "Label5", 11, false, true, none, centred);
    row("track", "Option3", 11, false, true, none, none);
    row("site", "Label12", 11, false, true, none, centred);
    row("notice", "Label11", 8, false, false, int(QPalette::Window), centred, Qt::white);
    row("version", "Label10", 7, false, false, titleBar, int(Qt::AlignLeft));
    row("elapsed time", "Text3", 11, false, true, none, centred);
}

void LayoutTest::fontAndColours()
{
    QFETCH(QString, name);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(bool, smooth);
    QFETCH(int, backgroundRole);
    QFETCH(QColor, fixedBackground);
    QFETCH(int, alignment);

    QWidget *dressed = control(*m_app, name);
    const QFontInfo font(dressed->font());
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(!(dressed->font().styleStrategy() & QFont::NoAntialias), smooth);
    // A font that is really there, not whatever the system substitutes.
    const QStringList families { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") };
    QVERIFY2(families.contains(font.family()), qPrintable(font.family()));

    if (auto *box = qobject_cast<QLineEdit *>(dressed)) {
        // A text box paints its field in the base colour: the window border's grey.
        QCOMPARE(box->palette().color(QPalette::Base), box->palette().color(QPalette::Midlight));
    } else if (backgroundRole == -1) {
        QVERIFY(!dressed->autoFillBackground());
    } else {
        QVERIFY(dressed->autoFillBackground());
        QCOMPARE(int(dressed->backgroundRole()), backgroundRole);
        if (fixedBackground.isValid())
            QCOMPARE(dressed->palette().color(dressed->backgroundRole()), fixedBackground);
    }
    if (qobject_cast<QLabel *>(dressed))
        QCOMPARE(dressed->foregroundRole(), QPalette::ButtonText);
    if (alignment != -1)
        QCOMPARE(dressed->property("alignment").toInt() & int(Qt::AlignHorizontal_Mask), alignment);
}

void LayoutTest::tabKey_walksTheControls_andAround_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("cycle");

    // The track buttons are one stop, entered at the selected track's button.
    const QStringList forward { "MediaPlayer1", "Option4",  "Picture1",
                                "Text3",        "Command6", "Command7" };
    QStringList backward(forward.crbegin(), forward.crend() - 1);
    backward.prepend(forward.first());
    QTest::addRow("Tab") << int(Qt::Key_Tab) << forward;
    QTest::addRow("Shift+Tab") << int(Qt::Key_Backtab) << backward;
}

void LayoutTest::tabKey_walksTheControls_andAround()
{
    QFETCH(int, key);
    QFETCH(QStringList, cycle);

    trackButton(*m_app, 4)->click();
    QVERIFY(trackButton(*m_app, 4)->isChecked());
    // The plea opens over the window and takes the focus: the listener comes back.
    QTRY_VERIFY(window().plea()->isActiveWindow());
    window().activateWindow();
    // Windows activates a window and gives it the focus in two steps.
    QTRY_VERIFY(window().isActiveWindow() && QApplication::focusWidget()
                && QApplication::focusWidget()->window() == &window());

    // The control holding the focus at each stop, once per control.
    QStringList stops;
    const Qt::KeyboardModifiers modifiers
        = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
    for (int press = 0; press < 40; ++press) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->window(), &window());
        const QString stop = controlOf(window(), focus)->objectName();
        if (stops.isEmpty() || stops.last() != stop)
            stops << stop;
        QTest::keyClick(window().windowHandle(), Qt::Key(key), modifiers);
    }
    stops = stops.mid(stops.indexOf(cycle.first()));
    QVERIFY2(stops.size() >= 2 * cycle.size(), qPrintable(stops.join(u' ')));
    QCOMPARE(stops.mid(0, cycle.size()), cycle);
    QCOMPARE(stops.mid(cycle.size(), cycle.size()), cycle);
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
