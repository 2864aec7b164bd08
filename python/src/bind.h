// The pieces of the extension module _pinlark, each binding one part of the plain code.
#pragma once

#include <pybind11/pybind11.h>

namespace pybind {

namespace py = pybind11;

void BindErrors(py::module_& m);
void BindPort(py::module_& m);
void BindRecording(py::module_& m);
void BindFacts(py::module_& m);

// Whether NumPy can be imported; arrays are handed out as lists without it.
bool HaveNumpy();

}  // namespace pybind
