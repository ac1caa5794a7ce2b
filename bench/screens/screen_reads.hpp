// The reads each screen makes when it opens, with the arguments the page
// sends on the generated 100k profile and the bare SQL each read needs,
// written by hand so a command can be compared with the least work that
// produces its rows. A later subsystem adds its reads here as rows.
#pragma once

#include <string>
#include <vector>

namespace lodra::bench::screens {

// A bound value of a bare statement: an integer or a text.
struct Bound {
    bool is_text = false;
    long long integer = 0;
    std::string text;
};

struct BareStatement {
    std::string sql;
    std::vector<Bound> bindings;
};

struct Read {
    std::string command;
    std::string arguments_json;          // as the page sends them
    std::vector<BareStatement> bare_sql; // empty: the read touches no profile table
    int calls_on_open = 1;               // how many times the screen makes this read when it opens
};

struct Screen {
    std::string name;
    std::vector<Read> reads;
};

// The ids the reads need, taken from the generated profile.
struct ProfileIds {
    long long first_group_id = 0;
    long long first_account_id = 0;
    long long first_vehicle_id = 0;
    int vehicles = 0;
    int year = 0;
    int month = 0;
};

std::vector<Screen> screens_on_open(ProfileIds const& ids);

} // namespace lodra::bench::screens
