// The lodra program: the desktop window over the core. Everything it does at
// start, at a second start and at the end is in shell/shell.hpp.
#include "shell/shell.hpp"

int main(int argc, char** argv) { return lodra::shell::run(argc, argv); }
