// Once per start, catch up what the active profile's recurring templates owe
// up to today (months in which the program did not run), and tell the page
// when something was created.
#pragma once

#include "commands/host.hpp"

namespace lodra::app {

// Runs to its end on the calling worker thread; reports every failure as
// one ERROR line and never fails. Holds the DbState lock across both
// applies and sends its events only after releasing it.
void apply_recurring_in_background(commands::Host& host);

} // namespace lodra::app
