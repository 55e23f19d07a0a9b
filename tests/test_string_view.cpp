/*
 * Checks the view type at its edges: null and empty views, embedded NULs, searches that start at
 * or past the end, and lengths too large for an int. A view is a pointer and a length, so the
 * tests often build one shorter than its text to show that the length alone sets the limit.
 * Searching and slicing work together, as when a token is cut at its second dot. Out-of-range
 * starts are harmless to find, whereas substr asserts on them.
 */
#include <jwt/string_view.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>

using jwt::string_view;

TEST(StringView, EmptyViewsAreEqual) {
  const string_view from_null(static_cast<const char*>(nullptr));
  EXPECT_EQ(from_null.length(), 0u);
  EXPECT_EQ(from_null.data(), nullptr);
  // Equality looks at length and characters, not at the pointer, so a null view equals an empty
  // one over real text.
  EXPECT_TRUE(from_null == string_view());
  EXPECT_TRUE(from_null == string_view("", 0));
  EXPECT_TRUE(string_view("abc", 0) == string_view());
}

TEST(StringView, FindBoundaries) {
  const string_view text("a.b.c");
  EXPECT_EQ(text.find('.', 0), 1u);
  EXPECT_EQ(text.find('.', 2), 3u);
  EXPECT_EQ(text.find('.', 4), string_view::npos);
  // Start 5 equals the length and 500 lies far beyond it; both give npos.
  EXPECT_EQ(text.find('.', 5), string_view::npos);
  EXPECT_EQ(text.find('.', 500), string_view::npos);
  EXPECT_EQ(text.find('x'), string_view::npos);
  EXPECT_EQ(text.find_first_of('c'), 4u);
  // find reads nothing past the view, even when the text goes on.
  EXPECT_EQ(string_view("ab.", 2).find('.'), string_view::npos);
}

TEST(StringView, FindSeesNulsAndStopsAtTheViewsEnd) {
  // The length 6 keeps both NULs. The positions are a 0, NUL 1, b 2, dot 3, NUL 4, dot 5.
  const std::string text("a\0b.\0.", 6);
  const string_view view(text);
  EXPECT_EQ(view.find('\0'), 1u);
  EXPECT_EQ(view.find('\0', 2), 4u);
  // The terminator that std::string keeps after the text is not in the view.
  EXPECT_EQ(view.find('\0', 5), string_view::npos);
  EXPECT_EQ(view.find('.'), 3u);
  EXPECT_EQ(view.find('.', 4), 5u);
  EXPECT_EQ(view.find('.', 6), string_view::npos);
  EXPECT_EQ(view.find('\xff'), string_view::npos);
  // This byte is negative where char is signed, so the search has to match it as a byte value.
  // Starting at 1 skips the match at 0.
  EXPECT_EQ(string_view("\xff.\xff", 3).find('\xff', 1), 2u);
  EXPECT_EQ(string_view().find('.'), string_view::npos);
  // A null view with the largest possible start must return before any pointer arithmetic.
  EXPECT_EQ(string_view().find('.', string_view::npos), string_view::npos);
  EXPECT_EQ(view.find('a', string_view::npos), string_view::npos);
  // A long view: the character is found wherever it lies.
  std::string long_text(5000, 'x');
  long_text[4321] = '.';
  // The three searches start before the dot, exactly on it and one past it.
  EXPECT_EQ(string_view(long_text).find('.'), 4321u);
  EXPECT_EQ(string_view(long_text).find('.', 4321), 4321u);
  EXPECT_EQ(string_view(long_text).find('.', 4322), string_view::npos);
}

TEST(StringView, CompareAndOrdering) {
  // The common prefix "ab" ties, so the lengths decide: 2 - 3 = -1.
  EXPECT_EQ(string_view("ab").compare("abc"), -1);
  EXPECT_TRUE(string_view("ab") < string_view("abc"));
  EXPECT_EQ(string_view("abc").compare("ab"), 1);
  EXPECT_EQ(string_view("abc").compare("abc"), 0);
  // Where characters differ, only the sign of the result is relied on.
  EXPECT_LT(string_view("abd").compare("abe"), 0);
  EXPECT_FALSE(string_view("ab") == string_view("abc"));
  EXPECT_FALSE(string_view("abc") == string_view("ab"));
  EXPECT_FALSE(string_view("abc") == string_view("abd"));
}

TEST(StringView, CompareLengthClamps) {
  EXPECT_EQ(string_view::compare_length(3, 1), 2);
  EXPECT_EQ(string_view::compare_length(1, 3), -2);
  // Cutting 2^40 down to 32 bits would leave 0 and make the lengths look equal, hence the clamp.
  EXPECT_EQ(string_view::compare_length(std::size_t(1) << 40, 0), 2147483647);
  EXPECT_EQ(string_view::compare_length(0, std::size_t(1) << 40), -2147483647 - 1);
  EXPECT_EQ(string_view::compare_length(2147483648u, 0), 2147483647);
}

TEST(StringView, CompareClampsHugeLengthDifferences) {
  // Two views sharing a prefix whose lengths differ by more than INT_MAX: the
  // longer one is never read past the common prefix, so a small buffer serves.
  const char buf[] = "xy";
  const string_view shorter(buf, 1);
  // The claimed length of 2^33 goes far beyond the 3-byte buffer, so this view may only be used
  // where no more than the shared first character is read.
  const string_view longer(buf, (std::size_t(1) << 33));
  ASSERT_EQ(longer.data(), shorter.data());
  // Compare only reads min(len) == 1 characters.
  EXPECT_EQ(longer.compare(shorter), 2147483647);
  EXPECT_EQ(shorter.compare(longer), -2147483647 - 1);
}

TEST(StringView, Substr) {
  const std::string token = "eyJhbGciOiJ9.eyJzdWIiOiJ9.c2ln";
  const string_view view(token);
  // The first dot is at 12, so the second search starts at 13 and finds the one at 25.
  const auto second_dot = view.find('.', view.find('.') + 1);
  ASSERT_EQ(second_dot, 25u);
  EXPECT_EQ(view.substr(0, second_dot), string_view("eyJhbGciOiJ9.eyJzdWIiOiJ9"));
  // A length of npos means everything that is left, here 30 - 26 = 4 characters.
  const string_view rest = view.substr(26, string_view::npos);
  EXPECT_EQ(rest.length(), token.size() - 26);
  EXPECT_EQ(rest, string_view("c2ln"));
  EXPECT_EQ(view.substr(0).length(), token.size());
}

TEST(StringView, SubstrAssertsOutsideTheView) {
#ifndef NDEBUG
  const string_view view("abc");
  // A start equal to the length is refused even for zero characters, so an empty tail cannot be
  // taken this way.
  EXPECT_DEATH((void)view.substr(3, 0), "Start position should be less than length of the view");
  // Here 1 + 3 exceeds the length 3; unlike npos, an explicit length is not shortened to fit.
  EXPECT_DEATH((void)view.substr(1, 3), "Substring length asked for is more than the view length");
#else
  GTEST_SKIP() << "assertions are compiled out";
#endif
}

TEST(StringView, ViewsOfStringsKeepNulsAndLength) {
  const std::string with_nul("a\0b", 3);
  const string_view view(with_nul);
  EXPECT_EQ(view.length(), 3u);
  EXPECT_EQ(view.data(), with_nul.data());
  EXPECT_EQ(view[1], '\0');
  EXPECT_EQ(view.to_string(), with_nul);
  // The view made from the bare literal has length 1, so the two differ although both start with
  // "a".
  EXPECT_FALSE(view == string_view("a"));
  EXPECT_EQ(std::string(view.begin(), view.end()), with_nul);
}

TEST(StringView, OrdersKeysOfAStandardMap) {
  std::map<string_view, int> m{{"b", 2}, {"a", 1}, {"ab", 3}};
  std::string order;
  for (const auto& kv : m) {
    order += kv.first.to_string() + ",";
  }
  // Characters are compared before lengths, which puts "ab" between "a" and "b".
  EXPECT_EQ(order, "a,ab,b,");
}
