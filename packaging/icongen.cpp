// Renders the programs' window icons into PNG files for the desktop's icon theme, so the menu
// shows the same pictures the windows draw and no image file has to be kept in step by hand.
//
//   kit_icongen OUTDIR   writes OUTDIR/<size>x<size>/apps/{pinlark,trevant,pinscope}.png
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "TrevantIcon.h"
#include "dialogs/pinlarkicon.h"
#include "pinscopeicon.h"

namespace {

bool Save(const QPixmap& pixmap, const QString& dir, int size, const char* name) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
    const QString file = QStringLiteral("%1/%2.png").arg(folder, QString::fromLatin1(name));
    if (!QDir().mkpath(folder) || !pixmap.save(file, "PNG")) {
        std::fprintf(stderr, "kit_icongen: cannot write %s\n", file.toLocal8Bit().constData());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kit_icongen OUTDIR\n");
        return 2;
    }
    // A build machine may have no display; the icons need none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QPixmap trevant = QPixmap(unpacker::kTrevantIcon);
    if (trevant.isNull()) {
        std::fprintf(stderr, "kit_icongen: the Trevant icon did not decode\n");
        return 1;
    }
    bool ok = true;
    for (int size : {16, 32, 48, 64}) {
        ok = Save(pinlark::pinlarkPixmap(size), dir, size, "pinlark") && ok;
        // Drawn at 32 pixels; other sizes are scaled from it.
        const QPixmap t =
            size == 32 ? trevant
                       : trevant.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        ok = Save(t, dir, size, "trevant") && ok;
        ok = Save(scope::pinscopePixmap(size), dir, size, "pinscope") && ok;
    }
    return ok ? 0 : 1;
}
