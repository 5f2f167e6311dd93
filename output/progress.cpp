/*
 * Draws progress lines in place on a terminal. render_progress builds the text of one bar from a
 * sample count, and ProgressLine writes it after a carriage return, padding with spaces over any
 * longer line drawn before. run_with_progress runs the work on its own thread and polls its atomic
 * counter to drive a ProgressLine, drawing nothing until the delay has passed. DiagramProgressLine
 * builds its own text from a DiagramProgress, redraws at a limited rate and cuts the text to the
 * terminal width. terminal_columns asks the terminal on a descriptor for its width.
 */
#include "output/progress.hpp"

#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <thread>

#include "common/memory_budget.hpp"

namespace varnak {
namespace {

// Often enough to look alive, rarely enough to cost nothing beside the estimator.
constexpr std::chrono::milliseconds kRedrawInterval{200};

// render_progress caps the bar at 40 cells and drops it when fewer than 10 would fit.
constexpr int kWidestBar = 40;
constexpr int kNarrowestBar = 10;

}  // namespace

std::string render_progress(std::int64_t done, std::int64_t total, double seconds_left,
                            int columns) {
  // A total of 0 or less counts as finished; the clamp keeps a count past total, or below 0,
  // inside the bar. For 3 of 8 the fraction is 0.375, shown as "  37%".
  const double fraction =
      total <= 0 ? 1.0
                 : std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  char percent[16];
  std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(std::floor(fraction * 100)));
  std::string time_text;
  // The time left is added only while unfinished and once an estimate exists; otherwise the suffix
  // is the percentage alone.
  if (fraction >= 1.0) {
    time_text = "  done";
  } else if (seconds_left >= 0.0) {
    char left[48];
    std::snprintf(left, sizeof left, "  about %.0f s left", std::ceil(seconds_left));
    time_text = left;
  }
  // bar_room takes off the two brackets and the suffix. At 30 columns, 29 - 2 - 21 for "  40%
  // about 12 s left" leaves 6, under 10, so the suffix shrinks to "  40%" and the bar gets 22
  // cells.
  const int usable = columns - 1;
  const auto bar_room = [&](const std::string& suffix) {
    return std::min(kWidestBar, usable - 2 - static_cast<int>(suffix.size()));
  };
  std::string suffix = percent + time_text;
  if (bar_room(suffix) < kNarrowestBar) {
    suffix = percent;
  }
  const int bar_width = bar_room(suffix);
  if (bar_width < kNarrowestBar) {
    // No room for a bar: the percentage alone, without its leading spaces, if even that fits.
    const std::string alone = suffix.substr(suffix.find_first_not_of(' '));
    return static_cast<int>(alone.size()) <= usable ? alone : std::string();
  }
  // At 40% of 22 cells, floor(8.8) gives 8 '#' and 14 '.'.
  const int filled = static_cast<int>(std::floor(fraction * bar_width));
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(bar_width - filled), '.');
  line += ']';
  return line + suffix;
}

void ProgressLine::draw(std::int64_t done, std::int64_t total, double elapsed_seconds) {
  // Scales the time so far by the share still to do: 10 s for 250 of 1000 gives 30 s left. Nothing
  // done gives -1, which render_progress shows without a time.
  const double seconds_left =
      done > 0 ? elapsed_seconds * static_cast<double>(total - done) / static_cast<double>(done)
               : -1.0;
  const std::string line = render_progress(done, total, seconds_left, columns_);
  terminal_ << '\r' << line;
  if (line.size() < drawn_length_) {
    terminal_ << std::string(drawn_length_ - line.size(), ' ');
  }
  // Keeping the widest line ever drawn lets clear() blank all of it.
  drawn_length_ = std::max(drawn_length_, line.size());
  terminal_ << std::flush;
}

void ProgressLine::clear() {
  terminal_ << '\r' << std::string(drawn_length_, ' ') << '\r' << std::flush;
  drawn_length_ = 0;
}

void run_with_progress(const std::function<void()>& work,
                       const std::atomic<std::int64_t>& samples_done, std::int64_t total,
                       std::ostream& terminal, int columns, double show_after_seconds) {
  // The packaged_task keeps any exception from work in the future, and finished.get() rethrows it
  // after the join.
  std::packaged_task<void()> task(work);
  std::future<void> finished = task.get_future();
  std::thread worker(std::move(task));
  const auto start = std::chrono::steady_clock::now();
  ProgressLine line(terminal, columns);
  bool shown = false;
  const auto elapsed = [&]() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // A short run finishes before the bar would appear and leaves the terminal untouched.
  do {
    if (shown || elapsed() >= show_after_seconds) {
      shown = true;
      line.draw(samples_done.load(std::memory_order_relaxed), total, elapsed());
    }
  } while (finished.wait_for(shown ? kRedrawInterval : std::chrono::milliseconds(10)) !=
           std::future_status::ready);
  worker.join();
  if (shown) {
    line.draw(total, total, elapsed());
    line.clear();
  }
  finished.get();
}

DiagramProgressLine::DiagramProgressLine(std::ostream& terminal, int columns)
    : terminal_(terminal),
      columns_(columns),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void DiagramProgressLine::draw(const DiagramProgress& progress) {
  const auto now = std::chrono::steady_clock::now();
  // Draws nothing in the first half second, and once drawn, nothing within 200 ms of the last
  // draw.
  if (now - start_ < std::chrono::milliseconds(500) ||
      (drawn_ > 0 && now - last_ < std::chrono::milliseconds(200))) {
    return;
  }
  last_ = now;
  std::string line =
      progress.pass == 0
          ? std::string(progress.pairwise ? "pairwise search level " : "diagram level ") +
                std::to_string(progress.level + 1) + " of " + std::to_string(progress.level_count) +
                ": " + std::to_string(progress.states) + " states, " +
                std::to_string(progress.nodes) + (progress.pairwise ? " in all, " : " nodes, ")
          : "counting the diagram's " + std::to_string(progress.nodes) + " nodes: pass " +
                std::to_string(progress.pass) + " of " + std::to_string(progress.passes) + ", ";
  line += describe_bytes(static_cast<double>(progress.bytes));
  // Cuts the text to columns - 1, and to at least one column, so the cursor never wraps.
  const std::size_t room = static_cast<std::size_t>(std::max(columns_ - 1, 1));
  line.resize(std::min(line.size(), room));
  const std::size_t length = line.size();
  if (length < drawn_) {
    line.append(drawn_ - length, ' ');
  }
  terminal_ << '\r' << line << std::flush;
  drawn_ = std::max(drawn_, length);
}

void DiagramProgressLine::clear() {
  if (drawn_ > 0) {
    terminal_ << '\r' << std::string(drawn_, ' ') << '\r' << std::flush;
    drawn_ = 0;
  }
}

int terminal_columns(int fd) {
  // A failed query or a zero width, as on a descriptor that is not a terminal, falls back to 80.
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

}  // namespace varnak
