// The kit's failures as the exceptions a Python user expects. The classes are plain Python,
// made by the package (pinlark/_errors.py) and handed over once at import by _set_error_classes.
#include <cerrno>
#include <stdexcept>

#include "bind.h"
#include "capture/vcd.h"
#include "portio/portio.h"
#include "pyport.h"

namespace pybind {

namespace {

struct ErrorClasses {
    py::object port, permission, notFound;
};

// Never destroyed: the translator may run until the interpreter is gone, and destroying Python
// objects after that would crash.
ErrorClasses& Classes() {
    static auto* classes = new ErrorClasses();
    return *classes;
}

void RaisePortError(const portio::PortError& e) {
    const ErrorClasses& classes = Classes();
    const int error = e.Error();
    py::object type = classes.port;
    if (error == EACCES || error == EPERM) {
        type = classes.permission;
    } else if (error == ENOENT) {
        type = classes.notFound;
    }
    if (!type) {
        PyErr_SetString(PyExc_OSError, e.what());
        return;
    }
    const py::tuple args =
        error != 0 ? py::make_tuple(error, e.what()) : py::make_tuple(py::str(e.what()));
    PyErr_SetObject(type.ptr(), args.ptr());
}

}  // namespace

void BindErrors(py::module_& m) {
    m.def(
        "_set_error_classes",
        [](py::object port, py::object permission, py::object notFound) {
            Classes() = {std::move(port), std::move(permission), std::move(notFound)};
        },
        "Called once by the package with its exception classes.");
    // pybind11 takes a translator of exactly this type, by value.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) {
                std::rethrow_exception(p);
            }
        } catch (const portio::PortError& e) {
            RaisePortError(e);
        } catch (const pyport::NoRecording& e) {
            PyErr_SetString(PyExc_TimeoutError, e.what());
        } catch (const capture::VcdError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });
}

}  // namespace pybind
