#include "profile_generator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/image_codec.hpp"
#include "maintenance/catalog.hpp"

namespace lodra::bench {

namespace {

// SplitMix64: tiny, fast and fully specified, so the rows do not depend on
// the standard library's distribution algorithms.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform enough in [0, bound) for benchmark data.
    std::int64_t below(std::int64_t bound) {
        return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(bound));
    }

private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 8> kAccountTypes = {"chequing", "savings", "credit_card", "tfsa",
                                                           "rrsp",     "fhsa",    "crypto",      "non_registered"};
constexpr std::array<std::string_view, 12> kMerchantStems = {
    "Maple Grocer", "Northline Gas", "Cafe Lumen",   "Pharma Plus", "Metro Transit", "Book Nook",
    "Hydro Power",  "Cinema 9",      "Harbour Fish", "Urban Wear",  "Tech Depot",    "Green Gym"};
constexpr int kMerchantPool = 600;

std::string merchant_name(std::int64_t index) {
    return fmt::format("{} #{:03}", kMerchantStems[static_cast<std::size_t>(index) % kMerchantStems.size()], index);
}

template <typename... Args>
Result<void> run(db::Statement& statement, Args const&... args) {
    statement.reset();
    TRY(statement.bind_all(args...));
    TRY(statement.run());
    return {};
}

Result<std::vector<std::int64_t>> insert_budget(db::Connection& connection, ProfileShape const& shape, Random& random) {
    auto group = TRY(connection.prepare("INSERT INTO budget_groups (name, sort_order) VALUES (?1, ?2)"));
    auto category = TRY(connection.prepare(
        "INSERT INTO budget_categories (group_id, name, target_cents, sort_order) VALUES (?1, ?2, ?3, ?4)"));
    std::vector<std::int64_t> category_ids;
    for (int group_index = 0; group_index < shape.groups; ++group_index) {
        TRY(run(group, fmt::format("Group {:02}", group_index + 1), group_index));
        auto const group_id = connection.last_insert_rowid();
        for (int index = 0; index < shape.categories_per_group; ++index) {
            TRY(run(category, group_id, fmt::format("Category {:02}.{:02}", group_index + 1, index + 1),
                    std::int64_t{5'000} + random.below(95'000), index));
            category_ids.push_back(connection.last_insert_rowid());
        }
    }
    return category_ids;
}

Result<std::vector<std::int64_t>> insert_accounts(db::Connection& connection, ProfileShape const& shape,
                                                  Random& random) {
    auto account = TRY(connection.prepare("INSERT INTO accounts (name, institution, account_type, currency, "
                                          "balance_cents) VALUES (?1, ?2, ?3, ?4, ?5)"));
    std::vector<std::int64_t> account_ids;
    for (int index = 0; index < shape.accounts; ++index) {
        auto const type = kAccountTypes[static_cast<std::size_t>(index) % kAccountTypes.size()];
        TRY(run(account, fmt::format("Account {:02}", index + 1), std::string_view("Bank"), type,
                std::string_view(index % 5 == 4 ? "USD" : "CAD"), random.below(10'000'000)));
        account_ids.push_back(connection.last_insert_rowid());
    }
    return account_ids;
}

struct ExpenseRow {
    std::string merchant;
    std::int64_t amount_cents;
    std::int64_t category_id;
    std::optional<std::int64_t> account_id;
    std::string date;
    std::string_view source;
    std::string created_at;
};

// Rows are inserted in date order, as a ledger filled day by day stores them:
// ids and table pages follow the dates, which is what month queries meet.
Result<void> insert_expenses(db::Connection& connection, ProfileShape const& shape, GeneratedProfile const& profile,
                             date::sys_days first_day, std::int64_t day_count, Random& random) {
    std::vector<ExpenseRow> rows;
    rows.reserve(static_cast<std::size_t>(shape.expenses));
    for (int index = 0; index < shape.expenses; ++index) {
        auto const date_text =
            dates::format_iso_date(date::year_month_day{first_day + date::days{random.below(day_count)}});
        std::optional<std::int64_t> account_id;
        if (random.below(3) == 0)
            account_id = profile.account_ids[static_cast<std::size_t>(random.below(std::ssize(profile.account_ids)))];
        auto const source = random.below(10) == 0  ? std::string_view("recurring")
                            : random.below(5) == 0 ? std::string_view("import")
                                                   : std::string_view("manual");
        rows.push_back(
            {merchant_name(random.below(kMerchantPool)), 100 + random.below(25'000),
             profile.category_ids[static_cast<std::size_t>(random.below(std::ssize(profile.category_ids)))], account_id,
             date_text, source,
             fmt::format("{} {:02}:{:02}:{:02}", date_text, random.below(24), random.below(60), random.below(60))});
    }
    std::ranges::sort(rows, {}, &ExpenseRow::created_at);

    auto expense = TRY(connection.prepare(
        "INSERT INTO expenses (merchant, amount_cents, budget_category_id, account_id, date, source, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    for (auto const& row : rows)
        TRY(run(expense, row.merchant, row.amount_cents, row.category_id, row.account_id, row.date, row.source,
                row.created_at));
    return {};
}

Result<void> insert_templates_and_hints(db::Connection& connection, ProfileShape const& shape,
                                        GeneratedProfile const& profile, Random& random) {
    auto recurring = TRY(connection.prepare("INSERT INTO recurring_expense_templates (merchant, amount_cents, "
                                            "budget_category_id, day_of_month) VALUES (?1, ?2, ?3, ?4)"));
    for (int index = 0; index < shape.recurring_templates; ++index)
        TRY(run(recurring, fmt::format("Subscription {:02}", index + 1), 500 + random.below(20'000),
                profile.category_ids[static_cast<std::size_t>(random.below(std::ssize(profile.category_ids)))],
                1 + random.below(28)));

    auto hint = TRY(connection.prepare("INSERT INTO merchant_category_hints (merchant, budget_category_id, "
                                       "confidence_score, usage_count) VALUES (?1, ?2, ?3, ?4)"));
    for (int index = 0; index < shape.merchant_hints; ++index)
        TRY(run(hint, fmt::format("MERCHANT {:05}", index),
                profile.category_ids[static_cast<std::size_t>(index) % profile.category_ids.size()],
                0.5 + static_cast<double>(random.below(50)) / 100.0, 1 + random.below(40)));
    return {};
}

constexpr std::array<std::string_view, 4> kIncomeTypes = {"employment", "freelance", "investment", "other"};

// Sources, entries in date order (a third paid into an account; balances are
// left as generated, as for expenses) and templates stamped as made
// `recurring_income_years_back` years before the last day.
Result<std::vector<std::int64_t>> insert_income(db::Connection& connection, ProfileShape const& shape,
                                                GeneratedProfile const& profile, date::sys_days first_day,
                                                std::int64_t day_count, Random& random) {
    auto source = TRY(connection.prepare("INSERT INTO income_sources (name, income_type) VALUES (?1, ?2)"));
    std::vector<std::int64_t> source_ids;
    for (int index = 0; index < shape.income_sources; ++index) {
        TRY(run(source, fmt::format("Income source {:02}", index + 1),
                kIncomeTypes[static_cast<std::size_t>(index) % kIncomeTypes.size()]));
        source_ids.push_back(connection.last_insert_rowid());
    }

    std::vector<std::int64_t> day_offsets;
    day_offsets.reserve(static_cast<std::size_t>(shape.income_entries));
    for (int index = 0; index < shape.income_entries; ++index) day_offsets.push_back(random.below(day_count));
    std::ranges::sort(day_offsets);
    auto entry = TRY(connection.prepare("INSERT INTO income_entries (source_id, amount_cents, date, month, "
                                        "account_id) VALUES (?1, ?2, ?3, ?4, ?5)"));
    for (auto const offset : day_offsets) {
        auto const date_text = dates::format_iso_date(date::year_month_day{first_day + date::days{offset}});
        std::optional<std::int64_t> account_id;
        if (random.below(3) == 0)
            account_id = profile.account_ids[static_cast<std::size_t>(random.below(std::ssize(profile.account_ids)))];
        TRY(run(entry, source_ids[static_cast<std::size_t>(random.below(std::ssize(source_ids)))],
                10'000 + random.below(500'000), date_text, date_text.substr(0, 7), account_id));
    }

    auto const created = date::year_month_day{shape.last_day.year() - date::years{shape.recurring_income_years_back},
                                              shape.last_day.month(), shape.last_day.day()};
    auto const stamp = dates::format_iso_date(created) + " 09:00:00";
    auto recurring = TRY(connection.prepare("INSERT INTO recurring_income_templates (source_id, amount_cents, "
                                            "day_of_month, account_id, created_at, updated_at) "
                                            "VALUES (?1, ?2, ?3, ?4, ?5, ?5)"));
    for (int index = 0; index < shape.recurring_income_templates; ++index) {
        std::optional<std::int64_t> account_id;
        if (index % 2 == 0)
            account_id = profile.account_ids[static_cast<std::size_t>(random.below(std::ssize(profile.account_ids)))];
        TRY(run(recurring, source_ids[static_cast<std::size_t>(index) % source_ids.size()],
                50'000 + random.below(400'000), 1 + random.below(31), account_id, stamp));
    }
    return source_ids;
}

// Soft-deletes the last group none of whose categories a recurring template
// names, and its categories, leaving their expenses in place, so the
// recurring benchmarks do the same work. It draws nothing from the random
// sequence, so every other row stays as it was; the group's categories
// leave `category_ids`, so no benchmark writes to them.
Result<void> soft_delete_unused_group(db::Connection& connection, GeneratedProfile& profile) {
    auto pick = TRY(
        connection.prepare("SELECT g.id FROM budget_groups g WHERE NOT EXISTS (SELECT 1 FROM budget_categories c "
                           "JOIN recurring_expense_templates r ON r.budget_category_id = c.id WHERE c.group_id = g.id) "
                           "ORDER BY g.id DESC LIMIT 1"));
    if (!TRY(pick.step())) return {};
    auto const group_id = pick.column_int64(0);
    TRY(connection.execute("DELETE FROM merchant_category_hints WHERE budget_category_id IN "
                           "(SELECT id FROM budget_categories WHERE group_id = ?1)",
                           group_id));
    TRY(connection.execute("UPDATE budget_categories SET deleted_at = '2025-06-30 12:00:00' WHERE group_id = ?1",
                           group_id));
    TRY(connection.execute("UPDATE budget_groups SET deleted_at = '2025-06-30 12:00:00' WHERE id = ?1", group_id));
    profile.soft_deleted_group_id = group_id;

    // Benchmarks write new rows to these; a soft-deleted category takes none.
    auto members = TRY(connection.prepare("SELECT id FROM budget_categories WHERE group_id = ?1"));
    TRY(members.bind(1, group_id));
    while (TRY(members.step())) std::erase(profile.category_ids, members.column_int64(0));
    return {};
}

// Vehicles with the catalog schedule plus a few custom tasks, and service
// logs over the last ten years; the first vehicle gets the long history.
Result<std::vector<std::int64_t>> insert_vehicles(db::Connection& connection, ProfileShape const& shape,
                                                  date::sys_days first_day, std::int64_t day_count, Random& random) {
    auto vehicle = TRY(connection.prepare(
        "INSERT INTO vehicles (nickname, make, model, year, odometer_km) VALUES (?1, ?2, ?3, ?4, ?5)"));
    auto task = TRY(connection.prepare("INSERT INTO maintenance_tasks (vehicle_id, task_type_key, interval_km, "
                                       "interval_months, last_service_date, last_service_odometer_km, "
                                       "custom_task_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    auto log = TRY(connection.prepare("INSERT INTO maintenance_service_logs (vehicle_id, task_id, service_date, "
                                      "odometer_km, notes) VALUES (?1, ?2, ?3, ?4, ?5)"));
    std::vector<std::int64_t> vehicle_ids;
    std::vector<std::vector<std::int64_t>> task_ids;
    for (int index = 0; index < shape.vehicles; ++index) {
        auto const year = static_cast<std::int32_t>(2000 + random.below(26));
        auto const make = std::string(kMerchantStems[static_cast<std::size_t>(index) % kMerchantStems.size()]);
        TRY(run(vehicle, fmt::format("{} {} #{}", year, make, index), make, fmt::format("Model {}", index), year,
                20'000 + random.below(200'000)));
        auto const vehicle_id = connection.last_insert_rowid();
        vehicle_ids.push_back(vehicle_id);
        task_ids.emplace_back();
        auto const last_service = [&] {
            return dates::format_iso_date(date::year_month_day{first_day + date::days{random.below(day_count)}});
        };
        for (auto const& baseline : maintenance::catalog::kBaselines) {
            TRY(run(task, vehicle_id, baseline.task_type_key, baseline.interval_km, baseline.interval_months,
                    last_service(), 10'000 + random.below(150'000), std::nullopt));
            task_ids.back().push_back(connection.last_insert_rowid());
        }
        for (int custom = 0; custom < shape.custom_tasks_per_vehicle; ++custom) {
            TRY(run(task, vehicle_id, fmt::format("custom_{}", index * 100 + custom), 10'000, 12, last_service(),
                    10'000 + random.below(150'000), fmt::format("Custom service {}", custom)));
            task_ids.back().push_back(connection.last_insert_rowid());
        }
    }
    for (int index = 0; index < shape.service_logs && !vehicle_ids.empty(); ++index) {
        auto const owner = index < shape.service_logs_on_first_vehicle
                               ? std::size_t{0}
                               : static_cast<std::size_t>(random.below(static_cast<std::int64_t>(vehicle_ids.size())));
        auto const& tasks = task_ids[owner];
        auto const task_id = tasks[static_cast<std::size_t>(random.below(static_cast<std::int64_t>(tasks.size())))];
        auto const date = dates::format_iso_date(date::year_month_day{first_day + date::days{random.below(day_count)}});
        TRY(run(log, vehicle_ids[owner], task_id, date, 10'000 + random.below(200'000), "Routine visit"));
    }
    return vehicle_ids;
}

constexpr std::array<std::string_view, 4> kAssetTypes = {"real_estate", "vehicle", "business", "other"};

// Assets of the four types in turn, then one snapshot per day whose total
// drifts upwards with noise; its breakdown is split over a few buckets as a
// real day's would be (the read side sends it as text, unparsed).
Result<std::vector<std::int64_t>> insert_assets_and_snapshots(db::Connection& connection, ProfileShape const& shape,
                                                              date::sys_days first_day, std::int64_t day_count,
                                                              Random& random) {
    auto asset =
        TRY(connection.prepare("INSERT INTO passive_assets (name, asset_type, value_cents, created_at, updated_at) "
                               "VALUES (?1, ?2, ?3, ?4, ?4)"));
    std::vector<std::int64_t> asset_ids;
    for (int index = 0; index < shape.passive_assets; ++index) {
        auto const type = kAssetTypes[static_cast<std::size_t>(index) % kAssetTypes.size()];
        auto const created =
            dates::format_iso_date(date::year_month_day{first_day + date::days{random.below(day_count)}});
        TRY(run(asset, fmt::format("Asset {} ({})", index, type), type, 100'000 + random.below(50'000'000),
                created + " 10:00:00"));
        asset_ids.push_back(connection.last_insert_rowid());
    }
    if (!shape.daily_snapshots) return asset_ids;

    auto snapshot = TRY(connection.prepare("INSERT INTO net_worth_snapshots (total_cents, snapshot_date, "
                                           "breakdown_json, created_at) VALUES (?1, ?2, ?3, ?4)"));
    std::int64_t total = 5'000'000;
    for (std::int64_t day = 0; day < day_count; ++day) {
        total += random.below(40'000) - 15'000;
        auto const date = dates::format_iso_date(date::year_month_day{first_day + date::days{day}});
        auto const cash = total / 5;
        auto const housing = total / 2;
        auto const breakdown = fmt::format(
            R"({{"cash_cents":{},"crypto_cents":0,"housing_cents":{},"tfsa_cents":{},"rrsp_cents":0,"fhsa_cents":0,)"
            R"("non_registered_cents":0,"business_cents":0,"vehicles_cents":0,"other_cents":0}})",
            cash, housing, total - cash - housing);
        TRY(run(snapshot, total, date, breakdown, date + " 08:00:00"));
    }
    return asset_ids;
}

// The assistant's history: conversations with a short exchange each, and a
// first, long one whose every fourth turn ran a tool (tool_call and
// tool_result rows between the question and the answer). Time stamps are
// spread over the last days so the list order is the generated one.
Result<std::int64_t> insert_chat_history(db::Connection& connection, ProfileShape const& shape) {
    auto conversation = TRY(connection.prepare("INSERT INTO chat_conversations (title, agent_id, created_at, "
                                               "updated_at) VALUES (?1, 'budget-helper', ?2, ?2)"));
    auto message = TRY(connection.prepare(
        "INSERT INTO chat_messages (conversation_id, role, content, message_type) VALUES (?1, ?2, ?3, ?4)"));
    std::int64_t long_conversation = 0;
    for (int index = 0; index < shape.chat_conversations; ++index) {
        TRY(run(conversation, fmt::format("Conversation {}", index),
                fmt::format("2026-03-{:02} {:02}:{:02}:00", 1 + index % 14, index / 60 % 24, index % 60)));
        auto const id = connection.last_insert_rowid();
        if (index == 0) long_conversation = id;
        int const count = index == 0 ? shape.chat_messages_in_long_conversation : 4;
        for (int turn = 0, written = 0; written < count; ++turn, written += 2) {
            TRY(run(message, id, "user", fmt::format("How much did I spend on groceries in month {}?", turn), "chat"));
            if (turn % 4 == 3 && written + 4 <= count) {
                written += 2;
                TRY(run(message, id, "assistant",
                        "Let me look.\n```tool_call\n{\"tool\": \"query_expenses\", \"params\": {}}\n```",
                        "tool_call"));
                TRY(run(message, id, "user", "Tool result (query_expenses): 12 expenses", "tool_result"));
            }
            TRY(run(message, id, "assistant",
                    fmt::format("You spent `$4{:02}.17` on groceries in month {}; that is within your target.",
                                turn % 100, turn),
                    "chat"));
        }
    }
    return long_conversation;
}

// A smooth picture with a little noise, as a photograph compresses.
std::vector<std::byte> photo_jpeg(std::uint32_t width, std::uint32_t height, int quality, Random& random) {
    image::Pixels pixels{.width = width, .height = height, .channels = 3, .bit_depth = 8, .samples = {}};
    pixels.samples.resize(std::size_t{width} * height * 3);
    std::size_t index = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                pixels.samples[index++] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(
                    (x * 255 / width + y * 255 / height + channel * 70) % 256 + random.below(17) - 8, 0, 255));
    return image::encode_jpeg(pixels, quality).value_or(std::vector<std::byte>{});
}

// Projects with targets, some dates and priorities in order (the archived
// ones last); contributions on random accounts and days; pictures on the
// first active projects.
Result<std::vector<std::int64_t>> insert_projects(db::Connection& connection, ProfileShape const& shape,
                                                  GeneratedProfile const& profile, date::sys_days first_day,
                                                  std::int64_t day_count, Random& random) {
    auto project = TRY(connection.prepare("INSERT INTO projects (name, target_cents, target_date, priority, "
                                          "created_at, updated_at, archived_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6)"));
    auto const last_day = first_day + date::days{day_count - 1};
    std::vector<std::int64_t> project_ids;
    for (int index = 0; index < shape.active_projects + shape.archived_projects; ++index) {
        bool const archived = index >= shape.active_projects;
        std::optional<std::string> target_date;
        if (index % 5 != 4)
            target_date =
                dates::format_iso_date(date::year_month_day{last_day + date::days{random.below(1'500) - 200}});
        auto const created =
            dates::format_iso_date(date::year_month_day{first_day + date::days{random.below(day_count)}});
        std::optional<std::string> archived_at;
        if (archived) archived_at = dates::format_iso_date(shape.last_day) + " 09:00:00";
        TRY(run(project, fmt::format("Project {:02}", index + 1), 500'000 + random.below(20'000'000), target_date,
                index, created + " 10:00:00", archived_at));
        project_ids.push_back(connection.last_insert_rowid());
    }

    auto contribution = TRY(connection.prepare("INSERT INTO project_contributions (project_id, account_id, "
                                               "amount_cents, source, date, created_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                                               "?6)"));
    for (int index = 0; index < shape.project_contributions && !project_ids.empty(); ++index) {
        auto const project_id =
            index < shape.contributions_on_first_project
                ? project_ids.front()
                : project_ids[static_cast<std::size_t>(random.below(static_cast<std::int64_t>(project_ids.size())))];
        auto const account_id = profile.account_ids[static_cast<std::size_t>(
            random.below(static_cast<std::int64_t>(profile.account_ids.size())))];
        auto const date = dates::format_iso_date(date::year_month_day{first_day + date::days{random.below(day_count)}});
        TRY(run(contribution, project_id, account_id, 1'000 + random.below(50'000),
                std::string_view(index % 10 == 9 ? "suggested" : "manual"), date, date + " 12:00:00"));
    }

    auto picture = TRY(connection.prepare("INSERT INTO project_images (project_id, image_bytes, mime_type, "
                                          "original_filename, byte_size, uploaded_at, thumbnail_bytes, "
                                          "thumbnail_mime) VALUES (?1, ?2, 'image/jpeg', ?3, ?4, ?5, ?6, "
                                          "'image/jpeg')"));
    for (int index = 0; index < std::min(shape.project_pictures, shape.active_projects); ++index) {
        auto const bytes = photo_jpeg(800, 600, 85, random);
        auto const thumbnail = photo_jpeg(256, 192, 75, random);
        TRY(run(picture, project_ids[static_cast<std::size_t>(index)], db::Blob(bytes),
                fmt::format("photo-{:02}.jpg", index + 1), static_cast<std::int64_t>(bytes.size()),
                dates::format_iso_date(shape.last_day) + " 08:00:00", db::Blob(thumbnail)));
    }
    return project_ids;
}

} // namespace

Result<GeneratedProfile> generate_profile(db::Connection& connection, ProfileShape const& shape) {
    Random random(shape.seed);
    date::sys_days const last_day{shape.last_day};
    auto const first_day = date::sys_days{shape.last_day - date::years{shape.years}} + date::days{1};
    auto const day_count = (last_day - first_day).count() + 1;

    // A page cache that holds the indexes being filled: a million expenses
    // then take seconds, not minutes of pages spilled to the WAL and read back.
    TRY(connection.execute_batch("PRAGMA cache_size = -524288"));
    auto transaction = TRY(db::Transaction::begin(connection));
    GeneratedProfile profile;
    profile.category_ids = TRY(insert_budget(connection, shape, random));
    profile.account_ids = TRY(insert_accounts(connection, shape, random));
    TRY(insert_expenses(connection, shape, profile, first_day, day_count, random));
    TRY(insert_templates_and_hints(connection, shape, profile, random));
    profile.income_source_ids = TRY(insert_income(connection, shape, profile, first_day, day_count, random));
    TRY(soft_delete_unused_group(connection, profile));
    profile.vehicle_ids = TRY(insert_vehicles(connection, shape, first_day, day_count, random));
    profile.asset_ids = TRY(insert_assets_and_snapshots(connection, shape, first_day, day_count, random));
    profile.long_conversation_id = TRY(insert_chat_history(connection, shape));
    profile.project_ids = TRY(insert_projects(connection, shape, profile, first_day, day_count, random));
    TRY(transaction.commit());
    TRY(connection.execute_batch("PRAGMA cache_size = -2000"));
    profile.first_date = dates::format_iso_date(date::year_month_day{first_day});
    profile.last_date = dates::format_iso_date(shape.last_day);
    return profile;
}

} // namespace lodra::bench
