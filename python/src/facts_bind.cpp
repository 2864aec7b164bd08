// pinlark.ports() and pinlark.selftest(): what `portio ports` lists and the loopback test.
#include <pybind11/stl.h>

#include <memory>

#include "bind.h"
#include "portio/portio.h"
#include "pyport.h"
#include "selftest/selftest.h"

namespace pybind {

namespace {

// Gives the text scripts see as PinPair.fault and in its repr, so the strings are part of the
// Python interface and must match the property's docstring. The switch has no default, which lets
// -Wswitch point out an enumerator added without a case.
const char* FaultName(selftest::Fault fault) {
    switch (fault) {
        case selftest::Fault::None:
            return "none";
        case selftest::Fault::StuckHigh:
            return "stuck high";
        case selftest::Fault::StuckLow:
            return "stuck low";
        case selftest::Fault::Shorted:
            return "shorted";
        case selftest::Fault::ShortedToUnused:
            return "shorted to unused";
        case selftest::Fault::NotFollowing:
            return "not following";
    }
    // Reached when the value matches no case above. A new enumerator without a case would be
    // reported to Python as "none", so extend the switch together with the enum.
    return "none";
}

// Turns an empty optional into None and a held wiring into its name as a str. Both branches must
// come out as py::object, because py::str and py::none share no other common type for the
// conditional. Report's wiring and other_wiring_passes both go through here.
py::object WiringOf(const std::optional<selftest::Wiring>& wiring) {
    return wiring ? py::object(py::str(std::string(selftest::WiringName(*wiring)))) : py::none();
}

void BindPortFacts(py::module_& m) {
    using Status = portio::ParallelPortStatus;
    // The Python object is a read-only snapshot: it keeps what was found when ports() ran and is
    // not refreshed. The lambdas are there because def_readonly reaches direct members only, while
    // name and base sit in s.port and the kernel's details in s.details. They return copies,
    // converted by pybind11/stl.h, so changing a returned container in Python leaves the info as
    // it was.
    py::class_<Status>(m, "ParallelPortInfo",
                       "A parallel port the kernel knows, as `portio ports` lists it.\n\n"
                       "Example:\n    >>> [p.device for p in pinlark.ports()]\n"
                       "    ['/dev/parport0']")
        .def_property_readonly(
            "name", [](const Status& s) { return s.port.name; }, "The kernel's name, \"parport0\".")
        .def_property_readonly(
            "base", [](const Status& s) { return s.port.base; },
            "The data register's address, such as 888.")
        .def_readonly("device", &Status::device, "The ppdev node, \"/dev/parport0\".")
        .def_readonly("backend", &Status::backend,
                      "How auto would serve it: \"ppdev\", \"direct\" or \"devport\"; \"\" when "
                      "it would be refused.")
        .def_readonly("problem", &Status::problem,
                      "Why access would be refused and what to do; \"\" when served.")
        .def_property_readonly(
            "modes", [](const Status& s) { return s.details.modes; },
            "The chip's modes as the kernel lists them (\"PCSPP\", "
            "\"TRISTATE\", ...).")
        .def_property_readonly(
            "irq", [](const Status& s) { return s.details.irq; },
            "Its interrupt, None when it has none or it is not known.")
        .def_property_readonly(
            "drivers", [](const Status& s) { return s.details.drivers; },
            "The device drivers registered on it (\"lp\", \"ppdev0\").")
        .def_property_readonly(
            "active", [](const Status& s) { return s.details.active; },
            "The driver holding the port now; \"\" when none does.")
        .def_property_readonly(
            "device_id", [](const Status& s) { return s.details.deviceId; },
            "The IEEE 1284 device ID the kernel read; \"\" when none.")
        .def_property_readonly(
            "unread", [](const Status& s) { return s.details.unread; },
            "The kernel's files about it that could not be read.")
        .def("__repr__", [](const Status& s) {
            // The base is printed in decimal, as the base property gives it: parport0 at 0x378
            // reads "<pinlark.ParallelPortInfo parport0 at 888>".
            return "<pinlark.ParallelPortInfo " + s.port.name + " at " +
                   std::to_string(s.port.base) + ">";
        });
    using Usb = portio::UsbPrinter;
    // Shares the names device and problem with ParallelPortInfo, so a loop over ports() can read
    // both without asking which kind it has. Keep the two in step; base, modes and the other
    // register details exist on ParallelPortInfo alone.
    py::class_<Usb>(m, "UsbPrinterInfo",
                    "A USB printer adapter: it carries the printer protocol only, so none of its "
                    "lines can be set or read one by one.\n\n"
                    "Example:\n    >>> [p.device for p in pinlark.ports()]\n"
                    "    ['/dev/usb/lp0']")
        .def_readonly("device", &Usb::device, "The device, \"/dev/usb/lp0\".")
        .def_readonly("status", &Usb::status,
                      "Its status byte laid out as a status register; None when not read.")
        .def_readonly("problem", &Usb::problem, "Why the status could not be read; \"\" if it was.")
        .def("__repr__", [](const Usb& u) { return "<pinlark.UsbPrinterInfo " + u.device + ">"; });
    // Builds a plain py::list because the result mixes two bound types. The parallel ports come
    // first and the USB adapters after them, an order the docstring promises; a machine with one
    // of each gives two entries, and one with neither gives an empty list. The interpreter's lock
    // stays held throughout, as appending to the list requires it.
    m.def(
        "ports",
        [] {
            py::list out;
            for (portio::ParallelPortStatus& s : portio::DescribeParallelPorts()) {
                // The container behind the loop is a temporary that dies when the loop ends, so
                // the Python object must own its data. Casting the moved element makes pybind11
                // move it into a new object instead of referring to it.
                out.append(py::cast(std::move(s)));
            }
            for (portio::UsbPrinter& u : portio::ListUsbPrinters()) {
                out.append(py::cast(std::move(u)));
            }
            return out;
        },
        "What `portio ports` shows: each parallel port the kernel knows (ParallelPortInfo), "
        "then each USB printer adapter (UsbPrinterInfo). Touches no register. The simulated "
        "ports (888, 632 and 956), which `portio ports` names when the simulation is chosen, "
        "are not listed: they are always there.\n\n"
        "Example:\n    >>> for p in pinlark.ports():\n    ...     print(p.device, p.problem)");
}

void BindSelfTest(py::module_& m) {
    using selftest::PairResult;
    using selftest::Report;
    // The pin numbers come from the nested wire, and the names are turned into std::string so that
    // each read yields a Python str of its own. As fault holds one value at a time, at most one of
    // shorted_with and shorted_pin differs from None.
    py::class_<PairResult>(m, "PinPair",
                           "One wire of the loopback plug and how it fared.\n\n"
                           "Example:\n    >>> [(p.out_pin, p.in_pin, p.fault) for p in "
                           "report.pairs][:1]\n    [(2, 15, 'none')]")
        .def_property_readonly(
            "out_pin", [](const PairResult& p) { return p.wire.out; }, "The output pin driven.")
        .def_property_readonly(
            "in_pin", [](const PairResult& p) { return p.wire.in; }, "The input pin read.")
        .def_property_readonly(
            "out_name", [](const PairResult& p) { return std::string(p.outName); },
            "The output's IEEE 1284 name.")
        .def_property_readonly(
            "in_name", [](const PairResult& p) { return std::string(p.inName); },
            "The input's IEEE 1284 name.")
        .def_property_readonly("passed", &PairResult::Passed, "True when the input followed.")
        .def_property_readonly(
            "fault", [](const PairResult& p) { return FaultName(p.fault); },
            "\"none\", \"stuck high\", \"stuck low\", \"shorted\" (with another pair's "
            "line), \"shorted to unused\" (with a line the plug does not use) or \"not "
            "following\".")
        .def_property_readonly(
            "shorted_with",
            [](const PairResult& p) -> py::object {
                // shortedWith is handed out for this fault alone; for the others the property is
                // None and does not show the field's content. A pair joined to the wire from pin 3
                // to pin 13 gives (3, 13). The lambda names its return type because the two
                // returns have different types.
                if (p.fault != selftest::Fault::Shorted) {
                    return py::none();
                }
                return py::make_tuple(p.shortedWith.out, p.shortedWith.in);
            },
            "For a short: the (out, in) pins of the pair this one is joined to; else None.")
        .def_property_readonly(
            "shorted_pin",
            [](const PairResult& p) -> py::object {
                // The counterpart of shorted_with for a line outside the plug: a single pin
                // number, since such a line belongs to no pair.
                if (p.fault != selftest::Fault::ShortedToUnused) {
                    return py::none();
                }
                return py::int_(p.shortedPin);
            },
            "For a short to a line the plug does not use: that line's pin; else None.")
        .def_property_readonly(
            "text", [](const PairResult& p) { return selftest::FaultText(p); },
            "What went wrong, named by the pins; \"\" when it passed.")
        .def("__repr__", [](const PairResult& p) {
            // A passing wire from pin 2 to pin 15 reads "<pinlark.PinPair 2-15 none>".
            return "<pinlark.PinPair " + std::to_string(p.wire.out) + "-" +
                   std::to_string(p.wire.in) + " " + FaultName(p.fault) + ">";
        });
    // Reading pairs converts the entries to PinPair objects, so that type has to be registered
    // before a script reads the property; it is done just above. The summary and the str() text
    // are worked out from the report at each call, not stored.
    py::class_<Report>(m, "SelfTestReport",
                       "The result of selftest(): the pairs and the diagnosis, as `portio "
                       "selftest` prints them (str() gives the same lines).\n\n"
                       "Example:\n    >>> report = pinlark.selftest(\"LPT1\", wiring=\"A\")\n"
                       "    >>> print(report)")
        .def_readonly("base", &Report::base, "The port tested.")
        .def_property_readonly(
            "wiring", [](const Report& r) { return WiringOf(r.wiring); },
            "The plug found or named, \"A\" or \"B\"; None when no plug was "
            "found.")
        .def_readonly("pairs", &Report::pairs, "A PinPair per wire of the plug.")
        .def_property_readonly("passed", &Report::AllPassed, "True when every pair passed.")
        .def_property_readonly("no_plug", &Report::NoPlug, "True when no plug was found.")
        .def_property_readonly(
            "other_wiring_passes", [](const Report& r) { return WiringOf(r.otherWiringPasses); },
            "When a named wiring failed: the other wiring, if it passes on this port.")
        .def_property_readonly(
            "summary", [](const Report& r) { return selftest::Summary(r); },
            "The conclusion, one sentence.")
        .def("__str__", [](const Report& r) { return selftest::Format(r); });
    m.def(
        "selftest",
        [](const py::object& where, const std::string& wiring,
           const std::optional<std::string>& access) {
            // The wiring is checked before the port is opened, so a misspelt one, such as "C",
            // ends in a ValueError without any port being touched. "auto" is a value like the
            // others here and comes back as a Wiring.
            const std::optional<selftest::Wiring> named = selftest::WiringNamed(wiring);
            if (!named) {
                throw py::value_error("wiring is \"A\", \"B\" or \"auto\", not \"" + wiring + "\"");
            }
            // WhereOf inspects a Python object, so this has to happen before the interpreter's
            // lock is released. The port lives for this call alone and no other thread can reach
            // it, which is why its Mutex() is not taken.
            pyport::Port port(WhereOf(where), access);
            // Lets other Python threads run during the test. Being declared after port, it is
            // destroyed first: the interpreter's lock is back before the port is given up and
            // before pybind11 converts the Report.
            const py::gil_scoped_release free;
            return port.SelfTest(*named);
        },
        py::arg("where") = py::none(), py::arg("wiring") = "auto", py::arg("access") = py::none(),
        "Runs the loopback self-test of a printer port with a plug in it (wiring \"A\", \"B\" or "
        "\"auto\") and returns a SelfTestReport with the same diagnoses as `portio selftest`.\n\n"
        "Example:\n    >>> report = pinlark.selftest(\"LPT1\")\n    >>> report.passed, "
        "report.summary");
}

}  // namespace

// Called from the module's initialisation. The two halves share no bound type, so their order does
// not matter.
void BindFacts(py::module_& m) {
    BindPortFacts(m);
    BindSelfTest(m);
}

}  // namespace pybind
