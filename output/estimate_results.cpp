/*
 * Reads the report of an estimate run, in JSON or CSV, into EstimateResults, and refuses counts
 * that no run could give. Either parser fills a Gathered with the run's facts, its count tables
 * and flags for which keys appeared. check_counts then tests presence, sizes, monotone spectra and
 * the connected_with sums, and calls check_pairs and check_critical, which in turn calls
 * check_placed. Only once every check passes are the tables moved into the flat SpectraCounts.
 * check_estimate_counts builds a Gathered from counts already in memory and runs the same checks.
 * Each step returns 0 or 1 and sets a ReportFault, which the public functions turn into a failure
 * string.
 */
#include "output/estimate_results.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "common/wide_count.hpp"
#include "instance/terminal_plan.hpp"
#include "output/report_json.hpp"

namespace varnak {
namespace {

// What the report names, gathered before the counts are checked.
struct Gathered {
  // The has_ flags record which keys appeared. A zero or an empty table cannot tell an absent key
  // from one that was given, and check_counts and check_pairs refuse on absence.
  bool has_srlg_count = false;
  bool has_n = false;
  bool has_seed = false;
  std::vector<std::int64_t> connected;
  std::vector<std::vector<std::int64_t>> connected_with;
  bool has_connected = false;
  bool has_connected_with = false;
  // By SRLG, the samples it connected at each position; reports of runs that did not
  // count them have none.
  std::vector<std::vector<std::int64_t>> critical;
  bool has_critical = false;
  // By SRLG, the samples with it at each position; kept with the critical counts by runs
  // that count both.
  std::vector<std::vector<std::int64_t>> placed;
  bool has_placed = false;
  // Of --pairwise, when the report has it.
  std::vector<WideCount> connected_pairs;
  bool has_connected_pairs = false;
  // Kept as given. check_pairs compares it with the pairs the listed terminals make, when any are
  // listed.
  std::uint64_t terminal_pairs = 0;
  bool has_terminal_pairs = false;
  bool has_pairwise_none_up = false;
};

// A share of pairs, as the report writes it: a number from 0 to 1.
bool read_share(std::string_view text, double& value) {
  return read_number(text, value) && value >= 0.0 && value <= 1.0;
}

// Reads an array of whole numbers from 0 to the int32 maximum into `values`. Faults name the item
// by its 1-based position, as in "value 3 of \"connected\"".
bool json_counts(JsonCursor& json, const std::string& what, std::vector<std::int64_t>& values,
                 ReportFault& fault) {
  // Cleared first, so `values` holds only this array's items.
  values.clear();
  if (!json.take('[')) {
    fault = {json.line(), what + " is not an array; expected [0, 1, ...]"};
    return false;
  }
  // json_items calls the lambda once per item. A false return stops the walk with `fault` already
  // set by json_integer.
  return json_items(json, what, fault, [&] {
    std::int64_t value = 0;
    if (!json_integer(json, 0, std::numeric_limits<std::int32_t>::max(),
                      "value " + std::to_string(values.size() + 1) + " of " + what, value, fault)) {
      return false;
    }
    values.push_back(value);
    return true;
  });
}

// read_value handles one key of the report object and answers kRead, kRefused or kUnknown.
// read_report_object walks the object and calls it for each key, and its return code is this
// function's result.
int parse_json(std::string_view text, EstimateResults& results, Gathered& gathered,
               ReportFault& fault) {
  RunInfo& run = results.run;
  const auto read_value = [&](JsonCursor& json, const std::string& key, std::size_t key_line) {
    std::int64_t number = 0;
    // The value must be the string estimate. A bare token is refused even when its text matches,
    // because the kind is checked too.
    if (key == "command" || key == "method") {
      const JsonToken value = json.scalar();
      if (value.kind != JsonToken::Kind::kString || value.text != "estimate") {
        fault = {value.line, "\"" + key + "\" is " + shown(value) +
                                 "; expected \"estimate\", the report of varnak-tools estimate"};
        return KeyValue::kRefused;
      }
    } else if (key == "instance") {
      // A null instance leaves instance_name as parse_estimate_results reset it.
      if (!json.take_null() && !json.string(run.instance_name)) {
        fault = {key_line, "\"instance\" is not a string"};
        return KeyValue::kRefused;
      }
    } else if (key == "srlg_count") {
      // Counts and ids are bounded to 1 up to the int32 maximum, so the casts below lose nothing.
      if (!json_integer(json, 1, std::numeric_limits<std::int32_t>::max(), "\"" + key + "\"",
                        number, fault)) {
        return KeyValue::kRefused;
      }
      run.srlg_count = static_cast<std::int32_t>(number);
      gathered.has_srlg_count = true;
    } else if (key == "N") {
      if (!json_integer(json, 1, std::numeric_limits<std::int32_t>::max(), "\"" + key + "\"",
                        number, fault)) {
        return KeyValue::kRefused;
      }
      run.sample_size = static_cast<std::int32_t>(number);
      gathered.has_n = true;
    } else if (key == "seed") {
      if (!json_integer(json, 1, std::numeric_limits<std::int32_t>::max(), "\"" + key + "\"",
                        number, fault)) {
        return KeyValue::kRefused;
      }
      run.seed = static_cast<std::int32_t>(number);
      gathered.has_seed = true;
    } else if (key == "threads") {
      if (!json_integer(json, 1, std::numeric_limits<std::int32_t>::max(), "\"" + key + "\"",
                        number, fault)) {
        return KeyValue::kRefused;
      }
      run.thread_count = static_cast<int>(number);
    } else if (key == "seed_drawn") {
      if (!json_bool(json, key, run.seed_drawn, fault)) {
        return KeyValue::kRefused;
      }
    } else if (key == "free_edges_connect") {
      if (!json_bool(json, key, run.free_edges_connect, fault)) {
        return KeyValue::kRefused;
      }
    } else if (key == "elapsed_seconds") {
      if (!json_seconds(json, run.elapsed_seconds, fault)) {
        return KeyValue::kRefused;
      }
    } else if (key == "vertex_names" || key == "srlg_names") {
      if (!json_names(json, key, key == "vertex_names" ? run.vertex_names : run.srlg_names,
                      fault)) {
        return KeyValue::kRefused;
      }
    } else if (key == "terminals") {
      // A null list leaves run.terminals empty. check_pairs then skips comparing terminal_pairs
      // with the terminal count.
      if (json.take_null()) {
        return KeyValue::kRead;
      }
      std::vector<JsonToken> items;
      if (!json_tokens(json, "\"terminals\"", items, fault) ||
          !read_terminal_ids(items, run.terminals, fault)) {
        return KeyValue::kRefused;
      }
    } else if (key == "connected_pairs" || key == "terminal_pairs" || key == "pairwise_none_up") {
      // A null pairwise key leaves its has_ flag false, exactly as if it were absent, so it still
      // counts toward check_pairs' all-or-none rule.
      if (json.take_null()) {
        return KeyValue::kRead;
      }
      if (key == "terminal_pairs") {
        const JsonToken value = json.scalar();
        std::int64_t pairs = 0;
        // Only a lower bound of 1 applies here. The value is kept unsigned, for the WideCount
        // arithmetic in check_pairs.
        if (value.kind != JsonToken::Kind::kBare || !read_integer(value.text, pairs) || pairs < 1) {
          fault = {value.line,
                   "\"terminal_pairs\" is " + shown(value) + "; expected a whole number from 1 up"};
          return KeyValue::kRefused;
        }
        gathered.terminal_pairs = static_cast<std::uint64_t>(pairs);
        gathered.has_terminal_pairs = true;
      } else if (key == "pairwise_none_up") {
        const JsonToken value = json.scalar();
        if (value.kind != JsonToken::Kind::kBare ||
            !read_share(value.text, results.pairwise_none_up)) {
          fault = {value.line,
                   "\"pairwise_none_up\" is " + shown(value) + "; expected a share from 0 to 1"};
          return KeyValue::kRefused;
        }
        gathered.has_pairwise_none_up = true;
      } else {
        // Pair counts are read with read_wide_count rather than json_integer, so they are not held
        // to the int32 limit the other counts keep.
        std::vector<JsonToken> items;
        if (!json_tokens(json, "\"connected_pairs\"", items, fault)) {
          return KeyValue::kRefused;
        }
        // The flag is set before the items are checked. A bad item refuses the whole report
        // anyway.
        gathered.has_connected_pairs = true;
        for (std::size_t i = 0; i < items.size(); ++i) {
          WideCount count = 0;
          if (items[i].kind != JsonToken::Kind::kBare || !read_wide_count(items[i].text, count)) {
            fault = {items[i].line, "value " + std::to_string(i + 1) +
                                        " of \"connected_pairs\" is " + shown(items[i]) +
                                        "; expected a whole number of pairs"};
            return KeyValue::kRefused;
          }
          gathered.connected_pairs.push_back(count);
        }
      }
    } else if (key == "connected") {
      if (!json_counts(json, "\"connected\"", gathered.connected, fault)) {
        return KeyValue::kRefused;
      }
      gathered.has_connected = true;
    } else if (key == "connected_with" || key == "critical" || key == "placed") {
      // Plain pointers rather than a structured binding, which a lambda below could not
      // name in every compiler the project builds with.
      std::vector<std::vector<std::int64_t>>* rows = &gathered.placed;
      bool* has_rows = &gathered.has_placed;
      if (key == "connected_with") {
        rows = &gathered.connected_with;
        has_rows = &gathered.has_connected_with;
      } else if (key == "critical") {
        rows = &gathered.critical;
        has_rows = &gathered.has_critical;
      }
      // The outer array holds one row per SRLG, and each row is itself an array of counts read by
      // json_counts.
      if (!json.take('[')) {
        fault = {key_line, "\"" + key + "\" is not an array of rows"};
        return KeyValue::kRefused;
      }
      *has_rows = true;
      if (!json_items(json, key, fault, [&] {
            // The row is appended before it is read, so rows->size() is its 1-based number in any
            // fault: the third row is "row 3 of \"critical\"".
            rows->emplace_back();
            return json_counts(json, "row " + std::to_string(rows->size()) + " of \"" + key + "\"",
                               rows->back(), fault);
          })) {
        return KeyValue::kRefused;
      }
    } else {
      // Keys that match no branch are handed back to read_report_object as unknown.
      return KeyValue::kUnknown;
    }
    return KeyValue::kRead;
  };
  return read_report_object(text, "estimate's JSON report", read_value, fault);
}

// The facts come first, as "# key: value" lines, then a header, then one row per count. The
// spectrum and bim tables are filled cell by cell from rows in any order. Every cell starts as
// kUnset, so a missing or repeated row can be told apart from a count of 0.
int parse_csv(std::string_view text, EstimateResults& results, Gathered& gathered,
              ReportFault& fault) {
  RunInfo& run = results.run;
  // A repeated run line would let its last value win unseen.
  std::set<std::string, std::less<>> seen_keys;
  ReportLines lines(text);
  std::string_view line;
  // The facts, as `# key: value` lines before the header.
  for (;;) {
    if (!lines.next(line)) {
      fault = {lines.number(),
               "the report ends before its header line; expected "
               "series,srlg,k,value,connected,..."};
      return 1;
    }
    // The first line that is empty or does not start with '#' ends the facts and is then read as
    // the header.
    if (line.empty() || line.front() != '#') {
      break;
    }
    // For "# N: 1000" the key is "N" and the value is "1000". The key starts after the
    // two-character "# " prefix.
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
      continue;  // a comment of someone else's
    }
    const std::string_view key = line.substr(2, colon - 2);
    const std::string_view value = line.substr(colon + 2);
    // Every line with ": " is recorded, so a repeated unknown key is refused too. The transparent
    // comparator lets the string_view key be looked up directly.
    if (!seen_keys.emplace(key).second) {
      fault = {lines.number(), shown(key) + " is given twice; expected each run line once"};
      return 1;
    }
    std::int64_t number = 0;
    // Shared by the integer facts: it takes values from `low` up to the int32 maximum and names
    // the key in its fault.
    const auto integer = [&](std::int64_t low, std::int64_t& target) {
      if (!read_integer(value, number) || number < low ||
          number > std::numeric_limits<std::int32_t>::max()) {
        fault = {lines.number(), std::string(key) + " is " + shown(value) +
                                     "; expected a whole number from " + std::to_string(low) +
                                     " to 2147483647"};
        return false;
      }
      target = number;
      return true;
    };
    std::int64_t target = 0;
    // A key that matches none of these branches is accepted and ignored.
    if (key == "command" || key == "method") {
      if (value != "estimate") {
        fault = {lines.number(), std::string(key) + " is " + shown(value) +
                                     "; expected estimate, the report of varnak-tools estimate"};
        return 1;
      }
    } else if (key == "instance") {
      run.instance_name = std::string(value);
    } else if (key == "srlg_count") {
      if (!integer(1, target)) {
        return 1;
      }
      run.srlg_count = static_cast<std::int32_t>(target);
      gathered.has_srlg_count = true;
    } else if (key == "N") {
      if (!integer(1, target)) {
        return 1;
      }
      run.sample_size = static_cast<std::int32_t>(target);
      gathered.has_n = true;
    } else if (key == "seed") {
      if (!integer(1, target)) {
        return 1;
      }
      run.seed = static_cast<std::int32_t>(target);
      gathered.has_seed = true;
    } else if (key == "threads") {
      if (!integer(1, target)) {
        return 1;
      }
      run.thread_count = static_cast<int>(target);
    } else if (key == "seed_drawn" || key == "free_edges_connect") {
      if (value != "true" && value != "false") {
        fault = {lines.number(),
                 std::string(key) + " is " + shown(value) + "; expected true or false"};
        return 1;
      }
      (key == "seed_drawn" ? run.seed_drawn : run.free_edges_connect) = value == "true";
    } else if (key.starts_with("vertex ") || key.starts_with("srlg ")) {
      const bool vertex = key.starts_with("vertex ");
      if (!read_report_name(vertex ? "vertex" : "SRLG", key.substr(key.find(' ') + 1),
                            std::string(value), lines.number(),
                            vertex ? run.vertex_names : run.srlg_names, fault)) {
        return 1;
      }
    } else if (key == "terminals") {
      if (!csv_terminals(value, lines.number(), run.terminals, fault)) {
        return 1;
      }
    } else if (key == "terminal_pairs") {
      // The same rule as in JSON: a whole number from 1 up, with no upper bound beyond int64.
      if (!read_integer(value, number) || number < 1) {
        fault = {lines.number(),
                 "terminal_pairs is " + shown(value) + "; expected a whole number from 1 up"};
        return 1;
      }
      gathered.terminal_pairs = static_cast<std::uint64_t>(number);
      gathered.has_terminal_pairs = true;
    } else if (key == "pairwise_none_up") {
      if (!read_share(value, results.pairwise_none_up)) {
        fault = {lines.number(),
                 "pairwise_none_up is " + shown(value) + "; expected a share from 0 to 1"};
        return 1;
      }
      gathered.has_pairwise_none_up = true;
    }
  }
  // srlg_count sizes the tables and N bounds every row, so both are needed before any row is read.
  // The seed and the rest wait for check_counts. The message names N when srlg_count was seen, and
  // srlg_count otherwise.
  if (!gathered.has_srlg_count || !gathered.has_n) {
    fault = {lines.number(), std::string("no # ") + (gathered.has_srlg_count ? "N" : "srlg_count") +
                                 " line before the header; expected the report of varnak-tools "
                                 "estimate --format csv"};
    return 1;
  }
  // Columns are found by name, so their order is free and extra columns are allowed. `column`
  // returns the first match, or -1.
  const std::vector<std::string_view> header = csv_fields(line);
  const auto column = [&](std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) {
        return static_cast<std::ptrdiff_t>(i);
      }
    }
    return std::ptrdiff_t{-1};
  };
  const std::ptrdiff_t series_column = column("series");
  const std::ptrdiff_t srlg_column = column("srlg");
  const std::ptrdiff_t k_column = column("k");
  const std::ptrdiff_t count_column = column("connected");
  if (series_column < 0 || srlg_column < 0 || k_column < 0 || count_column < 0) {
    fault = {lines.number(), "the header is " + shown(line) +
                                 "; expected the columns series, srlg, k and connected"};
    return 1;
  }
  const std::size_t width = static_cast<std::size_t>(run.srlg_count);
  // Every cell is a line of ten bytes or more, so a file of fewer bytes than cells cannot
  // hold them; the tables allocated below stay in proportion to the file.
  const double cells = static_cast<double>(width) * static_cast<double>(width + 1);
  // Computed in doubles so that width * (width + 1) cannot overflow. With srlg_count 1000, the
  // rest of the file must hold at least 1,001,000 bytes.
  if (cells > static_cast<double>(lines.bytes_left())) {
    fault = {0, "srlg_count " + std::to_string(width) + " needs " +
                    std::to_string(static_cast<std::uint64_t>(cells)) +
                    " rows, more than the rest of the file can hold"};
    return 1;
  }
  // A real count is never below 0, since every row refuses count < 0, so -1 can mark a cell no row
  // has set. kUnsetPairs plays the same part for the wide pair counts.
  constexpr std::int64_t kUnset = -1;
  constexpr WideCount kUnsetPairs = ~WideCount{0};
  // Spectrum and bim rows must cover every cell, so both tables and their flags are set up here.
  // The critical, placed and pairwise tables are made only when a row of that series appears.
  gathered.connected.assign(width, kUnset);
  gathered.connected_with.assign(width, std::vector<std::int64_t>(width, kUnset));
  gathered.has_connected = gathered.has_connected_with = true;
  const std::size_t columns = header.size();
  while (lines.next(line)) {
    if (line.empty()) {
      continue;
    }
    const std::vector<std::string_view> fields = csv_fields(line);
    // Each row must have exactly as many fields as the header, so the column indices below stay in
    // range.
    if (fields.size() != columns) {
      fault = {lines.number(), "the row " + shown(line) + " has " + std::to_string(fields.size()) +
                                   " fields; expected " + std::to_string(columns)};
      return 1;
    }
    const std::string_view series = fields[static_cast<std::size_t>(series_column)];
    // Pairwise rows use only the k and connected columns. The srlg field is not read.
    if (series == "pairwise") {
      // The connected pairs of --pairwise, summed over the samples, by k.
      std::int64_t k = 0;
      WideCount pairs = 0;
      const std::string_view k_text = fields[static_cast<std::size_t>(k_column)];
      const std::string_view pairs_text = fields[static_cast<std::size_t>(count_column)];
      if (!read_integer(k_text, k) || k < 1 || k > run.srlg_count) {
        fault = {lines.number(),
                 "k is " + shown(k_text) + "; expected 1 to " + std::to_string(width)};
        return 1;
      }
      if (!read_wide_count(pairs_text, pairs)) {
        fault = {lines.number(),
                 "connected is " + shown(pairs_text) + "; expected a whole number of pairs"};
        return 1;
      }
      // The first pairwise row creates the table and sets the flag. After the rows, the flag
      // demands a pairwise row for every k.
      if (gathered.connected_pairs.empty()) {
        gathered.connected_pairs.assign(width, kUnsetPairs);
        gathered.has_connected_pairs = true;
      }
      WideCount& cell = gathered.connected_pairs[static_cast<std::size_t>(k - 1)];
      if (cell != kUnsetPairs) {
        fault = {lines.number(),
                 "a second pairwise row for k " + std::to_string(k) + "; expected each once"};
        return 1;
      }
      cell = pairs;
      continue;
    }
    const bool critical = series == "critical";
    const bool placed = series == "placed";
    // critical and placed rows share the bim shape, a count per srlg and k. Only the table they
    // land in differs.
    const bool bim = series == "bim" || critical || placed;
    if (!bim && series != "spectrum") {
      fault = {lines.number(),
               "series is " + shown(series) + "; expected spectrum, bim, critical or placed"};
      return 1;
    }
    // Written only where not 0.
    if (critical && !gathered.has_critical) {
      gathered.critical.assign(width, std::vector<std::int64_t>(width, kUnset));
      gathered.has_critical = true;
    }
    if (placed && !gathered.has_placed) {
      gathered.placed.assign(width, std::vector<std::int64_t>(width, kUnset));
      gathered.has_placed = true;
    }
    std::int64_t k = 0;
    std::int64_t srlg = 0;
    std::int64_t count = 0;
    const std::string_view k_text = fields[static_cast<std::size_t>(k_column)];
    const std::string_view srlg_text = fields[static_cast<std::size_t>(srlg_column)];
    const std::string_view count_text = fields[static_cast<std::size_t>(count_column)];
    if (!read_integer(k_text, k) || k < 1 || k > run.srlg_count) {
      fault = {lines.number(),
               "k is " + shown(k_text) + "; expected 1 to " + std::to_string(width)};
      return 1;
    }
    // bim-shaped rows need srlg from 1 to srlg_count. Spectrum rows must leave the field empty.
    if (bim ? !read_integer(srlg_text, srlg) || srlg < 1 || srlg > run.srlg_count
            : !srlg_text.empty()) {
      fault = {lines.number(),
               "srlg is " + shown(srlg_text) + "; expected " +
                   (bim ? "1 to " + std::to_string(width) : "nothing on a spectrum row")};
      return 1;
    }
    // Every non-pairwise count lies from 0 to N.
    if (!read_integer(count_text, count) || count < 0 || count > run.sample_size) {
      fault = {lines.number(),
               "connected is " + shown(count_text) +
                   "; expected a count from 0 to N = " + std::to_string(run.sample_size)};
      return 1;
    }
    // Spectrum rows ignore this table and use `connected`. A bim row for srlg 2 and k 5 lands in
    // connected_with[1][4].
    std::vector<std::vector<std::int64_t>>& table = critical ? gathered.critical
                                                    : placed ? gathered.placed
                                                             : gathered.connected_with;
    std::int64_t& cell =
        bim ? table[static_cast<std::size_t>(srlg - 1)][static_cast<std::size_t>(k - 1)]
            : gathered.connected[static_cast<std::size_t>(k - 1)];
    // A cell that is already set means a second row for it.
    if (cell != kUnset) {
      fault = {lines.number(), "a second " + std::string(series) + " row for " +
                                   (bim ? "srlg " + std::to_string(srlg) + ", " : std::string()) +
                                   "k " + std::to_string(k) + "; expected each once"};
      return 1;
    }
    cell = count;
  }
  for (std::size_t j = 0; j < width; ++j) {
    if (gathered.connected[j] == kUnset) {
      fault = {0, "no spectrum row for k " + std::to_string(j + 1)};
      return 1;
    }
    if (gathered.has_connected_pairs && gathered.connected_pairs[j] == kUnsetPairs) {
      fault = {0, "no pairwise row for k " + std::to_string(j + 1)};
      return 1;
    }
    for (std::size_t s = 0; s < width; ++s) {
      if (gathered.connected_with[s][j] == kUnset) {
        fault = {0,
                 "no bim row for srlg " + std::to_string(s + 1) + ", k " + std::to_string(j + 1)};
        return 1;
      }
    }
  }
  // critical and placed rows are written only where the count is not 0, so their unset cells stand
  // for 0.
  for (std::vector<std::int64_t>& row : gathered.critical) {
    std::replace(row.begin(), row.end(), kUnset, std::int64_t{0});
  }
  for (std::vector<std::int64_t>& row : gathered.placed) {
    std::replace(row.begin(), row.end(), kUnset, std::int64_t{0});
  }
  return 0;
}

// The terminals and the pair counts of --pairwise, which a report has together or not at
// all: each sample joins at most C(T, 2) pairs, all of them once it is connected, and a
// sample's joined pairs never fall as SRLGs come up.
int check_pairs(const RunInfo& run, const Gathered& gathered, ReportFault& fault) {
  // The terminal set is checked even when the report has no pairwise figures.
  if (!check_terminal_set(run.terminals, fault)) {
    return 1;
  }
  const bool any =
      gathered.has_connected_pairs || gathered.has_terminal_pairs || gathered.has_pairwise_none_up;
  if (!any) {
    return 0;
  }
  if (!gathered.has_connected_pairs || !gathered.has_terminal_pairs ||
      !gathered.has_pairwise_none_up) {
    // The nested choice names the first of the three that is missing.
    fault = {0, std::string("no \"") +
                    (!gathered.has_connected_pairs  ? "connected_pairs"
                     : !gathered.has_terminal_pairs ? "terminal_pairs"
                                                    : "pairwise_none_up") +
                    "\" beside the other pairwise figures; expected all three of --pairwise"};
    return 1;
  }
  const std::int64_t terminal_count = static_cast<std::int64_t>(run.terminals.size());
  // With 4 terminals, terminal_pairs must be C(4, 2) = 6. With no terminals listed, it is taken as
  // given.
  if (!run.terminals.empty() && gathered.terminal_pairs != pairs_among(terminal_count)) {
    fault = {0, "terminal_pairs is " + std::to_string(gathered.terminal_pairs) + ", but " +
                    std::to_string(terminal_count) + " terminals make " +
                    std::to_string(pairs_among(terminal_count)) + " pairs"};
    return 1;
  }
  const std::size_t width = static_cast<std::size_t>(run.srlg_count);
  if (gathered.connected_pairs.size() != width) {
    fault = {0, "\"connected_pairs\" holds " + std::to_string(gathered.connected_pairs.size()) +
                    " counts; expected srlg_count, " + std::to_string(width)};
    return 1;
  }
  const WideCount per_sample = gathered.terminal_pairs;
  // With terminal_pairs 6 and N 100, at most 600 pairs can join. Computing in WideCount keeps the
  // product from overflowing an int64.
  const WideCount most = per_sample * static_cast<WideCount>(run.sample_size);
  for (std::size_t j = 0; j < width; ++j) {
    const WideCount pairs = gathered.connected_pairs[j];
    const WideCount joined_by_connected =
        per_sample * static_cast<WideCount>(gathered.connected[j]);
    // Continuing the example, with connected[j] = 40, pairs[j] must lie from 240 to 600 and be no
    // lower than pairs[j-1]. A connected sample joins all 6 of its pairs.
    if (pairs > most || pairs < joined_by_connected ||
        (j > 0 && pairs < gathered.connected_pairs[j - 1])) {
      fault = {0, "connected pairs count " + std::to_string(j + 1) + " is " +
                      wide_count_text(pairs) + "; expected from " +
                      wide_count_text(joined_by_connected) + " (the connected samples' pairs) to " +
                      wide_count_text(most) + " and no less than the one before"};
      return 1;
    }
  }
  return 0;
}

// The column sums of a table of counts that must hold one row of S counts per SRLG.
int square_column_sums(const std::string& name, const std::vector<std::vector<std::int64_t>>& rows,
                       std::size_t width, std::vector<std::int64_t>& column_sums,
                       ReportFault& fault) {
  // There must be S rows of S counts. For rows {1,2} and {3,4}, the column sums are {4,6}.
  if (rows.size() != width) {
    fault = {0, "srlg_count is " + std::to_string(width) + " but \"" + name + "\" holds " +
                    std::to_string(rows.size()) + " rows"};
    return 1;
  }
  column_sums.assign(width, 0);
  for (std::size_t s = 0; s < width; ++s) {
    if (rows[s].size() != width) {
      fault = {0, name + " row " + std::to_string(s + 1) + " holds " +
                      std::to_string(rows[s].size()) + " counts; expected " +
                      std::to_string(width)};
      return 1;
    }
    for (std::size_t j = 0; j < width; ++j) {
      column_sums[j] += rows[s][j];
    }
  }
  return 0;
}

// Every sample holds each SRLG at one position and one SRLG at each position, so each row
// and each column of the placements adds up to N; an SRLG is critical only where it stood.
int check_placed(const RunInfo& run, const Gathered& gathered, ReportFault& fault) {
  // Reached only from check_critical, after the critical table was checked to be S by S. The
  // indexing of gathered.critical below relies on that.
  if (!gathered.has_placed) {
    return 0;
  }
  const std::size_t width = static_cast<std::size_t>(run.srlg_count);
  std::vector<std::int64_t> column_sums;
  if (square_column_sums("placed", gathered.placed, width, column_sums, fault) != 0) {
    return 1;
  }
  for (std::size_t s = 0; s < width; ++s) {
    const std::vector<std::int64_t>& row = gathered.placed[s];
    std::int64_t row_sum = 0;
    for (std::size_t j = 0; j < width; ++j) {
      // A sample can make an SRLG critical at k only if that SRLG stood at k in the sample.
      if (row[j] < gathered.critical[s][j]) {
        fault = {0, "srlg " + std::to_string(s + 1) + " is critical in " +
                        std::to_string(gathered.critical[s][j]) + " samples at k " +
                        std::to_string(j + 1) + " but placed there in " + std::to_string(row[j])};
        return 1;
      }
      row_sum += row[j];
    }
    if (row_sum != run.sample_size) {
      fault = {0, "placed row " + std::to_string(s + 1) + " adds up to " + std::to_string(row_sum) +
                      "; expected N = " + std::to_string(run.sample_size)};
      return 1;
    }
  }
  for (std::size_t j = 0; j < width; ++j) {
    if (column_sums[j] != run.sample_size) {
      fault = {0, "placed column " + std::to_string(j + 1) + " adds up to " +
                      std::to_string(column_sums[j]) +
                      "; expected N = " + std::to_string(run.sample_size)};
      return 1;
    }
  }
  return 0;
}

// Each sample that connects does so at one position, with the SRLG there, unless the free
// edges connected it before any SRLG: so, at each position, the SRLGs' counts add up to
// the samples that first connect there, or are all 0.
int check_critical(const RunInfo& run, const Gathered& gathered, ReportFault& fault) {
  // Placed counts are read as a share of the critical ones, so they are refused without them.
  if (!gathered.has_critical) {
    if (gathered.has_placed) {
      fault = {0, "\"placed\" is given without \"critical\", whose share of it it is"};
      return 1;
    }
    return 0;
  }
  const std::size_t width = static_cast<std::size_t>(run.srlg_count);
  std::vector<std::int64_t> column_sums;
  if (square_column_sums("critical", gathered.critical, width, column_sums, fault) != 0) {
    return 1;
  }
  for (std::size_t j = 0; j < width; ++j) {
    // With connected 3, 7, 7, the samples that first connect are 3, 4 and 0. When free edges
    // connect every sample from the start, each column must sum to 0.
    const std::int64_t first_here =
        run.free_edges_connect ? 0
                               : gathered.connected[j] - (j > 0 ? gathered.connected[j - 1] : 0);
    if (column_sums[j] != first_here) {
      fault = {0, "critical column " + std::to_string(j + 1) + " adds up to " +
                      std::to_string(column_sums[j]) + "; expected the " +
                      std::to_string(first_here) + " samples that first connect there"};
      return 1;
    }
  }
  // Placed counts are checked only once critical has passed its size check.
  return check_placed(run, gathered, fault);
}

// The counts that no run can give are refused here, whatever format they came in.
int check_counts(EstimateResults& results, Gathered& gathered, ReportFault& fault) {
  const RunInfo& run = results.run;
  // The seed too: a report without one would be written again with seed 0, which no run
  // has and this reader refuses.
  if (!gathered.has_srlg_count || !gathered.has_n || !gathered.has_seed ||
      !gathered.has_connected || !gathered.has_connected_with) {
    fault = {0, std::string("no \"") +
                    (!gathered.has_srlg_count  ? "srlg_count"
                     : !gathered.has_n         ? "N"
                     : !gathered.has_seed      ? "seed"
                     : !gathered.has_connected ? "connected"
                                               : "connected_with") +
                    "\"; expected the report of varnak-tools estimate with its counts"};
    return 1;
  }
  const std::size_t width = static_cast<std::size_t>(run.srlg_count);
  if (gathered.connected.size() != width || gathered.connected_with.size() != width) {
    fault = {0, "srlg_count is " + std::to_string(width) + " but \"connected\" holds " +
                    std::to_string(gathered.connected.size()) + " counts and \"connected_with\" " +
                    std::to_string(gathered.connected_with.size()) + " rows"};
    return 1;
  }
  const std::int64_t n = run.sample_size;
  std::vector<std::int64_t> column_sums(width, 0);
  for (std::size_t j = 0; j < width; ++j) {
    const std::int64_t connected = gathered.connected[j];
    // Negatives are not checked here. Both parsers bound counts at 0, and check_estimate_counts
    // refuses negatives before calling this.
    if (connected > n || (j > 0 && connected < gathered.connected[j - 1])) {
      fault = {0, "connected count " + std::to_string(j + 1) + " is " + std::to_string(connected) +
                      "; expected at most N = " + std::to_string(n) +
                      " and no less than the one before"};
      return 1;
    }
  }
  // Free edges connect every sample before any SRLG, so the first count must already be all N
  // samples.
  if (run.free_edges_connect && gathered.connected.front() != n) {
    fault = {0, "free_edges_connect is true, but only " +
                    std::to_string(gathered.connected.front()) + " of " + std::to_string(n) +
                    " samples are connected with one SRLG up"};
    return 1;
  }
  for (std::size_t s = 0; s < width; ++s) {
    const std::vector<std::int64_t>& row = gathered.connected_with[s];
    if (row.size() != width) {
      fault = {0, "connected_with row " + std::to_string(s + 1) + " holds " +
                      std::to_string(row.size()) + " counts; expected " + std::to_string(width)};
      return 1;
    }
    for (std::size_t j = 0; j < width; ++j) {
      // Samples connected with SRLG s up are a subset of those connected at k, and they never fall
      // as k grows.
      if (row[j] > gathered.connected[j] || (j > 0 && row[j] < row[j - 1])) {
        fault = {0, "connected_with count (" + std::to_string(s + 1) + ", " +
                        std::to_string(j + 1) + ") is " + std::to_string(row[j]) +
                        "; expected at most the spectrum's " +
                        std::to_string(gathered.connected[j]) + " and no less than the one before"};
        return 1;
      }
      column_sums[j] += row[j];
    }
    // With every SRLG up, each SRLG is among those up, so each row ends on the spectrum's last
    // count.
    if (row.back() != gathered.connected.back()) {
      fault = {0, "connected_with row " + std::to_string(s + 1) + " ends on " +
                      std::to_string(row.back()) +
                      "; with every SRLG up it must be the spectrum's " +
                      std::to_string(gathered.connected.back())};
      return 1;
    }
  }
  for (std::size_t j = 0; j < width; ++j) {
    // Each connected sample with j+1 SRLGs up counts once for each of them.
    if (column_sums[j] != static_cast<std::int64_t>(j + 1) * gathered.connected[j]) {
      fault = {0, "connected_with column " + std::to_string(j + 1) + " adds up to " +
                      std::to_string(column_sums[j]) + "; expected " + std::to_string(j + 1) +
                      " times " + std::to_string(gathered.connected[j])};
      return 1;
    }
  }
  if (check_pairs(run, gathered, fault) != 0 || check_critical(run, gathered, fault) != 0) {
    return 1;
  }
  // From here the checks have passed. `gathered` is moved from, so it must not be read afterwards.
  SpectraCounts& counts = results.counts;
  counts.srlg_count = run.srlg_count;
  counts.sample_size = run.sample_size;
  counts.connected_pairs = std::move(gathered.connected_pairs);
  // Zero stands for no pairwise figures.
  counts.terminal_pairs = gathered.has_connected_pairs ? gathered.terminal_pairs : 0;
  counts.connected = std::move(gathered.connected);
  // Flattened row by row: entry (s, j) lands at s * width + j. Each count is at most N, so it fits
  // int32.
  counts.connected_with.resize(width * width);
  for (std::size_t s = 0; s < width; ++s) {
    for (std::size_t j = 0; j < width; ++j) {
      counts.connected_with[s * width + j] =
          static_cast<std::int32_t>(gathered.connected_with[s][j]);
    }
  }
  // critical and placed are flattened the same way, and a table never given becomes an empty
  // vector.
  for (const auto& [table, rows] : {std::pair{&counts.critical, &gathered.critical},
                                    std::pair{&counts.placed, &gathered.placed}}) {
    table->clear();
    for (const std::vector<std::int64_t>& row : *rows) {
      for (const std::int64_t count : row) {
        table->push_back(static_cast<std::int32_t>(count));
      }
    }
  }
  return 0;
}

}  // namespace

int parse_estimate_results(std::string_view report, const std::string& file_name,
                           EstimateResults& results, std::string& failure) {
  // The run facts that no report gives are set after the reset. elapsed_seconds stays NaN unless
  // the JSON gives it, because the CSV reader has no key for it.
  const std::string_view text = without_byte_order_mark(report);
  results = {};
  results.run.method = "estimate";
  results.run.sampled = true;
  results.run.results_file = file_name;
  results.run.elapsed_seconds = std::numeric_limits<double>::quiet_NaN();
  Gathered gathered;
  ReportFault fault;
  std::size_t first = text.find_first_not_of(" \t\r\n");
  // The format is chosen by the first non-blank character: '{' means JSON, and '<' is refused as
  // XML. Anything else, empty text included, goes to the CSV reader, which refuses text that ends
  // before its header line.
  const bool json = first != std::string_view::npos && text[first] == '{';
  int code = 0;
  if (first != std::string_view::npos && text[first] == '<') {
    fault = {0,
             "this is an XML file; expected estimate's JSON or CSV report (read Varnak's XML "
             "result files with --xml)"};
    code = 1;
  } else {
    code = json ? parse_json(text, results, gathered, fault)
                : parse_csv(text, results, gathered, fault);
  }
  if (code == 0) {
    code = check_counts(results, gathered, fault);
  }
  if (code != 0) {
    // report_failure builds the message from the file name and the fault.
    failure = report_failure(file_name, fault);
  }
  return code;
}

// Applies check_counts to counts already in memory, rather than parsed ones. The flat S×S tables
// are split back into rows, and every presence flag is set.
int check_estimate_counts(const RunInfo& run, const SpectraCounts& counts, std::string& failure) {
  EstimateResults results;
  results.run = run;
  results.run.srlg_count = counts.srlg_count;
  results.run.sample_size = counts.sample_size;
  Gathered gathered;
  gathered.has_srlg_count = gathered.has_n = gathered.has_seed = true;
  gathered.has_connected = gathered.has_connected_with = true;
  gathered.connected = counts.connected;
  // A negative srlg_count is clamped to width 0, so the size checks compare against 0 instead of a
  // huge unsigned value.
  const auto width = static_cast<std::size_t>(std::max(counts.srlg_count, 0));
  if (counts.connected_with.size() != width * width) {
    failure = "connected_with holds " + std::to_string(counts.connected_with.size()) +
              " counts; expected srlg_count squared, " + std::to_string(width * width);
    return 1;
  }
  for (std::size_t s = 0; s < width; ++s) {
    gathered.connected_with.emplace_back(counts.connected_with.begin() + s * width,
                                         counts.connected_with.begin() + (s + 1) * width);
  }
  if (!counts.critical.empty()) {
    if (counts.critical.size() != width * width) {
      failure = "critical holds " + std::to_string(counts.critical.size()) +
                " counts; expected srlg_count squared, " + std::to_string(width * width);
      return 1;
    }
    gathered.has_critical = true;
    for (std::size_t s = 0; s < width; ++s) {
      gathered.critical.emplace_back(counts.critical.begin() + s * width,
                                     counts.critical.begin() + (s + 1) * width);
    }
  }
  if (!counts.placed.empty()) {
    if (counts.placed.size() != width * width) {
      failure = "placed holds " + std::to_string(counts.placed.size()) +
                " counts; expected srlg_count squared, " + std::to_string(width * width);
      return 1;
    }
    gathered.has_placed = true;
    for (std::size_t s = 0; s < width; ++s) {
      gathered.placed.emplace_back(counts.placed.begin() + s * width,
                                   counts.placed.begin() + (s + 1) * width);
    }
  }
  // All three pairwise flags follow whether connected_pairs is non-empty. pairwise_none_up is not
  // among the counts, so its flag is just set along with the others.
  const bool pairwise = !counts.connected_pairs.empty();
  gathered.connected_pairs = counts.connected_pairs;
  gathered.has_connected_pairs = gathered.has_terminal_pairs = gathered.has_pairwise_none_up =
      pairwise;
  gathered.terminal_pairs = counts.terminal_pairs;
  ReportFault fault;
  // Both parsers would have refused these inputs. Here they are checked first, since check_counts
  // assumes N ≥ 1 and counts of 0 or more.
  if (counts.sample_size < 1) {
    fault = {0, "N is " + std::to_string(counts.sample_size) + "; expected 1 or more"};
  } else if (std::any_of(counts.connected.begin(), counts.connected.end(),
                         [](std::int64_t count) { return count < 0; }) ||
             std::any_of(counts.connected_with.begin(), counts.connected_with.end(),
                         [](std::int32_t count) { return count < 0; }) ||
             std::any_of(counts.critical.begin(), counts.critical.end(),
                         [](std::int32_t count) { return count < 0; }) ||
             std::any_of(counts.placed.begin(), counts.placed.end(),
                         [](std::int32_t count) { return count < 0; })) {
    fault = {0, "a count is below 0; expected counts from 0 to N"};
  } else if (check_counts(results, gathered, fault) == 0) {
    return 0;
  }
  // The failure is the fault's reason alone, with no file name.
  failure = fault.reason;
  return 1;
}

}  // namespace varnak
