// Tests of the jwt tool's progress line (programs/jwt_tool/input.cpp): when
// it appears, how often it is rewritten, and how it ends, with the clock and
// the threshold given by the test.
#include "tool.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using jwt_tool::progress;
using clock_type = progress::clock;
using std::chrono::milliseconds;

struct file_closer {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

/// What was written to `f` so far.
std::string written(std::FILE* f) {
  std::fflush(f);
  const long end = std::ftell(f);
  std::string text(static_cast<std::size_t>(end), '\0');
  std::rewind(f);
  const std::size_t n = std::fread(&text[0], 1, text.size(), f);
  text.resize(n);
  std::fseek(f, 0, SEEK_END);
  return text;
}

/// The number of times the line was drawn (each drawing starts with \r).
std::size_t drawings(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) {
    n += c == '\r' ? 1 : 0;
  }
  return n;
}

TEST(Progress, ShownBeyondTheThresholdAtMostFourTimesASecond) {
  const struct {
    const char* what;
    /// Bytes added at each step, each step `step_ms` after the one before.
    std::vector<std::size_t> adds;
    int step_ms;
    std::size_t drawn_before_finish;
  } rows[] = {
      {"never past the threshold", {40, 40, 20}, 1000, 0},
      {"exactly the threshold is not past it", {100}, 1000, 0},
      {"past it: drawn at once", {101}, 1000, 1},
      {"many chunks within 250 ms: drawn once", {101, 1, 1, 1, 1, 1, 1}, 30, 1},
      {"a chunk each 100 ms: every third", {101, 1, 1, 1, 1, 1, 1}, 100, 3},
      {"a chunk each second: every one", {101, 1, 1, 1}, 1000, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<std::FILE, file_closer> out(std::tmpfile());
    ASSERT_TRUE(out);
    const clock_type::time_point start = clock_type::now();
    progress report(out.get(), "read", 100);
    clock_type::time_point now = start;
    for (const std::size_t n : row.adds) {
      now += milliseconds(row.step_ms);
      report.add(n, now);
    }
    const std::string before = written(out.get());
    EXPECT_EQ(drawings(before), row.drawn_before_finish) << before;
    report.finish(now + milliseconds(1));
    const std::string after = written(out.get());
    if (row.drawn_before_finish == 0) {
      EXPECT_EQ(after, "");
      continue;
    }
    // finish draws the final count once more and ends the line.
    EXPECT_EQ(drawings(after), row.drawn_before_finish + 1);
    EXPECT_EQ(after.back(), '\n');
    std::size_t total = 0;
    for (const std::size_t n : row.adds) {
      total += n;
    }
    EXPECT_EQ(report.bytes(), total);
  }
}

TEST(Progress, FinishedOnceAndByTheDestructor) {
  std::unique_ptr<std::FILE, file_closer> out(std::tmpfile());
  ASSERT_TRUE(out);
  {
    progress report(out.get(), "read", 0);
    report.add(1 << 20);
    report.finish();
    const std::string once = written(out.get());
    report.finish();
    report.add(1 << 20);
    EXPECT_EQ(written(out.get()), once);
  }
  const std::string text = written(out.get());
  EXPECT_EQ(drawings(text), 2u);
  std::unique_ptr<std::FILE, file_closer> other(std::tmpfile());
  {
    progress report(other.get(), "read", 0);
    report.add(10);
  }
  // An unfinished line (an error on the way) is ended before the message that follows.
  EXPECT_EQ(written(other.get()).back(), '\n');
  // No terminal, no line.
  progress silent(nullptr, "read", 0);
  silent.add(1 << 30);
  silent.finish();
  EXPECT_EQ(silent.bytes(), std::uint64_t(1) << 30);
}

TEST(Progress, TheLineSaysBytesAndRate) {
  const struct {
    std::uint64_t bytes;
    double seconds;
    const char* line;
  } rows[] = {
      {std::uint64_t(96) << 20, 0.5, "jwt: 96.0 MiB read, 192.0 MiB/s"},
      {(std::uint64_t(3) << 30) + (std::uint64_t(512) << 20), 2.0,
       "jwt: 3584.0 MiB read, 1792.0 MiB/s"},
      {std::uint64_t(65) << 20, 0.0, "jwt: 65.0 MiB read"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(jwt_tool::progress_text("read", row.bytes, row.seconds), row.line);
  }
}

} // namespace
