// The budget's groups and categories on a real profile database: soft
// deletion, positions, the reorder's check order, the month views and the
// name lookups the assistants use.
#include "db/budget.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/ledger_profile.hpp"
#include "support/odd_dates.hpp"

namespace lodra::db::budget {
namespace {

// GoogleTest builds a new fixture for each test, so rows never carry over between tests. Within
// one test, the cases of a table share the same database.
class BudgetDb : public ::testing::Test {
public: // the case tables arrange rows through these
    Connection& db() { return profile_.command_connection(); }

    std::int64_t group(std::string const& name) { return create_group(db(), name).value().id; }
    // The default target of 1000 is the value that the month view expectations repeat.
    std::int64_t category(std::int64_t group_id, std::string const& name, std::int64_t target = 1000) {
        return create_category(db(), group_id, name, target).value().id;
    }
    // ASSERT_TRUE returns from the enclosing function, so this helper must return void. A failure
    // ends the helper, not the test that called it.
    void soft_delete_category(std::int64_t id) { ASSERT_TRUE(delete_category(db(), id)); }
    // The date is plain text, and some tests pass strings that are no date at all.
    void expense(std::int64_t category_id, std::int64_t cents, std::string const& date) {
        profile_.add_expense(category_id, cents, std::nullopt, date);
    }
    std::vector<std::string> names(std::vector<BudgetCategory> const& list) {
        std::vector<std::string> out;
        for (auto const& each : list) out.push_back(each.name);
        return out;
    }

    testing::LedgerProfile profile_;
};

// Trimming covers Unicode white space such as the no-break space and the ideographic space, so a
// name made of those alone is as blank as an empty one.
TEST_F(BudgetDb, NamesAreStoredTrimmedOfUnicodeWhiteSpaceAndBlankNamesAreRefused) {
    EXPECT_EQ(create_group(db(), " \u00a0Home\u3000\t").value().name, "Home");
    auto const id = group("Living");
    EXPECT_EQ(create_category(db(), id, "  Rent \n", 5).value().name, "Rent");
    // Creating a group, renaming one and creating a category must agree on what counts as blank,
    // so each text goes through all three.
    for (char const* blank : {"", " ", "\t\n", "\u00a0", "\u3000"}) {
        EXPECT_EQ(create_group(db(), blank).error(), AppError::validation("Group name is required", "name")) << blank;
        EXPECT_EQ(rename_group(db(), id, blank).error(), AppError::validation("Group name is required", "name"));
        EXPECT_EQ(create_category(db(), id, blank, 5).error(),
                  AppError::validation("Category name is required", "name"));
    }
    EXPECT_EQ(create_category(db(), id, "Food", 0).error(),
              AppError::validation("Target must be greater than 0", "target_cents"));
    // Just "Rent" is stored: none of the refused calls left a row behind.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM budget_categories"), 1);
}

TEST_F(BudgetDb, DeleteRules) {
    // rows_after tells what must remain: "gone" is no row, "soft" a row with deleted_at set,
    // "live" a row without it. The cases run on one database, so each arranges a group under its
    // own name.
    struct Case {
        char const* what;
        std::function<std::int64_t(BudgetDb&)> arrange; // gives the group id to delete
        std::optional<AppError> error;
        char const* rows_after; // "gone", "soft", "live"
    } const cases[] = {
        {"live category",
         [](BudgetDb& t) {
             auto g = t.group("A");
             t.category(g, "x");
             return g;
         },
         AppError::validation("Remove all categories first"), "live"},
        {"no category rows", [](BudgetDb& t) { return t.group("B"); }, std::nullopt, "gone"},
        {"only soft-deleted categories",
         [](BudgetDb& t) {
             auto g = t.group("C");
             // The soft-deleted category row still refers to its group, so the group cannot be
             // removed outright and is marked deleted instead.
             t.soft_delete_category(t.category(g, "x"));
             return g;
         },
         std::nullopt, "soft"},
        {"already soft-deleted",
         [](BudgetDb& t) {
             auto g = t.group("D");
             t.soft_delete_category(t.category(g, "x"));
             // The first delete is part of the setup. The loop then deletes the same group again
             // and must get "not found", although the row is still in the table.
             EXPECT_TRUE(delete_group(t.db(), g));
             return g;
         },
         AppError::database("Budget group not found"), "soft"},
        {"no such id", [](BudgetDb&) { return std::int64_t{999}; }, AppError::database("Budget group not found"),
         "gone"},
    };
    for (auto const& each : cases) {
        auto const id = each.arrange(*this);
        auto const deleted = delete_group(db(), id);
        if (each.error)
            EXPECT_EQ(deleted.error(), *each.error) << each.what;
        else
            EXPECT_TRUE(deleted) << each.what;
        // Turned into a string so that the == tests below compare text and not pointers.
        std::string const rows = std::string(each.rows_after);
        // Asks the table directly, because list_groups hides soft-deleted rows and could not tell
        // "soft" from "gone".
        auto statement =
            profile_.db().prepare("SELECT deleted_at IS NOT NULL FROM budget_groups WHERE id = ?1").value();
        ASSERT_TRUE(statement.bind(1, id));
        bool const found = statement.step().value();
        if (rows == "gone")
            EXPECT_FALSE(found) << each.what;
        else {
            // An assertion rather than an expectation, since the next line reads a column and
            // needs a row to read from.
            ASSERT_TRUE(found) << each.what;
            EXPECT_EQ(statement.column_int64(0) != 0, rows == "soft") << each.what;
        }
        // A soft-deleted group must look the same to callers as one that is gone.
        bool const listed = std::ranges::any_of(list_groups(db()).value(), [&](auto const& g) { return g.id == id; });
        EXPECT_EQ(listed, rows == "live") << each.what;
    }
}

TEST_F(BudgetDb, CategoryDeleteRefusesRecurringUseDropsHintsAndKeepsExpenses) {
    auto const g = group("Home");
    auto const used = category(g, "Rent");
    auto const free = category(g, "Food");
    // The template is stored with is_active 0: even an inactive recurring expense blocks the
    // delete.
    profile_.exec("INSERT INTO recurring_expense_templates (merchant, amount_cents, budget_category_id, "
                  "day_of_month, is_active) VALUES ('Landlord', 100, ?1, 1, 0)",
                  used);
    profile_.exec("INSERT INTO merchant_category_hints (merchant, budget_category_id) VALUES ('Shop', ?1)", free);
    expense(free, 250, "2026-03-01");

    EXPECT_EQ(delete_category(db(), used).error(),
              AppError::validation("Cannot delete category used by a recurring expense. Remove the template first."));
    // The hint for the deleted category goes with it, but the expense stays and keeps its category
    // id, so past months can still be added up.
    ASSERT_TRUE(delete_category(db(), free));
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM merchant_category_hints"), 0);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM expenses WHERE budget_category_id = " + std::to_string(free)), 1);
    // A second delete is an error, not a silent success.
    EXPECT_EQ(delete_category(db(), free).error(), AppError::database("Budget category not found"));
    EXPECT_EQ(names(list_all_categories(db()).value()), std::vector<std::string>{"Rent"});
}

TEST_F(BudgetDb, PositionsCountSoftDeletedGroupsButOnlyLiveCategories) {
    // After the loop, last holds the id of "E", the group that is then deleted.
    std::int64_t last = 0;
    for (char const* name : {"A", "B", "C", "D", "E"}) last = group(name);
    // Leaves a category row behind, so that deleting "E" keeps its row and its position.
    soft_delete_category(category(last, "only"));
    ASSERT_TRUE(delete_group(db(), last));
    // A to E hold positions 0 to 4, and "E" is soft-deleted but still counted, so "F" gets 5 and
    // not 4.
    EXPECT_EQ(create_group(db(), "F").value().sort_order, 5);

    auto const g = group("G");
    category(g, "a");
    category(g, "b");
    auto const high = category(g, "c");
    // Gives the category about to be deleted a position well past the others, so that counting it
    // by mistake would show.
    profile_.exec("UPDATE budget_categories SET sort_order = 5 WHERE id = ?1", high);
    soft_delete_category(high);
    // Live categories "a" and "b" hold 0 and 1, so "d" gets 2. The deleted row's 5 has no
    // influence here, unlike in the group case above.
    EXPECT_EQ(create_category(db(), g, "d", 1).value().sort_order, 2);
}

TEST_F(BudgetDb, AStoredPositionPast32BitsIsADatabaseErrorNotACutDownNumber) {
    auto const g = group("Home");
    auto const c = category(g, "Rent");
    // Each value lies outside the signed 32-bit range. 4294967301 is 2^32 + 5 and would be cut
    // down to 5; -2147483649 is one below the minimum and would turn into 2147483647. Both results
    // look plausible, so the read has to fail instead.
    for (char const* stored : {"4294967301", "-2147483649"}) {
        SCOPED_TRACE(stored);
        profile_.exec(std::string("UPDATE budget_groups SET sort_order = ") + stored);
        auto const groups = list_groups(db());
        // The error may be read just when there is no value, so this must stop the test first.
        ASSERT_FALSE(groups.has_value());
        EXPECT_EQ(groups.error(),
                  AppError::database(std::string("Integer ") + stored + " out of range for column sort_order"));
        // Puts the group right again, so that the failures below come from the category's position
        // alone.
        profile_.exec("UPDATE budget_groups SET sort_order = 0");

        profile_.exec(std::string("UPDATE budget_categories SET sort_order = ") + stored + " WHERE id = ?1", c);
        EXPECT_FALSE(list_all_categories(db()).has_value());
        EXPECT_FALSE(list_group_categories(db(), g).has_value());
        profile_.exec("UPDATE budget_categories SET sort_order = 0 WHERE id = ?1", c);
    }
    // One bad row makes the whole list fail. Once it is repaired, the list reads normally again.
    EXPECT_EQ(list_all_categories(db()).value().size(), 1u);
}

TEST_F(BudgetDb, CategoriesReachSoftDeletedGroupsButNotMissingOnes) {
    auto const g = group("Old");
    soft_delete_category(category(g, "x"));
    ASSERT_TRUE(delete_group(db(), g));
    // The soft-deleted group's row still exists, which is enough for the foreign key, so the
    // category is accepted.
    EXPECT_TRUE(create_category(db(), g, "New", 1));
    // The missing group is caught by the database's foreign key, so the caller sees SQLite's own
    // message instead of a "not found" text.
    EXPECT_EQ(create_category(db(), 999, "Lost", 1).error(), AppError::database("FOREIGN KEY constraint failed"));
    auto const renamed = rename_group(db(), g, "Older").value();
    // Renaming reaches a soft-deleted group without bringing it back. The returned is_deleted is
    // false even so, while list_groups still leaves the group out; the flag in this result does
    // not tell whether the group is live.
    EXPECT_FALSE(renamed.is_deleted);
    EXPECT_TRUE(list_groups(db()).value().empty());
}

TEST_F(BudgetDb, UpdateCategoryChecksNamesAndTargetsBeforeExistence) {
    // Id 999 does not exist, so these calls each have two possible errors and show which comes
    // first: the name and the target are checked before the row is looked up.
    EXPECT_EQ(update_category(db(), 999, " ", std::nullopt).error(),
              AppError::validation("Category name is required", "name"));
    EXPECT_EQ(update_category(db(), 999, std::nullopt, 0).error(),
              AppError::validation("Target must be greater than 0", "target_cents"));
    // With both values absent there is nothing to validate, and the missing row is finally
    // reported.
    EXPECT_EQ(update_category(db(), 999, std::nullopt, std::nullopt).error(),
              AppError::database("Budget category not found"));
    auto const id = category(group("G"), "Food", 700);
    // An empty optional means "leave as it is". With both empty, the stored row is returned
    // unchanged.
    auto const stored = update_category(db(), id, std::nullopt, std::nullopt).value();
    EXPECT_EQ(stored.target_cents, 700);
    auto const changed = update_category(db(), id, " Groceries ", 900).value();
    EXPECT_EQ(changed.name, "Groceries");
    EXPECT_EQ(changed.target_cents, 900);
}

TEST_F(BudgetDb, ListAllCategoriesOrdersByGroupIdNotGroupPosition) {
    auto const first = group("First");
    auto const second = group("Second");
    // Position -1 would put "Second" first if groups were ordered by position. Its category is
    // also created first, so neither position nor insertion order can give the expected f, s; the
    // lower group id does.
    profile_.exec("UPDATE budget_groups SET sort_order = -1 WHERE id = ?1", second);
    category(second, "s");
    category(first, "f");
    EXPECT_EQ(names(list_all_categories(db()).value()), (std::vector<std::string>{"f", "s"}));
}

// The checks run in a fixed order: an empty list, then the number of ids against the live
// categories, then the ids from left to right. Whichever fails first decides the message.
TEST_F(BudgetDb, ReorderChecksInOrderAndChangesNothingOnFailure) {
    auto const g = group("G");
    auto const a = category(g, "A");
    auto const b = category(g, "B");
    auto const c = category(g, "C");
    // Gets position 3, after A, B and C at 0 to 2. It is soft-deleted next, so the group has 3
    // live categories.
    auto const gone = category(g, "Gone");
    soft_delete_category(gone);
    auto const x = category(group("Other"), "X");
    auto const error = [](std::string text) { return category_ids_error(std::move(text)); };
    std::string const once = "The submitted order must contain every category in the group exactly once";

    // An empty list for group 999 gets the "at least one" error, though 0 ids would match its 0
    // categories. {a, a} has 2 ids against 3, so the count fails before the repeat is noticed.
    // With 3 ids the count passes: {b, x, b} stops at x in second place, before the second b,
    // while {b, b, x} stops at the repeated b before reaching x.
    struct Case {
        std::int64_t group_id;
        std::vector<std::int64_t> ids;
        AppError expected;
    } const cases[] = {
        {999, {}, error("At least one category is required")},
        {g, {a, b}, error(once)},
        {g, {a, a}, error(once)},
        {g, {a, b, c, x}, error(once)},
        {999, {a}, error(once)},
        {g, {b, x, b}, error(fmt::format("Category {} is not an active category in this group", x))},
        {g, {b, b, x}, error(fmt::format("Category {} appears more than once in the submitted order", b))},
        {g, {a, b, gone}, error(fmt::format("Category {} is not an active category in this group", gone))},
    };
    for (auto const& each : cases) {
        EXPECT_EQ(reorder_categories(db(), each.group_id, each.ids).error(), each.expected) << each.expected.message();
        // Checked after each failure, so a partly written order would be caught at the case that
        // caused it.
        EXPECT_EQ(names(list_group_categories(db(), g).value()), (std::vector<std::string>{"A", "B", "C"}));
    }

    ASSERT_TRUE(reorder_categories(db(), g, {c, a, b}));
    auto const after = list_group_categories(db(), g).value();
    EXPECT_EQ(names(after), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(after[0].sort_order, 0);
    EXPECT_EQ(after[2].sort_order, 2);
    // A reorder numbers the live categories from 0 and leaves the deleted row at its old position,
    // which a live category may come to share.
    EXPECT_EQ(profile_.scalar("SELECT sort_order FROM budget_categories WHERE id = " + std::to_string(gone)), 3);
}

// Live rows are listed for any month, with 0 when nothing was spent. Deleted rows come back just
// for months in which they have expenses, so that old totals stay complete.
TEST_F(BudgetDb, MonthViewsBringBackSoftDeletedRowsOnlyForMonthsWithSpending) {
    auto const living = group("Living");
    auto const old = group("Old");
    auto const food = category(living, "Food");
    auto const fuel = category(living, "Fuel");
    auto const retired = category(old, "Retired");
    expense(food, 100, "2025-03-01");
    expense(food, 250, "2025-03-31");
    expense(retired, 40, "2025-03-15");
    expense(retired, 60, "2025-04-02");
    // Text that is not a date belongs to no month, so these 999 cents must not appear in any view
    // below.
    expense(food, 999, "not a date");
    // The category has to go first, because a group with a live category refuses deletion.
    soft_delete_category(retired);
    ASSERT_TRUE(delete_group(db(), old));
    expense(fuel, 7, "2025-05-05");

    // Food adds up to 100 + 250 = 350 from the first and last day of March, so both ends of the
    // month count. Fuel is live and shown with 0. Retired shows its 40 from March, without the 60
    // from April.
    auto const march = category_status_for_month(db(), 2025, 3).value();
    EXPECT_EQ(march, (std::vector<BudgetCategoryStatus>{{food, living, "Food", 1000, 350, false},
                                                        {fuel, living, "Fuel", 1000, 0, false},
                                                        {retired, old, "Retired", 1000, 40, true}}));
    auto const groups = list_groups_for_month(db(), 2025, 3).value();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups[1].is_deleted);
    EXPECT_EQ(groups[1].id, old);

    auto const may = category_status_for_month(db(), 2025, 5).value();
    // Spending in May was on Fuel alone, so the deleted category and its group stay out.
    EXPECT_EQ(may.size(), 2u);
    EXPECT_EQ(list_groups_for_month(db(), 2025, 5).value().size(), 1u);

    // Impossible months and far-off years are not errors. They match no expense, which leaves the
    // live rows with nothing spent.
    for (auto const& [year, month] : {std::pair{2025, 13}, std::pair{2025, 0}, std::pair{99999, 3}}) {
        auto const none = category_status_for_month(db(), year, month).value();
        ASSERT_EQ(none.size(), 2u) << year << "-" << month;
        EXPECT_EQ(none[0].spent_cents, 0);
        EXPECT_EQ(none[1].spent_cents, 0);
        EXPECT_EQ(list_groups_for_month(db(), year, month).value().size(), 1u);
    }
}

// The category view reads two small sets of rows instead of date-parsing
// every expense; it must return what the plain statement, strftime applied
// to every row, returns for any stored text. The reference below is that
// plain statement.
TEST_F(BudgetDb, CategoryViewMatchesThePlainStatementForEveryKindOfDateText) {
    auto const live = category(group("Live"), "Live");
    auto const retired = category(group("Retired"), "Retired");
    // Doubling the amount for each date makes every sum of these amounts unique: 5 can only be 1 +
    // 4, the first and third dates. A view that picks the wrong rows therefore shows a different
    // total.
    std::int64_t cents = 1;
    for (char const* date : testing::kOddDateTexts) {
        expense(live, cents, date);
        expense(retired, cents * 1000, date);
        cents *= 2;
    }
    // Stores a blob in the date column, which the text-based helper cannot do, so the row is
    // inserted directly.
    profile_.exec("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) "
                  "VALUES ('Blob', 7, ?1, " +
                      std::string(testing::kBlobDateLiteral) + ")",
                  live);
    // Deleted after its expenses are stored, so it appears just in months that one of its dates
    // falls in.
    soft_delete_category(retired);

    // strftime gives NULL for a date it cannot parse, and NULL equals nothing, so such rows count
    // for no month. SUM over no rows is NULL too, hence the COALESCE to 0.
    auto plain = [&](std::int32_t year, std::int32_t month) {
        auto statement =
            profile_.db()
                .prepare("SELECT bc.id, bc.group_id, bc.name, bc.target_cents, COALESCE(SUM(e.amount_cents), 0), "
                         "CASE WHEN bc.deleted_at IS NOT NULL THEN 1 ELSE 0 END FROM budget_categories bc "
                         "LEFT JOIN expenses e ON e.budget_category_id = bc.id AND strftime('%Y', e.date) = ?1 "
                         "AND strftime('%m', e.date) = ?2 WHERE bc.deleted_at IS NULL OR EXISTS (SELECT 1 FROM "
                         "expenses ex WHERE ex.budget_category_id = bc.id AND strftime('%Y', ex.date) = ?1 AND "
                         "strftime('%m', ex.date) = ?2) GROUP BY bc.id ORDER BY bc.group_id, bc.sort_order")
                .value();
        // Bound as padded text because strftime returns text; SQLite would not treat a bound
        // integer as equal to it.
        EXPECT_TRUE(statement.bind(1, year_text(year)));
        EXPECT_TRUE(statement.bind(2, month_text(month)));
        std::vector<BudgetCategoryStatus> rows;
        while (statement.step().value())
            rows.push_back({statement.column_int64(0), statement.column_int64(1), statement.column_text(2),
                            statement.column_int64(3), statement.column_int64(4), statement.column_int64(5) != 0});
        return rows;
    };
    int months_with_deleted_rows = 0;
    for (int year :
         testing::years_to_check(profile_.db(), "expenses", {0, 1999, 2000, 2023, 2024, 2025, 9999, 10000, -1})) {
        // Months 0 and 13 are included so that the two statements are also compared just outside
        // the valid range.
        for (int month = 0; month <= 13; ++month) {
            auto const expected = plain(year, month);
            EXPECT_EQ(category_status_for_month(db(), year, month).value(), expected) << year << "-" << month;
            // The live category is always returned, so a second row means that the deleted one
            // came back.
            if (expected.size() == 2) ++months_with_deleted_rows;
        }
    }
    // Keeps the comparison from passing emptily: if the dates stopped matching the years tried,
    // both sides would agree without a deleted row ever being returned.
    EXPECT_GE(months_with_deleted_rows, 6) << "the fixture reaches several months";
}

// Padding sets a minimum width and never shortens, so 99999 keeps five digits. The minus sign
// counts towards the four characters, which turns -5 into "-005".
TEST_F(BudgetDb, MonthTextsArePaddedNotRangeChecked) {
    EXPECT_EQ(year_text(2025), "2025");
    EXPECT_EQ(year_text(7), "0007");
    EXPECT_EQ(year_text(99999), "99999");
    EXPECT_EQ(year_text(-5), "-005");
    EXPECT_EQ(month_text(3), "03");
    EXPECT_EQ(month_text(13), "13");
}

TEST_F(BudgetDb, NameLookupsTrimTheArgumentAndFoldAsciiOnly) {
    auto const home = group("Home");
    auto const food = category(home, "Food");
    auto const cafe = category(home, "caf\u00e9");
    category(home, "Gas");
    category(group("Car"), "Gas");
    auto const gone = category(home, "Old");
    soft_delete_category(gone);
    // Written by SQL because create_category would trim the spaces. Finding it as "spaced" shows
    // that the stored name is trimmed for the comparison as well as the argument.
    profile_.exec("UPDATE budget_categories SET name = '  Spaced  ' WHERE id = ?1", cafe);

    // "Gas" exists in two groups, and the lookup reports that instead of picking one. Deleted
    // names and blank arguments give "not found", not an error.
    struct Case {
        char const* name;
        NameLookup expected;
    } const cases[] = {
        {" \u00a0food\t", NameLookup::found(food)}, {"FOOD", NameLookup::found(food)},
        {"spaced", NameLookup::found(cafe)},        {"Gas", NameLookup::ambiguous()},
        {"Old", NameLookup::not_found()},           {"", NameLookup::not_found()},
        {" \u3000", NameLookup::not_found()},
    };
    for (auto const& each : cases)
        EXPECT_EQ(find_category_by_name(db(), each.name).value(), each.expected) << each.name;

    auto const accented = category(home, "\u00e9t\u00e9");
    // The capital accented letters differ from the stored small ones and are not folded, so there
    // is no match. In the next lookup just the plain T differs, and that is folded.
    EXPECT_EQ(find_category_by_name(db(), "\u00c9T\u00c9").value(), NameLookup::not_found());
    EXPECT_EQ(find_category_by_name(db(), "\u00e9T\u00e9").value(), NameLookup::found(accented));
    EXPECT_EQ(find_group_by_name(db(), " HOME ").value(), NameLookup::found(home));
}

} // namespace
} // namespace lodra::db::budget
