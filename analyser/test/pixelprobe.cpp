// Reads pixels of the X screen for the end-to-end test, fast enough to follow a 200 ms refresh.
//
//   pixelprobe sample X,Y [X,Y ...]          colours as RRGGBB, one per point, space-separated
//   pixelprobe find RRGGBB X Y W H           centre "X Y" of the pixels of that colour in the box
//   pixelprobe wait X,Y RRGGBB TIMEOUT_MS    wall-clock time (ms since the epoch) of the first
//                                            sample with that colour; status 1 on timeout
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

QImage grab(int x, int y, int w, int h) {
    return QGuiApplication::primaryScreen()->grabWindow(0, x, y, w, h).toImage();
}

QString hex(QColor c) {
    return QStringLiteral("%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

bool point(const QString& text, int* x, int* y) {
    const QStringList xy = text.split(QLatin1Char(','));
    bool okX = false;
    bool okY = false;
    if (xy.size() == 2) {
        *x = xy[0].toInt(&okX);
        *y = xy[1].toInt(&okY);
    }
    return okX && okY;
}

int usage() {
    std::fprintf(stderr,
                 "usage: pixelprobe sample X,Y... | find RRGGBB X Y W H | "
                 "wait X,Y RRGGBB TIMEOUT_MS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments().mid(1);
    if (args.isEmpty()) {
        return usage();
    }
    if (args[0] == QLatin1String("sample") && args.size() > 1) {
        const QImage screen = grab(0, 0, -1, -1);
        QStringList out;
        for (const QString& a : args.mid(1)) {
            int x = 0;
            int y = 0;
            if (!point(a, &x, &y)) {
                return usage();
            }
            out << hex(screen.pixelColor(x, y));
        }
        std::printf("%s\n", qPrintable(out.join(QLatin1Char(' '))));
        return 0;
    }
    if (args[0] == QLatin1String("find") && args.size() == 6) {
        const QString colour = args[1].toUpper();
        const QImage box = grab(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
        QRect found;
        for (int y = 0; y < box.height(); ++y) {
            for (int x = 0; x < box.width(); ++x) {
                if (hex(box.pixelColor(x, y)) == colour) {
                    found |= QRect(x, y, 1, 1);
                }
            }
        }
        if (found.isEmpty()) {
            return 1;
        }
        std::printf("%d %d\n", args[2].toInt() + (found.left() + found.right()) / 2,
                    args[3].toInt() + (found.top() + found.bottom()) / 2);
        return 0;
    }
    if (args[0] == QLatin1String("wait") && args.size() == 4) {
        int x = 0;
        int y = 0;
        if (!point(args[1], &x, &y)) {
            return usage();
        }
        const QString colour = args[2].toUpper();
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + args[3].toLongLong();
        while (true) {
            const qint64 before = QDateTime::currentMSecsSinceEpoch();
            if (hex(grab(x, y, 1, 1).pixelColor(0, 0)) == colour) {
                std::printf("%lld\n", static_cast<long long>(before));
                return 0;
            }
            if (before > deadline) {
                return 1;
            }
            QThread::msleep(5);
        }
    }
    return usage();
}
