// Money is a signed 64-bit count of cents, never floating point. Every sum,
// difference or negation of amounts goes through these checked helpers: a
// result outside the int64_t range is refused as a validation error on the
// named input instead of wrapping (signed overflow is undefined behaviour).
#pragma once

#include <cstdint>
#include <string>

#include "core/error.hpp"

namespace lodra::money {

using Cents = std::int64_t;

// The message of every overflow refusal.
inline constexpr char const* kOutOfRangeMessage = "Amount is out of range";

Result<Cents> add(Cents lhs, Cents rhs, std::string field);
Result<Cents> subtract(Cents lhs, Cents rhs, std::string field);
// -value; refused for INT64_MIN, whose negation does not fit.
Result<Cents> negate(Cents value, std::string field);
// |value|; refused for INT64_MIN.
Result<Cents> absolute(Cents value, std::string field);
Result<Cents> multiply(Cents value, std::int64_t factor, std::string field);

// Adds a list of amounts; refuses as soon as a partial sum leaves the range.
template <typename Range>
Result<Cents> sum(Range const& amounts, std::string field) {
    Cents total = 0;
    for (Cents amount : amounts) total = TRY(add(total, amount, field));
    return total;
}

} // namespace lodra::money
