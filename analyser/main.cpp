// pinlark: creates Form1's three port controls from the stored form data, runs Form1's load and
// shows it; from then on the window and its timer drive everything. Every way out of the program
// goes through Form1::saveAndExit.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <array>
#include <cstdio>
#include <memory>

#include "base/status.h"
#include "form1.h"
#include "formdata.h"
#include "ole/registry.h"
#include "oleport.h"
#include "qtkit/display.h"
#include "qtsettingsstore.h"
#include "reporter.h"
#include "termination.h"
#include "trust/trust.h"

namespace {

int fail(pinlark::ErrorReporter& reporter, const QString& message) {
    std::fprintf(stderr, "pinlark: %s\n", message.toLocal8Bit().constData());
    reporter.reportAndWait(message);
    return 1;
}

// The command that registers the component: for a build, the files built beside this program
// (per user); for an installed copy, the module in the library folder (for every user).
QString registerCommand() {
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString built = dir.filePath(QStringLiteral("VESKO.OCX"));
    const QString installed =
        QFileInfo(dir.filePath(QStringLiteral(KIT_INSTALLED_MODULE))).absoluteFilePath();
    if (!QFileInfo::exists(built) && QFileInfo::exists(installed)) {
        return QStringLiteral("sudo olereg --system ") + installed;
    }
    const QString tool = QFileInfo::exists(dir.filePath(QStringLiteral("olereg")))
                             ? dir.filePath(QStringLiteral("olereg"))
                             : QStringLiteral("olereg");
    return tool + QLatin1Char(' ') + built;
}

QString createFailure(const pinlark::ControlCreateError& e) {
    const QString cls = QStringLiteral("\"VESKOLib.Vesko\" (class %1)")
                            .arg(QString::fromStdString(GuidToString(e.classId())));
    if (e.result() == REGDB_E_CLASSNOTREG) {
        const std::string ignored = ole::registry::UserRegistryIgnoredReason();
        return QStringLiteral(
                   "The port control %1 is not registered.\n\n"
                   "Register it with\n    %2\nthen start Pinlark again.%3")
            .arg(cls, registerCommand(),
                 ignored.empty() ? QString()
                                 : QStringLiteral("\n\nNote: ") + QString::fromStdString(ignored) +
                                       QLatin1Char('.'));
    }
    if (e.result() == E_ACCESSDENIED) {
        // The text names the refused module, the reason and what to do.
        return QStringLiteral("The port control %1 could not be created: %2.")
            .arg(cls, QString::fromStdString(e.what()));
    }
    return QStringLiteral(
               "The port control %1 could not be created: %2.\n\n"
               "Register it again with\n    %3\nthen start Pinlark again.")
        .arg(cls, QString::fromStdString(e.what()), registerCommand());
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, before the toolkit exists: with raised rights it would load the caller's
    // plugins and read the caller's files.
    if (const base::Status may = trust::WindowMayStart("pinlark"); !may.IsOk()) {
        std::fprintf(stderr, "pinlark: %s\n", may.Message().c_str());
        return 1;
    }
    // Without a screen the toolkit would abort with a page of plugin messages.
    if (const auto missing =
            qtkit::missingDisplay(qtkit::currentDisplayEnvironment(argc, argv), "pinlark")) {
        std::fprintf(stderr, "pinlark: %s\n", missing->c_str());
        return 1;
    }
    QApplication app(argc, argv);
    // Closing the window runs the save-and-exit sequence, which ends the program itself.
    QApplication::setQuitOnLastWindowClosed(false);

    pinlark::MessageBoxReporter reporter;

    // A window's controls exist before its load runs.
    std::array<std::unique_ptr<pinlark::OlePort>, 3> ports;
    try {
        for (size_t i = 0; i < ports.size(); ++i) {
            ports[i] = pinlark::OlePort::create(pinlark::storedPortControl(i));
        }
    } catch (const pinlark::ControlCreateError& e) {
        return fail(reporter, createFailure(e));
    }

    pinlark::QtSettingsStore settings;
    if (!settings.refusal().empty()) {
        std::fprintf(stderr, "pinlark: the settings file is not read, the defaults are used: %s\n",
                     settings.refusal().c_str());
    }
    // All three controls share the module's one backend, so one control's bursts cover all.
    Form1 form({pinlark::PortSet{*ports[0], *ports[1], *ports[2], ports[0]->burst()}, settings,
                reporter, [](int status) { QCoreApplication::exit(status); }});
    reporter.setWindow(&form);
    try {
        form.load();
    } catch (const pinlark::SettingsError& e) {
        return fail(reporter, QString::fromStdString(e.describe(settings.location())));
    }

    std::unique_ptr<pinlark::TerminationWatcher> watcher;
    try {
        watcher = std::make_unique<pinlark::TerminationWatcher>();
        QObject::connect(watcher.get(), &pinlark::TerminationWatcher::terminationRequested, &form,
                         [&form] { form.saveAndExit(Form1::ExitCause::EndOfSession); });
    } catch (const std::exception& e) {
        std::fprintf(stderr,
                     "pinlark: %s; ending the program by a signal will not save the settings\n",
                     e.what());
    }
#if QT_CONFIG(sessionmanager)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager&) {
        form.saveAndExit(Form1::ExitCause::EndOfSession);
    });
#endif
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form,
                     [&form] { form.saveAndExit(Form1::ExitCause::EndOfSession); });

    form.show();
    const int status = QApplication::exec();
    for (auto& p : ports) {
        p.reset();
    }
    CoFreeUnusedLibraries();
    return status;
}
