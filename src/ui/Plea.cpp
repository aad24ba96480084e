/*
 * Builds a modeless dialog of fixed size, with a text label above one closing button. The
 * constructor lays both out by hand and then calls Load() to compose the text, while showEvent()
 * places the window over its owner. Closing it destroys it.
 */
#include "ui/Plea.h"

#include "tracks/Album.h"
#include "ui/Appearance.h"
#include "ui/WebLinks.h"
#include "ui/WrappingButton.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

Plea::Plea(QWidget *owner)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , Label1(new QLabel(this))
    // The caption takes two lines in the small default font.
    , OKButton(new WrappingButton(QStringLiteral("Preview Amberlight"), this))
{
    setObjectName(QStringLiteral("plea"));
    setWindowTitle(QStringLiteral("Please consider buying..."));
    setWindowIcon(QIcon(QLatin1String(Album::Icon)));
    setModal(false);
    // Any pointer kept to the dialog is dead after it closes; showing the plea again takes a new
    // object.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(ClientSize);
    setFont(Appearance::DefaultFont());
    Appearance::FillBackground(*this, Appearance::ButtonFace);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(0, 0, 449, 161);
    Label1->setFont(Appearance::PleaFont());
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setForegroundRole(Appearance::ButtonText);
    Appearance::FillBackground(*Label1, Appearance::TitleBarText);

    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Centred to within a pixel: 184 on the left, 450 - 184 - 81 = 185 on the right. It starts 7
    // pixels below the label's end at 161 and ends 7 above the bottom edge.
    OKButton->setGeometry(184, 168, 81, 33);
    // Named by its caption, so that "click Preview Amberlight" finds it.
    OKButton->setAccessibleDescription(QStringLiteral("Closes this window"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::close);

    setTabOrder(OKButton, Label1);
    Load();
    OKButton->setFocus();
}

void Plea::Load()
{
    Label1->setText(
        QStringLiteral("Thanks for listening to Amberlight, the new album from The Quillfen."));
    // Each step appends to what the label already holds, so the order of the calls is the order of
    // the sentences.
    Label1->setText(Label1->text()
                    + QStringLiteral(" We ask that you strongly consider purchasing the album "
                                     "via the links provided in this program or at ")
                    + WebLinks::SiteAddress() + QStringLiteral("."));
    Label1->setText(Label1->text()
                    + QStringLiteral(" Your financial support is the only way we can afford to "
                                     "continue surviving and making music. "));
    // Copied only once the text is complete; a later change of the text would have to set it
    // again.
    Label1->setAccessibleName(Label1->text());
}

void Plea::centreOnOwner()
{
    // Even where that reaches past the edge of the screen: the two windows belong
    // together.
    if (QWidget *owner = parentWidget()) {
        QRect area = geometry();
        // Keeps the size and moves only the corner: an owner centred on (500, 400) puts the 450 by
        // 208 dialog at (276, 297).
        area.moveCenter(owner->geometry().center());
        setGeometry(area);
    }
}

void Plea::showEvent(QShowEvent *event)
{
    // Runs at every show, so a place the listener dragged the dialog to is not kept.
    centreOnOwner();
    QDialog::showEvent(event);
}
