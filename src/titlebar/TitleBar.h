#pragma once

#include "QtWaylandDecorationAbi.h"

#include <QRectF>

// The frame Qt draws around our windows on a Wayland desktop that leaves it to
// the program: the window's icon, its caption and a close box, nothing else.
// The windows keep one size, so there is neither a minimise nor a maximise
// button, and a double click on the bar does nothing: a maximised fixed-size
// window is a protocol error that ends the connection. The edges do not resize.
class TitleBar : public QtWaylandClient::QWaylandAbstractDecoration
{
public:
    static constexpr int Border = 3;
    static constexpr int BarHeight = 30;
    static constexpr int CloseSize = 18;
    static constexpr int CloseRightMargin = 8;
    static constexpr int IconSize = 16;
    static constexpr int IconLeftMargin = 8;

    QMargins margins(MarginsType type = Full) const override;
    bool handleMouse(QtWaylandClient::QWaylandInputDevice *inputDevice, const QPointF &local,
                     const QPointF &global, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers) override;
    bool handleTouch(QtWaylandClient::QWaylandInputDevice *inputDevice, const QPointF &local,
                     const QPointF &global, QEventPoint::State state,
                     Qt::KeyboardModifiers modifiers) override;

protected:
    void paint(QPaintDevice *device) override;

private:
    // The whole surface, frame included, in the window's own coordinates.
    QRectF surface() const;
    QRectF closeBox() const;
    bool onBar(const QPointF &local) const { return local.y() < BarHeight; }

    // A press on the close box closes only when it is also released there.
    bool m_closePressed = false;
};
