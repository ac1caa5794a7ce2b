// What a host does first when it goes away. Its order at quit:
//   1. the threads of its own that feed the task pool end: the sign-in
//      listener is closed (a callback it receives is handed to the pool), and
//      the vehicle database's fetches are cancelled so that draining never
//      waits for the network; the page's sync commands still queued run;
//   2. the task pool drains (every queued task runs) and its workers join;
//   3. the managed states are destroyed.
// Step 1 is this function, called at the start of the host's destructor;
// steps 2 and 3 follow from the host's members (the pool declared last).
#pragma once

#include "commands/host.hpp"

namespace lodra::app {

void stop_background_work(commands::ManagedStates& states);

} // namespace lodra::app
