/*
 * Checks the overflow-checked arithmetic on 64-bit cents: a result that fits is returned exactly,
 * and one that does not comes back as a validation error on the named field in place of a wrapped
 * value. A single table drives the operations on one or two amounts, with Op choosing the function
 * to call. Summing a list is tested apart from the table.
 */
#include "core/money.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace lodra {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

enum class Op { Add, Subtract, Negate, Absolute, Multiply };

struct MoneyCase {
    Op op;
    std::int64_t lhs;
    // Unused by Negate and Absolute, whose rows put 0 here.
    std::int64_t rhs;
    std::optional<std::int64_t> expected; // nullopt: refused as out of range
};

class CheckedMoney : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(CheckedMoney, MatchesTable) {
    auto const& c = GetParam();
    Result<money::Cents> result = [&]() -> Result<money::Cents> {
        switch (c.op) {
        case Op::Add: return money::add(c.lhs, c.rhs, "amount_cents");
        case Op::Subtract: return money::subtract(c.lhs, c.rhs, "amount_cents");
        case Op::Negate: return money::negate(c.lhs, "amount_cents");
        case Op::Absolute: return money::absolute(c.lhs, "amount_cents");
        case Op::Multiply: return money::multiply(c.lhs, c.rhs, "amount_cents");
        }
        // Reached only if op holds none of the listed values.
        return 0;
    }();
    if (c.expected) {
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(*result, *c.expected);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), AppError::validation(money::kOutOfRangeMessage, "amount_cents"));
    }
}

// The signed range is lopsided: kMin has no positive counterpart, so negating it or taking 0 -
// kMin is refused, yet -1 - kMin is exactly kMax. kMax / 2 + 1 is 2^62, and doubling that gives
// 2^63, one too many.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckedMoney,
    ::testing::Values(MoneyCase{Op::Add, 1050, -25, 1025}, MoneyCase{Op::Add, kMax, 0, kMax},
                      MoneyCase{Op::Add, kMax, 1, std::nullopt}, MoneyCase{Op::Add, kMin, -1, std::nullopt},
                      MoneyCase{Op::Subtract, -10, 30, -40}, MoneyCase{Op::Subtract, kMin, 1, std::nullopt},
                      MoneyCase{Op::Subtract, 0, kMin, std::nullopt}, MoneyCase{Op::Subtract, -1, kMin, kMax},
                      MoneyCase{Op::Negate, -5, 0, 5}, MoneyCase{Op::Negate, kMin, 0, std::nullopt},
                      MoneyCase{Op::Absolute, -7, 0, 7}, MoneyCase{Op::Absolute, kMin, 0, std::nullopt},
                      MoneyCase{Op::Multiply, 1999, 12, 23988},
                      MoneyCase{Op::Multiply, kMax / 2 + 1, 2, std::nullopt}));

TEST(CheckedMoney, SumStopsAtTheFirstOverflowingPartial) {
    EXPECT_EQ(money::sum(std::vector<money::Cents>{100, -40, 5}, "amount_cents").value(), 65);
    // The full total would be kMax and fit, but kMax + 1 overflows on the way, so the order of the
    // amounts matters.
    EXPECT_FALSE(money::sum(std::vector<money::Cents>{kMax, 1, -1}, "amount_cents"));
}

} // namespace
} // namespace lodra
