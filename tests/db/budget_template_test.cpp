// Budget templates on a real profile: the document's validation, the strict
// reader, the transactional apply with its audit row, target overrides and
// the template file reader (real files, a named pipe, a device).
#include "db/budget_template.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "budget/template_defaults.hpp"
#include "db/budget.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/named_pipe.hpp"
#include "support/temp_dir.hpp"

namespace lodra::db::budget_template {
namespace {

using lodra::budget::SystemBudgetTemplate;
using lodra::budget::TemplateApplyResult;
using lodra::budget::TemplateCategoryDef;
using lodra::budget::TemplateGroupDef;
using lodra::budget::TemplateTargetOverride;
namespace defaults = lodra::budget::template_defaults;

// The id must name a built-in template, because the lookup result is dereferenced unchecked. The
// reference is to the shared built-in document, so tests that edit a template must work on a copy.
SystemBudgetTemplate const& starter() { return *defaults::find_system_template("canadian-starter"); }

// Starts from a document whose version and template name are valid, so a case fails on the
// categories or the group name it passes in. The id stays empty, which later shows up as a null
// template_id in the audit row.
SystemBudgetTemplate one_group(std::vector<TemplateCategoryDef> categories, std::string name = "G") {
    return {.format_version = 1,
            .id = std::nullopt,
            .name = "T",
            .description = std::nullopt,
            .groups = {{std::move(name), std::move(categories)}}};
}

std::string repeat(std::string const& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// A newer version is reported as a file error with its own text, while the other broken rules
// share invalid_template_error(). Comparing whole errors keeps the two apart.
AppError newer() {
    return AppError::file("This template was created with a newer version of Lodra. Please update the app.");
}

TEST(BudgetTemplateValidation, RulesInOrder) {
    // Version 2 without groups breaks two rules at once. Expecting newer() for it proves that the
    // version is checked before the groups, so a user with an old app is told to update rather
    // than that the file is invalid.
    auto with_version = [](std::int32_t version, bool groups) {
        auto document = one_group({{"C", std::nullopt}});
        document.format_version = version;
        if (!groups) document.groups.clear();
        return document;
    };
    // Puts a single category in each group, so the refusal at 101 cannot come from a limit counted
    // inside one group.
    auto many_categories = [](std::size_t count) {
        SystemBudgetTemplate document = one_group({});
        document.groups.clear();
        for (std::size_t i = 0; i < count; ++i)
            document.groups.push_back({"G" + std::to_string(i), {{"C", std::nullopt}}});
        return document;
    };
    // An empty error means the document must pass. The length cases use a character that takes two
    // bytes in UTF-8: 100 of them are 200 bytes and pass, 101 are refused, so the limit of 100
    // counts characters, not bytes. Names made of spaces count as empty. Targets run from 0 to
    // 100000000 with both ends included, and a missing target is allowed.
    struct Case {
        char const* what;
        SystemBudgetTemplate document;
        std::optional<AppError> error;
    } const cases[] = {
        {"newer version, no groups", with_version(2, false), newer()},
        {"version 0", with_version(0, true), invalid_template_error()},
        {"version -1", with_version(-1, true), invalid_template_error()},
        {"no groups", with_version(1, false), invalid_template_error()},
        {"empty categories", one_group({}), invalid_template_error()},
        {"100 two-byte characters", one_group({{repeat("\u00e9", 100), 0}}, repeat("\u00e9", 100)), std::nullopt},
        {"101 two-byte characters", one_group({{repeat("\u00e9", 101), 0}}), invalid_template_error()},
        {"group of 101", one_group({{"C", 0}}, repeat("a", 101)), invalid_template_error()},
        {"four letters with spaces", one_group({{"  Rent  ", 0}}, "  Home  "), std::nullopt},
        {"only spaces", one_group({{"   ", 0}}), invalid_template_error()},
        {"targets at the bounds", one_group({{"a", 0}, {"b", 100000000}, {"c", std::nullopt}}), std::nullopt},
        {"target above", one_group({{"a", 100000001}}), invalid_template_error()},
        {"negative target", one_group({{"a", -1}}), invalid_template_error()},
        {"100 categories", many_categories(100), std::nullopt},
        {"101 categories", many_categories(101), invalid_template_error()},
    };
    for (auto const& each : cases) {
        // The message after << is evaluated just when an expectation fails, so the else branch
        // reads valid.error() when there is an error to read.
        auto const valid = validate_template(each.document);
        if (each.error)
            EXPECT_EQ(valid.error(), *each.error) << each.what;
        else
            EXPECT_TRUE(valid) << each.what << ": " << valid.error().message();
    }
    EXPECT_TRUE(validate_template(starter()));
}

// The reader judges form, not meaning: unknown members are skipped and null stands for an absent
// id or description, but repeated keys, a missing name, wrongly typed values and text after the
// closing brace are refused.
TEST(BudgetTemplateReader, AcceptsOnlyTheDocumentsShape) {
    // Leaves the root object open. Cases add the closing brace themselves, which lets them place
    // stray text after it.
    std::string const group = R"("groups":[{"name":"G","categories":[{"name":"C","target_cents":5}]}])";
    // Whole numbers must be written as integers, so 1.0 and 1e0 fail although they equal 1.
    // 2147483648 is one more than a signed 32-bit version can hold, and 9223372036854775808 is one
    // more than a signed 64-bit target can hold; both must be refused, not wrapped.
    struct Case {
        std::string text;
        bool accepted;
    } const cases[] = {
        {R"({"format_version":1,"name":"T",)" + group + "}", true},
        {R"({"format_version":1,"name":"T","id":null,"description":null,"extra":{"a":[1,{"b":2}]},)" + group + "}",
         true},
        {" \n{\"format_version\":1,\"name\":\"T\"," + group + "} \n", true},
        {R"({"format_version":1,"name":"T","name":"U",)" + group + "}", false},
        {R"({"format_version":1,"name":"T","groups":[{"name":"G","name":"H","categories":[]}]})", false},
        {R"({"format_version":"1","name":"T",)" + group + "}", false},
        {R"({"format_version":1.0,"name":"T",)" + group + "}", false},
        {R"({"format_version":1e0,"name":"T",)" + group + "}", false},
        {R"({"format_version":2147483648,"name":"T",)" + group + "}", false},
        {R"({"format_version":1,"name":"T",)" + group + "} x", false},
        {R"({"format_version":1,"name":"T",)" + group + "}{}", false},
        {R"({"format_version":1,)" + group + "}", false},
        {R"({"format_version":1,"name":"T","groups":[{"name":"G","categories":[{"name":"C","target_cents":1.5}]}]})",
         false},
        {R"({"format_version":1,"name":"T","groups":[{"name":"G","categories":[{"name":"C","target_cents":9223372036854775808}]}]})",
         false},
        {"not json", false},
        {"[]", false},
    };
    for (auto const& each : cases) {
        auto const read = lodra::budget::read_template(each.text);
        EXPECT_EQ(read.has_value(), each.accepted) << each.text << (read ? "" : ": " + read.error());
    }
    // A version of -3 gets through here although validate_template refuses negative versions.
    // Reading a document is therefore no proof that it is valid; callers need both steps.
    auto const read = lodra::budget::read_template(R"({"format_version":-3,"id":"x","name":"T",)" + group + "}");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->format_version, -3);
    EXPECT_EQ(read->id, "x");
    EXPECT_EQ(read->groups[0].categories[0].target_cents, 5);
}

// log_ is declared before profile_, so it is built first and destroyed last and spans the
// profile's whole life. Keep that order if members are added.
class BudgetTemplateApply : public ::testing::Test {
protected:
    // Triggers made with CREATE TEMP TRIGGER exist just on the connection that made them, so the
    // failure tests must create them on this connection and pass the same one to apply_template.
    Connection& db() { return profile_.command_connection(); }
    std::vector<testing::AuditRow> audits() { return profile_.audit_rows(); }
    // Pairs come in the order of list_all_categories, and soft-deleted categories are absent.
    std::vector<std::pair<std::string, std::int64_t>> categories() {
        std::vector<std::pair<std::string, std::int64_t>> out;
        auto const stored = db::budget::list_all_categories(db()).value();
        for (auto const& each : stored) out.emplace_back(each.name, each.target_cents);
        return out;
    }

    testing::LogCapture log_;
    testing::LedgerProfile profile_;
};

TEST_F(BudgetTemplateApply, StarterOnAnEmptyBudgetThenAgain) {
    auto const first = apply_template(db(), starter(), kSourceSystem).value();
    // The result holds the groups created, the categories created and the names of the skipped
    // groups.
    EXPECT_EQ(first, (TemplateApplyResult{4, 12, {}}));
    auto const groups = db::budget::list_groups(db()).value();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].name, "Housing");
    // Positions start at 0 on an empty budget, so the fourth group gets 3.
    EXPECT_EQ(groups[3].sort_order, 3);
    auto const stored = categories();
    ASSERT_EQ(stored.size(), 12u);
    EXPECT_EQ(stored[0], (std::pair<std::string, std::int64_t>{"Rent / Mortgage", 180000}));
    EXPECT_EQ(stored[11], (std::pair<std::string, std::int64_t>{"Emergency Fund", 25000}));

    // Applying again is a success that creates nothing: the four names are now taken, so the
    // groups come back as skipped.
    auto const second = apply_template(db(), starter(), kSourceSystem).value();
    EXPECT_EQ(second, (TemplateApplyResult{0, 0, {"Housing", "Transportation", "Living", "Savings"}}));
    // The apply that created nothing still leaves an audit row, with zero counts. The JSON is
    // compared as text, so a change in key order or spacing breaks this check.
    EXPECT_EQ(audits(), (std::vector<testing::AuditRow>{
                            {"budget_template", 0, "apply", std::nullopt,
                             R"({"categories":12,"groups":4,"source":"system","template_id":"canadian-starter"})"},
                            {"budget_template", 0, "apply", std::nullopt,
                             R"({"categories":0,"groups":0,"source":"system","template_id":"canadian-starter"})"}}));
}

TEST_F(BudgetTemplateApply, ActiveNamesBlockAcrossCaseAndSpacesSoftDeletedOnesDoNot) {
    auto const old = db::budget::create_group(db(), "Savings").value().id;
    ASSERT_TRUE(db::budget::delete_group(db(), old)); // no categories: removed outright
    // Differs from the template's "Housing" in case and outer spaces, yet must block it.
    auto const blocking = db::budget::create_group(db(), "  HOUSING ").value().id;
    auto const retired = db::budget::create_group(db(), "Living").value().id;
    // A group is kept as a soft-deleted row when it still has category rows. Without this deleted
    // category, "Living" would be removed outright and the soft-deleted case would go untested.
    ASSERT_TRUE(db::budget::delete_category(db(), db::budget::create_category(db(), retired, "x", 1).value().id));
    ASSERT_TRUE(db::budget::delete_group(db(), retired));

    auto const result = apply_template(db(), starter(), kSourceImport).value();
    // Housing is skipped with its 3 categories, so 4 groups and 12 categories shrink to 3 and 9.
    EXPECT_EQ(result, (TemplateApplyResult{3, 9, {"Housing"}}));
    // A skipped group is left as it was; the template's categories are not merged into the
    // existing one.
    EXPECT_TRUE(db::budget::list_group_categories(db(), blocking).value().empty());
}

TEST_F(BudgetTemplateApply, DuplicateGroupsInOneTemplateAndDefaultTargets) {
    // Category names may repeat inside a group, and both "Same" rows are stored. A missing target
    // and a target of 0 both become 100, since create_category refuses 0.
    SystemBudgetTemplate document = one_group({{"Same", std::nullopt}, {"Same", 0}, {"Set", 700}}, "Home");
    // Clashes with "Home" from the same document, so names taken during this apply count too. The
    // group is reported as "home": trimmed, but with its own case.
    document.groups.push_back({"home ", {{"Ignored", 1}}});
    auto const result = apply_template(db(), document, kSourceImport).value();
    EXPECT_EQ(result, (TemplateApplyResult{1, 3, {"home"}}));
    EXPECT_EQ(categories(),
              (std::vector<std::pair<std::string, std::int64_t>>{{"Same", 100}, {"Same", 100}, {"Set", 700}}));
    EXPECT_EQ(audits().back().new_value, R"({"categories":3,"groups":1,"source":"import","template_id":null})");
}

TEST_F(BudgetTemplateApply, AFailureOnTheSeventhCategoryLeavesNothing) {
    // A temporary trigger on the command connection refuses the seventh row.
    ASSERT_TRUE(db().execute_batch("CREATE TEMP TRIGGER fail_seventh BEFORE INSERT ON budget_categories "
                                   "WHEN (SELECT COUNT(*) FROM budget_categories) = 6 "
                                   "BEGIN SELECT RAISE(ABORT, 'seventh refused'); END"));
    // RAISE(ABORT) undoes the failing insert alone. The groups and the six earlier categories
    // vanish because apply_template rolls back its whole transaction.
    EXPECT_EQ(apply_template(db(), starter(), kSourceSystem).error(), AppError::database("seventh refused"));
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM budget_groups"), 0);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM budget_categories"), 0);
    EXPECT_TRUE(audits().empty());
}

TEST_F(BudgetTemplateApply, AFailedAuditRowIsLoggedAndTheApplyStands) {
    ASSERT_TRUE(db().execute_batch("CREATE TEMP TRIGGER no_audit BEFORE INSERT ON audit_log "
                                   "BEGIN SELECT RAISE(ABORT, 'audit refused'); END"));
    // The audit row is best effort: its failure must neither undo the apply nor reach the caller,
    // and shows up as a single error line in the log.
    EXPECT_EQ(apply_template(db(), starter(), kSourceSystem).value().groups_created, 4);
    auto const lines = testing::error_lines(log_.lines());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("lodra_lib::db::budget_template: Failed to write audit log: Database error: audit refused"),
              std::string::npos)
        << lines[0];
}

TEST(BudgetTemplateOverrides, MatchNormalisedNamesFirstWinsAndCheckInListOrder) {
    testing::LogCapture log;
    using Overrides = std::vector<TemplateTargetOverride>;
    // The first two entries name the same category after trimming and case folding. The earlier
    // one wins, so the target becomes 0 and not 5; 0 is a valid override.
    auto const edited = defaults::apply_target_overrides(starter(), Overrides{{"  housing", "RENT / MORTGAGE ", 0},
                                                                              {"Housing", "Rent / Mortgage", 5},
                                                                              {"Savings", "Emergency Fund", 100000000}})
                            .value();
    EXPECT_EQ(edited.groups[0].categories[0].target_cents, 0);
    EXPECT_EQ(edited.groups[3].categories[2].target_cents, 100000000);
    EXPECT_EQ(edited.groups[1].categories[0].target_cents, 45000);
    EXPECT_EQ(starter().groups[0].categories[0].target_cents, 180000) << "the built-in template is never changed";

    auto const out_of_range = AppError::validation("That budget amount is out of range.", "target_cents");
    auto const unmatched =
        AppError::validation("One of the edited categories is not part of this template.", "overrides");
    // "x" and "y" match nothing, but the amount is out of range as well, and that is reported
    // first.
    EXPECT_EQ(defaults::apply_target_overrides(starter(), Overrides{{"x", "y", 100000001}}).error(), out_of_range);
    EXPECT_EQ(defaults::apply_target_overrides(starter(), Overrides{{"Housing", "Rent / Mortgage", -5}}).error(),
              out_of_range);
    // Here the first entry has a valid amount but no match, and the second is out of range.
    // Getting the unmatched error shows that entries are checked one by one, not all amounts
    // first.
    EXPECT_EQ(defaults::apply_target_overrides(starter(), Overrides{{" Nope ", "Rent", 1}, {"x", "y", -1}}).error(),
              unmatched);
    // The category exists, but under Housing. Group and category must match together.
    EXPECT_EQ(defaults::apply_target_overrides(starter(), Overrides{{"Living", "Rent / Mortgage", 1}}).error(),
              unmatched);
    // The returned error does not say which entry failed; the log does.
    EXPECT_EQ(log.messages().back(), "Template override does not match any category: Living / Rent / Mortgage");
}

class TemplateFile : public BudgetTemplateApply {
protected:
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    // Binary mode keeps the bytes as given, and writing the same name again replaces the old
    // content.
    std::filesystem::path write(std::string const& name, std::string const& bytes) {
        auto const path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    testing::TempDir dir_;
};

// The root object is left open, so callers append either a closing brace or more members first.
std::string small_document() {
    return R"({"format_version":1,"name":"T","groups":[{"name":"G","categories":[{"name":"C"}]}])";
}

// A valid document of exactly `size` bytes, padded with an unknown member.
std::string document_of_size(std::size_t size) {
    std::string const head = small_document() + R"(,"pad":")";
    // The 2 is for the closing quote and brace: head, plus size - head - 2 letters, plus 2 gives
    // size. A size below head plus 2 would wrap around, as the subtraction is unsigned.
    return head + std::string(size - head.size() - 2, 'a') + "\"}";
}

TEST_F(TemplateFile, ReadingRules) {
    // The oversized file is well-formed JSON, so its size alone gets it refused. The UTF-16 text
    // is built with an explicit length because it contains zero bytes that would end a plain
    // literal early. In the UTF-8 case, 0xC3 must be followed by a continuation byte and 0x28 is
    // not one.
    struct Case {
        char const* what;
        std::string bytes;
        std::optional<AppError> error;
    } const cases[] = {
        {"exactly the limit", document_of_size(kMaxTemplateFileBytes), std::nullopt},
        {"one byte more", document_of_size(kMaxTemplateFileBytes + 1), invalid_template_error()},
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + small_document() + "}", std::nullopt},
        {"UTF-16", std::string("\xFF\xFE{\0}\0", 6), invalid_template_error()},
        {"not UTF-8", "{\"format_version\":1,\"name\":\"\xC3\x28\"}", invalid_template_error()},
        {"not JSON", "budget", invalid_template_error()},
        {"version 2", R"({"format_version":2,"name":"T","groups":[]})", newer()},
    };
    for (auto const& each : cases) {
        auto const path = write("t.json", each.bytes);
        auto const read = read_template_file(db(), path);
        if (each.error)
            EXPECT_EQ(read.error(), *each.error) << each.what;
        else
            EXPECT_TRUE(read) << each.what << ": " << read.error().message();
    }
    // Reading also applies the document. The second accepted file finds G already there and skips
    // it, and refused files write nothing, hence 1 rather than 2.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM budget_groups"), 1) << "the two accepted files hold one group G";
}

TEST_F(TemplateFile, PipesAndDevicesAreRefusedAtOnceAndMissingFilesSaySo) {
    // Opening a pipe for reading normally waits for a writer, and /dev/zero never ends, so a
    // reader that did not refuse them up front would hang this test or read without end.
    testing::NamedPipe const pipe(dir_ / "pipe.json");
    EXPECT_EQ(read_template_file(db(), pipe.path()).error(), invalid_template_error());
    EXPECT_EQ(read_template_file(db(), "/dev/zero").error(), invalid_template_error());
    // A missing file keeps the system's reason instead of being called an invalid template.
    EXPECT_EQ(read_template_file(db(), dir_ / "missing.json").error(),
              AppError::file("Failed to read template file: No such file or directory"));
    EXPECT_TRUE(db::budget::list_groups(db()).value().empty());
}

TEST(TemplateFileNames, SlugAndExtension) {
    EXPECT_EQ(export_file_name("My Budget", "2026-03-14"), "budget-template-my-budget-2026-03-14.json");
    // The leading accented letter is dropped, and the second one, the spaces and the dashes
    // collapse into one hyphen. The exclamation mark at the end leaves no trailing hyphen, giving
    // "t-plan".
    EXPECT_EQ(export_file_name("  \u00c9t\u00e9 -- Plan! ", "d"), "budget-template-t-plan-d.json");
    // No usable characters remain, so the slug falls back to "budget".
    EXPECT_EQ(export_file_name("\u00e9\u00e9", "d"), "budget-template-budget-d.json");
    struct Case {
        char const* chosen;
        char const* written;
    } const cases[] = {
        {"/x/budget", "/x/budget.json"},
        {"/x/budget.JSON", "/x/budget.JSON"},
        {"/x/budget.txt", "/x/budget.txt.json"},
        {"/x/budget.Json", "/x/budget.Json"},
        {"/x/\xFF", "/x/\xFF.json"},
    };
    // An existing extension is recognised in any case and kept as typed; otherwise .json is
    // appended, not swapped in, so budget.txt becomes budget.txt.json. native() compares raw
    // bytes, which shows that a name that is not valid UTF-8 passes through unchanged.
    for (auto const& each : cases) EXPECT_EQ(ensure_json_extension(each.chosen).native(), each.written) << each.chosen;
}

} // namespace
} // namespace lodra::db::budget_template
