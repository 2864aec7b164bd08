// pinlark.Recording and pinlark.read_vcd: a recording as NumPy views of the memory the C++ side
// holds (lists without NumPy), and the kit's readers and writers behind it.
#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "bind.h"
#include "capture/strobed.h"
#include "capture/vcd.h"
#include "capture/writer.h"
#include "recording_data.h"

namespace pybind {

namespace {

using Data = std::shared_ptr<RecordingData>;

// Beyond this a vector's value does not fit the array's int64; level_at gives it as a Python int.
constexpr std::size_t kWidestArrayVector = 63;

// Searches in file order, so the first of two signals with the same name wins. The reference
// points into data and lives no longer than it. The index, written only on success, is the key
// under which Values caches its arrays.
const capture::Track& TrackNamed(const RecordingData& data, const std::string& name,
                                 std::size_t* index = nullptr) {
    const auto& signals = data.recording.signals;
    for (std::size_t i = 0; i < signals.size(); ++i) {
        if (signals[i].name == name) {
            if (index != nullptr) {
                *index = i;
            }
            return signals[i];
        }
    }
    throw py::value_error("the recording has no signal named \"" + name + "\"");
}

// A read-only array over memory `owner` keeps; a list when NumPy is missing.
template <class T>
py::object View(const std::vector<T>& values, const py::object& owner) {
    // Asked on every call, so the result type follows whether NumPy can be imported at that
    // moment. The list is a copy and does not need owner.
    if (!HaveNumpy()) {
        py::list list;
        for (const T& v : values) {
            list.append(v);
        }
        return list;
    }
    // Passing owner as the base makes pybind11 refer to the vector's memory instead of copying it,
    // and keeps owner alive as long as the array. The vector must therefore not grow or be
    // replaced once a view exists.
    py::array_t<T> array({values.size()}, {sizeof(T)}, values.data(), owner);
    // An array made over a foreign base is writeable by default. Without clearing the flag, a
    // script could change the recording through its view.
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

// A value's digits as a number: nullopt when one has no level (x or z).
std::optional<uint64_t> NumberOf(std::string_view digits) {
    uint64_t n = 0;
    for (const char c : digits) {
        if (c != '0' && c != '1') {
            return std::nullopt;
        }
        // The first digit is the most significant: "101" goes 1, 2, 5. Past 64 digits the top bits
        // would be shifted out, which is why Values checks the width before it calls this.
        n = (n << 1) | (c == '1' ? 1U : 0U);
    }
    return n;
}

// Takes self as a Python object and not just the C++ data, because View needs it as the owner.
// Reals are viewed where they lie; wires and vectors are held as digits, so their numbers are
// built once and kept in data.
py::object Values(const py::object& self, const std::string& name) {
    RecordingData& data = self.cast<RecordingData&>();
    std::size_t index = 0;
    const capture::Track& track = TrackNamed(data, name, &index);
    switch (track.kind) {
        case capture::SignalKind::Real:
            return View(track.reals, self);
        case capture::SignalKind::Wire: {
            // The entry is filled only when try_emplace has just made it, so later calls view the
            // same memory. A std::map does not move its entries when others are added, so arrays
            // already handed out for one signal survive a first request for another.
            auto [it, made] = data.wireValues.try_emplace(index);
            if (made) {
                it->second.reserve(track.Values());
                for (const char digit : track.digits) {
                    // A wire has one digit per value, so the digits are walked directly. Anything
                    // other than 0 or 1 becomes -1.
                    it->second.push_back(digit == '1' ? 1 : digit == '0' ? 0 : -1);
                }
            }
            return View(it->second, self);
        }
        case capture::SignalKind::Vector:
            break;
    }
    // Tested before the cache is touched, so a refused vector leaves no empty entry behind. At 63
    // bits the largest value is 2^63 - 1, the top of int64, so a real value is never negative and
    // -1 can stand for no level.
    if (track.width > kWidestArrayVector) {
        throw py::value_error("\"" + name + "\" is " + std::to_string(track.width) +
                              " bits wide, more than an array's integers hold; read its values "
                              "with level_at");
    }
    auto [it, made] = data.vectorValues.try_emplace(index);
    if (made) {
        it->second.reserve(track.Values());
        for (std::size_t i = 0; i < track.Values(); ++i) {
            const std::optional<uint64_t> n = NumberOf(track.DigitsOf(i));
            // One digit without a level makes the whole value -1: "1x0" does not give a partial
            // number.
            it->second.push_back(n ? static_cast<int64_t>(*n) : -1);
        }
    }
    return View(it->second, self);
}

// The tick is signed so that a negative one reaches the check below and gets its own message,
// instead of failing in the conversion of the argument. A single lookup gives the index for both
// the reals and the digits.
py::object LevelAt(RecordingData& data, const std::string& name, int64_t tick) {
    if (tick < 0) {
        throw py::value_error("a tick is 0 or more, not " + std::to_string(tick));
    }
    const capture::Track& track = TrackNamed(data, name);
    const std::size_t i = track.ValueAt(static_cast<uint64_t>(tick));
    if (track.kind == capture::SignalKind::Real) {
        return py::float_(track.reals[i]);
    }
    // The digits are a view into the track with no terminating null, so they are copied into a
    // std::string before PyLong_FromString reads them in base 2.
    const std::string_view digits = track.DigitsOf(i);
    // A vector with even one digit that is not 0 or 1 gives None, in line with the -1 in the array
    // from Values.
    if (digits.find_first_not_of("01") != std::string_view::npos) {
        return py::none();
    }
    // Python's own int takes a vector of any width.
    return py::int_(py::reinterpret_steal<py::object>(
        PyLong_FromString(std::string(digits).c_str(), nullptr, 2)));
}

// The lines a file's wire comments ("D0 sensed", as a port capture writes them) name as sensed;
// nullopt when it names none either way.
std::optional<std::vector<std::string>> SensedOf(const capture::Recording& recording) {
    // An empty list and nullopt differ. The comments "D0 echoed" and "Busy sensed" give just Busy;
    // "D0 echoed" alone gives an empty list, since the file did speak; comments that match neither
    // form give nullopt. The match is on the whole comment, and the names come in the order of the
    // comments.
    std::vector<std::string> sensed;
    bool said = false;
    for (const std::string& comment : recording.comments) {
        for (const capture::Track& track : recording.signals) {
            if (comment == track.name + " sensed") {
                sensed.push_back(track.name);
                said = true;
            } else if (comment == track.name + " echoed") {
                said = true;
            }
        }
    }
    return said ? std::optional(sensed) : std::nullopt;
}

// Goes through a Trace because CsvWriter takes levels per sample rather than tracks per signal. It
// uses no Python objects, which lets to_csv call it without the interpreter lock.
void WriteCsv(const capture::Recording& recording, const std::string& path) {
    const capture::Trace trace = capture::TraceOf(recording, path);
    capture::OutputFile file(path);
    capture::CsvWriter writer(file.Take(), path, trace.signals,
                              trace.timescaleNs == 0 ? 1 : trace.timescaleNs);
    // Must come before the front() calls below, which are undefined on an empty vector. Throwing
    // here also leaves the output uncommitted.
    if (trace.samples.empty()) {
        throw capture::VcdError(path + ": the recording holds no values to write");
    }
    writer.Start(trace.samples.front().levels);
    for (std::size_t i = 1; i < trace.samples.size(); ++i) {
        // Start takes no time, so the rest is counted from the first sample: with samples at 500
        // and 800, the second is written at 300. The end is shifted the same way.
        writer.Change(trace.samples[i].timeNs - trace.samples.front().timeNs,
                      trace.samples[i].levels);
    }
    writer.Finish(trace.endNs - trace.samples.front().timeNs);
    // Reached only when every step before it returned without throwing.
    file.Commit();
}

Data ReadVcd(const std::string& path) {
    // The reader's own message says what is wrong inside a file; a file that cannot be opened at
    // all is the OSError a Python user expects (FileNotFoundError, PermissionError).
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::close(fd);
    } else {
        // Reads errno, so no call that might change it may come between the failed open and this
        // line. Python picks the OSError subclass from its value, and error_already_set then
        // carries the pending exception through C++.
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    auto data = std::make_shared<RecordingData>();
    try {
        // Other Python threads can run during the read, as data is not yet visible to any of them.
        // The lock is taken back when the try block ends or unwinds, before the handler or the
        // code after it runs.
        const py::gil_scoped_release free;
        data->recording = capture::ReadRecording(path);
    } catch (const capture::VcdError& e) {
        throw py::value_error(e.what());
    }
    // Works from the comments just read, so it must follow the read. A file without such comments
    // leaves sensed as nullopt, which Python sees as None.
    data->sensed = SensedOf(data->recording);
    return data;
}

const char* const kRecordingDoc = R"(A recording of signals over time, from a capture or a VCD file.

Times are ticks of the recording (timescale seconds each); each signal has
its own list of changes: times(name)[i] is when values(name)[i] began.
Arrays are read-only NumPy views of the memory the recording holds (lists
when NumPy cannot be imported).

Example:
    >>> rec = pinlark.read_vcd("run.vcd")
    >>> t = rec.times("D0") * rec.timescale     # seconds
    >>> rec.values("D0")                         # 0, 1 (-1: no level)
)";

}  // namespace

// Any Python exception raised by the import counts as NumPy missing, not just ImportError.
// Catching it also clears it, so the caller can go on to build a list.
bool HaveNumpy() {
    try {
        py::module_::import("numpy");
        return true;
    } catch (const py::error_already_set&) {
        return false;
    }
}

// The class is held by shared_ptr, so the object ReadVcd returns is the one Python owns, with no
// copy of the recording. Methods that hand out views take self as a Python object to serve as
// owner; the others take the C++ reference.
void BindRecording(py::module_& m) {
    py::class_<RecordingData, Data>(m, "Recording", kRecordingDoc)
        .def_property_readonly(
            "names", [](const RecordingData& d) { return d.recording.Names(); },
            "The signals' names in the file's order.\n\n"
            "Example:\n    >>> rec.names[:3]\n    ['nStrobe', 'D0', 'D1']")
        .def(
            "times",
            [](const py::object& self, const std::string& name) {
                RecordingData& d = self.cast<RecordingData&>();
                // The ticks are already stored as uint64, so they are viewed in place and need no
                // cache as the values do.
                return View(TrackNamed(d, name).ticks, self);
            },
            py::arg("name"),
            "The ticks at which the signal's values begin (uint64), first the start.\n\n"
            "Example:\n    >>> rec.times(\"nStrobe\")[:2]\n    array([   0, 1500], dtype=uint64)")
        .def("values", &Values, py::arg("name"),
             "The signal's values, one per tick of times(name): a wire's level as int8 (0, 1, "
             "-1 for no level), a vector's value as int64 (-1 when a digit has no level), a "
             "real's as float64.\n\n"
             "Example:\n    >>> rec.values(\"nStrobe\")[:2]\n    array([1, 0], dtype=int8)")
        .def_property_readonly(
            "timescale",
            [](const RecordingData& d) {
                // A recording in nanoseconds has 1,000,000 fs per tick, which times 1e-15 gives
                // 1e-09 seconds.
                return static_cast<double>(d.recording.fsPerTick) * 1e-15;
            },
            "Seconds per tick.\n\nExample:\n    >>> rec.timescale\n    1e-09")
        .def_property_readonly(
            "start", [](const RecordingData& d) { return d.recording.startTick; },
            "The tick of the first values.\n\nExample:\n    >>> rec.start\n    0")
        .def_property_readonly(
            "end", [](const RecordingData& d) { return d.recording.endTick; },
            "The last tick the recording covers.\n\nExample:\n    >>> rec.end * rec.timescale\n"
            "    0.5")
        .def_property_readonly(
            "comments", [](const RecordingData& d) { return d.recording.comments; },
            "The header's comments: for a capture, the port, the access mode, the trigger and "
            "the rate achieved.\n\nExample:\n    >>> rec.comments[1]\n    'access mode sim'")
        .def_property_readonly(
            "gaps",
            [](const RecordingData& d) {
                // Built afresh on each read, so a script that edits the list does not alter the
                // recording. The pairs arrive in Python as tuples.
                std::vector<std::pair<uint64_t, uint64_t>> gaps;
                for (const capture::TickSpan& g : d.recording.gaps) {
                    gaps.emplace_back(g.startTick, g.endTick);
                }
                return gaps;
            },
            "The (start, end) ticks of each stretch in which the capture took no sample, so a "
            "pulse there may be missing.\n\nExample:\n    >>> rec.gaps\n    []")
        .def_property_readonly(
            "sensed", [](const RecordingData& d) { return d.sensed; },
            "The lines read at the pins; the others only echo what this computer wrote. None "
            "for a file that does not say.\n\nExample:\n    >>> 'D0' in rec.sensed\n    False")
        .def_property_readonly(
            "warning", [](const RecordingData& d) { return d.recording.warning; },
            "Why the recording is not whole (a file cut short, a capture stopped at its bound); "
            "\"\" when it is.\n\nExample:\n    >>> rec.warning\n    ''")
        .def("level_at", &LevelAt, py::arg("name"), py::arg("tick"),
             "The value in force at a tick: a wire's 0 or 1, a vector's int, a real's float; "
             "None for no level.\n\nExample:\n    >>> rec.level_at(\"Busy\", 1000)\n    0")
        .def(
            "bytes",
            [](const py::object& self) {
                const RecordingData& d = self.cast<const RecordingData&>();
                // Computed anew on every call and not cached, so a script that needs the result
                // often should keep it.
                const std::vector<capture::TickByte> strobed = capture::StrobedBytes(d.recording);
                std::vector<uint64_t> ticks;
                std::string values;
                for (const capture::TickByte& b : strobed) {
                    ticks.push_back(b.tick);
                    // The string serves as a byte buffer. It may hold zero bytes, which py::bytes
                    // keeps because it goes by the string's length.
                    values.push_back(static_cast<char>(b.value));
                }
                py::object tickView;
                if (HaveNumpy()) {
                    // No owner is given here, unlike in View, so pybind11 copies the ticks. It has
                    // to, because the vector is gone when this function returns. The array is
                    // therefore writeable and separate from the recording.
                    tickView =
                        py::array_t<uint64_t>(static_cast<py::ssize_t>(ticks.size()), ticks.data());
                } else {
                    tickView = py::cast(ticks);
                }
                return py::make_tuple(tickView, py::bytes(values));
            },
            "The bytes a host strobed: (ticks, data), the tick of each nStrobe fall and the "
            "data lines D0-D7 then as bytes.\n\n"
            "Example:\n    >>> ticks, data = rec.bytes()\n    >>> data\n    b'AB'")
        .def(
            "to_vcd",
            [](const RecordingData& d, const std::string& path) {
                // The path is already a C++ string and only d.recording is read, so no Python
                // object is used without the lock. A values() call in another thread may fill the
                // caches meanwhile, but those lie beside the recording, not in it.
                const py::gil_scoped_release free;
                capture::WriteRecording(d.recording, path);
            },
            py::arg("path"),
            "Writes the recording as a VCD file, replacing path only once it is whole and never "
            "through a link or into another user's file.\n\n"
            "Example:\n    >>> rec.to_vcd(\"run.vcd\")")
        .def(
            "to_csv",
            [](const RecordingData& d, const std::string& path) {
                const py::gil_scoped_release free;
                WriteCsv(d.recording, path);
            },
            py::arg("path"),
            "Writes the one-bit signals as CSV (time in seconds, then each level), by the same "
            "file rules as to_vcd.\n\nExample:\n    >>> rec.to_csv(\"run.csv\")")
        .def("__repr__", [](const RecordingData& d) {
            return "<pinlark.Recording of " + std::to_string(d.recording.signals.size()) +
                   " signals>";
        });
    m.def("read_vcd", &ReadVcd, py::arg("path"),
          "Reads a VCD file the kit reads (any timescale, scopes, vectors, reals) into a "
          "Recording. A file that is no VCD, or over the reader's bounds, is a ValueError saying "
          "where and what to do.\n\n"
          "Example:\n    >>> rec = pinlark.read_vcd(\"run.vcd\")\n    >>> rec.names[0]\n"
          "    'nStrobe'");
}

}  // namespace pybind
