#include "ui/WindowLayout.h"

#include "tracks/Album.h"
#include "tracks/TrackCatalogue.h"
#include "ui/Accessibility.h"
#include "ui/Appearance.h"
#include "ui/ClickableLabel.h"
#include "ui/PictureBox.h"
#include "ui/PlayerControls.h"
#include "ui/WindowControls.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace WindowLayout {
namespace {

// How one visible control is placed and dressed: rectangle in pixels at 96 dpi
// from the top-left corner of the client area, font, background, text alignment
// and what the control is for, which a screen reader tells after its name.
struct ControlPlacement
{
    enum class Font { Default, DefaultBold, Notice, Version, None };
    enum class Fill { Default, TitleBarText, WindowBorder, White };

    QWidget *control;
    QRect rect;
    Font font;
    Fill background;
    // Horizontal alignment of the control's text; zero for controls without text.
    Qt::Alignment alignment;
    // Null for the track buttons, which tell their place in the tracklist.
    const char *purpose;
};

using Font = ControlPlacement::Font;
using Fill = ControlPlacement::Fill;

constexpr Qt::Alignment Centred = Qt::AlignHCenter;
constexpr Qt::Alignment Left = Qt::AlignLeft;
constexpr Qt::Alignment NoText = {};

// One row per visible control, in the order they are dressed.
std::vector<ControlPlacement> visibleControls(const WindowControls &c)
{
    // One control a row.
    // clang-format off
    return {
        { c.Picture1,     { 0, 0, 489, 480 },                          Font::None,        Fill::Default,      NoText,  "Turns the album over" },
        { c.Command6,     { 504, 8, 177, 25 },                         Font::DefaultBold, Fill::Default,      Centred, "Buy the album: opens the order page" },
        { c.Label6,       { 504, 40, 17, 16 },                         Font::Default,     Fill::TitleBarText, Centred, "Play Single Track (Ctrl+1)" },
        { c.Label7,       { 528, 40, 17, 16 },                         Font::Default,     Fill::TitleBarText, Centred, "Repeat Single Track (Ctrl+2)" },
        { c.Label8,       { 632, 40, 17, 16 },                         Font::Default,     Fill::TitleBarText, Centred, "Play Album (Ctrl+3)" },
        { c.Label9,       { 656, 40, 17, 16 },                         Font::Default,     Fill::TitleBarText, Centred, "Repeat Album (Ctrl+4)" },
        { c.Label5,       { 504, 64, 169, 17 },                        Font::Default,     Fill::Default,      Centred, "Play mode" },
        { c.MediaPlayer1, { { 504, 80 }, PlayerControls::DesignSize }, Font::None,        Fill::Default,      NoText,  "Play, pause, stop, position and volume" },
        { c.Frame1,       { 504, 128, 177, 289 },                      Font::Default,     Fill::Default,      NoText,  "Choosing a track plays it" },
        { c.Command7,     { 608, 144, 65, 17 },                        Font::Default,     Fill::Default,      Centred, "Opens the lyrics page" },
        { c.Option1,      { 512, 152, 137, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option2,      { 512, 176, 137, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option3,      { 512, 200, 153, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option4,      { 512, 224, 153, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option6,      { 512, 248, 113, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option7,      { 512, 272, 161, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option8,      { 512, 296, 153, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option9,      { 512, 320, 137, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option10,     { 512, 344, 121, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option11,     { 512, 368, 121, 13 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Option12,     { 512, 387, 113, 17 },                       Font::Default,     Fill::Default,      Left,    nullptr },
        { c.Text3,        { 640, 392, 33, 19 },                        Font::Default,     Fill::WindowBorder, Centred, "Elapsed time of the current track" },
        { c.Label12,      { 504, 464, 177, 13 },                       Font::Default,     Fill::Default,      Centred, "Opens the band's home page (Ctrl+H)" },
        { c.Label11,      { 0, 480, 697, 17 },                         Font::Notice,      Fill::White,        Centred, "Notice" },
        { c.Label10,      { 672, 480, 17, 9 },                         Font::Version,     Fill::TitleBarText, Left,    "Version" },
    };
    // clang-format on
}

// Controls that exist for their handlers or read-outs but are never shown.
std::vector<QWidget *> hiddenControls(const WindowControls &c)
{
    return { c.Command1, c.Command2, c.Command3, c.Command5, c.Text1,
             c.Text2,    c.Text4,    c.Label3,   c.Picture2, c.Picture3 };
}

// The visible controls that are not labels, from the bottom of the stack up; the
// labels lie beneath all of them.
std::vector<QWidget *> stackingOrder(const WindowControls &c)
{
    return { c.MediaPlayer1, c.Frame1,   c.Picture1, c.Option1,  c.Option2, c.Option3,
             c.Option4,      c.Option6,  c.Option7,  c.Option8,  c.Option9, c.Option10,
             c.Option11,     c.Option12, c.Text3,    c.Command6, c.Command7 };
}

// The controls that take keyboard focus, in Tab order; the track buttons are one stop.
std::vector<QWidget *> tabOrder(const WindowControls &c)
{
    return { c.MediaPlayer1, c.Option1, c.Option2,  c.Option3,  c.Option4,  c.Option6,
             c.Option7,      c.Option8, c.Option9,  c.Option10, c.Option11, c.Option12,
             c.Picture1,     c.Text3,   c.Command6, c.Command7 };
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
        if (fill == Fill::WindowBorder)
            Appearance::FillField(*box, Appearance::WindowBorder);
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

QString trackPurpose(const WindowControls &controls, const QWidget *button)
{
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        if (controls.trackButton(n) == button)
            return QStringLiteral("Track %1 of %2").arg(n).arg(TrackCatalogue::TrackCount);
    }
    return QString();
}

// A screen reader names a control by the text it shows, so that a listener who
// sees it can name it too ("click Lyrics"); these show none.
void nameTextlessControls(const WindowControls &c)
{
    c.MediaPlayer1->setAccessibleName(QStringLiteral("Player controls"));
    c.Text3->setAccessibleName(QStringLiteral("Elapsed time"));
    // The cover's name tells the side that is up; the window keeps it so.
    c.Picture1->setAccessibleName(QStringLiteral("Album cover, front"));
}

// What the controls do, beyond a plain label or picture, to assistive technology.
void describeActions(QWidget &window, const WindowControls &c)
{
    Accessibility::SetKind(window, Accessibility::Kind::Window);
    for (QWidget *hidden : hiddenControls(c))
        Accessibility::SetKind(*hidden, Accessibility::Kind::OffBus);

    const struct
    {
        QWidget *label;
        const char *keys;
    } modes[] = { { c.Label6, "Ctrl+1" },
                  { c.Label7, "Ctrl+2" },
                  { c.Label8, "Ctrl+3" },
                  { c.Label9, "Ctrl+4" } };
    for (const auto &mode : modes) {
        Accessibility::SetKind(*mode.label, Accessibility::Kind::Choice);
        Accessibility::SetShortcut(*mode.label, QLatin1String(mode.keys));
        // Seen by the mouse too: the keys are the only way to them without it.
        mode.label->setToolTip(mode.label->accessibleDescription());
    }
    Accessibility::SetKind(*c.Label12, Accessibility::Kind::Link);
    Accessibility::SetShortcut(*c.Label12, QStringLiteral("Ctrl+H"));
    c.Label12->setToolTip(c.Label12->accessibleDescription());
    Accessibility::SetKind(*c.Picture1, Accessibility::Kind::Button);
    if (auto *position = c.MediaPlayer1->findChild<QWidget *>(QStringLiteral("Position")))
        Accessibility::SetSecondsSlider(*position, PlayerControls::StepsPerSecond);

    QList<QWidget *> tracks;
    for (QRadioButton *track : c.trackButtons())
        tracks << track;
    Accessibility::SetGroup(*c.Frame1, tracks);
}

} // namespace

void Apply(QWidget &window, const WindowControls &controls)
{
    window.setFont(Appearance::DefaultFont());
    Appearance::FillBackground(window, Appearance::ButtonFace);
    window.setWindowIcon(QIcon(QLatin1String(Album::Icon)));
    // setGeometry, unlike move, places the client area rather than the frame.
    window.setFixedSize(ClientSize);
    window.setGeometry(QRect(InitialPosition, ClientSize));

    const std::vector<ControlPlacement> visible = visibleControls(controls);
    for (const ControlPlacement &placement : visible) {
        QWidget &widget = *placement.control;
        widget.setGeometry(placement.rect);
        setFont(widget, placement.font);
        setBackground(widget, placement.background);
        setAlignment(widget, placement.alignment);
        widget.setAccessibleDescription(placement.purpose ? QString::fromLatin1(placement.purpose)
                                                          : trackPurpose(controls, &widget));
        if (qobject_cast<QLabel *>(&widget))
            widget.setForegroundRole(Appearance::ButtonText);
    }
    // The design gives one track button (Option11) less height than its radio
    // circle takes: with its top and bottom cut off it looked unlike the rest.
    // Such a button takes the height of the others about its middle, which keeps
    // its text where it was and still clears its neighbours.
    int trackHeight = 0;
    for (QRadioButton *track : controls.trackButtons())
        trackHeight = std::max(trackHeight, track->height());
    for (QRadioButton *track : controls.trackButtons()) {
        QStyleOptionButton option;
        option.initFrom(track);
        const QRect circle
            = track->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, track);
        if (track->rect().contains(circle))
            continue;
        const QRect design = track->geometry();
        track->setGeometry(design.x(), design.y() - (trackHeight - design.height()) / 2,
                           design.width(), trackHeight);
    }
    // Labels are drawn on the window itself, beneath every other control; among
    // themselves a later row lies over an earlier one (the version over the notice).
    for (auto placement = visible.rbegin(); placement != visible.rend(); ++placement) {
        if (qobject_cast<QLabel *>(placement->control))
            placement->control->lower();
    }
    for (QWidget *widget : hiddenControls(controls))
        widget->setVisible(false);
    for (QWidget *widget : stackingOrder(controls))
        widget->raise();

    QWidget *previous = nullptr;
    for (QWidget *widget : tabOrder(controls)) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }

    nameTextlessControls(controls);
    describeActions(window, controls);
}

} // namespace WindowLayout
