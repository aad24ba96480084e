#include "ui/WindowLayout.h"

#include "tracks/TrackCatalogue.h"
#include "ui/Appearance.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <array>

namespace WindowLayout {
namespace {

using Font = ControlPlacement::Font;
using Fill = ControlPlacement::Fill;

constexpr Qt::Alignment Centred = Qt::AlignHCenter;
constexpr Qt::Alignment Left = Qt::AlignLeft;
constexpr Qt::Alignment NoText = {};

constexpr std::array<ControlPlacement, 25> Visible { {
    { "Picture1",
      { 0, 0, 489, 480 },
      Font::None,
      Fill::Default,
      NoText,
      "Album cover: click to turn it over" },
    { "Command6",
      { 504, 8, 177, 25 },
      Font::DefaultBold,
      Fill::Default,
      Centred,
      "Buy the album: opens the order page" },
    { "Label6",
      { 504, 40, 17, 16 },
      Font::Default,
      Fill::TitleBarText,
      Centred,
      "Play Single Track" },
    { "Label7",
      { 528, 40, 17, 16 },
      Font::Default,
      Fill::TitleBarText,
      Centred,
      "Repeat Single Track" },
    { "Label8", { 632, 40, 17, 16 }, Font::Default, Fill::TitleBarText, Centred, "Play Album" },
    { "Label9", { 656, 40, 17, 16 }, Font::Default, Fill::TitleBarText, Centred, "Repeat Album" },
    { "Label5", { 504, 64, 169, 17 }, Font::Default, Fill::Default, Centred, "Play mode" },
    { "MediaPlayer1", { 504, 80, 177, 41 }, Font::None, Fill::Default, NoText, "Player controls" },
    { "Frame1", { 504, 128, 177, 289 }, Font::Default, Fill::Default, NoText, "Tracklist" },
    { "Command7",
      { 608, 144, 65, 17 },
      Font::Default,
      Fill::Default,
      Centred,
      "Lyrics: opens the lyrics page" },
    { "Option1", { 512, 152, 137, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option2", { 512, 176, 137, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option3", { 512, 200, 153, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option4", { 512, 224, 153, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option6", { 512, 248, 113, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option7", { 512, 272, 161, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option8", { 512, 296, 153, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option9", { 512, 320, 137, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option10", { 512, 344, 121, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option11", { 512, 368, 121, 13 }, Font::Default, Fill::Default, Left, nullptr },
    { "Option12", { 512, 387, 113, 17 }, Font::Default, Fill::Default, Left, nullptr },
    { "Text3", { 640, 392, 33, 19 }, Font::Default, Fill::WindowBorder, Centred, "Elapsed time" },
    { "Label12",
      { 504, 464, 177, 13 },
      Font::Default,
      Fill::Default,
      Centred,
      "Band web site: opens the home page" },
    { "Label11", { 0, 480, 697, 17 }, Font::Notice, Fill::White, Centred, "Notice" },
    { "Label10", { 672, 480, 17, 9 }, Font::Version, Fill::TitleBarText, Left, "Version" },
} };

constexpr std::array<const char *, 10> Hidden {
    "Command1", "Command2", "Command3", "Command5", "Text1",
    "Text2",    "Text4",    "Label3",   "Picture2", "Picture3",
};

constexpr std::array<const char *, 17> Stacking {
    "MediaPlayer1", "Frame1",   "Picture1", "Option1",  "Option2",  "Option3",
    "Option4",      "Option6",  "Option7",  "Option8",  "Option9",  "Option10",
    "Option11",     "Option12", "Text3",    "Command6", "Command7",
};

constexpr std::array<const char *, 16> Tabs {
    "MediaPlayer1", "Option1", "Option2",  "Option3",  "Option4",  "Option6",
    "Option7",      "Option8", "Option9",  "Option10", "Option11", "Option12",
    "Picture1",     "Text3",   "Command6", "Command7",
};

QWidget *child(QWidget &window, const char *name)
{
    return window.findChild<QWidget *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

void setFont(QWidget &widget, Font font)
{
    switch (font) {
    case Font::Default:
    case Font::None:
        break; // inherited from the window
    case Font::DefaultBold:
        widget.setFont(Appearance::DefaultBoldFont());
        break;
    case Font::Notice:
        widget.setFont(Appearance::FooterFont(8));
        break;
    case Font::Version:
        widget.setFont(Appearance::FooterFont(7));
        break;
    }
}

void setBackground(QWidget &widget, Fill fill)
{
    if (auto *box = qobject_cast<QLineEdit *>(&widget)) {
        // A text box paints its field with the base colour, not its background role.
        if (fill == Fill::WindowBorder) {
            QPalette palette = box->palette();
            palette.setBrush(QPalette::Base, palette.brush(Appearance::WindowBorder));
            box->setPalette(palette);
        }
        return;
    }
    switch (fill) {
    case Fill::Default:
        break;
    case Fill::TitleBarText:
        Appearance::FillBackground(widget, Appearance::TitleBarText);
        break;
    case Fill::WindowBorder:
        Appearance::FillBackground(widget, Appearance::WindowBorder);
        break;
    case Fill::White:
        Appearance::FillBackground(widget, QColor(Qt::white));
        break;
    }
}

void setAlignment(QWidget &widget, Qt::Alignment alignment)
{
    if (auto *label = qobject_cast<QLabel *>(&widget))
        label->setAlignment(alignment | Qt::AlignTop);
    else if (auto *box = qobject_cast<QLineEdit *>(&widget))
        box->setAlignment(alignment | Qt::AlignVCenter);
    // Buttons centre and radio buttons left-align their text by themselves.
}

QString trackAccessibleName(const QString &buttonName)
{
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        if (TrackCatalogue::ButtonName(n) == buttonName)
            return QStringLiteral("Play track %1, %2").arg(n).arg(TrackCatalogue::Title(n));
    }
    return buttonName;
}

} // namespace

std::span<const ControlPlacement> VisibleControls()
{
    return Visible;
}

std::span<const char *const> HiddenControls()
{
    return Hidden;
}

std::span<const char *const> StackingOrder()
{
    return Stacking;
}

std::span<const char *const> TabOrder()
{
    return Tabs;
}

void Apply(QWidget &window)
{
    window.setFont(Appearance::DefaultFont());
    Appearance::FillBackground(window, Appearance::ButtonFace);
    window.setWindowIcon(QIcon(QStringLiteral(":/album/icon.png")));
    // setGeometry, unlike move, places the client area rather than the frame.
    window.setFixedSize(ClientSize);
    window.setGeometry(QRect(InitialPosition, ClientSize));

    for (const ControlPlacement &placement : Visible) {
        QWidget *widget = child(window, placement.name);
        if (!widget)
            continue;
        widget->setGeometry(placement.rect);
        setFont(*widget, placement.font);
        setBackground(*widget, placement.background);
        setAlignment(*widget, placement.alignment);
        widget->setAccessibleName(placement.accessibleName
                                      ? QString::fromLatin1(placement.accessibleName)
                                      : trackAccessibleName(widget->objectName()));
        if (qobject_cast<QLabel *>(widget))
            widget->setForegroundRole(Appearance::ButtonText);
    }
    // Labels are drawn on the window itself, beneath every other control; among
    // themselves a later row lies over an earlier one (the version over the notice).
    for (auto placement = Visible.rbegin(); placement != Visible.rend(); ++placement) {
        QWidget *widget = child(window, placement->name);
        if (qobject_cast<QLabel *>(widget))
            widget->lower();
    }
    for (const char *name : Hidden) {
        if (QWidget *widget = child(window, name))
            widget->setVisible(false);
    }
    for (const char *name : Stacking) {
        if (QWidget *widget = child(window, name))
            widget->raise();
    }

    QWidget *previous = nullptr;
    for (const char *name : Tabs) {
        QWidget *widget = child(window, name);
        if (!widget)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

} // namespace WindowLayout
