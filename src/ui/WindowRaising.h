#pragma once

class QWidget;

namespace WindowRaising {

// Brings a window to the front, restoring it when it is minimised.
void Raise(QWidget *window);

} // namespace WindowRaising
