#pragma once
// The redaction calls of the compiled module: keys masked in numpy arrays and in sound files.
#include <pybind11/pybind11.h>

// Adds redact_int16, redact_float and redact_file to the module. Import time, with the GIL.
void AddRedaction(pybind11::module_& m);
