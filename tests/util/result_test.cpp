/*
 * Tests Result and Status. A value and a failure of the same text type stay apart because failures
 * are wrapped in Failure. take_failure moves a failure into a Result of another value type or into
 * a Status. A Result with its own error type treats a returned error record as the failure.
 */
#include "util/result.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

struct Refusal {
    int code = 0;
    std::string why;
};

Result<std::string> text_value(bool fail) {
    // The Failure wrapper is what marks this text as the error; the plain string below has the
    // same content but is a value.
    if (fail) return Failure{"读取失败"};
    return std::string("读取失败");
}

// The failure passes through a function of another value type unchanged.
Result<size_t> text_length(bool fail) {
    Result<std::string> text = text_value(fail);
    if (!text) return text.take_failure();
    return text->size();
}

Status text_checked(bool fail) {
    Result<size_t> length = text_length(fail);
    if (!length) return length.take_failure();
    return ok_status();
}

Result<int, Refusal> refuse(bool fail) {
    // Refusal differs from the value type int, so returning it makes a failed Result without any
    // Failure wrapper.
    if (fail) return Refusal{7, "busy"};
    return 3;
}

Result<std::vector<int>, Refusal> refuse_twice(bool fail) {
    Result<int, Refusal> first = refuse(fail);
    if (!first) return first.take_failure();
    // *first is 3 on success, so the vector holds three ones.
    return std::vector<int>(static_cast<size_t>(*first), 1);
}

TEST(Result, TextValueAndTextFailureOfTheSameTypeAreToldApart) {
    Result<std::string> value = text_value(false);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, "读取失败");

    Result<std::string> failure = text_value(true);
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.error(), "读取失败");
}

TEST(Result, TakeFailureHandsTheTextToAnyValueType) {
    Result<size_t> length = text_length(true);
    ASSERT_FALSE(length);
    EXPECT_EQ(length.error(), "读取失败");
    Status checked = text_checked(true);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), "读取失败");

    ASSERT_TRUE(text_length(false));
    EXPECT_EQ(*text_length(false), std::string("读取失败").size());
    EXPECT_TRUE(text_checked(false).ok());
}

TEST(Result, AnErrorRecordIsItsOwnFailureAndPassesOnWhole) {
    Result<std::vector<int>, Refusal> refused = refuse_twice(true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 7);
    EXPECT_EQ(refused.error().why, "busy");

    Result<std::vector<int>, Refusal> granted = refuse_twice(false);
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->size(), 3u);
}

TEST(Result, AValueConvertsToTheValueTypeAsItWouldOnReturn) {
    // std::nullopt converts into a successful Result holding an empty optional, not into a
    // failure.
    Result<std::optional<int>, Refusal> none = std::nullopt;
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    Result<std::string> literal = "abc";
    ASSERT_TRUE(literal.ok());
    EXPECT_EQ(*literal, "abc");
}

}  // namespace
}  // namespace tovik
