// A large, realistic profile database for benchmarks: ten years of spending
// on a full budget, generated from a fixed seed so every run (and every
// machine) measures the same rows.
//
// Default shape: 100,000 expenses spread over the ten years that end on
// `last_day`, 120 categories in 12 groups, 15 accounts (every type), 30
// recurring templates and 2,000 merchant hints; one group no recurring
// template uses is then soft-deleted with its ten categories. About a third
// of the expenses are drawn on an account. Income, drawn after all of that
// (so the ledger's rows stay the same): 8 sources, 20,000 entries over the
// ten years (a third paid into an account) and 20 recurring income templates
// created five years before `last_day`, none of them applied yet. Everything
// is inserted in one transaction with one prepared statement per table.
// Then 50 vehicles with 15 maintenance tasks each (the 12 catalog ones and 3
// custom) and 5,000 service logs, 2,000 of them on the first vehicle.
// Then 20 passive assets (five of each type) and a net-worth snapshot for
// every day of the ten years, its total a slow random walk; the assistant's
// history: 500 conversations, the first of about 2,000 messages with tool
// rows, the others of four. Last, the savings projects: 50 active and 10
// archived projects, 20,000 contributions over the 15 accounts (2,000 of
// them on the first project, one in ten "suggested") and a picture with its
// thumbnail on each of the first 20 active projects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <date/date.h>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::bench {

// Raised with every change to what the generator writes: the screen
// benchmark's cache of generated profiles keys its files by it.
inline constexpr int kGeneratorVersion = 1;

struct ProfileShape {
    int years = 10;
    int expenses = 100'000;
    int groups = 12;
    int categories_per_group = 10;
    int accounts = 15;
    int recurring_templates = 30;
    int merchant_hints = 2'000;
    int income_sources = 8;
    int income_entries = 20'000;
    int recurring_income_templates = 20;
    int recurring_income_years_back = 5;
    int vehicles = 50;
    int custom_tasks_per_vehicle = 3;
    int service_logs = 5'000;
    int service_logs_on_first_vehicle = 2'000;
    int passive_assets = 20;
    bool daily_snapshots = true;
    int chat_conversations = 500;
    int chat_messages_in_long_conversation = 2'000;
    int active_projects = 50;
    int archived_projects = 10;
    int project_contributions = 20'000;
    int contributions_on_first_project = 2'000;
    int project_pictures = 20;
    std::uint64_t seed = 0x10D8A2026ULL;
    date::year_month_day last_day{date::year{2026}, date::month{3}, date::day{14}};
};

struct GeneratedProfile {
    std::vector<std::int64_t> category_ids; // the live ones, in creation order
    std::vector<std::int64_t> account_ids;
    std::vector<std::int64_t> income_source_ids;
    std::vector<std::int64_t> vehicle_ids; // the first holds the most service logs
    std::vector<std::int64_t> asset_ids;
    std::vector<std::int64_t> project_ids; // the active ones first; the first holds the most contributions
    std::string first_date;                // "YYYY-MM-DD" of the earliest possible expense
    std::string last_date;
    // The group soft-deleted with all its categories (their expenses kept),
    // as a budget looks after a reorganisation; 0 when every group is used
    // by a recurring template.
    std::int64_t soft_deleted_group_id = 0;
    // The chat conversation of about 2,000 messages, tool rows among them.
    std::int64_t long_conversation_id = 0;
};

// Fills an open, migrated profile database that has no ledger rows yet.
Result<GeneratedProfile> generate_profile(db::Connection& connection, ProfileShape const& shape = {});

} // namespace lodra::bench
