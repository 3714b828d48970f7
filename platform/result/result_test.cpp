/*
 * Checks that a result holds either its value or its error, that each side can be moved out, and
 * that reading the absent side aborts. It also covers the void form and the placeholder error
 * behind default construction.
 */
#include "platform/result/result.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::Failure;
using platform::Result;

// Shows both implicit conversions in use: a plain int becomes the value, a Failure becomes the
// error.
Result<int, std::string> half(int n) {
  if (n % 2 != 0) return Failure(std::to_string(n) + " is odd");
  return n / 2;
}

TEST(Result, HoldsTheValueOrTheError) {
  struct Case {
    int input;
    bool ok;
    int value;
    const char* error;
  };
  // Zero is a case of its own because a result holding 0 must still count as success.
  const Case cases[] = {{4, true, 2, ""}, {0, true, 0, ""}, {7, false, 0, "7 is odd"}, {-3, false, 0, "-3 is odd"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = half(c.input);
    ASSERT_EQ(r.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(r), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value(), c.value);
      EXPECT_EQ(*r, c.value);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// With one type on both sides the side is chosen by Failure, not by overloads.
TEST(Result, ValueAndErrorOfTheSameTypeStayApart) {
  Result<std::string, std::string> value = std::string("text");
  Result<std::string, std::string> error = Failure(std::string("text"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "text");
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "text");
}

TEST(Result, MovesOutValuesAndErrorsThatCannotBeCopied) {
  Result<std::unique_ptr<int>, std::unique_ptr<std::string>> value = std::make_unique<int>(5);
  // Needs the rvalue overload of value(); the lvalue ones return a reference, from which a
  // unique_ptr cannot be copied.
  std::unique_ptr<int> v = std::move(value).value();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, 5);

  Result<std::unique_ptr<int>, std::unique_ptr<std::string>> error = Failure(std::make_unique<std::string>("lost"));
  std::unique_ptr<std::string> e = std::move(error).error();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e, "lost");
}

TEST(Result, VoidIsSuccessOrTheError) {
  Result<void, std::string> done;
  EXPECT_TRUE(done.ok());
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((Result<void, std::string>::success().ok()));
  // The Failure holds a const char*, which the Result converts to its own error type.
  Result<void, std::string> failed = Failure("disk full");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "disk full");
}

struct NamedError {
  std::string text;
};

}  // namespace

// A specialisation cannot be declared inside the unnamed namespace, so that is closed above and
// reopened below. It has to come before the first use of Result with this error type.
template <>
struct platform::PlaceholderError<NamedError> {
  static NamedError make() { return NamedError{"not completed"}; }
};

namespace {

TEST(Result, DefaultConstructionHoldsThePlaceholderError) {
  Result<int, std::string> plain;
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "");

  Result<int, NamedError> named;
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error().text, "not completed");
}

// Reading the side a result does not hold stops the process with a message in
// every build, release builds included, instead of reading the other side.
TEST(ResultDeathTest, ReadingTheAbsentSideAborts) {
  // The threadsafe style runs each death test in a freshly started process instead of continuing
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<std::string, int> error = Failure(7);
  Result<std::string, int> value = std::string("text");
  Result<void, int> success;
  EXPECT_DEATH((void)error.value().size(), "value\\(\\) read on a result that does not hold it");
  // The move takes place only in the child process, so `error` is still intact for the next check.
  EXPECT_DEATH((void)std::move(error).value().size(), "value\\(\\) read on a result");
  // Dereferencing goes through value(), so the message names that function.
  EXPECT_DEATH((void)*error, "value\\(\\) read on a result");
  EXPECT_DEATH((void)value.error(), "error\\(\\) read on a result that does not hold it");
  EXPECT_DEATH((void)success.error(), "error\\(\\) read on a result");
}

}  // namespace
