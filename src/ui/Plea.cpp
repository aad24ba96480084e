#include "ui/Plea.h"

#include <QLabel>
#include <QPushButton>

Plea::Plea(QWidget *owner)
    : QDialog(owner)
    , Label1(new QLabel(this))
    , OKButton(new QPushButton(QStringLiteral("Preview Amberlight"), this))
{
    setObjectName(QStringLiteral("plea"));
    setWindowTitle(QStringLiteral("Please consider buying..."));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(450, 208);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(0, 0, 449, 161);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(184, 168, 81, 33);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::close);

    Label1->setText(QStringLiteral("Thanks for listening to Amberlight, the new album from The Quillfen."));
    Label1->setText(Label1->text()
                    + QStringLiteral(" We ask that you strongly consider purchasing the album via the "
                                     "links provided in this program or at ")
                    + QStringLiteral(QUILLFEN_SITE_ADDRESS) + QStringLiteral("."));
    Label1->setText(Label1->text()
                    + QStringLiteral(" Your financial support is the only way we can afford to "
                                     "continue surviving and making music. "));
    OKButton->setFocus();
}
