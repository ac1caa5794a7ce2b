// Must NOT compile: a Result that is dropped is an error, so a failure cannot
// vanish silently. CTest compiles this file and expects the compiler to name
// the nodiscard attribute; see CMakeLists.txt.
#include "core/error.hpp"

lodra::Result<void> save_something();

void caller() { save_something(); }
