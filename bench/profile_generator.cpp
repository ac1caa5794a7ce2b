#include "profile_generator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/dates.hpp"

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

} // namespace

Result<GeneratedProfile> generate_profile(db::Connection& connection, ProfileShape const& shape) {
    Random random(shape.seed);
    date::sys_days const last_day{shape.last_day};
    auto const first_day = date::sys_days{shape.last_day - date::years{shape.years}} + date::days{1};
    auto const day_count = (last_day - first_day).count() + 1;

    auto transaction = TRY(db::Transaction::begin(connection));
    GeneratedProfile profile;
    profile.category_ids = TRY(insert_budget(connection, shape, random));
    profile.account_ids = TRY(insert_accounts(connection, shape, random));
    TRY(insert_expenses(connection, shape, profile, first_day, day_count, random));
    TRY(insert_templates_and_hints(connection, shape, profile, random));
    TRY(transaction.commit());
    profile.first_date = dates::format_iso_date(date::year_month_day{first_day});
    profile.last_date = dates::format_iso_date(shape.last_day);
    return profile;
}

} // namespace lodra::bench
