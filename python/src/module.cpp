// _pinlark: the compiled half of the package pinlark. The package's own Python (pinlark/) holds
// the exception classes, the classic interface and the docstrings users read first.
#include "bind.h"

PYBIND11_MODULE(_pinlark, m) {
    m.doc() = "The compiled part of pinlark; import pinlark instead.";
    pybind::BindErrors(m);
    pybind::BindPort(m);
    pybind::BindRecording(m);
    pybind::BindFacts(m);
}
