// pinlark.Port: the binding of pyport::Port.
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "bind.h"
#include "portio/connector.h"
#include "pyport.h"
#include "recording_data.h"

namespace pybind {

namespace {

// Runs f with the port's lock. A short call keeps the interpreter's lock, unless it must wait
// for another thread's pulse or capture: it then waits without it, so that thread can take the
// interpreter's lock for its own polls.
template <class F>
auto Locked(pyport::Port& port, F&& f) {
    // Trying first keeps the usual case cheap: with the mutex free, a register access runs without
    // giving up the interpreter's lock.
    std::unique_lock lock(port.Mutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
        // Waiting for the mutex with the interpreter's lock held would deadlock: a capture holds
        // the mutex while it asks for that lock at each poll. The inner scope takes the
        // interpreter's lock back once the mutex is held, so f runs with both.
        const py::gil_scoped_release free;
        lock.lock();
    }
    return f();
}

// How often a capture's caller looks for Ctrl-C.
constexpr auto kSignalPoll = std::chrono::milliseconds(50);

// Runs the capture on a thread of its own while this one, without the interpreter's lock, takes
// it back every kSignalPoll to let Python see signals: the interpreter runs its signal handlers
// only on the main thread, and a capture waiting for its trigger reports nothing until it fires.
// A KeyboardInterrupt (or whatever a handler raised) stops the capture and passes on.
pyport::PortRecording CaptureWatchingSignals(pyport::Port& p,
                                             const pyport::CaptureRequest& request) {
    // Set by this thread and read by the worker while it captures, hence atomic. These four locals
    // sit outside the inner block because they are needed after it, when the interpreter's lock is
    // held again.
    std::atomic<bool> stop{false};
    bool interrupted = false;
    pyport::PortRecording made;
    std::exception_ptr failure;
    {
        // Released before the port's mutex is requested, so this thread never waits for the mutex
        // while keeping Python from running. The mutex is then held for the whole capture, and
        // other threads' calls on this port queue behind it in Locked.
        const py::gil_scoped_release free;
        const std::lock_guard lock(p.Mutex());
        std::mutex doneMutex;
        std::condition_variable doneChanged;
        bool done = false;
        // The worker runs the capture without touching Python, so it needs no interpreter lock. It
        // refers to this function's locals by reference, so it must be joined before any of them
        // goes away.
        std::thread worker([&] {
            try {
                made = p.Capture(request, stop);
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it is kept
                // here and thrown again on the calling thread, where pybind11 can translate it.
                failure = std::current_exception();
            }
            // done changes under doneMutex, so the change cannot fall between the waiter's test of
            // it and its going to sleep, which would lose the notification.
            const std::lock_guard held(doneMutex);
            done = true;
            doneChanged.notify_one();
        });
        std::unique_lock waiting(doneMutex);
        // wait_for returns the predicate's value: true ends the loop, false means 50 ms passed
        // with the capture still running. A 0.5 s capture is thus interrupted for about ten looks
        // at the signals, and one that finishes early wakes this thread at once.
        while (!doneChanged.wait_for(waiting, kSignalPoll, [&] { return done; })) {
            // Getting the interpreter's lock can take a while when other Python threads are busy.
            // Without doneMutex held, the worker can mark itself done in the meantime.
            waiting.unlock();
            {
                const py::gil_scoped_acquire interpreter;
                // PyErr_CheckSignals runs pending handlers and returns nonzero when one raised,
                // leaving the exception set for this thread. After that it is not called again, as
                // Python code must not run with an exception already pending. On a thread other
                // than the main one it does nothing and returns 0.
                if (!interrupted && PyErr_CheckSignals() != 0) {
                    interrupted = true;
                    // This only asks the worker to stop. The loop keeps waiting for done, because
                    // the worker still uses the port, the request and the locals until Capture
                    // returns.
                    stop.store(true);
                }
            }
            waiting.lock();
        }
        waiting.unlock();
        // After the join the worker's writes to made and failure are visible here. It is also
        // required by std::thread, whose destructor ends the process if the thread is still
        // joinable.
        worker.join();
    }
    // Tested before failure on purpose: a capture stopped before its trigger throws NoRecording,
    // and the user who pressed Ctrl-C should see KeyboardInterrupt, not that. error_already_set
    // takes over the pending Python exception, which needs the interpreter's lock, held again
    // since the block above ended.
    if (interrupted) {
        throw py::error_already_set();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return made;
}

const char* const kPortDoc = R"(A printer port, opened at once and shared with other programs.

Port(where=None, access=None)

where: a base address (888 or 0x378), "LPT1" to "LPT3", a device such as
"/dev/parport0", or None for the first port (LPT1 on the simulation).
access: "auto", "ppdev", "direct", "devport" or "sim"; None takes the
user's choice as the kit's other programs do (VESKO_PORT_ACCESS, then the
registry value HKEY_CURRENT_USER\Software\VESKO\PortAccess, with the trust
rules of a privileged process).

Through ppdev the port is claimed only for each access and given back at
once, so the kernel's printer driver lp, pinlark, pinscope and portio can
use it at the same time.

Example:
    >>> import pinlark
    >>> with pinlark.Port("LPT1", access="sim") as port:
    ...     port.data = 0x41
    ...     port.pin(2), port.pin(3)
    (True, False)
)";

}  // namespace

// Sorts the Python argument into the alternatives of pyport::Where; resolving it to a base address
// is left to Port's constructor. It reads a Python object, so the caller must hold the
// interpreter's lock. selftest() uses it too, so both accept the same forms.
pyport::Where WhereOf(const py::object& where) {
    if (where.is_none()) {
        return std::monostate{};
    }
    // Must come before the int test: bool is a subclass of int in Python, so True would otherwise
    // be taken for address 1.
    if (py::isinstance<py::bool_>(where)) {
        throw py::type_error(
            "where takes a base address, a port name or a device path, not a bool");
    }
    if (py::isinstance<py::int_>(where)) {
        // The cast fails for an integer that does not fit 64 bits, such as 2**70, and the handler
        // turns that into a ValueError about the range. A smaller number, even one above 65533,
        // passes this point and is left to the constructor.
        try {
            return where.cast<int64_t>();
        } catch (const py::cast_error&) {
            throw py::value_error("a port's base address is 0 to 65533");
        }
    }
    if (py::isinstance<py::str>(where)) {
        return where.cast<std::string>();
    }
    throw py::type_error(
        "where takes a base address (int), \"LPT1\" to \"LPT3\" or a device "
        "path (str), or None");
}

void BindPort(py::module_& m) {
    // std::get insists on the text alternative and throws std::bad_variant_access if NumberedPort
    // hands back any other.
    m.def(
        "_numbered_port",
        [](int64_t number) { return std::get<std::string>(pyport::NumberedPort(number)); },
        "The device path of the classic interface's port number.");
    using pyport::Port;
    using Reg = portio::Reg;
    // Calls that reach the registers go through Locked, or take the mutex themselves in pulse and
    // capture. base, access, closed and the repr skip it, so they answer at once even while
    // another thread's pulse or capture holds the port. Setters take int64_t rather than a byte so
    // that Write does the range check: port.data = 256 becomes a ValueError with its own message.
    py::class_<Port>(m, "Port", kPortDoc)
        .def(py::init([](const py::object& where, const std::optional<std::string>& access) {
                 // Port can be neither copied nor moved, so it is built in place on the heap and
                 // the Python object takes ownership through the unique_ptr.
                 return std::make_unique<Port>(WhereOf(where), access);
             }),
             py::arg("where") = py::none(), py::arg("access") = py::none())
        .def_property_readonly(
            "base", [](Port& p) { return p.Base(); },
            "The port's base address: its data register (status is base + 1, control base + 2).\n\n"
            "Example:\n    >>> pinlark.Port(\"LPT2\", access=\"sim\").base\n    632")
        .def_property_readonly(
            "access", [](Port& p) { return p.Access(); },
            "The access mode serving the port (\"sim\", \"ppdev\", ...); \"\" once closed.\n\n"
            "Example:\n    >>> pinlark.Port(access=\"sim\").access\n    'sim'")
        .def_property_readonly(
            "closed", [](Port& p) { return p.Closed(); },
            "True once close() was called.\n\nExample:\n    >>> port.close(); port.closed\n    "
            "True")
        .def_property(
            "data", [](Port& p) { return Locked(p, [&] { return p.Read(Reg::Data); }); },
            [](Port& p, int64_t v) { Locked(p, [&] { p.Write(Reg::Data, v); }); },
            "The data register, 0 to 255: bit n is pin n + 2 (D0 to D7).\n\n"
            "Example:\n    >>> port.data = 5   # pins 2 and 4 high\n    >>> port.data\n    5")
        .def_property_readonly(
            "status", [](Port& p) { return Locked(p, [&] { return p.Read(Reg::Status); }); },
            "The status register, 0 to 255, read only. Bit 7 is the inverse of Busy (pin 11); "
            "pin() gives the levels.\n\nExample:\n    >>> hex(port.status)\n    '0x0'")
        .def_property(
            "control", [](Port& p) { return Locked(p, [&] { return p.Read(Reg::Control); }); },
            [](Port& p, int64_t v) { Locked(p, [&] { p.Write(Reg::Control, v); }); },
            "The control register, 0 to 255. Bits 0, 1 and 3 drive pins 1, 14 and 17 inverted, "
            "bit 2 drives pin 16.\n\n"
            "Example:\n    >>> port.control = 0x04   # nInit high, the printer out of reset")
        .def(
            "pin", [](Port& p, int pin) { return Locked(p, [&] { return p.Pin(pin); }); },
            py::arg("n"),
            "The electrical level of connector pin n (1 to 17) as a bool, inversions applied.\n\n"
            "Example:\n    >>> port.pin(11)   # Busy\n    False")
        .def(
            "set_pin",
            [](Port& p, int pin, bool level) { Locked(p, [&] { p.SetPin(pin, level); }); },
            py::arg("n"), py::arg("level"),
            "Sets output pin n (2-9 data, 1, 14, 16, 17 control) to level; the other lines stay. "
            "An input pin is a ValueError.\n\n"
            "Example:\n    >>> port.set_pin(1, False)   # nStrobe low\n    >>> port.pin(1)\n"
            "    False")
        .def(
            "sensed", [](Port& p, int pin) { return Locked(p, [&] { return p.Sensed(pin); }); },
            py::arg("n"),
            "Whether reading pin n senses the pin in this access mode and data direction, or only "
            "echoes what this computer last wrote to it.\n\n"
            "Example:\n    >>> port.sensed(10), port.sensed(2)   # nAck, D0 as output\n"
            "    (True, False)")
        .def_property(
            "data_direction",
            [](Port& p) { return Locked(p, [&] { return p.DataInput() ? "in" : "out"; }); },
            [](Port& p, const std::string& direction) {
                // The text is checked before the lock is taken, so a wrong word fails at once
                // instead of waiting for a running pulse. The comparison is exact: "IN" is
                // refused.
                if (direction != "in" && direction != "out") {
                    throw py::value_error("data_direction is \"in\" or \"out\", not \"" +
                                          direction + "\"");
                }
                Locked(p, [&] { p.SetDataInput(direction == "in"); });
            },
            "\"out\" (the port drives D0-D7) or \"in\" (a device drives them and data reads the "
            "pins). A port whose chip cannot turn them round (no TRISTATE mode) is refused.\n\n"
            "Example:\n    >>> port.data_direction = \"in\"\n    >>> port.sensed(2)\n    True")
        .def(
            "pulse",
            [](Port& p, int64_t value, double seconds, int64_t rest) {
                // The order of these two lines matters both ways. The interpreter's lock is
                // dropped before the mutex is waited for, and on return the mutex, declared last,
                // is released first, so this thread does not hold the port while it waits to get
                // back into Python. Pulse itself works on plain C++ values.
                const py::gil_scoped_release free;
                const std::lock_guard lock(p.Mutex());
                return p.Pulse(value, seconds, rest);
            },
            py::arg("value"), py::arg("seconds"), py::arg("rest") = 0,
            R"(Sets the data lines to value, holds them for seconds, then writes rest.

Returns the width held, in seconds, measured on the monotonic clock
between the middles of the two writes. The hold sleeps until 200 us
before its end and spins the rest (longer where wake-ups have come late,
as on an emulated machine), with the interpreter's lock released, so
other threads keep running. What limits the precision: the
scheduler (a busy machine can keep the thread off the processor past
the end) and one port access (a ppdev write takes a system call, about
a microsecond; an emulated port much longer). A pulse is not
interrupted by Ctrl-C; it lasts at most 60 s.

Example:
    >>> width = port.pulse(5, 0.002)   # trigger code 5 for 2 ms
    >>> abs(width - 0.002) < 0.0001
    True
)")
        .def(
            "capture",
            [](Port& p, double seconds, std::optional<std::string> trigger, double pre, bool dataIn,
               std::optional<double> rate) {
                // Filled by position, so the order must follow the members of CaptureRequest:
                // seconds, trigger, preSeconds, dataIn, rateHz. Swapping seconds and pre would
                // compile without complaint.
                pyport::CaptureRequest request{seconds, std::move(trigger), pre, dataIn, rate};
                auto data = std::make_shared<RecordingData>();
                // Returns with the interpreter's lock held and the port's mutex released, or
                // throws, in which case no Recording reaches Python.
                pyport::PortRecording made = CaptureWatchingSignals(p, request);
                data->recording = std::move(made.recording);
                std::vector<std::string> sensed;
                for (const portio::Line& line : portio::kLines) {
                    // made.sensed holds one bit per line at the position IndexOf gives. For a line
                    // at index 3 and a mask of binary 1010, the shift leaves 1 and the name is
                    // kept; at index 2 it leaves binary 10, whose lowest bit is 0, and the line is
                    // left out. The names follow the order of kLines.
                    if (((made.sensed >> portio::IndexOf(line)) & 1) != 0) {
                        sensed.emplace_back(line.name);
                    }
                }
                data->sensed = std::move(sensed);
                return data;
            },
            py::arg("seconds"), py::arg("trigger") = py::none(), py::arg("pre") = 0.0,
            py::arg("data_in") = false, py::arg("rate") = py::none(),
            R"(Records the 17 lines for seconds and returns a Recording.

The same engine and options as `portio capture`: trigger is "LINE=0",
"LINE=1", "LINE=rise" or "LINE=fall" (a line name such as nStrobe or D0,
or a pin number); pre keeps that many seconds before the trigger; data_in
makes the data lines inputs for the capture and puts them back after it;
rate is samples per second (None: as fast as the port answers). The
recording says which lines were sensed and where samples are missing
(gaps). The interpreter's lock is released while it runs. With a trigger
it waits until the trigger fires, however long; Ctrl-C stops it at any
time with KeyboardInterrupt, and the data lines are put back.

Example:
    >>> rec = port.capture(0.5, trigger="nStrobe=fall", pre=0.01)
    >>> rec.bytes()
)")
        .def(
            "close", [](Port& p) { Locked(p, [&] { p.Close(); }); },
            "Puts the data lines back as outputs and gives the port up. Later calls do "
            "nothing.\n\nExample:\n    >>> port.close()")
        .def(
            "__enter__", [](py::object self) { return self; },
            "Returns the port itself for a with block.")
        .def(
            "__exit__",
            [](Port& p, const py::object&, const py::object&, const py::object&) {
                // Waits for a pulse or capture on another thread to end, then closes. A block that
                // already called close() itself is fine, since Close returns at once when the port
                // is gone.
                Locked(p, [&] { p.Close(); });
                // False tells Python not to swallow an exception raised in the with block.
                return false;
            },
            "Closes the port (see close()), also when the block ends by an exception.")
        .def("__repr__", [](Port& p) {
            // A closed port has an empty access name but keeps its base, so it gets a text of its
            // own. An open one reads like "<pinlark.Port at 888 through sim>".
            if (p.Closed()) {
                return std::string("<pinlark.Port closed>");
            }
            return "<pinlark.Port at " + std::to_string(p.Base()) + " through " + p.Access() + ">";
        });
}

}  // namespace pybind
