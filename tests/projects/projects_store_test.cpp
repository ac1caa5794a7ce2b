// The savings-project store on a real profile: the reads other domains make
// (earmarked names, unallocated accounts) and the earmark arithmetic.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/projects.hpp"
#include "support/ledger_profile.hpp"

namespace lodra::db::projects {
namespace {

// Checks how much of an account's balance is left once project contributions are subtracted, which
// accounts are listed, and in what order. The helpers write projects and contributions straight
// into the profile's tables and hand back ids that link the rows, so a test can earmark more than
// an account holds. The listing is then called on the same connection.
class ProjectStore : public ::testing::Test {
protected:
    std::int64_t add_project(std::string const& name, bool archived = false) {
        profile_.exec("INSERT INTO projects (name, target_cents, archived_at) VALUES (?1, 100000, ?2)", name,
                      archived ? std::optional<std::string>("2026-01-01 00:00:00") : std::nullopt);
        // Valid only directly after the insert, before anything else adds a row on this
        // connection.
        return profile_.db().last_insert_rowid();
    }
    void contribute(std::int64_t project, std::int64_t account, std::int64_t amount) {
        profile_.exec("INSERT INTO project_contributions (project_id, account_id, amount_cents, source, date) "
                      "VALUES (?1, ?2, ?3, 'manual', '2026-03-01')",
                      project, account, amount);
    }

    testing::LedgerProfile profile_;
};

TEST_F(ProjectStore, UnallocatedAccountsAreChequingAndSavingsWithMoneyLeftLargestFirst) {
    auto const trip = add_project("Trip");
    auto const old = add_project("Old", true);
    auto const chequing = profile_.add_account("chequing", 5000, "CAD", "Chequing");
    // B is added before A with the same balance, so the expected order shows that ties go by name,
    // not by id.
    auto const savings_b = profile_.add_account("savings", 3000, "CAD", "B savings");
    auto const savings_a = profile_.add_account("savings", 3000, "CAD", "A savings");
    auto const spent = profile_.add_account("savings", 1000, "CAD", "Spoken for");
    auto const over = profile_.add_account("chequing", 1000, "CAD", "Over");
    // These two balances exceed the others, so a missing filter on account kind would put them at
    // the top.
    profile_.add_account("credit_card", 9000, "CAD", "Card");
    profile_.add_account("investment", 9000, "CAD", "Invest");
    profile_.add_account("savings", 0, "CAD", "Empty");
    contribute(trip, chequing, 1000);
    contribute(old, chequing, 500); // archived projects still earmark
    contribute(trip, spent, 1000);
    contribute(old, over, 2000);

    // Chequing keeps 5000 - 1000 - 500 = 3500. "Spoken for" comes to 0 and "Over" to -1000, and
    // both are left out along with the empty account.
    EXPECT_EQ(list_unallocated_accounts(profile_.db()).value(),
              (std::vector<UnallocatedAccount>{{chequing, "Chequing", "chequing", 3500},
                                               {savings_a, "A savings", "savings", 3000},
                                               {savings_b, "B savings", "savings", 3000}}));
}

TEST_F(ProjectStore, UnallocatedAmountThatOverflowsIsTheMoneyRefusal) {
    auto const trip = add_project("Trip");
    // Taking the contribution of 10 from the minimum plus 5 lands 5 below what 64 bits can hold.
    auto const account = profile_.add_account("savings", std::numeric_limits<std::int64_t>::min() + 5);
    profile_.add_account("savings", std::numeric_limits<std::int64_t>::max());
    contribute(trip, account, 10);
    auto const listed = list_unallocated_accounts(profile_.db());
    // One account out of range refuses the whole list, even though the other account has nothing
    // earmarked and could be computed.
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "Amount is out of range");
    EXPECT_EQ(listed.error().field(), "unallocated_cents");
}

} // namespace
} // namespace lodra::db::projects
