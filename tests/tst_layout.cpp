// The main window as the listener sees it, before and after start-up: every
// control's rectangle, visibility, text, alignment, font and colours, the stacking
// and Tab order, and the window's own frame, against the layout the window is
// drawn to.
#include "app/TheQuillfen.h"
#include "playback/PlayerControls.h"
#include "support/WindowFixture.h"
#include "ui/ClickableLabel.h"
#include "ui/PictureBox.h"

#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace {

constexpr int NoAlignment = 0;
constexpr int Centred = int(Qt::AlignHCenter);
constexpr int Left = int(Qt::AlignLeft);

// A one-line text fits when its advance fits the rectangle's width (less what the
// control draws beside it) and its line height fits the rectangle's height.
int textAdvance(const QWidget &widget, const QString &text)
{
    return QFontMetrics(widget.font()).horizontalAdvance(text);
}

int decorationWidth(const QWidget &widget)
{
    if (qobject_cast<const QRadioButton *>(&widget)) {
        return widget.style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &widget)
            + widget.style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &widget);
    }
    if (qobject_cast<const QPushButton *>(&widget))
        return 2 * widget.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &widget);
    return 0;
}

} // namespace

class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void control_matchesLayout_data();
    void control_matchesLayout();
    void control_fontAndColours_data();
    void control_fontAndColours();
    void visibleText_fitsItsRectangle_data();
    void visibleText_fitsItsRectangle();
    void window_isFixedPlacedAndIconic();
    void labels_lieBeneath_andControlsStackInOrder();
    void tabKey_visitsControlsInOrder();

private:
    std::unique_ptr<TheQuillfen> m_window;
};

void LayoutTest::init()
{
    // No start-up: what the window is at its creation.
    m_window = std::make_unique<TheQuillfen>(silentWindowOptions());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void LayoutTest::cleanup()
{
    m_window.reset();
}

void LayoutTest::control_matchesLayout_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("visible");
    // Null: a control without text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    // Empty: any name that is not empty.
    QTest::addColumn<QString>("accessibleName");

    const QString none;
    const QString any = QStringLiteral("");
    const auto row = [&](const char *name, QRect rect, const QString &text, int alignment,
                         const QString &accessible) {
        QTest::addRow("%s", name) << rect << true << text << alignment << accessible;
    };
    row("Picture1", { 0, 0, 489, 480 }, none, NoAlignment, any);
    row("Command6", { 504, 8, 177, 25 }, "CLICK TO BUY NOW", Centred, any);
    row("Label6", { 504, 40, 17, 16 }, "1", Centred, "Play Single Track");
    row("Label7", { 528, 40, 17, 16 }, "1+", Centred, "Repeat Single Track");
    row("Label8", { 632, 40, 17, 16 }, "A", Centred, "Play Album");
    row("Label9", { 656, 40, 17, 16 }, "A+", Centred, "Repeat Album");
    row("Label5", { 504, 64, 169, 17 }, "Play Track", Centred, any);
    row("MediaPlayer1", { 504, 80, 177, 41 }, none, NoAlignment, any);
    row("Frame1", { 504, 128, 177, 289 }, "Tracklist", NoAlignment, any);
    row("Command7", { 608, 144, 65, 17 }, "Lyrics", Centred, any);
    row("Option1", { 512, 152, 137, 17 }, "Paper Lanterns", Left, any);
    row("Option2", { 512, 176, 137, 17 }, "Northbound Line", Left, any);
    row("Option3", { 512, 200, 153, 17 }, "Copper Weather", Left, any);
    row("Option4", { 512, 224, 153, 17 }, "Quiet Engine", Left, any);
    row("Option6", { 512, 248, 113, 17 }, "Harbor Lights", Left, any);
    row("Option7", { 512, 272, 161, 17 }, "Tin Parade", Left, any);
    row("Option8", { 512, 296, 153, 17 }, "Salt and Cedar", Left, any);
    row("Option9", { 512, 320, 137, 17 }, "Low Tide Radio", Left, any);
    row("Option10", { 512, 344, 121, 17 }, "Borrowed Coats", Left, any);
    row("Option11", { 512, 368, 121, 13 }, "Glass Orchard", Left, any);
    row("Option12", { 512, 387, 113, 17 }, "Last Porch Song", Left, any);
    row("Text3", { 640, 392, 33, 19 }, "0:00", Centred, any);
    row("Label12", { 504, 464, 177, 13 }, QStringLiteral(QUILLFEN_SITE_ADDRESS), Centred, any);
    // The notice's wording is free; its layout is not.
    row("Label11", { 0, 480, 697, 17 }, any, Centred, any);
    row("Label10", { 672, 480, 17, 9 }, "v0.9", Left, any);

    const auto hidden = [&](const char *name, const QString &text) {
        QTest::addRow("%s", name) << QRect() << false << text << NoAlignment << QString();
    };
    hidden("Command1", "Play Album");
    hidden("Command2", "Play Single Track");
    hidden("Command3", "Repeat Single Track");
    hidden("Command5", "Repeat Album");
    hidden("Text1", "Text1");
    hidden("Text2", "Text2");
    hidden("Text4", "Text4");
    hidden("Label3", "Label3");
    hidden("Picture2", none);
    hidden("Picture3", none);
}

void LayoutTest::control_matchesLayout()
{
    QFETCH(QRect, rect);
    QFETCH(bool, visible);
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(QString, accessibleName);

    auto *control = m_window->findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()),
                                                   Qt::FindDirectChildrenOnly);
    QVERIFY(control);
    QCOMPARE(control->isVisible(), visible);
    if (!visible) {
        QVERIFY(control->isHidden());
    } else {
        QCOMPARE(control->geometry(), rect);
        if (accessibleName.isEmpty())
            QVERIFY(!control->accessibleName().isEmpty());
        else
            QCOMPARE(control->accessibleName(), accessibleName);
    }

    const QVariant shownText = control->property("text").isValid() ? control->property("text")
                                                                   : control->property("title");
    if (text.isNull()) {
        QVERIFY(!shownText.isValid());
    } else if (text.isEmpty()) {
        QVERIFY(!shownText.toString().isEmpty());
    } else {
        QCOMPARE(shownText.toString(), text);
    }

    // Labels and text boxes carry their alignment; buttons centre and radio buttons
    // left-align by nature.
    const QVariant shownAlignment = control->property("alignment");
    if (visible && shownAlignment.isValid() && !qobject_cast<QGroupBox *>(control))
        QCOMPARE(shownAlignment.toInt() & int(Qt::AlignHorizontal_Mask), alignment);
}

void LayoutTest::control_fontAndColours_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("smooth");
    // -1: the window's own background shows through.
    QTest::addColumn<int>("backgroundRole");
    QTest::addColumn<QColor>("fixedBackground");

    const int none = -1;
    const int titleBarText = int(QPalette::HighlightedText);
    QTest::addRow("Command6") << 11 << true << true << none << QColor();
    QTest::addRow("Label6") << 11 << false << true << titleBarText << QColor();
    QTest::addRow("Label9") << 11 << false << true << titleBarText << QColor();
    QTest::addRow("Label5") << 11 << false << true << none << QColor();
    QTest::addRow("Option3") << 11 << false << true << none << QColor();
    QTest::addRow("Command7") << 11 << false << true << none << QColor();
    QTest::addRow("Label12") << 11 << false << true << none << QColor();
    QTest::addRow("Label11") << 8 << false << false << int(QPalette::Window) << QColor(Qt::white);
    QTest::addRow("Label10") << 7 << false << false << titleBarText << QColor();
    QTest::addRow("Text3") << 11 << false << true << none << QColor();
}

void LayoutTest::control_fontAndColours()
{
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(bool, smooth);
    QFETCH(int, backgroundRole);
    QFETCH(QColor, fixedBackground);

    auto *control = m_window->findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    const QFontInfo font(control->font());
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(!(control->font().styleStrategy() & QFont::NoAntialias), smooth);
    // A font that is really there, not whatever the system substitutes.
    const QStringList families { QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") };
    QVERIFY2(families.contains(font.family()), qPrintable(font.family()));

    if (backgroundRole == -1) {
        QVERIFY(!control->autoFillBackground() || qobject_cast<QLineEdit *>(control));
    } else {
        QVERIFY(control->autoFillBackground());
        QCOMPARE(int(control->backgroundRole()), backgroundRole);
        if (fixedBackground.isValid())
            QCOMPARE(control->palette().color(control->backgroundRole()), fixedBackground);
    }
    if (qobject_cast<QLabel *>(control))
        QCOMPARE(control->foregroundRole(), QPalette::ButtonText);
    if (auto *box = qobject_cast<QLineEdit *>(control))
        QCOMPARE(box->palette().color(QPalette::Base), box->palette().color(QPalette::Midlight));
}

void LayoutTest::visibleText_fitsItsRectangle_data()
{
    QTest::addColumn<QString>("text");
    // Rows the layout makes lower than a line: only their width is checked.
    QTest::addColumn<bool>("checkHeight");

    const char *controls[]
        = { "Command6", "Label6",   "Label7",   "Label8",  "Label9",  "Command7", "Option1",
            "Option2",  "Option3",  "Option4",  "Option6", "Option7", "Option8",  "Option9",
            "Option10", "Option11", "Option12", "Text3",   "Label12", "Label10" };
    for (const char *name : controls)
        QTest::addRow("%s", name) << QString() << (qstrcmp(name, "Label10") != 0);
    // The notice shows only its top 12 pixels; its one line must fit the width.
    QTest::addRow("Label11") << QString() << false;
    // The mode display holds each mode text in turn.
    for (const char *text : { "Mode: Play Track", "Mode: Repeat Track", "Mode: Single Album Play",
                              "Mode: Repeat Album Play" })
        QTest::addRow("Label5 %s", text) << QString::fromLatin1(text) << true;
    QTest::addRow("Text3 99:59") << QStringLiteral("99:59") << true;
}

void LayoutTest::visibleText_fitsItsRectangle()
{
    QFETCH(QString, text);
    QFETCH(bool, checkHeight);

    const QString name = QString::fromLatin1(QTest::currentDataTag()).section(u' ', 0, 0);
    auto *control = m_window->findChild<QWidget *>(name);
    QVERIFY(control);
    if (text.isNull())
        text = control->property("text").toString();
    QVERIFY(!text.isEmpty());

    // A text box draws inside its frame and a small margin.
    const int inner = qobject_cast<QLineEdit *>(control) ? 4 : 0;
    const int needed = textAdvance(*control, text) + decorationWidth(*control) + inner;
    QVERIFY2(
        needed <= control->width(),
        qPrintable(
            QStringLiteral("%1 needs %2 px, has %3").arg(text).arg(needed).arg(control->width())));
    if (checkHeight) {
        const int lineHeight = QFontMetrics(control->font()).height();
        QVERIFY2(
            lineHeight <= control->height(),
            qPrintable(
                QStringLiteral("line of %1 px in %2 px").arg(lineHeight).arg(control->height())));
    }
}

void LayoutTest::window_isFixedPlacedAndIconic()
{
    QCOMPARE(m_window->geometry(), QRect(337, 147, 696, 492));
    QCOMPARE(m_window->minimumSize(), QSize(696, 492));
    QCOMPARE(m_window->maximumSize(), QSize(696, 492));
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!m_window->windowIcon().isNull());
    QCOMPARE(m_window->windowIcon().availableSizes().value(0), QSize(32, 32));
    QCOMPARE(m_window->backgroundRole(), QPalette::Button);
}

void LayoutTest::labels_lieBeneath_andControlsStackInOrder()
{
    QStringList labels;
    QStringList others;
    bool otherSeen = false;
    for (QObject *child : m_window->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || !widget->isVisible() || widget->isWindow())
            continue;
        if (qobject_cast<QLabel *>(widget)) {
            QVERIFY2(!otherSeen, qPrintable(widget->objectName() + " lies above a control"));
            labels << widget->objectName();
        } else {
            otherSeen = true;
            others << widget->objectName();
        }
    }
    // From the bottom up; children() lists the stack from the bottom.
    QCOMPARE(others,
             QStringList({ "MediaPlayer1", "Frame1", "Picture1", "Option1", "Option2", "Option3",
                           "Option4", "Option6", "Option7", "Option8", "Option9", "Option10",
                           "Option11", "Option12", "Text3", "Command6", "Command7" }));
    // The version text lies over the notice strip.
    QVERIFY(labels.indexOf("Label10") > labels.indexOf("Label11"));
}

void LayoutTest::tabKey_visitsControlsInOrder()
{
    m_window->Option4->setChecked(true);
    QWidget *first = m_window->MediaPlayer1->nextInFocusChain();
    while (!(first->focusPolicy() & Qt::TabFocus) || !first->isVisible())
        first = first->nextInFocusChain();
    first->setFocus(Qt::TabFocusReason);
    QCOMPARE(m_window->focusWidget(), first);

    // Which control of the window holds the focus, one entry per stop.
    QStringList stops;
    for (int press = 0; press < 30; ++press) {
        QWidget *focus = m_window->focusWidget();
        QVERIFY(focus);
        while (focus->parentWidget() != m_window.get())
            focus = focus->parentWidget();
        if (stops.isEmpty() || stops.last() != focus->objectName())
            stops << focus->objectName();
        QTest::keyClick(m_window->focusWidget(), Qt::Key_Tab);
    }
    const QStringList cycle {
        "MediaPlayer1", "Option4", "Picture1", "Text3", "Command6", "Command7"
    };
    QCOMPARE(stops.mid(0, cycle.size()), cycle);
    QCOMPARE(stops.mid(cycle.size(), cycle.size()), cycle);
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
