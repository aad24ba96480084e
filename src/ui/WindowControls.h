#pragma once

#include <array>

class ClickableLabel;
class PictureBox;
class PlayerControls;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The main window's controls under their design names, each also its objectName.
// Create makes every one of them, so a layout or a handler that names a control
// names an object that exists.
struct WindowControls
{
    QGroupBox *Frame1 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QRadioButton *Option3 = nullptr;
    QRadioButton *Option4 = nullptr;
    QRadioButton *Option6 = nullptr;
    QRadioButton *Option7 = nullptr;
    QRadioButton *Option8 = nullptr;
    QRadioButton *Option9 = nullptr;
    QRadioButton *Option10 = nullptr;
    QRadioButton *Option11 = nullptr;
    QRadioButton *Option12 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command7 = nullptr;
    ClickableLabel *Label3 = nullptr;
    ClickableLabel *Label5 = nullptr;
    ClickableLabel *Label6 = nullptr;
    ClickableLabel *Label7 = nullptr;
    ClickableLabel *Label8 = nullptr;
    ClickableLabel *Label9 = nullptr;
    ClickableLabel *Label10 = nullptr;
    ClickableLabel *Label11 = nullptr;
    ClickableLabel *Label12 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLineEdit *Text3 = nullptr;
    QLineEdit *Text4 = nullptr;
    PictureBox *Picture1 = nullptr;
    PictureBox *Picture2 = nullptr;
    PictureBox *Picture3 = nullptr;
    PlayerControls *MediaPlayer1 = nullptr;

    // Track n's radio button (1..11).
    QRadioButton *trackButton(int n) const;
    const std::array<QRadioButton *, 11> &trackButtons() const { return m_tracks; }

    // Makes every control a child of `window`, with its caption and picture.
    static WindowControls Create(QWidget &window);

private:
    std::array<QRadioButton *, 11> m_tracks {};
};
