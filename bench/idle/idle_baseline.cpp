// The baseline for pinlark's idle cost: a window of the same size with nothing but a 200 ms timer
// whose tick does no work. Ends on SIGTERM like any process.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("idle baseline"));
    window.resize(459, 326);
    window.show();
    QTimer timer;
    timer.setInterval(200);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    return QApplication::exec();
}
