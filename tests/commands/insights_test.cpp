// The two one-shot assistants through the dispatcher against the fake
// OpenAI peer (which records the system and user texts), on a real profile:
// the trends insight's user text and refusals before any request, the
// project advice's gathered figures and the worked examples of its revised
// rate, and the reading of insight replies.
#include "commands/insights.hpp"

#include <future>

#include <gtest/gtest.h>

#include "ai/insights.hpp"
#include "commands/datasets.hpp"
#include "commands/import.hpp"
#include "commands/registry.hpp"
#include "db/database.hpp"
#include "fakes/fake_openai.hpp"
#include "support/assistant_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"
#include "support/scoped_time_zone.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

// Wraps a text as the assistant's message in a chat completion reply. dump() escapes the quotes
// and line breaks, so a test can pass a card's JSON as it stands. Json::array makes the single
// choice a list whatever the braces around it would be taken for.
std::string openai_answer(std::string const& text) {
    return Json{{"choices", Json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}})}}
        .dump();
}

using Answer = testing::AssistantAnswer;

// A command runs through the registry against the profile, whose client sends its request over to
// the fake; last_texts then reads back what arrived. The zone and the log come first among the
// members, so both are fixed before the profile exists: "this month" in the tests is March 2026 in
// UTC.
class Insights : public ::testing::Test {
protected:
    // Both assistant commands are among those that register_import_commands adds. The fake is the
    // last member and is complete when this body asks for its address. The retry base of one
    // millisecond keeps a test quick should the client try again, and the key has to be the one
    // the fake was built with.
    Insights() {
        register_import_commands(registry_);
        ai::ClientSettings settings;
        settings.openai_base = openai_.api_base();
        settings.retry_base = std::chrono::milliseconds(1);
        profile_.use_backend(ai::AiBackend{ai::make_openai_client(settings, "sk")});
    }

    void exec(std::string const& sql) { profile_.exec(sql); }
    // Parses the text before the command sees it, so malformed JSON throws here and is no way to
    // test a command's refusal. The kind of a number survives: 6.0 stays a floating-point value,
    // which one of the refusals below relies on.
    Answer call(std::string_view name, std::string const& arguments) {
        return profile_.call(registry_, name, Json::parse(arguments));
    }

    // The system and user texts of the last request the fake received.
    std::pair<std::string, std::string> last_texts() {
        // The early return keeps back() off an empty list, which would be undefined behaviour; the
        // EXPECT has failed the test by then. The message order is fixed: system first, user
        // second.
        auto const bodies = openai_.bodies();
        EXPECT_FALSE(bodies.empty());
        if (bodies.empty()) return {};
        auto const body = Json::parse(bodies.back());
        return {body["messages"][0]["content"].get<std::string>(), body["messages"][1]["content"].get<std::string>()};
    }

    testing::ScopedTimeZone zone_{"UTC"};
    testing::LogCapture log_; // 2026-03-14
    testing::AssistantProfile profile_;
    Registry registry_;
    testing::FakeOpenAi openai_{"sk"};
};

// The manifest groups the chat and conversation commands with these, so they are filtered out by
// name. The count of six guards the filter, as a set that shrank would otherwise leave less to
// compare without notice.
TEST_F(Insights, RowsMatchTheManifest) {
    std::set<std::string> ours;
    for (auto const& name : testing::manifest_commands_of({"assistant"}))
        if (!name.contains("chat") && !name.contains("conversation")) ours.insert(name);
    EXPECT_EQ(ours.size(), 6u);
    testing::expect_rows_match_manifest(registry_, ours);
}

// Four shapes of row that must all be read. The third is an array, taken by position in the order
// id, name, average, target, percentage, status. The fourth leaves out target and percentage,
// which has to mean the same as null, and carries an unknown key that is ignored.
constexpr char const* kRows =
    R"([{"category_id":2,"category_name":"Dining","avg_cents":30000,"target_cents":20000,"delta_pct":50,"status":"over"},)"
    R"({"category_id":1,"category_name":"Groceries","avg_cents":40000,"target_cents":50000,"delta_pct":-20,"status":"under"},)"
    R"([3,"Gifts",500,null,null,"no_target"],)"
    R"({"category_id":4,"category_name":"Old","avg_cents":100,"status":"no_target","extra":1}])";

TEST_F(Insights, TrendsInsightSendsTheRowsAsReceivedAndReadsTheCard) {
    // The card is dug out of a code fence with chatter in front of it. "Positive" is not one of
    // the tones as spelled, so it becomes calm in the reply and is not turned to lower case.
    openai_.answer_next(
        openai_answer("Sure!\n```json\n{\"headline\":\"H\",\"body\":\"B\",\"tone\":\"Positive\"}\n```"));
    auto const answer = call("generate_trends_insight", std::string(R"({"months":6,"window_label":"Last 6 months",)") +
                                                            R"("locale":"fr","categories":)" + kRows + "}");
    ASSERT_EQ(answer.status, ReplyStatus::Resolved) << answer.text;
    EXPECT_EQ(answer.text, R"({"headline":"H","body":"B","tone":"calm","window_label":"Last 6 months"})");
    auto const [system, user] = last_texts();
    // The figures go out as they came in, one line per row in the order received. A missing or
    // null target reads "none" and a missing percentage "n/a", so the array row and the short row
    // end up in the same form.
    EXPECT_EQ(user, "Window: Last 6 months\n"
                    "Months in window: 6\n"
                    "Category comparisons (avg monthly spend vs current monthly target):\n"
                    "- Dining: avg_cents=30000, target_cents=20000, delta_pct=50%, status=over\n"
                    "- Groceries: avg_cents=40000, target_cents=50000, delta_pct=-20%, status=under\n"
                    "- Gifts: avg_cents=500, target_cents=none, delta_pct=n/a, status=no_target\n"
                    "- Old: avg_cents=100, target_cents=none, delta_pct=n/a, status=no_target");
    // The full text is pinned, so a change of wording in the prompt must be made here too. The
    // locale "fr" shows in a single place, the language line.
    EXPECT_EQ(system,
              "You are a calm personal finance educator. Compare the user's average monthly spending trends against "
              "their current monthly budget targets.\n\nRules:\n"
              "- Use ONLY the category figures provided in the user message. Do not invent or recompute amounts.\n"
              "- Write headline and body in French.\n"
              "- Keep headline to one short sentence and body to 2-3 sentences.\n"
              "- tone must be one of: calm, caution, positive (machine enum for UI styling, not localized).\n"
              "- Be educational and actionable without being alarmist.\n"
              "- If most categories are on track, prefer tone calm or positive.\n"
              "- If several categories are over budget, prefer tone caution.\n\n"
              "Respond with ONLY valid JSON in this exact format:\n{\n  \"headline\": \"...\",\n"
              "  \"body\": \"...\",\n  \"tone\": \"calm\"\n}");
    auto const messages = log_.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Generating trends insight for 4 categories (Last 6 months window)"),
              messages.end());
}

TEST_F(Insights, TrendsInsightRefusesBeforeAnyRequest) {
    // Months and rows are pasted in as raw JSON and not as C++ numbers; an integer parameter could
    // not express the 6.0 of the last case.
    auto const with = [](std::string const& months, std::string const& rows) {
        return R"({"months":)" + months + R"(,"window_label":"W","locale":"en","categories":)" + rows + "}";
    };
    struct Case {
        std::string arguments;
        std::string reply;
    };
    // A target of 0 and a null target both count as no target, so two rows with one of each are
    // refused. The last case also has no rows, yet the months are what is reported: types are
    // checked while the arguments are read, before the command looks at their content. That error
    // is a JSON string and not an object.
    for (
        auto const& each : std::initializer_list<Case>{
            {with("6", "[]"),
             R"({"field":"categories","message":"No category compare data provided","type":"validation"})"},
            {with("6",
                  R"([{"category_id":1,"category_name":"A","avg_cents":5,"target_cents":0,"status":"no_target"},)"
                  R"({"category_id":2,"category_name":"B","avg_cents":5,"target_cents":null,"status":"no_target"}])"),
             R"({"field":"categories","message":"No budget targets available for insight","type":"validation"})"},
            {with("6.0", "[]"),
             R"("invalid args `months` for command `generate_trends_insight`: invalid type: floating point `6.0`, expected i32")"},
        }) {
        auto const answer = call("generate_trends_insight", each.arguments);
        EXPECT_EQ(answer.status, ReplyStatus::Rejected) << each.arguments;
        EXPECT_EQ(answer.text, each.reply) << each.arguments;
    }
    // A percentage of 12.5 is refused and not rounded. The start of the message is enough to show
    // which argument was at fault.
    auto const fractional = call("generate_trends_insight",
                                 with("6", R"([{"category_id":1,"category_name":"A","avg_cents":5,"target_cents":9,)"
                                           R"("delta_pct":12.5,"status":"under"}])"));
    EXPECT_EQ(fractional.status, ReplyStatus::Rejected);
    EXPECT_TRUE(fractional.text.starts_with(R"("invalid args `categories`)")) << fractional.text;
    // Covers every call of the test: none of the refusals may cost a request.
    EXPECT_EQ(openai_.requests(), 0);
}

TEST_F(Insights, AnUnreadableCardIsAnAiServiceError) {
    // The reply is valid JSON but has no body, so the request succeeds and the reading fails. The
    // user gets a recoverable error and not a card with an empty text.
    openai_.answer_next(openai_answer(R"({"headline":"H"})"));
    auto const answer = call("generate_trends_insight",
                             R"({"months":3,"window_label":"W","locale":"en","categories":[{"category_id":1,)"
                             R"("category_name":"A","avg_cents":5,"target_cents":1,"status":"over"}]})");
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    auto const error = Json::parse(answer.text);
    EXPECT_EQ(error["type"], "ai_service");
    EXPECT_EQ(error["recoverable"], true);
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("Failed to parse the AI response: ")) << error;
}

// The card is flattened to headline|body|tone so that one string covers all three. An array is
// read by position and may leave out the tone. A missing or unknown tone becomes calm, while a
// missing, repeated or non-text body spoils the whole card. A fence may be marked JSON in capitals
// but must be closed, and text after a bare object makes it unreadable.
TEST(InsightReply, ReadsObjectsAndArraysAndNormalisesTheTone) {
    struct Case {
        std::string_view reply;
        std::string_view card;
    };
    for (auto const& each : std::initializer_list<Case>{
             {R"({"headline":"H","body":"B","tone":"caution"})", "H|B|caution"},
             {R"({"headline":"H","body":"B","tone":"positive","x":1})", "H|B|positive"},
             {R"({"headline":"H","body":"B"})", "H|B|calm"},
             {R"({"headline":"H","body":"B","tone":"Positive"})", "H|B|calm"},
             {R"({"headline":"H","body":"B","tone":"warning"})", "H|B|calm"},
             {R"(["H","B"])", "H|B|calm"},
             {R"(["H","B","caution"])", "H|B|caution"},
             {"```JSON\n{\"headline\":\"H\",\"body\":\"B\"}\n```", "H|B|calm"},
             {"\n\n{\"headline\":\"H\",\"body\":\"B\"}\n\n", "H|B|calm"},
             {"```json\n{\"headline\":\"H\",\"body\":\"B\"}", "unreadable"},
             {R"({"headline":"H","body":"B"} Hope this helps.)", "unreadable"},
             {R"({"headline":"H"})", "unreadable"},
             {R"({"headline":"H","body":"B","body":"C"})", "unreadable"},
             {R"({"headline":"H","body":7})", "unreadable"},
             {R"(["H"])", "unreadable"},
         }) {
        auto const card = insights::read_insight_reply(each.reply);
        auto const seen = card ? card->headline + "|" + card->body + "|" + card->tone : std::string("unreadable");
        EXPECT_EQ(seen, each.card) << each.reply;
        // error() may be read only when there is no card, hence the branch. Each failure shares
        // the prefix that the command's error shows.
        if (!card) {
            EXPECT_TRUE(card.error().message().starts_with("Failed to parse the AI response: "));
        }
    }
}

// The match is on the exact string: neither another case nor a region suffix counts, and an empty
// locale falls to English like any other.
TEST(InsightLanguage, OnlyExactlyFrIsFrench) {
    EXPECT_EQ(ai::insights::language_name("fr"), "French");
    for (auto const locale : {"FR", "fr-CA", "", "en"}) EXPECT_EQ(ai::insights::language_name(locale), "English");
}

// ------------------------------------------------------------ project advice

namespace advice = ai::project_advice;

// Varies the unallocated amount and fixes the rest, so a case is just a list of cents. The
// function under test does the halving and the cut to two accounts, which means the rates below
// start from unallocated money and not from idle cash.
std::vector<advice::IdleCashAccount> idle(std::initializer_list<std::int64_t> unallocated) {
    std::vector<db::projects::UnallocatedAccount> accounts;
    for (auto const cents : unallocated) accounts.push_back({1, "Account", "savings", cents});
    return advice::idle_cash_accounts(accounts);
}

TEST(ProjectAdviceRate, WorkedExamples) {
    struct Case {
        std::int64_t remaining;
        std::optional<std::int64_t> months;
        std::vector<advice::IdleCashAccount> idle_cash;
        std::optional<std::int64_t> rate;
    };
    // The first row: half of 50001 is 25000 with the odd cent dropped, half of 20000 is 10000, so
    // 100000 - 35000 = 65000 remains and over 4 months that is 16250. Idle cash of 150000 against
    // 100000 gives 0 and not a negative rate. Without months, with 0 or fewer, or with no idle
    // cash left after halving, there is no rate at all. The last row checks that the largest
    // amount passes without overflow.
    for (auto const& each : std::initializer_list<Case>{
             {100000, 4, idle({50001, 20000}), 16250},
             {100001, 4, idle({}), std::nullopt},
             {100001, 4, idle({2, 1}), 25000},
             {100000, 4, idle({300000}), 0},
             {100000, 4, idle({1}), std::nullopt}, // half a cent is nothing
             {100000, 0, idle({50000}), std::nullopt},
             {100000, -2, idle({50000}), std::nullopt},
             {100000, std::nullopt, idle({50000}), std::nullopt},
             {std::numeric_limits<std::int64_t>::max(), 2, idle({2}), std::numeric_limits<std::int64_t>::max() / 2},
         }) {
        // The third value is the current monthly rate; it is 1000 throughout, and the expected
        // rates do not depend on it.
        advice::Goal const goal{"Trip", each.remaining, 1000, std::nullopt, each.months};
        EXPECT_EQ(advice::revised_monthly_rate(goal, each.idle_cash), each.rate) << each.remaining;
    }
    // Three accounts qualify and two are kept, which also bounds how much idle cash the rate can
    // count on.
    EXPECT_EQ(idle({50001, 20000, 90000}).size(), 2u);
    EXPECT_EQ(idle({50001})[0].idle_cents, 25000);
}

TEST(ProjectAdviceLists, TopTwoInOrderWithTiesKeptInReadOrder) {
    // The numbers are target and then spent. B is over by 500 - 100 = 400; A and C tie at 200, and
    // A wins as the one read first. Zero is over by a cent but falls behind the first two, and
    // Under does not qualify.
    std::vector<db::budget::BudgetCategoryStatus> const month = {{1, 1, "A", 100, 300, false},
                                                                 {2, 1, "B", 100, 500, false},
                                                                 {3, 1, "C", 100, 300, false},
                                                                 {4, 1, "Zero", 0, 1, false},
                                                                 {5, 1, "Under", 100, 50, false}};
    auto const over = advice::over_budget_categories(month);
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(over[0].name, "B");
    EXPECT_EQ(over[0].overage_cents, 400);
    EXPECT_EQ(over[1].name, "A");

    // Here the average comes first and the target second, the other way round from the list above.
    // Room is target minus average: Big has 900, the two ties 200 each, and Over has none to give.
    std::vector<db::spending_trends::CategoryCompareRow> const compare = {{1, "Tie1", 100, 300, -67, "under"},
                                                                          {2, "Over", 900, 300, 200, "over"},
                                                                          {3, "Tie2", 100, 300, -67, "under"},
                                                                          {4, "Big", 100, 1000, -90, "under"}};
    auto const slack = advice::slack_categories(compare);
    ASSERT_EQ(slack.size(), 2u);
    EXPECT_EQ(slack[0].name, "Big");
    EXPECT_EQ(slack[0].room_cents, 900);
    EXPECT_EQ(slack[1].name, "Tie1");
}

TEST(ProjectAdviceMessage, NothingToListAndEverythingAbsent) {
    // The blanks around the name are kept, which the two spaces after "Savings goal:" show;
    // trimming is not the message's task. The empty second argument stands for a profile with
    // nothing to report.
    advice::Goal const goal{" Trip ", 100001, 25001, std::nullopt, std::nullopt};
    // Each absent figure is put into words instead of being dropped, so the model can tell "none"
    // from a line that was forgotten. The rate line has its own wording for a goal without a date
    // or without idle cash.
    EXPECT_EQ(advice::user_message(goal, {}),
              "Savings goal:  Trip \n"
              "Still needed: 100001 cents\n"
              "Required contribution rate: 25001 cents per month\n"
              "Recent actual contribution rate: not available\n"
              "Whole months left until the target date: not available\n"
              "Over-budget categories this month: none \u2014 every category is at or under its target.\n"
              "Accounts with idle cash: none \u2014 every chequing and savings balance is already assigned to a goal.\n"
              "If all the idle cash listed above were applied today, the required monthly rate would become: not "
              "applicable \u2014 no target date or no idle cash listed\n"
              "Budget categories with room to spare: none \u2014 no category is meaningfully under its target.");
}

// Another profile becomes active while the model writes the advice: one
// profile's accounts and categories are not shown on the other's screen.
TEST_F(Insights, ProjectAdviceForAProfileSwitchedAwayIsDropped) {
    openai_.answer_next(openai_answer(R"({"headline":"H","body":"B","tone":"caution"})"));
    // Has to come before the command starts, or the fake might answer before the profile is
    // switched.
    openai_.hold_completions();
    auto pending = std::async(std::launch::async, [&] {
        return call("generate_project_advice",
                    R"({"project_name":"Trip","remaining_cents":100000,"required_monthly_cents":25000,)"
                    R"("actual_monthly_cents":null,"months_to_target":4,"locale":"en"})");
    });
    // Once the request is held, the command has read the first profile's figures and is waiting
    // for the model. Switching earlier could let it read from the other profile and miss the case
    // under test.
    openai_.wait_until_held();
    testing::TempDir other;
    ASSERT_TRUE(datasets::replace_connection(profile_.state(), "other", db::open_database(other / "lodra.db").value()));
    openai_.release();
    // Waits for the command to finish on its thread; its result must be in before the connection
    // is changed back.
    auto const answer = pending.get();
    // Puts the original database back, so the state no longer holds a file in the temporary
    // directory when that is removed at the end of the test.
    ASSERT_TRUE(datasets::replace_connection(profile_.state(), "default",
                                             db::open_database(profile_.dir() / "lodra.db").value()));
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    // The fake's card was well formed, so the refusal stems from the switch alone. It is marked
    // recoverable because asking again reads the profile that is now active.
    EXPECT_EQ(answer.text, R"({"message":"The active profile changed while the assistant was answering. )"
                           R"(Please try again.","recoverable":true,"type":"ai_service"})");
}

TEST_F(Insights, ProjectAdviceGathersTheProfilesFiguresForTheModel) {
    // Spending falls in March 2026, the pinned month: Dining is 15000 over its target, Groceries
    // 30000 under, and Gifts is over because its target is 0. The card's 90000 is there to be left
    // out, as it is debt and not idle cash.
    exec("INSERT INTO budget_groups (name) VALUES ('Home');"
         "INSERT INTO budget_categories (group_id, name, target_cents, sort_order) VALUES (1, 'Dining', 10000, 0);"
         "INSERT INTO budget_categories (group_id, name, target_cents, sort_order) VALUES (1, 'Groceries', 60000, 1);"
         "INSERT INTO budget_categories (group_id, name, target_cents, sort_order) VALUES (1, 'Gifts', 0, 2);"
         "INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) VALUES ('Bistro', 25000, 1, "
         "'2026-03-02');"
         "INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) VALUES ('Market', 30000, 2, "
         "'2026-03-03');"
         "INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) VALUES ('Shop', 700, 3, "
         "'2026-03-04');"
         "INSERT INTO accounts (name, institution, account_type, currency, balance_cents) VALUES "
         "('Everyday', 'Bank', 'chequing', 'CAD', 50001), ('Rainy Day', 'Bank', 'savings', 'CAD', 20000), "
         "('Card', 'Bank', 'credit_card', 'CAD', 90000);");
    openai_.answer_next(openai_answer(R"({"headline":"H","body":"B","tone":"caution"})"));
    auto const answer = call("generate_project_advice",
                             R"({"project_name":"Trip","remaining_cents":100000,"required_monthly_cents":25000,)"
                             R"("actual_monthly_cents":null,"months_to_target":4,"locale":"en"})");
    ASSERT_EQ(answer.status, ReplyStatus::Resolved) << answer.text;
    EXPECT_EQ(answer.text, R"({"headline":"H","body":"B","tone":"caution","project_name":"Trip"})");
    auto const [system, user] = last_texts();
    // Idle cash is half of each balance, 50001 giving 25000, and the rate is (100000 - 35000) / 4
    // = 16250. The averages spread March's spending over three months: Groceries 30000 / 3 = 10000
    // leaves 50000 of room, Dining 25000 / 3 = 8333 leaves 1667. Gifts averages 233 against a
    // target of 0 and has none. Both lists run from the largest amount down.
    EXPECT_EQ(user, "Savings goal: Trip\n"
                    "Still needed: 100000 cents\n"
                    "Required contribution rate: 25000 cents per month\n"
                    "Recent actual contribution rate: not available\n"
                    "Whole months left until the target date: 4\n"
                    "Over-budget categories this month:\n"
                    "- Dining: target 10000 cents, spent 25000 cents, over by 15000 cents\n"
                    "- Gifts: target 0 cents, spent 700 cents, over by 700 cents\n"
                    "Accounts with idle cash the user could log toward this goal today:\n"
                    "- Everyday (chequing): 25000 cents not assigned to any goal\n"
                    "- Rainy Day (savings): 10000 cents not assigned to any goal\n"
                    "If all the idle cash listed above were applied today, the required monthly rate would become: "
                    "16250 cents\n"
                    "Budget categories with room to spare that could be redirected toward this goal:\n"
                    "- Groceries: target 60000 cents, recent average spend 10000 cents, room to spare 50000 cents\n"
                    // Over this month, but under over the three months.
                    "- Dining: target 10000 cents, recent average spend 8333 cents, room to spare 1667 cents");
    EXPECT_TRUE(system.starts_with("You are a calm personal finance educator advising on ONE savings goal"));
    // The language is the part of the prompt that varies with the request, so it is looked for by
    // itself between the fixed start and end.
    EXPECT_NE(system.find("- Write headline and body in English.\n"), std::string::npos);
    EXPECT_TRUE(system.ends_with("Respond with ONLY valid JSON in this exact format:\n{\n  \"headline\": \"...\",\n"
                                 "  \"body\": \"...\",\n  \"tone\": \"caution\"\n}"));
    auto const messages = log_.messages();
    // The log line gives counts and no names or amounts. They must match the lists sent: two over
    // target, two with room, two accounts.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Generating project advice for one goal with 2 over-target categories, 2 slack categories and "
                        "2 liquid accounts with idle cash"),
              messages.end());
}

TEST_F(Insights, ProjectAdviceRefusesAfterTheReadsAndBeforeAnyRequest) {
    // Leaves out the recent rate and the months, both of which may be absent, so the refusals come
    // from the three values it does set. The name is pasted in without escaping.
    auto const with = [](std::string const& name, std::int64_t remaining, std::int64_t required) {
        return R"({"project_name":")" + name + R"(","remaining_cents":)" + std::to_string(remaining) +
               R"(,"required_monthly_cents":)" + std::to_string(required) + R"(,"locale":"en"})";
    };
    struct Case {
        std::string arguments;
        std::string reply;
    };
    // Each case breaks one rule and keeps the others. A name of blanks counts as missing, a
    // remainder of 0 means the goal is reached, and a negative monthly rate is treated as none
    // available.
    for (
        auto const& each : std::initializer_list<Case>{
            {with("  ", 100, 10),
             R"({"field":"project_name","message":"Project name is required for advice","type":"validation"})"},
            {with("Trip", 0, 10),
             R"({"field":"remaining_cents","message":"A reached goal has no pace to advise on","type":"validation"})"},
            {with("Trip", 100, -1),
             R"({"field":"required_monthly_cents","message":"No required monthly rate available for advice","type":"validation"})"},
        }) {
        auto const answer = call("generate_project_advice", each.arguments);
        EXPECT_EQ(answer.status, ReplyStatus::Rejected);
        EXPECT_EQ(answer.text, each.reply) << each.arguments;
    }
    EXPECT_EQ(openai_.requests(), 0);

    // The reads come first: without an open profile the blank name is not
    // what is reported.
    profile_.state().lock().value()->connection.reset();
    // The same arguments as the first case, which was refused for its name; now the missing
    // profile has to win.
    auto const closed = call("generate_project_advice", with("  ", 100, 10));
    EXPECT_TRUE(Json::parse(closed.text)["type"] == "not_configured") << closed.text;
}

} // namespace
} // namespace lodra::commands
