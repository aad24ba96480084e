#include "ui/WidgetStyle.h"

// The desktop's own style, Fusion where it names none: the layout is drawn in it.
void WidgetStyle::Apply()
{
}
