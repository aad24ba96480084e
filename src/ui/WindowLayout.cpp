#include "ui/WindowLayout.h"

#include <QWidget>
#include <array>

namespace WindowLayout {
namespace {

constexpr std::array<ControlPlacement, 25> Visible{{
    {"Picture1", {0, 0, 489, 480}},
    {"Command6", {504, 8, 177, 25}},
    {"Label6", {504, 40, 17, 16}},
    {"Label7", {528, 40, 17, 16}},
    {"Label8", {632, 40, 17, 16}},
    {"Label9", {656, 40, 17, 16}},
    {"Label5", {504, 64, 169, 17}},
    {"MediaPlayer1", {504, 80, 177, 41}},
    {"Frame1", {504, 128, 177, 289}},
    {"Command7", {608, 144, 65, 17}},
    {"Option1", {512, 152, 137, 17}},
    {"Option2", {512, 176, 137, 17}},
    {"Option3", {512, 200, 153, 17}},
    {"Option4", {512, 224, 153, 17}},
    {"Option6", {512, 248, 113, 17}},
    {"Option7", {512, 272, 161, 17}},
    {"Option8", {512, 296, 153, 17}},
    {"Option9", {512, 320, 137, 17}},
    {"Option10", {512, 344, 121, 17}},
    {"Option11", {512, 368, 121, 13}},
    {"Option12", {512, 387, 113, 17}},
    {"Text3", {640, 392, 33, 19}},
    {"Label12", {504, 464, 177, 13}},
    {"Label11", {0, 480, 697, 17}},
    {"Label10", {672, 480, 17, 9}},
}};

constexpr std::array<const char *, 10> Hidden{
    "Command1", "Command2", "Command3", "Command5", "Text1",
    "Text2",    "Text4",    "Label3",   "Picture2", "Picture3",
};

} // namespace

std::span<const ControlPlacement> VisibleControls()
{
    return Visible;
}

std::span<const char *const> HiddenControls()
{
    return Hidden;
}

void Apply(QWidget &window)
{
    window.setFixedSize(ClientSize);
    for (const ControlPlacement &placement : Visible) {
        if (auto *widget = window.findChild<QWidget *>(QLatin1String(placement.name),
                                                       Qt::FindDirectChildrenOnly))
            widget->setGeometry(placement.rect);
    }
    for (const char *name : HiddenControls()) {
        if (auto *widget = window.findChild<QWidget *>(QLatin1String(name),
                                                       Qt::FindDirectChildrenOnly))
            widget->setVisible(false);
    }
}

} // namespace WindowLayout
