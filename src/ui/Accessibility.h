#pragma once

#include <QList>

class QWidget;

// What assistive technology (screen readers, voice control) is told about the
// main window's controls beyond what Qt tells of a plain widget: a frame for the
// window, presses for the clickable labels and the cover, one group for the track
// buttons, and nothing at all of the controls that are never shown.
namespace Accessibility {

enum class Kind {
    // A top-level window: a frame whose children come in reading order, top to
    // bottom and left to right, without the controls that are never shown.
    Window,
    // Never shown: not a child of its window to assistive technology, and its
    // changes (a read-out rewritten ten times a second) are not announced.
    OffBus,
    // A label or picture that acts on a click: a button with a press action.
    Button,
    // One of several settings, of which one is on: a radio button with a press
    // action, checked while its setting is on.
    Choice,
    // A label that opens a web page: a link with a press action.
    Link,
};

// Gives `widget` its kind. The press action of Button, Choice and Link
// emits the widget's clicked() signal, exactly as a click of the mouse does.
void SetKind(QWidget &widget, Kind kind);

// The group of radio buttons that `group` (a group box) stands for: the buttons
// become its children to assistive technology, in this order, and their press
// (or toggle) action clicks them as the mouse does.
void SetGroup(QWidget &group, const QList<QWidget *> &members);

// A slider of `stepsPerSecond` steps a second, told to assistive technology in
// seconds; setting its value moves it as the listener would.
void SetSecondsSlider(QWidget &slider, int stepsPerSecond);

// Whether a Choice is on; announces a change.
void SetChecked(QWidget &widget, bool checked);

// Keys that run a widget's press action, as assistive technology shows them
// ("Ctrl+1"); the same keys are told in its tool tip by the caller.
void SetShortcut(QWidget &widget, const QString &keys);

} // namespace Accessibility
