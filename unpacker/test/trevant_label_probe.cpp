// Draws the status label of a fresh Trevant window with a given text into a PNG and prints the
// label's place in the window, so the end-to-end test can compare it with what the running
// program shows on the same display.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <cstdio>

#include "frmTrevant.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: trevant_label_probe TEXT OUT.png\n");
        return 2;
    }
    unpacker::frmTrevant window(QDir::tempPath());
    auto* label = window.findChild<QLabel*>(QStringLiteral("lblFiles"));
    if (label == nullptr) {
        std::fprintf(stderr, "trevant_label_probe: the window has no lblFiles\n");
        return 1;
    }
    label->setText(QString::fromLocal8Bit(argv[1]));
    if (!label->grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "trevant_label_probe: cannot write %s\n", argv[2]);
        return 1;
    }
    const QRect where = label->geometry();
    std::printf("%dx%d+%d+%d\n", where.width(), where.height(), where.x(), where.y());
    return 0;
}
