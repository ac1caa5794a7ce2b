// The accumulated tax-free savings room: the eligibility table and the
// profile's gates as a pure computation, then the command through the
// dispatcher with a scripted sign-in session, profile documents on disk and
// a real profile database.
#include <fstream>
#include <future>
#include <mutex>

#include <date/date.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/session.hpp"
#include "commands/profile.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "db/database.hpp"
#include "support/manifest_check.hpp"
#include "support/recording_host.hpp"
#include "support/scoped_time_zone.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::profile {
namespace {

// Follows the savings room from a birth date to the command's answer. tfsa_accumulated_limit is
// first checked alone on profiles built in memory. The fixture then supplies the command with an
// identity from a session, a profile document on disk and balances in the database; a test can
// leave out any of these, and the answer shows how far the command got. The constant is the sum of
// the yearly limits from 2009 to 2026 in cents, and smaller totals are written as subtractions
// from it.
constexpr std::int64_t kAllEighteenYears = 10900000;

UserProfile canadian(std::string birth_date, std::optional<std::string> country = "CA") {
    UserProfile profile;
    profile.birth_date = std::move(birth_date);
    profile.country_code = std::move(country);
    return profile;
}

TEST(TaxFreeRoom, EligibilityAndTotalsByBirthYearAndCurrentYear) {
    struct Case {
        char const* birth_date;
        std::int32_t year;
        std::optional<TfsaAccumulatedLimit> limit;
    };
    // Room starts in the year of the 18th birthday, but not before 2009, and that year counts in
    // full: born on 31 December 2008 gives all of 2026. Born in 1992 starts in 2010 and misses the
    // 500000 of 2009. The last number stays 2026 whatever year is asked for. The years 2008 and
    // 2027 lie outside the table and give nothing, not a partial sum.
    for (auto const& c : {
             Case{"1950-06-01", 2026, TfsaAccumulatedLimit{kAllEighteenYears, 2009, 2026}},
             Case{"1991-12-31", 2026, TfsaAccumulatedLimit{kAllEighteenYears, 2009, 2026}},
             Case{"1991-01-01", 2025, TfsaAccumulatedLimit{kAllEighteenYears - 700000, 2009, 2026}},
             Case{"1992-01-01", 2026, TfsaAccumulatedLimit{kAllEighteenYears - 500000, 2010, 2026}},
             Case{"1993-07-04", 2026, TfsaAccumulatedLimit{kAllEighteenYears - 1000000, 2011, 2026}},
             Case{"1997-01-01", 2015, TfsaAccumulatedLimit{1000000, 2015, 2026}},
             Case{"2008-12-31", 2026, TfsaAccumulatedLimit{700000, 2026, 2026}},
             Case{"2008-12-31", 2025, std::nullopt},
             Case{"2009-01-01", 2026, std::nullopt},
             Case{"1980-01-01", 2027, std::nullopt},
             Case{"1980-01-01", 2008, std::nullopt},
         })
        EXPECT_EQ(tfsa_accumulated_limit(canadian(c.birth_date), c.year), c.limit) << c.birth_date << " " << c.year;
}

TEST(TaxFreeRoom, ProfileGates) {
    struct Case {
        std::optional<std::string> birth_date;
        std::optional<std::string> country;
        bool gives_room;
    };
    // The date may have blanks around it, the wide U+3000 included, but must be a real calendar
    // day, which 31 February is not. The country must be exactly CA, in capitals.
    for (auto const& c :
         {Case{"1980-01-01", "CA", true}, Case{" \t1980-01-01\u3000 ", "CA", true}, Case{"1980-01-01", "ca", false},
          Case{"1980-01-01", "CAN", false}, Case{"1980-01-01", std::nullopt, false}, Case{"1980/01/01", "CA", false},
          Case{"1980-02-31", "CA", false}, Case{std::nullopt, "CA", false}, Case{"", "CA", false}}) {
        UserProfile profile;
        profile.birth_date = c.birth_date;
        profile.country_code = c.country;
        EXPECT_EQ(tfsa_accumulated_limit(profile, 2026).has_value(), c.gives_room)
            << c.birth_date.value_or("none") << " " << c.country.value_or("none");
    }
    EXPECT_EQ(tfsa_accumulated_limit(std::nullopt, 2026), std::nullopt);
}

// A session whose identity the test sets; optionally held back until the
// test lets it go.
class ScriptedSession final : public auth::SignInSession {
public:
    explicit ScriptedSession(Result<auth::Identity> outcome, std::shared_future<void> release = {})
        : outcome_(std::move(outcome)), release_(std::move(release)) {}
    Result<auth::Identity> require_signed_in_identity() override {
        // Signals before waiting, so a test knows the command has got this far. call_once is
        // needed because some tests run the command several times on one session, and setting a
        // promise twice throws.
        std::call_once(entered_once_, [this] { entered_.set_value(); });
        // The default future is invalid and must not be waited on; without a release the answer
        // comes at once.
        if (release_.valid()) release_.wait();
        return outcome_;
    }
    std::future<void> entered() { return entered_.get_future(); }

private:
    Result<auth::Identity> outcome_;
    std::shared_future<void> release_;
    std::promise<void> entered_;
    std::once_flag entered_once_;
};

class TaxFreeRoomCommand : public ::testing::Test {
protected:
    TaxFreeRoomCommand() {
        register_tax_free_room_commands(registry_);
        host_.manage(state_);
    }

    void open_database() { state_->lock().value()->connection = db::open_database(dir_ / "lodra.db").value(); }
    void add_account(char const* type, std::int64_t balance_cents, char const* currency = "CAD") {
        auto guard = state_->lock().value();
        // A failed assertion leaves only this helper, not the test. The guard is released on
        // return, before the command needs the database.
        ASSERT_TRUE(guard->connection->execute("INSERT INTO accounts (name, institution, account_type, currency, "
                                               "balance_cents) VALUES ('A', 'Bank', ?1, ?2, ?3)",
                                               type, currency, balance_cents));
    }
    std::shared_ptr<ScriptedSession> sign_in(std::shared_future<void> release = {}) {
        auto session = std::make_shared<ScriptedSession>(auth::Identity{.sub = "user-1", .email = "", .name = ""},
                                                         std::move(release));
        // Registered under the interface type, not as ScriptedSession. A test that skips this call
        // gets the signed-out answer.
        host_.states().manage<auth::SignInSession>(session);
        return session;
    }
    void write_profile(std::string const& birth_date, std::string const& country = "CA") {
        std::filesystem::create_directories(data_ / "profiles");
        // The file name repeats the identity's sub, user-1. The temporary stream closes at the end
        // of the statement, so the document is written before the command runs, and a second call
        // replaces it.
        std::ofstream(data_ / "profiles" / "user-1.json") << Json{
            {"schema_version", 1},
            {"cognito_sub", "user-1"},
            {"birth_date", birth_date},
            {"country_code", country},
            {"created_at", "2026-01-01T00:00:00Z"},
            {"updated_at", "2026-01-01T00:00:00Z"}}.dump();
    }
    std::pair<ReplyStatus, std::string> call() {
        std::mutex mutex;
        std::vector<std::pair<ReplyStatus, std::string>> answers;
        Reply reply([&](ReplyStatus status, std::string text) {
            std::lock_guard lock(mutex);
            answers.emplace_back(status, std::move(text));
        });
        EXPECT_TRUE(
            dispatch(registry_, "get_tfsa_accumulated_limit", Payload(Json::object()), host_, std::move(reply)));
        // The reply captures locals by reference and may run on another thread, so the tasks must
        // end before answers is read without the lock and before this function returns.
        host_.wait_for_tasks();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? std::pair<ReplyStatus, std::string>{} : answers.front();
    }

    testing::ScopedTimeZone zone_{"America/Toronto"};
    clock::ScopedPin pin_{::date::sys_days{::date::year{2026} / 3 / 14} + std::chrono::hours(12)};
    // data_ is built from dir_ and host_ from data_, so these members must stay in this order.
    testing::TempDir dir_;
    std::filesystem::path data_ = dir_ / "data";
    std::shared_ptr<storage::DbState> state_ = std::make_shared<storage::DbState>();
    testing::RecordingHost host_{data_};
    Registry registry_;
};

TEST_F(TaxFreeRoomCommand, RowMatchesTheManifest) {
    testing::expect_rows_match_manifest(registry_, {"get_tfsa_accumulated_limit"});
}

TEST_F(TaxFreeRoomCommand, SignedOutIsAnAuthErrorEvenWithADocumentOnDisk) {
    // With document and database in place, the missing session is the only cause left for the
    // error.
    write_profile("1980-01-01");
    open_database();
    EXPECT_EQ(call().second,
              R"({"message":"You need to be signed in to view your profile.","recoverable":true,"type":"auth"})");
}

TEST_F(TaxFreeRoomCommand, NoRoomToShowNeverTouchesTheDatabase) {
    sign_in();
    EXPECT_EQ(call(), std::pair(ReplyStatus::Resolved, std::string("null"))); // no document
    write_profile("2009-05-05");
    EXPECT_EQ(call(), std::pair(ReplyStatus::Resolved, std::string("null"))); // not yet eligible
    write_profile("1980-01-01");
    // This profile has room, so the balances are needed and the unopened database turns into an
    // error; the null answers above came without it.
    EXPECT_EQ(call().second, AppError::not_configured().to_json_text());
}

TEST_F(TaxFreeRoomCommand, RoomIsWithheldOnceCadTfsaBalancesHoldIt) {
    sign_in();
    write_profile("2008-12-31");
    open_database();
    // One cent short of the 700000 for 2026. The USD and savings accounts would push the sum past
    // it if they counted.
    add_account("tfsa", 699999);
    add_account("tfsa", 900000, "USD");
    add_account("savings", 900000);
    auto const full = R"({"total_cents":700000,"eligible_from_year":2026,"known_through_year":2026})";
    EXPECT_EQ(call(), std::pair(ReplyStatus::Resolved, std::string(full)));
    // Brings the CAD balances to exactly 700000; room that is just reached is no longer shown.
    add_account("tfsa", 1);
    EXPECT_EQ(call(), std::pair(ReplyStatus::Resolved, std::string("null")));
}

TEST_F(TaxFreeRoomCommand, TheDatabaseStaysFreeWhileTheIdentityIsAwaited) {
    std::promise<void> release;
    auto session = sign_in(release.get_future().share());
    auto entered = session->entered();
    write_profile("1980-01-01");
    open_database();

    std::mutex mutex;
    std::vector<std::string> answers;
    Reply reply([&](ReplyStatus, std::string text) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(text));
    });
    ASSERT_TRUE(dispatch(registry_, "get_tfsa_accumulated_limit", Payload(Json::object()), host_, std::move(reply)));
    // From here on the command is known to be waiting for the identity; without this the insert
    // could run before it got there.
    entered.wait();
    // Another database command runs to completion while the session is held.
    auto const other = state_->with_database([](db::Connection& connection) -> Result<std::int64_t> {
        // If the command held the database lock while waiting, this would block, and since the
        // release comes later the test would hang.
        TRY(connection.execute("INSERT INTO accounts (name, institution, account_type, currency, balance_cents) "
                               "VALUES ('A', 'Bank', 'tfsa', 'CAD', 100)"));
        return connection.last_insert_rowid();
    });
    EXPECT_TRUE(other.has_value());
    // Must come before wait_for_tasks, which would otherwise wait for a task that is itself
    // waiting.
    release.set_value();
    host_.wait_for_tasks();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Json::parse(answers[0])["total_cents"], kAllEighteenYears);
}

} // namespace
} // namespace lodra::commands::profile
