// The floor of the display tick: a Qt Widgets program that shows one empty window
// and does nothing but run a 10 ms timer, on the same event loop as the player.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    // The player runs on Qt's own event loop, not GLib's; so does its floor.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare timer"));
    window.resize(320, 240);
    window.show();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &window, [&ticks] { ++ticks; });
    timer.start();
    return app.exec();
}
