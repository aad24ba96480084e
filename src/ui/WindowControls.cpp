/*
 * Creates the main window's controls and hands them back as a struct of plain pointers. Small
 * helpers construct each control as a child of the window and give it its object name; Create
 * calls them in turn and stores the results. The window owns the controls, so copies of the struct
 * share the same objects and their pointers dangle once the window is destroyed. Positions, fonts
 * and visibility are not set here.
 */
#include "ui/WindowControls.h"

#include "tracks/Album.h"
#include "tracks/TrackCatalogue.h"
#include "ui/ClickableLabel.h"
#include "ui/PictureBox.h"
#include "ui/PlayerControls.h"
#include "ui/WebLinks.h"
#include "ui/WidgetStyle.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Returns the pointer with its own type, so a control can be made, named and assigned in one
// expression without a cast.
template<typename Control> Control *named(Control *control, const char *name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

QPushButton *button(QWidget &window, const char *name, const QString &text)
{
    return named(new QPushButton(text, &window), name);
}

ClickableLabel *label(QWidget &window, const char *name, const QString &text)
{
    auto *label = named(new ClickableLabel(text, &window), name);
    label->setWordWrap(true);
    return label;
}

QLineEdit *textBox(QWidget &window, const char *name, const QString &text)
{
    return named(new QLineEdit(text, &window), name);
}

PictureBox *pictureBox(QWidget &window, const char *name, const char *picture,
                       const char *doubleSize)
{
    auto *box = named(new PictureBox(&window), name);
    // Each box gets a picture object of its own, read when first drawn.
    box->setPicture(Picture(QLatin1String(picture), QLatin1String(doubleSize)));
    return box;
}

} // namespace

QRadioButton *WindowControls::trackButton(int n) const
{
    // Tracks count from 1 and the array from 0, so track 11 is at index 10. The assertion
    // disappears in builds without debug checks, so callers must keep n in range themselves.
    Q_ASSERT(n >= 1 && n <= TrackCatalogue::TrackCount);
    return m_tracks[static_cast<std::size_t>(n - 1)];
}

WindowControls WindowControls::Create(QWidget &window)
{
    // The style is chosen before the first control exists, so all of them are created under it.
    WidgetStyle::Apply();
    WindowControls c;
    c.MediaPlayer1 = named(new PlayerControls(&window), "MediaPlayer1");
    c.Frame1 = named(new QGroupBox(QStringLiteral("Tracklist"), &window), "Frame1");

    c.Picture1 = pictureBox(window, "Picture1", Album::FrontCover, Album::FrontCover2x);
    c.Picture2 = pictureBox(window, "Picture2", Album::FrontCover, Album::FrontCover2x);
    c.Picture3 = pictureBox(window, "Picture3", Album::BackCover, Album::BackCover2x);

    // Children of the window, not of the frame: the eleven buttons form one group.
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        // Radio buttons exclude one another among siblings, so sharing this parent makes checking
        // one track uncheck the previous one.
        auto *track = new QRadioButton(TrackCatalogue::Title(n), &window);
        track->setObjectName(TrackCatalogue::ButtonName(n));
        // The array has eleven slots, so TrackCount must not exceed 11.
        c.m_tracks[static_cast<std::size_t>(n - 1)] = track;
    }
    // These names are aliases for the array's entries, so the loop above must have run first;
    // before it trackButton returns null.
    c.Option1 = c.trackButton(1);
    c.Option2 = c.trackButton(2);
    c.Option3 = c.trackButton(3);
    c.Option4 = c.trackButton(4);
    // There is no Option5, so from here the name runs one ahead of the track: Option6 is track 5
    // and Option12 is track 11.
    c.Option6 = c.trackButton(5);
    c.Option7 = c.trackButton(6);
    c.Option8 = c.trackButton(7);
    c.Option9 = c.trackButton(8);
    c.Option10 = c.trackButton(9);
    c.Option11 = c.trackButton(10);
    c.Option12 = c.trackButton(11);

    c.Command1 = button(window, "Command1", QStringLiteral("Play Album"));
    c.Command2 = button(window, "Command2", QStringLiteral("Play Single Track"));
    c.Command3 = button(window, "Command3", QStringLiteral("Repeat Single Track"));
    c.Command5 = button(window, "Command5", QStringLiteral("Repeat Album"));
    c.Command6 = button(window, "Command6", QStringLiteral("CLICK TO BUY NOW"));
    c.Command7 = button(window, "Command7", QStringLiteral("Lyrics"));

    c.Label3 = label(window, "Label3", QStringLiteral("Label3"));
    c.Label5 = label(window, "Label5", QStringLiteral("Play Track"));
    c.Label6 = label(window, "Label6", QStringLiteral("1"));
    c.Label7 = label(window, "Label7", QStringLiteral("1+"));
    c.Label8 = label(window, "Label8", QStringLiteral("A"));
    c.Label9 = label(window, "Label9", QStringLiteral("A+"));
    c.Label10 = label(window, "Label10", QStringLiteral("v0.9"));
    c.Label11 = label(window, "Label11",
                      QStringLiteral("Amberlight by The Quillfen: thank you for "
                                     "listening, and for buying the album."));
    c.Label12 = label(window, "Label12", WebLinks::SiteAddress());

    c.Text1 = textBox(window, "Text1", QStringLiteral("Text1"));
    c.Text2 = textBox(window, "Text2", QStringLiteral("Text2"));
    c.Text3 = textBox(window, "Text3", QStringLiteral("0:00"));
    c.Text4 = textBox(window, "Text4", QStringLiteral("Text4"));
    return c;
}
