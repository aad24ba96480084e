#pragma once

#include <QMessageBox>

#include <functional>

// A warning the program shows beside its windows: modeless, and shown without
// taking the focus from the window the listener is using.
class NoticeBox : public QMessageBox
{
    Q_OBJECT

public:
    // Given the box's size as it will be shown, returns where its client area goes.
    using Placement = std::function<QPoint(const QSize &size)>;

    NoticeBox(const QString &title, QWidget *owner);

    void setPlacement(Placement placement) { m_placement = std::move(placement); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    Placement m_placement;
};
