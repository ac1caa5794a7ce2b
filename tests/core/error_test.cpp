/*
 * Pins the two text forms of an AppError, its JSON and its display line, and how an error travels
 * through Result. A table of errors is compared with whole strings, so key order, missing keys and
 * punctuation are all part of what is fixed. Two further tests cover message text that needs
 * escaping or is not valid UTF-8. The last part chains two small functions with TRY to show that a
 * failure leaves the caller unchanged.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace lodra {
namespace {

// The name becomes the suffix of the generated test's name, so it must be unique and made of
// letters, digits and underscores.
struct ErrorCase {
    char const* name;
    AppError error;
    char const* json;
    char const* display;
};

class AppErrorForms : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AppErrorForms, JsonBytesAndDisplayText) {
    auto const& c = GetParam();
    EXPECT_EQ(c.error.to_json_text(), c.json);
    EXPECT_EQ(c.error.display(), c.display);
}

// Keys appear in alphabetical order in the JSON. A validation error without a field omits the key
// instead of writing null, and its display line is the same either way. The recoverable flag shows
// only in the JSON, while the hosted_ai code appears in both forms.
INSTANTIATE_TEST_SUITE_P(
    AllVariants, AppErrorForms,
    ::testing::Values(
        ErrorCase{"validation_with_field", AppError::validation("Name is required", "name"),
                  R"({"field":"name","message":"Name is required","type":"validation"})",
                  "Validation error: Name is required"},
        ErrorCase{"validation_without_field", AppError::validation("Name is required"),
                  R"({"message":"Name is required","type":"validation"})", "Validation error: Name is required"},
        ErrorCase{"database", AppError::database("no such table: x"),
                  R"({"message":"no such table: x","type":"database"})", "Database error: no such table: x"},
        ErrorCase{"ai_service", AppError::ai_service("model busy", true),
                  R"({"message":"model busy","recoverable":true,"type":"ai_service"})", "AI service error: model busy"},
        ErrorCase{"auth", AppError::auth("Session expired", false),
                  R"({"message":"Session expired","recoverable":false,"type":"auth"})",
                  "Authentication error: Session expired"},
        ErrorCase{
            "hosted_ai", AppError::hosted_ai("quota_exceeded", "Monthly quota reached", true),
            R"({"code":"quota_exceeded","message":"Monthly quota reached","recoverable":true,"type":"hosted_ai"})",
            "Hosted AI error (quota_exceeded): Monthly quota reached"},
        ErrorCase{"file", AppError::file("Invalid backup file"), R"({"message":"Invalid backup file","type":"file"})",
                  "File error: Invalid backup file"},
        ErrorCase{"not_configured", AppError::not_configured(),
                  R"({"message":"AI provider not configured","setup_url":"/settings","type":"not_configured"})",
                  "AI provider not configured"},
        ErrorCase{"invalid_credentials", AppError::invalid_credentials(),
                  R"({"message":"AI credentials are invalid","setup_url":"/settings","type":"invalid_credentials"})",
                  "AI credentials are invalid"},
        ErrorCase{"unavailable", AppError::unavailable(),
                  R"({"message":"AI service unreachable","type":"unavailable"})", "AI service unreachable"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AppError, MessageWithQuotesBackslashesLineBreaksAndAccentsReachesThePageIntact) {
    auto const error = AppError::database("can't open \"d\\x\"\nÉtat");
    EXPECT_EQ(error.to_json_text(), "{\"message\":\"can't open \\\"d\\\\x\\\"\\nÉtat\",\"type\":\"database\"}");
}

// The byte FF can occur nowhere in UTF-8. It is replaced by U+FFFD (EF BF BD) and the text around
// it survives, so a bad message does not cost the caller the whole error.
TEST(AppError, InvalidUtf8InAMessageStillGivesAReply) {
    auto const error = AppError::file(std::string("bad \xff byte"));
    EXPECT_EQ(error.to_json_text(), "{\"message\":\"bad \xEF\xBF\xBD byte\",\"type\":\"file\"}");
}

// Comparing with 0 also catches negative odd numbers, since -3 % 2 is -1 in C++.
Result<int> half_of_even(int value) {
    if (value % 2 != 0) return fail(AppError::validation("Value must be even", "value"));
    return value / 2;
}

// TRY gives the value or returns the error from this function at once. For 8 the steps are 4, then
// 2; for 6 the first step gives 3 and the second one fails.
Result<int> quarter(int value) {
    auto const half = TRY(half_of_even(value));
    return TRY(half_of_even(half));
}

TEST(AppError, TryPropagatesTheFirstFailure) {
    EXPECT_EQ(quarter(8).value(), 2);
    auto const failed = quarter(6);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::validation("Value must be even", "value"));
}

} // namespace
} // namespace lodra
