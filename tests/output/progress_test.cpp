/*
 * Tests the terminal progress line at three levels: render_progress turns a count, a total, the
 * seconds left and a width into one line of text; ProgressLine draws such lines onto a stream and
 * works out the time left from the elapsed seconds it is given; run_with_progress runs work while
 * it watches an atomic count. Each test writes to a string stream, so carriage returns and blanks
 * can be checked byte by byte.
 */
#include "output/progress.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnak {
namespace {

// At 80 columns the bar has 40 cells and the filled count is rounded down, so 45 of 100 fills 18;
// 12.2 s left shows as 13 s, -1 s shows no time, and a total of 0 reads as done. At 40 columns the
// bar narrows to 15 cells; at 30 the time left goes and the bar widens to 22.
TEST(Progress, RendersBarPercentAndTimeLeftWithinTheColumns) {
  struct Case {
    std::int64_t done;
    std::int64_t total;
    double seconds_left;
    int columns;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, 100, -1.0, 80, "[........................................]   0%"},
      {45, 100, 12.2, 80, "[##################......................]  45%  about 13 s left"},
      {100, 100, 0.0, 80, "[########################################] 100%  done"},
      {7, 0, 0.0, 80, "[########################################] 100%  done"},
      // Narrow terminals: the bar shrinks, then the time left goes, then the bar.
      {45, 100, 12.2, 40, "[######.........]  45%  about 13 s left"},
      {45, 100, 12.2, 30, "[#########.............]  45%"},
      {45, 100, 12.2, 18, "[####......]  45%"},
      {45, 100, 12.2, 17, "45%"},
      {45, 100, 12.2, 4, "45%"},
      {45, 100, 12.2, 3, ""},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(std::to_string(test_case.done) + " of " + std::to_string(test_case.total) +
                 " in " + std::to_string(test_case.columns) + " columns");
    const std::string line =
        render_progress(test_case.done, test_case.total, test_case.seconds_left, test_case.columns);
    EXPECT_EQ(line, test_case.expected);
    // The line stays strictly shorter than the width, which is why 3 columns leave nothing of
    // "45%".
    EXPECT_LT(line.size(), static_cast<std::size_t>(test_case.columns));
  }
}

// The time left follows the work done: half the samples in 10 s leave 10 s.
TEST(Progress, TimeLeftComesFromTheSamplesDone) {
  // The third argument of draw is the seconds since the start: 500 of 1000 after 10 s is 50 a
  // second, so the 500 left take 10 s; 900 after 18 s leaves 100, which is 2 s.
  std::ostringstream terminal;
  ProgressLine line(terminal, 80);
  line.draw(0, 1000, 3.0);
  line.draw(500, 1000, 10.0);
  line.draw(900, 1000, 18.0);
  const std::string drawn = terminal.str();
  // At 0 done there is no rate yet, so no time left follows the 0% and the next draw's carriage
  // return comes right after it.
  EXPECT_NE(drawn.find("  0%\r"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" 50%  about 10 s left"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" 90%  about 2 s left"), std::string::npos) << drawn;
}

// Every redraw starts at the line's beginning and blanks what a longer line left, so the
// lines never stack on the terminal.
TEST(Progress, RedrawsInPlaceAndClears) {
  std::ostringstream terminal;
  ProgressLine line(terminal, 80);
  line.draw(10, 100, 1.0);
  // Minus one for the carriage return that opens the draw, leaving the first line's visible
  // length.
  const std::size_t first_length = terminal.str().size() - 1;
  line.draw(0, 100, 1.0);
  line.clear();
  const std::string drawn = terminal.str();
  EXPECT_EQ(drawn.find('\n'), std::string::npos);
  const std::string second = drawn.substr(first_length + 1);
  ASSERT_EQ(second.front(), '\r');
  // "  0%" is shorter than "  10%  about 9 s left": the rest is blanked.
  EXPECT_NE(second.find("   0%      "), std::string::npos) << second;
  EXPECT_EQ(drawn.back(), '\r');
  // rfind starts before the final carriage return, so this takes what clear wrote: as many blanks
  // as the longer first line, then a return.
  EXPECT_EQ(drawn.substr(drawn.rfind('\r', drawn.size() - 2) + 1),
            std::string(first_length, ' ') + "\r");
}

// With the last argument at 3600 the work ends before any line is due, so the stream stays empty.
TEST(Progress, ShortRunLeavesTheTerminalUntouched) {
  std::ostringstream terminal;
  const std::atomic<std::int64_t> done{0};
  bool ran = false;
  run_with_progress([&]() { ran = true; }, done, 100, terminal, 80, 3600.0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(terminal.str(), "");
}

TEST(Progress, ShownRunEndsDoneOnAClearedLine) {
  std::ostringstream terminal;
  std::atomic<std::int64_t> done{0};
  // With the last argument at 0 the line is shown; the work sets the count to the total, so the
  // last line reads done before it is cleared.
  run_with_progress([&]() { done = 100; }, done, 100, terminal, 80, 0.0);
  const std::string drawn = terminal.str();
  EXPECT_NE(drawn.find("100%  done"), std::string::npos) << drawn;
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), '\r');
  EXPECT_EQ(drawn.find('\n'), std::string::npos);
}

TEST(Progress, PassesOnWhatTheWorkThrows) {
  std::ostringstream terminal;
  const std::atomic<std::int64_t> done{0};
  EXPECT_THROW(run_with_progress([]() { throw std::runtime_error("out of luck"); }, done, 1,
                                 terminal, 80, 0.0),
               std::runtime_error);
}

}  // namespace
}  // namespace varnak
