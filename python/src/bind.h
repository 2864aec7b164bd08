// The pieces of the extension module _pinlark, each binding one part of the plain code.
#pragma once

#include <pybind11/pybind11.h>

#include "where.h"

namespace pybind {

namespace py = pybind11;

void BindErrors(py::module_& m);
void BindPort(py::module_& m);
void BindRecording(py::module_& m);
void BindFacts(py::module_& m);

// The port a Python `where` names (None, an int or a str); TypeError for another type.
pyport::Where WhereOf(const py::object& where);

// Whether NumPy can be imported; arrays are handed out as lists without it.
bool HaveNumpy();

}  // namespace pybind
