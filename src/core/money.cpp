/*
 * Does cent arithmetic with compiler builtins that report overflow, or with a test made
 * beforehand, and sends failures through one shared error builder.
 */
#include "core/money.hpp"

#include <limits>

namespace lodra::money {

namespace {
AppError out_of_range(std::string field) { return AppError::validation(kOutOfRangeMessage, std::move(field)); }
} // namespace

Result<Cents> add(Cents lhs, Cents rhs, std::string field) {
    Cents result;
    // On overflow the builtin still stores the wrapped value, so result may be used only after
    // this test.
    if (__builtin_add_overflow(lhs, rhs, &result)) return fail(out_of_range(std::move(field)));
    return result;
}

Result<Cents> subtract(Cents lhs, Cents rhs, std::string field) {
    Cents result;
    if (__builtin_sub_overflow(lhs, rhs, &result)) return fail(out_of_range(std::move(field)));
    return result;
}

Result<Cents> negate(Cents value, std::string field) {
    // Must come before the minus: the largest value is 9223372036854775807, one short of this
    // one's magnitude.
    if (value == std::numeric_limits<Cents>::min()) return fail(out_of_range(std::move(field)));
    return -value;
}

Result<Cents> absolute(Cents value, std::string field) {
    if (value >= 0) return value;
    // Only negatives get here: -250 becomes 250.
    return negate(value, std::move(field));
}

Result<Cents> multiply(Cents value, std::int64_t factor, std::string field) {
    Cents result;
    if (__builtin_mul_overflow(value, factor, &result)) return fail(out_of_range(std::move(field)));
    return result;
}

} // namespace lodra::money
