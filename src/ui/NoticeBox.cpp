#include "ui/NoticeBox.h"

#include <QShowEvent>

NoticeBox::NoticeBox(const QString &title, QWidget *owner)
    : QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::Ok, owner)
{
    setModal(false);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void NoticeBox::showEvent(QShowEvent *event)
{
    // The box settles its size only as it is shown, and it is not yet on the screen
    // here: the one moment to place it by its real size without a visible jump.
    QMessageBox::showEvent(event);
    if (m_placement && !event->spontaneous())
        // setGeometry places the client area; move would place a frame not yet known.
        setGeometry(QRect(m_placement(size()), size()));
}
