#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The small modeless window that asks the listener to buy the album. It belongs to
// the main window: centred on it when shown, and closed with it.
class Plea : public QDialog
{
    Q_OBJECT

public:
    explicit Plea(QWidget *owner);

    static constexpr QSize ClientSize { 450, 208 };

    // Centres the dialog on its owner as the owner stands now.
    void centreOnOwner();

    QLabel *Label1 = nullptr;
    QPushButton *OKButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Load();
};
