#include "TitleBar.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWindow>

QMargins TitleBar::margins(MarginsType type) const
{
    if (type == ShadowsOnly)
        return {};
    return { Border, BarHeight, Border, Border };
}

QRectF TitleBar::surface() const
{
    const QMargins m = margins();
    return QRectF(0, 0, window()->width() + m.left() + m.right(),
                  window()->height() + m.top() + m.bottom());
}

QRectF TitleBar::closeBox() const
{
    return QRectF(surface().right() - CloseRightMargin - CloseSize, (BarHeight - CloseSize) / 2.0,
                  CloseSize, CloseSize);
}

void TitleBar::paint(QPaintDevice *device)
{
    const QRectF whole = surface();
    const QPalette palette = QGuiApplication::palette();
    const bool active = window()->isActive();
    // The desktop's own pair of colours for a window's surface and its text, so
    // the caption stays readable under a light or a dark scheme. An inactive
    // window's caption is paler, though not as pale as disabled text: a little
    // under halfway to the background keeps it at 4.5:1.
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    const QColor strong = palette.color(QPalette::Active, QPalette::WindowText);
    const auto towardsBackground
        = [&](int channel, int from) { return from + (channel - from) * 45 / 100; };
    const QColor text = active ? strong
                               : QColor(towardsBackground(background.red(), strong.red()),
                                        towardsBackground(background.green(), strong.green()),
                                        towardsBackground(background.blue(), strong.blue()));

    QPainter p(device);
    // Only the frame: the window draws the area inside it.
    QPainterPath frame;
    frame.addRect(whole);
    QPainterPath inside;
    inside.addRect(whole.adjusted(Border, BarHeight, -Border, -Border));
    p.fillPath(frame.subtracted(inside), background);
    p.setPen(palette.color(QPalette::Active, QPalette::Mid));
    p.drawRect(whole.adjusted(0, 0, -1, -1));

    const QRectF icon(IconLeftMargin, (BarHeight - IconSize) / 2.0, IconSize, IconSize);
    window()->icon().paint(&p, icon.toRect());

    // The caption centred on the bar, as long as it clears the icon and the close box.
    const qreal clearance = CloseRightMargin + CloseSize + 6;
    const QRectF caption(clearance, 0, whole.width() - 2 * clearance, BarHeight);
    p.setPen(text);
    const QString title
        = p.fontMetrics().elidedText(window()->title(), Qt::ElideRight, int(caption.width()));
    p.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title);

    // The close box: a cross.
    p.setRenderHint(QPainter::Antialiasing);
    QPen cross(text, 2);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    const QRectF box = closeBox().adjusted(4, 4, -4, -4);
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

bool TitleBar::handleMouse(QtWaylandClient::QWaylandInputDevice *inputDevice, const QPointF &local,
                           const QPointF &global, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(global);
    Q_UNUSED(modifiers);
    const QRectF inside = surface().adjusted(Border, BarHeight, -Border, -Border);
    if (inside.contains(local)) {
        m_closePressed = false;
        setMouseButtons(buttons);
        return false;
    }
    if (onBar(local) && closeBox().contains(local)) {
        if (isLeftClicked(buttons)) {
            m_closePressed = true;
        } else if (isLeftReleased(buttons) && m_closePressed) {
            m_closePressed = false;
            // As when the compositor asks the window to close.
            window()->close();
        }
    } else {
        if (isLeftReleased(buttons))
            m_closePressed = false;
        if (onBar(local))
            startMove(inputDevice, buttons);
    }
    setMouseButtons(buttons);
    return true;
}

bool TitleBar::handleTouch(QtWaylandClient::QWaylandInputDevice *inputDevice, const QPointF &local,
                           const QPointF &global, QEventPoint::State state,
                           Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(global);
    Q_UNUSED(modifiers);
    if (state != QEventPoint::Pressed || !onBar(local))
        return false;
    if (closeBox().contains(local))
        window()->close();
    else
        startMove(inputDevice, Qt::LeftButton);
    return true;
}
