// pinscope: the waveform window. Opens the capture file given on the command line, if any, and
// records the port live through the capture engine.
//
//   pinscope [--address BASE] [FILE.vcd]
#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/status.h"
#include "enginecapturer.h"
#include "qtkit/display.h"
#include "scopewindow.h"
#include "selftestrunner.h"
#include "trust/trust.h"

int main(int argc, char** argv) {
    // First of all, before the toolkit exists: with raised rights it would load the caller's
    // plugins and read the caller's files.
    if (const base::Status may = trust::WindowMayStart("pinscope"); !may.IsOk()) {
        std::fprintf(stderr, "pinscope: %s\n", may.Message().c_str());
        return 1;
    }
    // Without a screen the toolkit would abort with a page of plugin messages.
    if (const auto missing =
            qtkit::missingDisplay(qtkit::currentDisplayEnvironment(argc, argv), "pinscope")) {
        std::fprintf(stderr, "pinscope: %s\n", missing->c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pinscope"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the printer port's 17 lines over time, live or from a VCD file."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption address(QStringList{QStringLiteral("a"), QStringLiteral("address")},
                                     QStringLiteral("The port's base address (default 888)."),
                                     QStringLiteral("BASE"), QStringLiteral("888"));
    parser.addOption(address);
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A VCD file to show."),
                                 QStringLiteral("[FILE]"));
    // A wrong command line ends with status 2 and the usage, as the manual says (the parser's
    // own handling would end with 1).
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "pinscope: %s\n\n%s", parser.errorText().toLocal8Bit().constData(),
                     parser.helpText().toLocal8Bit().constData());
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        parser.showHelp(0);
    }

    // Decimal as portio takes it, or hexadecimal with 0x; a leading 0 is no octal here.
    const QString given = parser.value(address).trimmed();
    bool ok = false;
    const uint base = given.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                          ? given.mid(2).toUInt(&ok, 16)
                          : given.toUInt(&ok, 10);
    if (!ok || base < 1 || base > 65533) {
        std::fprintf(stderr, "pinscope: the address \"%s\" is no port base from 1 to 65533\n",
                     parser.value(address).toLocal8Bit().constData());
        return 2;
    }
    if (parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "pinscope: give at most one file to open\n");
        return 2;
    }

    scope::EngineCapturer capturer;
    scope::ScopeWindow window(capturer);
    window.setPortBase(static_cast<int>(base));
    window.setSelfTestRunner(&scope::RunPortSelfTest);
    // The diagram and the list of bytes side by side need more width than the toolkit's first
    // guess (two thirds of the screen) leaves the diagram; as much as the screen allows.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        const QRect room = screen->availableGeometry();
        window.resize(std::min(1280, room.width() * 9 / 10), std::min(800, room.height() * 9 / 10));
    }
    window.show();
    if (!parser.positionalArguments().isEmpty()) {
        // Read beside the window, which is up at once and shows the progress.
        window.beginOpen(parser.positionalArguments().front());
    }
    return QApplication::exec();
}
