#pragma once

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

// A control's text as shown: a button's, label's or text box's text, a frame's title.
inline QString shownText(const QWidget &control)
{
    const QVariant text = control.property("text");
    return text.isValid() ? text.toString() : control.property("title").toString();
}

// How a control is drawn by its style, in its own coordinates.
struct DrawnControl
{
    // What it paints: a radio button only its indicator and text, a label without
    // a background only its text; through the rest of their rectangles the window shows.
    QRect painted;
    // Where its style puts its text, as far as it shows, and the room the text
    // takes there.
    QRect textArea;
    QSize textNeeds;
};

inline DrawnControl drawnControl(QWidget *control)
{
    const QStyle *style = control->style();
    const QFontMetrics metrics(control->font());
    const QString text = shownText(*control);
    DrawnControl d { control->rect(), {}, { metrics.horizontalAdvance(text), metrics.height() } };
    // The parent cuts off whatever of the control lies outside it.
    QRect shown = control->rect();
    if (const QWidget *parent = control->parentWidget())
        shown &= parent->rect().translated(-control->pos());
    if (auto *label = qobject_cast<QLabel *>(control)) {
        d.textArea = label->contentsRect() & shown;
        // A word wider than the label overflows it however the lines break.
        const QRect lines
            = metrics.boundingRect(d.textArea, int(label->alignment()) | Qt::TextWordWrap, text);
        d.textNeeds = lines.size().expandedTo({ 0, label->heightForWidth(d.textArea.width()) });
        if (!label->autoFillBackground())
            d.painted = lines;
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        if (qobject_cast<QRadioButton *>(button)) {
            d.textArea = style->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
            d.painted = style->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button)
                | metrics.boundingRect(d.textArea, Qt::AlignLeft | Qt::AlignVCenter, text);
        } else {
            d.textArea = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            d.textNeeds.rwidth() += style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        }
    } else if (auto *box = qobject_cast<QLineEdit *>(control)) {
        QStyleOptionFrame option;
        option.initFrom(box);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
        d.textArea = style->subElementRect(QStyle::SE_LineEditContents, &option, box)
                         .marginsRemoved(box->textMargins());
        // A text box keeps 2 px either side and one for the cursor; a longer text
        // scrolls out of sight.
        d.textNeeds.rwidth() += 2 * 2 + 1;
    } else if (auto *frame = qobject_cast<QGroupBox *>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = text;
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        d.textArea
            = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
        d.textNeeds = d.textArea.size();
    }
    d.textArea &= shown;
    return d;
}

// Why the control's text does not fit where its style draws it; empty when it fits
// or there is no text.
inline QString textMisfit(QWidget *control)
{
    const DrawnControl d = drawnControl(control);
    if (shownText(*control).isEmpty()
        || (d.textNeeds.width() <= d.textArea.width()
            && d.textNeeds.height() <= d.textArea.height()))
        return {};
    return QStringLiteral("'%1' needs %2 x %3 px, has %4 x %5")
        .arg(shownText(*control))
        .arg(d.textNeeds.width())
        .arg(d.textNeeds.height())
        .arg(d.textArea.width())
        .arg(d.textArea.height());
}
