// The waveform's interactions on a big capture against the same interactions on a small capture
// of the same shape, in the same run. Goal: every interaction on the big capture (about 50 MB,
// 2.9 M time stamps) takes at most 50 ms of processor time, at full view and zoomed in.
//
//   QT_QPA_PLATFORM=offscreen bench_scope [--bytes=N] [--keep]
//
// Both files are written by the kit's own writer into a private temporary folder: strobed bytes
// with their handshake (nStrobe, Busy, nAck, a short strobe every 1000th byte so there are fault
// marks) and a line that toggles between them. Each is read and loaded into a WaveformView, and
// each interaction is timed as the user meets it: the event, then the repaint it asks for, drawn
// into an image. The figures are the median of several rounds, in milliseconds of this thread's
// processor time, so other work on the machine tilts them less.
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/vcd.h"
#include "waveformview.h"

namespace {

// Bits of a port capture (portio::kLines order).
constexpr int kStrobe = 0;
constexpr int kData = 1;
constexpr int kAck = 9;
constexpr int kBusy = 10;
constexpr int kAutoFd = 13;
constexpr int kQuiet = 11;  // PError
// Lines high at rest: nStrobe, nAck, and the other status and control lines left alone.
constexpr capture::SignalLevels kRest = (1U << kStrobe) | (1U << kAck) | (1U << 12) | (1U << 14);

constexpr uint64_t kBytePeriodNs = 500'000;  // a slow printer: 2000 bytes per second
constexpr double kGoalMs = 50;

// Writes a port capture of `bytes` strobed bytes (8 time stamps each).
void WriteCapture(const std::string& path, uint64_t bytes) {
    capture::OutputFile output(path);
    capture::VcdWriter writer(output.Take(), path, capture::PortSignalNames(), {"bench capture"});
    capture::SignalLevels levels = kRest;
    writer.Start(levels);
    const auto set = [&](uint64_t t, int bit, bool high) {
        levels = high ? levels | (capture::SignalLevels{1} << bit)
                      : levels & ~(capture::SignalLevels{1} << bit);
        writer.Change(t, levels);
    };
    for (uint64_t i = 0; i < bytes; ++i) {
        const uint64_t t0 = 1000 + i * kBytePeriodNs;
        const auto value = static_cast<capture::SignalLevels>((i * 37 + 11) & 0xff);
        levels = (levels & ~(capture::SignalLevels{0xff} << kData)) | (value << kData);
        writer.Change(t0, levels);
        set(t0 + 300, kAutoFd, (i & 1) == 0);
        // Every 1000th strobe is too short, so the handshake check marks it.
        const uint64_t width = i % 1000 == 999 ? 300 : 600;
        set(t0 + 600, kStrobe, false);
        set(t0 + 600 + width, kStrobe, true);
        set(t0 + 1300, kBusy, true);
        set(t0 + 1500, kAutoFd, (i & 1) != 0);
        set(t0 + 1800, kAck, false);
        set(t0 + 2000, kAck, true);
        set(t0 + 2100, kBusy, false);
    }
    writer.Finish(1000 + bytes * kBytePeriodNs);
    output.Commit();
}

double ThreadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The median of several rounds of `round` (at least 3, more while they are quick).
double MedianMs(const std::function<void()>& round) {
    std::vector<double> times;
    double spent = 0;
    while (times.size() < 3 || (spent < 300 && times.size() < 25)) {
        const double start = ThreadMs();
        round();
        times.push_back(ThreadMs() - start);
        spent += times.back();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One capture loaded into a view, and the interactions on it.
class Rig {
public:
    explicit Rig(const std::string& path) {
        double start = ThreadMs();
        trace_ = capture::ReadVcd(path);
        readMs_ = ThreadMs() - start;
        view_.resize(1400, 720);
        view_.show();
        QApplication::processEvents();
        start = ThreadMs();
        view_.setTrace(&trace_);
        loadMs_ = ThreadMs() - start;
        image_ = QImage(view_.size(), QImage::Format_RGB32);
    }

    double ReadMs() const { return readMs_; }
    double LoadMs() const { return loadMs_; }
    std::size_t Samples() const { return trace_.samples.size(); }
    scope::WaveformView& View() { return view_; }

    // The view at a fraction of the whole span, centred on the middle of the recording.
    void Zoom(double fraction) {
        scope::TimeView& time = view_.timeView();
        time.ShowAll();
        time.ShowSpan(time.SpanNs() * fraction);
        time.CenterOn(static_cast<double>(trace_.endNs) / 2);
        view_.setCursor(std::nullopt);
    }

    void Paint() {
        QPainter painter(&image_);
        view_.render(&painter);
    }

    void Send(QEvent* event) {
        QApplication::sendEvent(&view_, event);
        Paint();
    }

    QPointF LanePoint(double xFraction, std::size_t signal) const {
        const std::vector<scope::RowPlace> places = view_.rowPlaces();
        int y = scope::kRulerHeight + 5;
        for (std::size_t i = 0; i < view_.rows().size(); ++i) {
            if (view_.rows()[i].kind == scope::Row::Kind::Lane &&
                view_.rows()[i].signal == signal) {
                y = places[i].top + places[i].height / 2;
            }
        }
        return {scope::kLabelWidth + xFraction * view_.timeView().Width(), static_cast<double>(y)};
    }

private:
    capture::Trace trace_;
    scope::WaveformView view_;
    QImage image_;
    double readMs_ = 0;
    double loadMs_ = 0;
};

struct Interaction {
    const char* name;
    std::function<void(Rig&)> round;
};

std::vector<Interaction> Interactions() {
    const auto wheel = [](Rig& rig, int delta) {
        const QPointF at = rig.LanePoint(0.37, kStrobe);
        QWheelEvent event(at, at, {}, {0, delta}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        rig.Send(&event);
    };
    const auto mouse = [](Rig& rig, QEvent::Type type, QPointF at, Qt::MouseButton button) {
        QMouseEvent event(type, at, at, button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        QApplication::sendEvent(&rig.View(), &event);
    };
    const auto key = [](Rig& rig, int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        rig.Send(&event);
    };
    return {
        {"paint", [](Rig& rig) { rig.Paint(); }},
        // In and out again, so the rounds see the same view; the figure is per step.
        {"wheel step",
         [wheel](Rig& rig) {
             wheel(rig, 120);
             wheel(rig, -120);
         }},
        // A drag of 40 px each way in four moves, repainted at each; the figure is per move.
        {"pan (drag move)",
         [mouse](Rig& rig) {
             for (const double dx : {40.0, -40.0}) {
                 const QPointF from = rig.LanePoint(0.5, kStrobe);
                 mouse(rig, QEvent::MouseButtonPress, from, Qt::LeftButton);
                 for (int step = 1; step <= 4; ++step) {
                     QMouseEvent move(QEvent::MouseMove, from + QPointF(dx * step / 4, 0),
                                      from + QPointF(dx * step / 4, 0), Qt::NoButton,
                                      Qt::LeftButton, Qt::NoModifier);
                     rig.Send(&move);
                 }
                 mouse(rig, QEvent::MouseButtonRelease, from + QPointF(dx, 0), Qt::LeftButton);
             }
         }},
        {"click (snap)",
         [mouse](Rig& rig) {
             const QPointF at = rig.LanePoint(0.61, kAck);
             mouse(rig, QEvent::MouseButtonPress, at, Qt::LeftButton);
             mouse(rig, QEvent::MouseButtonRelease, at, Qt::LeftButton);
             rig.Paint();
         }},
        // One line's edges (nAck), forward and back.
        {"edge step (line)",
         [](Rig& rig) {
             rig.View().selectSignal(kAck);
             rig.View().stepEdge(true, false);
             rig.Paint();
             rig.View().stepEdge(false, false);
             rig.Paint();
         }},
        // A line that never changes in these captures: a walk would cross the whole recording.
        {"edge step (quiet)",
         [](Rig& rig) {
             rig.View().selectSignal(kQuiet);
             rig.View().stepEdge(true, false);
             rig.Paint();
             rig.View().stepEdge(false, false);
             rig.Paint();
         }},
        {"edge step (any)",
         [](Rig& rig) {
             rig.View().stepEdge(true, true);
             rig.Paint();
             rig.View().stepEdge(false, true);
             rig.Paint();
         }},
        {"zoom to fit", [key](Rig& rig) { key(rig, Qt::Key_F); }},
    };
}

// How many events each interaction's round sends (its figure is per event).
int StepsOf(std::string_view name) {
    if (name == "wheel step" || name.substr(0, 9) == "edge step") {
        return 2;
    }
    if (name == "pan (drag move)") {
        return 8;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t bigBytes = 362'500;  // about 2.9 M time stamps, about 50 MB
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 8) == "--bytes=") {
            bigBytes = std::strtoull(argv[i] + 8, nullptr, 10);
        } else if (arg == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: bench_scope [--bytes=N] [--keep]\n");
            return 2;
        }
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    std::string folder = (std::filesystem::temp_directory_path() / "scope-bench.XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("bench_scope: mkdtemp");
        return 1;
    }
    int rc = 0;
    try {
        const std::string bigPath = folder + "/big.vcd";
        const std::string smallPath = folder + "/small.vcd";
        WriteCapture(bigPath, bigBytes);
        WriteCapture(smallPath, std::max<uint64_t>(bigBytes / 1000, 8));
        std::printf("big file: %.1f MB; small file: %.1f kB\n",
                    static_cast<double>(std::filesystem::file_size(bigPath)) / 1e6,
                    static_cast<double>(std::filesystem::file_size(smallPath)) / 1e3);
        Rig big(bigPath);
        Rig small(smallPath);
        std::printf("samples: big %zu, small %zu\n", big.Samples(), small.Samples());
        std::printf(
            "read: big %.0f ms, small %.1f ms; set into the view: big %.0f ms, small %.1f ms\n",
            big.ReadMs(), small.ReadMs(), big.LoadMs(), small.LoadMs());
        std::printf("\n%-10s %-18s %10s %10s %8s  %s\n", "view", "interaction", "big ms",
                    "small ms", "ratio", "goal 50 ms");
        int met = 0;
        int total = 0;
        for (const double fraction : {1.0, 1e-2, 1e-4, 1e-6}) {
            char view[32];
            std::snprintf(view, sizeof view, fraction == 1 ? "full" : "1/%.0f", 1 / fraction);
            for (const Interaction& interaction : Interactions()) {
                if (fraction == 1 && std::string_view(interaction.name) == "zoom to fit") {
                    continue;  // from a zoomed view back to the whole
                }
                double ms[2];
                Rig* rigs[2] = {&big, &small};
                for (int r = 0; r < 2; ++r) {
                    Rig& rig = *rigs[r];
                    rig.Zoom(fraction);
                    ms[r] = MedianMs([&] {
                                if (std::string_view(interaction.name) == "zoom to fit") {
                                    rig.Zoom(fraction);
                                }
                                interaction.round(rig);
                            }) /
                            StepsOf(interaction.name);
                }
                const bool ok = ms[0] <= kGoalMs;
                met += ok ? 1 : 0;
                ++total;
                std::printf("%-10s %-18s %10.2f %10.2f %8.1f  %s\n", view, interaction.name, ms[0],
                            ms[1], ms[1] > 0 ? ms[0] / ms[1] : 0.0, ok ? "met" : "NOT met");
                std::fflush(stdout);
            }
        }
        std::printf(
            "\n%d of %d big-file figures meet %.0f ms (processor time of this thread; the "
            "figure that counts is from a quiet machine)\n",
            met, total, kGoalMs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scope: %s\n", e.what());
        rc = 1;
    }
    if (keep) {
        std::printf("files kept in %s\n", folder.c_str());
    } else {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return rc;
}
