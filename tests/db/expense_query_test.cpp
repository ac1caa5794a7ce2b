// The assistant's filtered expense search, the LIKE escaping it relies on,
// the statement import's duplicate test and its merchant hints, on a real
// profile database whose rows are inserted with SQL.
#include "db/expense_query.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace lodra::db::expense {
namespace {

// Gives each test a fresh, fully migrated profile with one budget group and two categories, then
// runs the read functions against rows added through the helpers. A test inserts expenses, keeps
// the returned ids, and compares them with what ids() reads back in query order. The parameterised
// fixtures further down derive from this class and add a case table. Since the rows are written
// with SQL, the expense creation rules play no part, and a test may store soft-deleted categories
// or any source it likes.
class ExpenseQueryDb : public ::testing::Test {
protected:
    void SetUp() override {
        // The connection can be opened only once the folder exists, which is why it is an optional
        // filled here. The group must come before the categories, because foreign keys are
        // enforced and add_category always uses group 1.
        connection_.emplace(open_database(dir_ / "lodra.db").value());
        ASSERT_TRUE(db().execute("INSERT INTO budget_groups (id, name) VALUES (1, 'Living')"));
        groceries_ = add_category("Groceries");
        dining_ = add_category("Dining Out");
    }

    Connection& db() { return *connection_; }

    std::int64_t add_category(std::string const& name, bool soft_deleted = false) {
        // An unset optional is stored as NULL, which marks the category as live; any timestamp
        // marks it as soft-deleted.
        std::optional<std::string> deleted_at;
        if (soft_deleted) deleted_at = "2025-01-01 00:00:00";
        // EXPECT is used in place of ASSERT in the helpers that return a value, since a fatal
        // gtest assertion works only in functions returning void.
        EXPECT_TRUE(db().execute("INSERT INTO budget_categories (group_id, name, target_cents, deleted_at) "
                                 "VALUES (1, ?1, 10000, ?2)",
                                 name, deleted_at));
        // Has to be read before any further insert on this connection, which would replace it.
        return db().last_insert_rowid();
    }

    // Without a category the expense lands in groceries_. The default created_at is the same for
    // all rows, so a test that cares about order within one day must pass its own timestamps. Note
    // that the parameters are ordered differently from the columns in the INSERT.
    std::int64_t add_expense(std::string const& merchant, std::string const& date, std::int64_t amount = 1000,
                             std::optional<std::int64_t> category = std::nullopt,
                             std::string const& created_at = "2025-01-01 00:00:00",
                             std::string const& source = "manual") {
        EXPECT_TRUE(db().execute("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date, source, "
                                 "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                 merchant, amount, category.value_or(groceries_), date, source, created_at));
        return db().last_insert_rowid();
    }

    // `count` expenses on distinct days from 2024-01-01 on, ids ascending with the date.
    void add_daily_expenses(int count) {
        for (int day = 0; day < count; ++day) {
            // Months are treated as 28 days long, so each generated date exists: day 27 is
            // 2024-01-28, day 28 is 2024-02-01 and day 119 is 2024-05-08. The scheme holds up to
            // 336 rows; after that the month would be 13.
            auto const date = fmt::format("2024-{:02}-{:02}", 1 + day / 28, 1 + day % 28);
            add_expense("Shop " + std::to_string(day), date);
        }
    }

    std::vector<std::int64_t> ids(ExpenseQueryFilter const& filter) {
        auto const rows = query_expenses_filtered(db(), filter);
        EXPECT_TRUE(rows) << rows.error().message();
        std::vector<std::int64_t> found;
        // A failed query has already been reported above; falling back to an empty list lets the
        // test go on to its own comparison.
        for (auto const& row : rows.value_or(std::vector<ExpenseQueryRow>{})) found.push_back(row.id);
        return found;
    }

    // Declared before connection_, so it is destroyed after it and the database is closed while
    // its folder object still exists.
    testing::TempDir dir_;
    std::optional<Connection> connection_;
    std::int64_t groceries_ = 0;
    std::int64_t dining_ = 0;
};

// ------------------------------------------------------------ escape_like

struct EscapeCase {
    // Becomes part of the gtest name, so it must be unique in its table and use letters, digits
    // and underscores only.
    char const* name;
    std::string_view text;
    std::string_view pattern;
};

class ExpenseQueryEscapeLike : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ExpenseQueryEscapeLike, EscapesBackslashFirstThenWildcards) {
    EXPECT_EQ(escape_like(GetParam().text), GetParam().pattern);
}

// Order shows in the text \%. Doubling the backslash first and then escaping the percent gives
// three backslashes before it, so LIKE reads a literal backslash and a literal percent. The other
// way round would give four, leaving the percent a live wildcard. The outer percent signs are
// added last and stay unescaped, which is why empty text becomes %% and matches any merchant.
INSTANTIATE_TEST_SUITE_P(ExpenseQuery, ExpenseQueryEscapeLike,
                         ::testing::Values(EscapeCase{"empty_matches_everything", "", "%%"},
                                           EscapeCase{"plain_text", "Costco", "%Costco%"},
                                           EscapeCase{"percent", "100%", "%100\\%%"},
                                           EscapeCase{"underscore", "a_b", "%a\\_b%"},
                                           EscapeCase{"backslash_doubled", "a\\b", "%a\\\\b%"},
                                           EscapeCase{"backslash_before_percent_not_doubled_twice", "\\%", "%\\\\\\%%"},
                                           EscapeCase{"all_three", "%_\\", "%\\%\\_\\\\%"}),
                         [](auto const& info) { return std::string(info.param.name); });

// ----------------------------------------------------- query_expenses_filtered

TEST_F(ExpenseQueryDb, NoFilterGivesTheFiftyNewestOfEverySourceAndCategory) {
    // In a fresh table these rows get ids 1 to 60, which the checks below use directly.
    add_daily_expenses(60);
    auto const soft = add_category("Old", true);
    // The two 2030 rows sort ahead of the daily ones and bring in a soft-deleted category and two
    // other sources, so a hidden filter on either would show up.
    auto const imported = add_expense("Imported", "2030-01-02", 500, soft, "2025-01-01 00:00:00", "import");
    auto const recurring = add_expense("Rent", "2030-01-01", 500, dining_, "2025-01-01 00:00:00", "recurring");

    auto const found = ids({});
    ASSERT_EQ(found.size(), 50u);
    EXPECT_EQ(found[0], imported);
    EXPECT_EQ(found[1], recurring);
    EXPECT_EQ(found[2], 60); // the newest of the daily ones
    // Two extra rows leave 48 places for the daily ones, ids 60 down to 13.
    EXPECT_EQ(found[49], 13);
}

TEST_F(ExpenseQueryDb, RowsCarryTheCategoryNameAndColumnsInOrder) {
    auto const id = add_expense("Bistro", "2024-05-06", 4321, dining_, "2025-01-01 00:00:00", "import");
    auto const rows = query_expenses_filtered(db(), {}).value();
    ASSERT_EQ(rows.size(), 1u);
    // Merchant, category name, date and source are all text, so a swapped column would still
    // compile; comparing the whole row catches it.
    EXPECT_EQ(rows[0], (ExpenseQueryRow{id, "Bistro", 4321, "Dining Out", "2024-05-06", "import"}));
}

struct LimitCase {
    char const* name;
    std::optional<std::int64_t> limit;
    // Expected result size, given that 120 expenses are stored.
    std::size_t rows;
};

// The base already derives from ::testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in Test a second time.
class ExpenseQueryLimit : public ExpenseQueryDb, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ExpenseQueryLimit, IsClampedToOneThroughHundred) {
    // More rows than the cap of 100, so a missing upper bound would return 120.
    add_daily_expenses(120);
    EXPECT_EQ(ids({.limit = GetParam().limit}).size(), GetParam().rows);
    // The helper that computes the limit must agree with what the query actually returns.
    EXPECT_EQ(effective_query_limit(GetParam().limit), static_cast<std::int64_t>(GetParam().rows));
}

// SQLite treats a negative LIMIT as no limit, so -3 passed through unchanged would return all 120
// rows instead of 1. Zero also becomes 1, not an empty result. An absent limit is a separate case
// and gives 50.
INSTANTIATE_TEST_SUITE_P(ExpenseQuery, ExpenseQueryLimit,
                         ::testing::Values(LimitCase{"zero", 0, 1}, LimitCase{"negative", -3, 1},
                                           LimitCase{"one", 1, 1}, LimitCase{"seven", 7, 7},
                                           LimitCase{"hundred", 100, 100}, LimitCase{"huge", 5000, 100},
                                           LimitCase{"lowest_i64", INT64_MIN, 1},
                                           LimitCase{"highest_i64", INT64_MAX, 100},
                                           LimitCase{"absent", std::nullopt, 50}),
                         [](auto const& info) { return std::string(info.param.name); });

struct SortCase {
    char const* name;
    std::optional<std::string> sort;
    bool oldest_first;
};

class ExpenseQuerySort : public ExpenseQueryDb, public ::testing::WithParamInterface<SortCase> {};

TEST_P(ExpenseQuerySort, OnlyTheExactWordSortsOldestFirst) {
    // Same date: created_at decides, in the same direction as the date.
    auto const early = add_expense("A", "2024-03-01", 100, std::nullopt, "2024-03-01 08:00:00");
    auto const same_day_later = add_expense("B", "2024-03-01", 100, std::nullopt, "2024-03-01 09:00:00");
    // Dated last but created first: sorting by created_at alone would put it at the wrong end, so
    // this row proves that the date ranks first.
    auto const next_day = add_expense("C", "2024-03-02", 100, std::nullopt, "2024-03-01 07:00:00");
    std::vector<std::int64_t> oldest_first{early, same_day_later, next_day};
    std::vector<std::int64_t> newest_first{next_day, same_day_later, early};
    EXPECT_EQ(ids({.sort = GetParam().sort}), GetParam().oldest_first ? oldest_first : newest_first);
}

// Near misses such as DATE_ASC or a trailing space are not errors; they fall back to newest first,
// exactly like an absent sort.
INSTANTIATE_TEST_SUITE_P(
    ExpenseQuery, ExpenseQuerySort,
    ::testing::Values(SortCase{"date_asc", "date_asc", true}, SortCase{"date_desc", "date_desc", false},
                      SortCase{"capitals", "DATE_ASC", false}, SortCase{"trailing_space", "date_asc ", false},
                      SortCase{"other_word", "amount", false}, SortCase{"absent", std::nullopt, false}),
    [](auto const& info) { return std::string(info.param.name); });

struct MerchantCase {
    char const* name;
    std::string filter;
    std::vector<std::string> matches; // merchants found, newest first
};

class ExpenseQueryMerchant : public ExpenseQueryDb, public ::testing::WithParamInterface<MerchantCase> {};

TEST_P(ExpenseQueryMerchant, MatchesTheTextLiterallyAnywhere) {
    // One merchant per day, so the expected order is the order listed here reversed.
    std::vector<std::string> const merchants{"100% Natural", "100 Natural", "A_B Foods", "AxB Foods",    "C\\D Market",
                                             "CD Market",    "COSTCO",      "Épicerie",  "épicerie fine"};
    // Dates run from 2024-01-01 to 2024-01-09 in list order.
    for (std::size_t index = 0; index < merchants.size(); ++index)
        add_expense(merchants[index], fmt::format("2024-01-{:02}", index + 1));

    auto const rows = query_expenses_filtered(db(), {.merchant = GetParam().filter}).value();
    std::vector<std::string> found;
    for (auto const& row : rows) found.push_back(row.merchant);
    EXPECT_EQ(found, GetParam().matches);
}

// The neighbours in the list expose a missing escape: an unescaped 0% would also find "100
// Natural", and an unescaped A_B would also find "AxB Foods". SQLite's LIKE folds case for ASCII
// letters only, so costco finds COSTCO while épicerie does not find Épicerie.
INSTANTIATE_TEST_SUITE_P(
    ExpenseQuery, ExpenseQueryMerchant,
    ::testing::Values(MerchantCase{"percent_is_literal", "0%", {"100% Natural"}},
                      MerchantCase{"underscore_is_literal", "A_B", {"A_B Foods"}},
                      MerchantCase{"backslash_is_literal", "C\\D", {"C\\D Market"}},
                      MerchantCase{"lone_backslash", "\\", {"C\\D Market"}},
                      MerchantCase{"ascii_case_folds", "costco", {"COSTCO"}},
                      MerchantCase{"accented_letters_match_only_same_case", "épicerie", {"épicerie fine"}},
                      MerchantCase{"inner_text", "Natural", {"100 Natural", "100% Natural"}},
                      MerchantCase{"empty_matches_all",
                                   "",
                                   {"épicerie fine", "Épicerie", "COSTCO", "CD Market", "C\\D Market", "AxB Foods",
                                    "A_B Foods", "100 Natural", "100% Natural"}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ExpenseQueryDb, SameDayBoundsGiveExactlyThatDay) {
    add_expense("Before", "2024-06-09");
    auto const first = add_expense("On", "2024-06-10", 1000, std::nullopt, "2024-06-10 10:00:00");
    auto const second = add_expense("On too", "2024-06-10", 1000, std::nullopt, "2024-06-10 11:00:00");
    add_expense("After", "2024-06-11");
    // Both bounds are inclusive, and within the day the later created_at comes first.
    EXPECT_EQ(ids({.date_from = "2024-06-10", .date_to = "2024-06-10"}), (std::vector<std::int64_t>{second, first}));
}

TEST_F(ExpenseQueryDb, CategoryNameMatchesSoftDeletedCategoriesToo) {
    // Shares the word "Dining" with the live category, so one name filter has to find both, while
    // the filter by id picks out one.
    auto const retired = add_category("Dining (old)", true);
    auto const live = add_expense("Bistro", "2024-01-02", 1000, dining_);
    auto const old = add_expense("Diner", "2024-01-01", 1000, retired);
    // The newest row of the three; it would lead the list if the category filter were ignored.
    add_expense("Grocer", "2024-01-03", 1000, groceries_);
    EXPECT_EQ(ids({.category_name = "dining"}), (std::vector<std::int64_t>{live, old}));
    EXPECT_EQ(ids({.budget_category_id = retired}), (std::vector<std::int64_t>{old}));
}

TEST_F(ExpenseQueryDb, EveryFilterTogetherNarrowsToTheOneMatch) {
    auto const match = add_expense("Corner_Cafe", "2024-02-10", 1000, dining_);
    add_expense("CornerXCafe", "2024-02-10", 1000, dining_);    // _ is not a wildcard
    add_expense("Corner_Cafe", "2024-02-10", 1000, groceries_); // other category
    add_expense("Corner_Cafe", "2024-03-10", 1000, dining_);    // after date_to
    add_expense("Corner_Cafe", "2024-01-10", 1000, dining_);    // before date_from
    // The initialisers must keep the field order of the struct, as C++ requires for designated
    // initialisers. The texts r_c and out also differ in case from the stored "Corner_Cafe" and
    // "Dining Out". The limit of 10 is above the number of rows stored, so the filters alone
    // decide.
    ExpenseQueryFilter const filter{.date_from = "2024-02-01",
                                    .date_to = "2024-02-28",
                                    .merchant = "r_c",
                                    .budget_category_id = dining_,
                                    .category_name = "out",
                                    .limit = 10,
                                    .sort = "date_asc"};
    EXPECT_EQ(ids(filter), (std::vector<std::int64_t>{match}));
    // Two filters alone number their parameters ?1 and ?2.
    EXPECT_EQ(ids({.merchant = "r_c", .category_name = "out"}).size(), 3u);
}

TEST_F(ExpenseQueryDb, QuoteInAFilterIsDataNotSql) {
    auto const id = add_expense("O'Brien's", "2024-01-01");
    EXPECT_EQ(ids({.merchant = "O'Brien"}), (std::vector<std::int64_t>{id}));
    // Joined into the statement, this text would make the condition true for each row; bound as a
    // parameter it is a merchant name that matches nothing.
    EXPECT_TRUE(ids({.merchant = "' OR 1=1 --"}).empty());
}

TEST(ExpenseQueryErrors, MissingTablesAreDatabaseErrors) {
    testing::TempDir dir;
    // Connection::open runs no migrations, so this database has no tables at all.
    auto connection = Connection::open(dir / "bare.db").value();
    EXPECT_EQ(query_expenses_filtered(connection, {}).error().kind(), AppError::Kind::Database);
    // The probe list is empty, yet the error still appears: the function goes to the database
    // before the number of probes matters.
    EXPECT_EQ(is_duplicate_expense(connection, {}).error(), AppError::database("no such table: expenses"));
    EXPECT_EQ(top_merchant_hints(connection).error(), AppError::database("no such table: merchant_category_hints"));
}

// ------------------------------------------------------- is_duplicate_expense

TEST_F(ExpenseQueryDb, DuplicateFoldsCaseOfTheMerchantOnly) {
    // A recurring expense in another category counts as well, since a probe carries just merchant,
    // date and amount.
    add_expense("Netflix", "2024-04-01", 1599, dining_, "2025-01-01 00:00:00", "recurring");
    std::vector<DuplicateProbe> const probes{
        {"Spotify", "2024-04-01", 1599},  // other merchant
        {"NETFLIX", "2024-04-01", 1599},  // same apart from case
        {"Netflix", "2024-04-01", 1600},  // one cent more
        {"Netflix ", "2024-04-01", 1599}, // spaces are not trimmed
        {"Netflix", "2024-04-02", 1599},  // other day
        {"netflix", "2024-04-01", 1599},  // again, lower case
    };
    // The result holds zero-based positions in the probe list, in ascending order, not expense
    // ids. Both case variants match the same stored row, and each is reported.
    EXPECT_EQ(is_duplicate_expense(db(), probes).value(), (std::vector<std::size_t>{1, 5}));
    EXPECT_TRUE(is_duplicate_expense(db(), {}).value().empty());
}

TEST_F(ExpenseQueryDb, DuplicateOfThreeProbesFindsOnlyTheSecond) {
    add_expense("Metro", "2024-05-05", 2500);
    std::vector<DuplicateProbe> const probes{
        {"Loblaws", "2024-05-05", 2500}, {"metro", "2024-05-05", 2500}, {"Metro", "2024-05-05", 2501}};
    // The stored spelling is "Metro", so the lower-case probe matches, while the exact spelling
    // with one cent more does not.
    EXPECT_EQ(is_duplicate_expense(db(), probes).value(), (std::vector<std::size_t>{1}));
}

// --------------------------------------------------------- top_merchant_hints

TEST_F(ExpenseQueryDb, HintsAreTheFiftyLargestProductsLargestFirst) {
    // Runs before the inserts: an empty table gives an empty list, not an error.
    EXPECT_TRUE(top_merchant_hints(db()).value().empty());
    // Products: hint i has score 1.0 and count i, except that the two largest
    // counts get about half the score, so neither score nor count alone decides.
    for (int index = 1; index <= 80; ++index) {
        // Ranks by score times count. Hint 80 scores 80 * 0.505 = 40.4 and hint 79 scores 39.895,
        // so they fall around M40. Sorting by count alone would put M80 first; by score alone, M80
        // and M79 would come last.
        double const score = index > 78 ? 0.505 : 1.0;
        ASSERT_TRUE(db().execute("INSERT INTO merchant_category_hints (merchant, budget_category_id, "
                                 "confidence_score, usage_count) VALUES (?1, ?2, ?3, ?4)",
                                 "M" + std::to_string(index), groceries_, score, std::int64_t{index}));
    }
    auto const hints = top_merchant_hints(db()).value();
    ASSERT_EQ(hints.size(), 50u);
    // From M78 at index 0 the list falls by one per place to M41 at index 37, just ahead of the
    // first interloper.
    EXPECT_EQ(hints[0], (MerchantHint{"M78", groceries_, 1.0, 78}));
    EXPECT_EQ(hints[38].merchant, "M80"); // 40.4
    EXPECT_EQ(hints[40].merchant, "M79"); // 39.895, after M40
    // From index 41 on, place k holds hint 80 - k, so the list ends at M31 and hints 1 to 30 are
    // cut off.
    EXPECT_EQ(hints[49].merchant, "M31");
    // Checks neighbours across the whole list, covering the places not named above; equal products
    // would be allowed.
    for (std::size_t index = 1; index < hints.size(); ++index)
        EXPECT_GE(hints[index - 1].confidence_score * hints[index - 1].usage_count,
                  hints[index].confidence_score * hints[index].usage_count);
}

} // namespace
} // namespace lodra::db::expense
