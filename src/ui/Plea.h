#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The modeless window that asks the listener to buy the album.
class Plea : public QDialog
{
    Q_OBJECT

public:
    explicit Plea(QWidget *owner);

    QLabel *Label1 = nullptr;
    QPushButton *OKButton = nullptr;
};
