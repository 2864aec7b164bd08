// Counts the changes of D0 that each capture kept while a driver made a known number of them:
// `portio capture` writing a file, and the window recording live with its drawing running. Each
// round runs both, in turn first, and prints the window's count over the command's. A ratio under
// 1 means the window lost changes the command would have kept; the longest gap of each says where
// they went.
//
//   bench_livecapture PORTIO DRIVER [changes] [microseconds] [rounds]
//
// Needs the simulated port of VESKO_SIM_FILE and VESKO_PORT_ACCESS=sim, and a display (run.sh
// gives both).
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/trace.h"
#include "capture/vcd.h"
#include "enginecapturer.h"
#include "fileinfo.h"
#include "scopewindow.h"

namespace {

constexpr int kBase = 888;
constexpr std::size_t kD0 = 1;  // in the capture's order of the connector's lines

struct Kept {
    std::size_t changes = 0;
    uint64_t longestGapNs = 0;
};

Kept D0Changes(const capture::Trace& trace) {
    Kept kept;
    for (std::size_t i = 1; i < trace.samples.size(); ++i) {
        if (((trace.samples[i].levels ^ trace.samples[i - 1].levels) >> kD0 & 1U) != 0) {
            ++kept.changes;
        }
    }
    kept.longestGapNs = scope::LongestGapNs(trace).value_or(0);
    return kept;
}

// Runs the application's events for a while, so the window polls and draws as it does in use.
void Spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QStringList DriverArguments(int changes, int micros) {
    return {QStringLiteral("toggle"), QString::number(kBase), QString::number(changes),
            QString::number(micros)};
}

// A positive count from the command line; 0 for anything else.
int Count(const char* text) {
    bool ok = false;
    const int n = QString::fromLocal8Bit(text).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench_livecapture: %s\n", what.c_str());
    std::exit(1);
}

void RunDriver(const QString& driver, int changes, int micros, bool spin) {
    QProcess process;
    process.start(driver, DriverArguments(changes, micros));
    if (!process.waitForStarted()) {
        Die("cannot run the driver " + driver.toStdString());
    }
    // waitForFinished answers false once the events have seen the end, so the state decides.
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(spin ? 5 : -1);
        if (spin) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        Die("the driver failed: " + process.readAllStandardError().toStdString());
    }
}

Kept ByCommand(const QString& portio, const QString& driver, const QString& file, int changes,
               int micros) {
    QProcess capture;
    capture.start(portio, {QStringLiteral("capture"), QStringLiteral("--output"), file});
    if (!capture.waitForStarted()) {
        Die("cannot run " + portio.toStdString());
    }
    QThread::msleep(300);
    RunDriver(driver, changes, micros, false);
    QThread::msleep(100);
    capture.terminate();
    if (!capture.waitForFinished(10'000) || capture.exitCode() != 0) {
        Die("portio capture failed: " + capture.readAllStandardError().toStdString());
    }
    return D0Changes(capture::ReadVcd(file.toStdString()));
}

Kept ByWindow(const QString& driver, int changes, int micros) {
    scope::EngineCapturer capturer;
    scope::ScopeWindow window(capturer);
    window.setReporter([](const QString& title, const QString& text) {
        Die((title + ": " + text).toStdString());
    });
    window.setPortBase(kBase);
    window.show();
    Spin(200);
    window.startCapture();
    Spin(300);
    RunDriver(driver, changes, micros, true);
    Spin(100);
    window.stopCapture();
    Spin(2 * scope::ScopeWindow::kPollMs);
    return D0Changes(window.trace());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bench_livecapture PORTIO DRIVER [changes] [microseconds] [rounds]\n");
        return 2;
    }
    const QString portio = QString::fromLocal8Bit(argv[1]);
    const QString driver = QString::fromLocal8Bit(argv[2]);
    const int changes = argc > 3 ? Count(argv[3]) : 2000;
    const int micros = argc > 4 ? Count(argv[4]) : 200;
    const int rounds = argc > 5 ? Count(argv[5]) : 3;
    if (changes <= 0 || micros <= 0 || rounds <= 0) {
        std::fprintf(stderr, "bench_livecapture: changes, microseconds and rounds are counts\n");
        return 2;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        Die("cannot make a temporary folder");
    }
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        // Each goes first in every other round, so a change of the machine's load between the
        // two halves of a round falls on both alike.
        const QString file = scratch.filePath(QStringLiteral("command.vcd"));
        Kept command;
        Kept window;
        if (round % 2 == 1) {
            command = ByCommand(portio, driver, file, changes, micros);
            window = ByWindow(driver, changes, micros);
        } else {
            window = ByWindow(driver, changes, micros);
            command = ByCommand(portio, driver, file, changes, micros);
        }
        if (command.changes == 0) {
            std::printf("round %d: portio capture kept no change of D0; not counted\n", round);
            continue;
        }
        const double ratio =
            static_cast<double>(window.changes) / static_cast<double>(command.changes);
        ratios.push_back(ratio);
        std::printf(
            "round %d: portio capture %zu of %d (longest gap %llu ns), window %zu of %d "
            "(longest gap %llu ns), ratio %.3f\n",
            round, command.changes, changes, static_cast<unsigned long long>(command.longestGapNs),
            window.changes, changes, static_cast<unsigned long long>(window.longestGapNs), ratio);
    }
    if (ratios.empty()) {
        std::printf("ratio: no round measured\n");
        return 1;
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("changes kept, window / portio capture, median of %zu rounds: %.3f (goal 1.0)\n", n,
                median);
    return 0;
}
