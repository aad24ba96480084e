/*
 * Makes a label clickable by passing on the signal of its own ClickFilter.
 */
#include "ui/ClickableLabel.h"

#include "ui/ClickFilter.h"

ClickableLabel::ClickableLabel(const QString &text, QWidget *parent, Qt::WindowFlags flags)
    : QLabel(text, parent, flags)
{
    connect(new ClickFilter(this), &ClickFilter::clicked, this, &ClickableLabel::clicked);
}
