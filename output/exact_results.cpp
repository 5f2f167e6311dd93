/*
 * Reads the report that the exact command writes, as JSON or as CSV, into an ExactReport, refusing
 * any value that its counts and binomials do not bear out. Either reader only gathers the raw
 * tokens into a Gathered record, keyed by report field, because some checks need srlg_count and
 * several arrays together, and those may arrive in any order. The CSV reader stores each row's
 * value in the slot the JSON reader would fill, then marks those keys as given. After that, one
 * chain of checks serves both formats: presence and shape, the spectrum, the BIM spectra, the
 * method and the pairwise figures. On the first failure a ReportFault is filled with a line and a
 * message, and parse_exact_results turns it into the failure text.
 */
#include "output/exact_results.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "analysis/binomials.hpp"
#include "common/wide_count.hpp"
#include "instance/terminal_plan.hpp"
#include "output/report_json.hpp"
#include "output/report_keys.hpp"

namespace varnak {
namespace {

namespace key = report_keys;

using Tokens = std::vector<JsonToken>;
using TokenRows = std::vector<Tokens>;
using Counts = std::vector<ExactCount>;

// The report's values as written, gathered before any is checked: the checks need
// srlg_count and the counts, which may come in any order.
struct Gathered {
  // A transparent comparator lets has() look up a string_view without building a std::string. A
  // key given as null is never inserted, so a nullable key left null counts as absent.
  std::set<std::string, std::less<>> given;  // the keys whose value is not null
  // Stays 0 until a srlg_count value is read. Both readers accept only 1 to the int32 maximum, and
  // check_present sizes every array against it.
  std::int64_t srlg_count = 0;
  Tokens spectrum;
  Tokens connected;
  Tokens subsets;
  TokenRows bim_spectra;
  TokenRows connected_with;
  JsonToken exact_method;
  JsonToken frontier_width;
  JsonToken frontier_width_lower_bound;
  JsonToken remembered_srlgs;
  JsonToken diagram_nodes;
  Tokens pairwise;
  JsonToken pairwise_none_up;
  JsonToken terminal_pairs;
  Tokens connected_pairs;
  // The CSV report's: its values are named by their columns, and each pairwise row holds
  // all the pairs of its k-subsets, which must be subsets times terminal_pairs.
  bool csv = false;
  // Filled only by the CSV reader, and only when a pairwise row appears. Slot j holds row k =
  // j+1's subsets column, which check_pair_totals compares with C(S, k) times terminal_pairs.
  Tokens pair_totals;

  // Used by the checks to tell an absent or null key from a given one, and, in the CSV reader, to
  // require the run lines.
  bool has(std::string_view name) const { return given.find(name) != given.end(); }
};

// Compares by string_view equality, so a std::string name matches a C-string key by its
// characters, not by pointer.
bool is_one_of(std::string_view name, std::initializer_list<const char*> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Gives the slot for a key that holds a single token, or nullptr when the name is not one of them.
// The JSON and CSV readers both dispatch through it, so a scalar added here is accepted by both.
JsonToken* scalar_of(Gathered& gathered, std::string_view name) {
  return name == key::kExactMethod               ? &gathered.exact_method
         : name == key::kFrontierWidth           ? &gathered.frontier_width
         : name == key::kFrontierWidthLowerBound ? &gathered.frontier_width_lower_bound
         : name == key::kRememberedSrlgs         ? &gathered.remembered_srlgs
         : name == key::kDiagramNodes            ? &gathered.diagram_nodes
         : name == key::kPairwiseNoneUp          ? &gathered.pairwise_none_up
         : name == key::kTerminalPairs           ? &gathered.terminal_pairs
                                                 : nullptr;
}

// The same dispatch for keys whose value is a flat array of tokens, one per k. Only the JSON
// reader uses it; the CSV reader fills these slots from rows.
Tokens* array_of(Gathered& gathered, std::string_view name) {
  return name == key::kSpectrum         ? &gathered.spectrum
         : name == key::kConnected      ? &gathered.connected
         : name == key::kSubsets        ? &gathered.subsets
         : name == key::kPairwise       ? &gathered.pairwise
         : name == key::kConnectedPairs ? &gathered.connected_pairs
                                        : nullptr;
}

// The same dispatch for the two S-by-S tables, indexed [srlg][k].
TokenRows* table_of(Gathered& gathered, std::string_view name) {
  return name == key::kBimSpectra      ? &gathered.bim_spectra
         : name == key::kConnectedWith ? &gathered.connected_with
                                       : nullptr;
}

// One value of the report: `key` in its own right, or value j+1 of array `key`.
std::string quoted_key(const char* name) {
  std::string quoted = "\"";
  quoted += name;
  quoted += '"';
  return quoted;
}
// A CSV value is named by its column alone, as the line of the message names its row.
std::string csv_column(const char* name) {
  // Every name not listed falls to "connected", which therefore also covers connected_with and
  // connected_pairs.
  const std::string_view key = name;
  return key == key::kSubsets                                                        ? "subsets"
         : key == key::kSpectrum || key == key::kBimSpectra || key == key::kPairwise ? "value"
                                                                                     : "connected";
}
// For the JSON report, j is 0-based, so j = 2 of spectrum reads as value 3 of "spectrum". The
// message is built only when a check fails, through the lambdas below.
std::string item_name(const Gathered& gathered, const char* name, std::size_t j) {
  if (gathered.csv) {
    return csv_column(name);
  }
  return "value " + std::to_string(j + 1) + " of " + quoted_key(name);
}
// s indexes the row (the SRLG) and j the value (k minus 1). For example, s = 0 and j = 4 give
// value 5 of row 1.
std::string cell_name(const Gathered& gathered, const char* name, std::size_t s, std::size_t j) {
  if (gathered.csv) {
    return csv_column(name);
  }
  return "value " + std::to_string(j + 1) + " of row " + std::to_string(s + 1) + " of " +
         quoted_key(name);
}

// The lambda is handed to read_report_object, which walks the object's keys and calls it with each
// key, its line and a cursor at the value. The lambda reports whether the value was read, refused
// (with fault set), or belongs to no known key.
int parse_json(std::string_view text, ExactReport& report, Gathered& gathered, ReportFault& fault) {
  RunInfo& run = report.run;
  // key_line is the key's own line, used for faults where the cursor does not expose the value's
  // line.
  const auto read_value = [&](JsonCursor& json, const std::string& name, std::size_t key_line) {
    const std::string what = shown(name);
    // The two name lists go straight into the run, and their keys are never recorded in given,
    // since no check asks for them.
    if (name == key::kVertexNames || name == key::kSrlgNames) {
      return json_names(json, name, name == key::kVertexNames ? run.vertex_names : run.srlg_names,
                        fault)
                 ? KeyValue::kRead
                 : KeyValue::kRefused;
    }
    // Only these keys may be null. A null value is consumed and treated exactly as if the key were
    // missing.
    const bool may_be_null = is_one_of(
        name, {key::kInstance, key::kResultsFile, key::kSampleSize, key::kSeed, key::kSeedDrawn,
               key::kThreads, key::kTerminals, key::kElapsedSeconds, key::kFrontierWidth,
               key::kFrontierWidthLowerBound, key::kRememberedSrlgs, key::kDiagramNodes,
               key::kPairwise, key::kPairwiseNoneUp, key::kTerminalPairs, key::kConnectedPairs});
    // take_null presumably consumes the value only when it is null; otherwise the branches below
    // read it.
    if (may_be_null && json.take_null()) {
      return KeyValue::kRead;
    }
    // Recorded before the value is checked. On refusal parsing stops anyway, so a refused key
    // never reaches the later checks.
    gathered.given.insert(name);
    std::int64_t number = 0;
    // Both keys must be the string equal to kExactCommand; a bare word or any other text is
    // refused with the value's own line.
    if (name == key::kCommand || name == key::kMethod) {
      const JsonToken value = json.scalar();
      if (value.kind != JsonToken::Kind::kString || value.text != key::kExactCommand) {
        fault = {value.line, what + " is " + shown(value) +
                                 "; expected \"exact\", the report of varnak-tools exact"};
        return KeyValue::kRefused;
      }
    } else if (name == key::kInstance || name == key::kResultsFile) {
      if (!json.string(name == key::kInstance ? run.instance_name : run.results_file)) {
        fault = {key_line, what + " is neither null nor a string"};
        return KeyValue::kRefused;
      }
    } else if (is_one_of(name, {key::kSampleSize, key::kSeed, key::kSeedDrawn, key::kThreads})) {
      const JsonToken value = json.scalar();
      fault = {value.line,
               what + " is " + shown(value) + "; expected null: exact takes no samples"};
      return KeyValue::kRefused;
    } else if (name == key::kSrlgCount) {
      // The bounds match the CSV reader's, so srlg_count always fits the int32 casts made later in
      // check_report.
      if (!json_integer(json, 1, std::numeric_limits<std::int32_t>::max(), what, number, fault)) {
        return KeyValue::kRefused;
      }
      gathered.srlg_count = number;
    } else if (name == key::kFreeEdgesConnect) {
      if (!json_bool(json, name, run.free_edges_connect, fault)) {
        return KeyValue::kRefused;
      }
    } else if (name == key::kElapsedSeconds) {
      if (!json_seconds(json, run.elapsed_seconds, fault)) {
        return KeyValue::kRefused;
      }
    } else if (name == key::kTerminals) {
      Tokens items;
      // The items are first taken as raw tokens, and read_terminal_ids then turns them into ids.
      // Either failure refuses the key.
      if (!json_tokens(json, what, items, fault) ||
          !read_terminal_ids(items, run.terminals, fault)) {
        return KeyValue::kRefused;
      }
    } else if (JsonToken* scalar = scalar_of(gathered, name)) {
      *scalar = json.scalar();
      // kOther appears to be what scalar() yields for an array or object. Only a string, number or
      // literal may stand in a scalar slot.
      if (scalar->kind == JsonToken::Kind::kOther) {
        fault = {scalar->line, what + " is " + shown(*scalar) + "; expected a single value"};
        return KeyValue::kRefused;
      }
    } else if (Tokens* array = array_of(gathered, name)) {
      if (!json_tokens(json, what, *array, fault)) {
        return KeyValue::kRefused;
      }
    } else if (TokenRows* table = table_of(gathered, name)) {
      if (!json_token_rows(json, what, *table, fault)) {
        return KeyValue::kRefused;
      }
    } else {
      // A key matching no branch, such as the instance or vertex names, never reaches here. Names
      // handled above return earlier.
      return KeyValue::kUnknown;
    }
    return KeyValue::kRead;
  };
  // The caller treats a nonzero return as failure with fault set.
  return read_report_object(text, "exact's JSON report", read_value, fault);
}

// The `# key: value` lines before the header, which is left in `line`.
int read_csv_run_lines(ReportLines& lines, std::string_view& line, RunInfo& run, Gathered& gathered,
                       ReportFault& fault) {
  // A repeated run line would let its last value win unseen.
  std::set<std::string, std::less<>> seen;
  // Ends at the first line that does not start with '#', including an empty line; that line is
  // left in `line` as the header.
  for (;;) {
    if (!lines.next(line)) {
      fault = {lines.number(),
               "the report ends before its header line; expected "
               "series,srlg,k,value,connected,subsets"};
      return 1;
    }
    // The empty check comes first, since front() on an empty view would be undefined.
    if (line.empty() || line.front() != '#') {
      break;
    }
    const std::size_t colon = line.find(": ");
    // A '#' line lacking "# " or ": " is skipped and never enters seen, so only well-formed run
    // lines can collide.
    if (!line.starts_with("# ") || colon == std::string_view::npos) {
      continue;  // a comment of someone else's
    }
    const std::string name(line.substr(2, colon - 2));
    const std::string_view value = line.substr(colon + 2);
    const std::size_t at = lines.number();
    // The duplicate check runs before the name is recognised, so even an unknown key given twice
    // is refused.
    if (!seen.insert(name).second) {
      fault = {at, shown(name) + " is given twice; expected each run line once"};
      return 1;
    }
    std::int64_t number = 0;
    if (name == key::kCommand || name == key::kMethod) {
      if (value != key::kExactCommand) {
        fault = {at, name + " is " + shown(value) +
                         "; expected exact, the report of varnak-tools exact"};
        return 1;
      }
    } else if (name == key::kInstance) {
      run.instance_name = value;
    } else if (name == key::kResultsFile) {
      run.results_file = value;
    } else if (name == key::kSrlgCount) {
      // The same range as the JSON reader's json_integer call, 1 to the int32 maximum.
      if (!read_integer(value, number) || number < 1 ||
          number > std::numeric_limits<std::int32_t>::max()) {
        fault = {at, "srlg_count is " + shown(value) + "; expected a whole number from 1 to " +
                         std::to_string(std::numeric_limits<std::int32_t>::max())};
        return 1;
      }
      gathered.srlg_count = number;
    } else if (is_one_of(name, {key::kSampleSize, key::kSeed, key::kSeedDrawn, key::kThreads})) {
      fault = {at,
               name + " is " + shown(value) + "; expected no such line: exact takes no samples"};
      return 1;
    } else if (name == key::kFreeEdgesConnect) {
      if (value != "true" && value != "false") {
        fault = {at, name + " is " + shown(value) + "; expected true or false"};
        return 1;
      }
      run.free_edges_connect = value == "true";
    } else if (name == key::kTerminals) {
      if (!csv_terminals(value, at, run.terminals, fault)) {
        return 1;
      }
    } else if (name.starts_with("vertex ") || name.starts_with("srlg ")) {
      const bool vertex = name.starts_with("vertex ");
      if (!read_report_name(vertex ? "vertex" : "SRLG",
                            std::string_view(name).substr(name.find(' ') + 1), std::string(value),
                            at, vertex ? run.vertex_names : run.srlg_names, fault)) {
        return 1;
      }
    } else if (JsonToken* scalar = scalar_of(gathered, name)) {
      // As the JSON reader takes them: the method a string, the figures numbers.
      const auto kind =
          name == key::kExactMethod ? JsonToken::Kind::kString : JsonToken::Kind::kBare;
      *scalar = {kind, value, at};
    } else {
      // Skipping before the insert below leaves unknown keys out of given, so they satisfy no
      // requirement.
      continue;  // a fact the checks do not need
    }
    // Only recognised lines reach here, which is what lets the loop below demand the four run
    // lines.
    gathered.given.insert(name);
  }
  // The arrays are not required here, since they come from rows; check_csv_complete marks them
  // given.
  for (const char* name :
       {key::kCommand, key::kSrlgCount, key::kFreeEdgesConnect, key::kExactMethod}) {
    if (!gathered.has(name)) {
      fault = {lines.number(), std::string("no # ") + name +
                                   " line before the header; expected the CSV report of "
                                   "varnak-tools exact"};
      return 1;
    }
  }
  return 0;
}

// The header, `line`, and the rows after it, each value kept where the JSON report's is.
int read_csv_rows(ReportLines& lines, std::string_view line, Gathered& gathered,
                  ReportFault& fault) {
  // Columns are found by name, so their order may vary and extra columns are allowed. columns[c]
  // is the field index of names[c], and a name not found leaves header.size().
  const std::vector<std::string_view> header = csv_fields(line);
  std::size_t columns[6] = {};
  const char* const names[6] = {"series", "srlg", "k", "value", "connected", "subsets"};
  for (std::size_t c = 0; c < 6; ++c) {
    columns[c] = static_cast<std::size_t>(std::find(header.begin(), header.end(), names[c]) -
                                          header.begin());
    if (columns[c] == header.size()) {
      fault = {lines.number(), "the header is " + shown(line) +
                                   "; expected the columns series, srlg, k, value, connected "
                                   "and subsets"};
      return 1;
    }
  }
  // srlg_count is at least 1 here, because read_csv_run_lines required and range-checked it.
  const auto width = static_cast<std::size_t>(gathered.srlg_count);
  // Every row takes ten bytes or more, so a file of fewer bytes than rows cannot hold them;
  // the tables allocated below stay in proportion to the file.
  const double rows = static_cast<double>(width) * static_cast<double>(width + 1);
  // Checked in double so that width times width + 1 cannot overflow. For S = 1000 it needs
  // 1,001,000 rows, refused if fewer bytes remain.
  if (rows > static_cast<double>(lines.bytes_left())) {
    fault = {0, "srlg_count " + std::to_string(width) + " needs " +
                    std::to_string(static_cast<std::uint64_t>(rows)) +
                    " rows, more than the rest of the file can hold"};
    return 1;
  }
  // Binomial row S as decimal strings: choose[k] is C(S, k), for textual comparison with the bim
  // rows' subsets column.
  std::vector<std::string> choose;
  for (const ExactCount& count : binomial_row(static_cast<std::int32_t>(width))) {
    choose.push_back(count.str());
  }
  gathered.spectrum.assign(width, {});
  gathered.connected.assign(width, {});
  gathered.subsets.assign(width, {});
  gathered.bim_spectra.assign(width, Tokens(width));
  gathered.connected_with.assign(width, Tokens(width));
  // Rows may come in any order; empty lines are skipped.
  while (lines.next(line)) {
    if (line.empty()) {
      continue;
    }
    const std::size_t at = lines.number();
    const std::vector<std::string_view> fields = csv_fields(line);
    if (fields.size() != header.size()) {
      fault = {at, "the row " + shown(line) + " has " + std::to_string(fields.size()) +
                       " fields; expected " + std::to_string(header.size())};
      return 1;
    }
    const std::string_view series = fields[columns[0]];
    const std::string_view srlg_text = fields[columns[1]];
    const std::string_view k_text = fields[columns[2]];
    const bool bim = series == "bim";
    const bool pairwise = series == "pairwise";
    std::int64_t k = 0;
    std::int64_t srlg = 0;
    if (!bim && !pairwise && series != "spectrum") {
      fault = {at, "series is " + shown(series) + "; expected spectrum, pairwise or bim"};
      return 1;
    }
    // k is bounded by srlg_count before it is used as an index, so j = k - 1 stays within every
    // table.
    if (!read_integer(k_text, k) || k < 1 || k > gathered.srlg_count) {
      fault = {at, "k is " + shown(k_text) + "; expected 1 to " + std::to_string(width)};
      return 1;
    }
    // Only bim rows carry an SRLG, 1 to S; the other series must leave the column empty, and their
    // srlg stays 0.
    if (bim ? !read_integer(srlg_text, srlg) || srlg < 1 || srlg > gathered.srlg_count
            : !srlg_text.empty()) {
      fault = {at, "srlg is " + shown(srlg_text) + "; expected " +
                       (bim ? "1 to " + std::to_string(width)
                            : "nothing on a " + std::string(series) + " row")};
      return 1;
    }
    // s is used only for bim rows, whose srlg has been checked to be 1 or more.
    const auto j = static_cast<std::size_t>(k - 1);
    const auto s = static_cast<std::size_t>(srlg - 1);
    // The pairwise arrays are allocated on the first pairwise row, so afterwards an empty pairwise
    // means the report had no pairwise rows.
    if (pairwise && gathered.pairwise.empty()) {
      gathered.pairwise.assign(width, {});
      gathered.connected_pairs.assign(width, {});
      gathered.pair_totals.assign(width, {});
    }
    // value and count point at the same slots the JSON reader fills from "spectrum"/"connected",
    // "pairwise"/"connected_pairs" or the [srlg][k] tables.
    JsonToken* value = bim        ? &gathered.bim_spectra[s][j]
                       : pairwise ? &gathered.pairwise[j]
                                  : &gathered.spectrum[j];
    JsonToken* count = bim        ? &gathered.connected_with[s][j]
                       : pairwise ? &gathered.connected_pairs[j]
                                  : &gathered.connected[j];
    // A nonzero line means an earlier row already filled this slot.
    if (value->line != 0) {
      fault = {at, "a second " + std::string(series) + " row for " +
                       (bim ? "srlg " + std::to_string(srlg) + ", " : std::string()) + "k " +
                       std::to_string(k) + "; expected each once"};
      return 1;
    }
    const std::string_view subsets = fields[columns[5]];
    // JSON holds no per-SRLG subsets, so the bim subsets column is checked here. The match is
    // textual: with S = 4 and k = 2 only "6" passes, and "06" is refused.
    if (bim && subsets != choose[j + 1]) {
      fault = {at, "subsets is " + shown(subsets) + "; expected C(" + std::to_string(width) + ", " +
                       std::to_string(k) + ") = " + choose[j + 1]};
      return 1;
    }
    *value = {JsonToken::Kind::kBare, fields[columns[3]], at};
    *count = {JsonToken::Kind::kBare, fields[columns[4]], at};
    // A pairwise row's subsets column holds pair totals, checked later. A spectrum row's column
    // becomes the subsets array that read_spectrum checks.
    if (pairwise) {
      gathered.pair_totals[j] = {JsonToken::Kind::kBare, subsets, at};
    } else if (!bim) {
      gathered.subsets[j] = {JsonToken::Kind::kBare, subsets, at};
    }
  }
  return 0;
}

// Every row there, and the pairwise rows with the two lines that they need.
int check_csv_complete(Gathered& gathered, ReportFault& fault) {
  // The tables were sized to width in read_csv_rows, so each index below is in range.
  const auto width = static_cast<std::size_t>(gathered.srlg_count);
  for (std::size_t j = 0; j < width; ++j) {
    if (gathered.spectrum[j].line == 0) {
      fault = {0, "no spectrum row for k " + std::to_string(j + 1)};
      return 1;
    }
    if (!gathered.pairwise.empty() && gathered.pairwise[j].line == 0) {
      fault = {0, "no pairwise row for k " + std::to_string(j + 1)};
      return 1;
    }
    for (std::size_t s = 0; s < width; ++s) {
      if (gathered.bim_spectra[s][j].line == 0) {
        fault = {0,
                 "no bim row for srlg " + std::to_string(s + 1) + ", k " + std::to_string(j + 1)};
        return 1;
      }
    }
  }
  // The pairwise rows cannot be read back without the pairs of a subset and the share the
  // free edges join, which come before the header.
  const bool pairwise = !gathered.pairwise.empty();
  for (const char* name : {key::kTerminalPairs, key::kPairwiseNoneUp}) {
    // Both run lines must be present with pairwise rows and absent without them; either mismatch
    // is refused.
    if (gathered.has(name) != pairwise) {
      fault = {0, pairwise ? std::string("pairwise rows without a # ") + name +
                                 " line; expected one before the header with --pairwise"
                           : std::string("a # ") + name +
                                 " line without pairwise rows; expected both or neither"};
      return 1;
    }
  }
  // Marking these as given lets check_present, written for the JSON keys, accept the CSV report.
  // Its size checks then pass, since every array already has width entries.
  for (const char* name :
       {key::kSpectrum, key::kConnected, key::kSubsets, key::kBimSpectra, key::kConnectedWith}) {
    gathered.given.insert(name);
  }
  if (pairwise) {
    gathered.given.insert(key::kPairwise);
    gathered.given.insert(key::kConnectedPairs);
  }
  return 0;
}

// The CSV report: `# key: value` lines, a header naming the columns series, srlg, k, value,
// connected and subsets, and a row for each value, in any order. Each value goes where the
// JSON report's would, for the same checks; a subsets column that the JSON report does not
// hold is checked here against C(S, k).
int parse_csv(std::string_view text, ExactReport& report, Gathered& gathered, ReportFault& fault) {
  // Set first, so every later message names CSV columns rather than JSON positions.
  gathered.csv = true;
  ReportLines lines(text);
  std::string_view line;
  // The || chain stops at the first failing step, so rows are read only after the run lines
  // succeed, and completeness is checked only after all rows.
  return read_csv_run_lines(lines, line, report.run, gathered, fault) != 0 ||
                 read_csv_rows(lines, line, gathered, fault) != 0 ||
                 check_csv_complete(gathered, fault) != 0
             ? 1
             : 0;
}

// A pairwise row's subsets column: all the pairs of its k-subsets.
int check_pair_totals(const Gathered& gathered, const ExactSpectra& exact, ReportFault& fault) {
  // pair_totals is empty for JSON and for CSV without pairwise rows, so nothing is checked then.
  // It is called after check_report, which has filled exact.subsets and terminal_pairs.
  for (std::size_t j = 0; j < gathered.pair_totals.size(); ++j) {
    // For S = 3, k = 2 and terminal_pairs 6, C(3, 2) = 3 gives an expected text of "18", compared
    // as a string.
    const std::string all = ExactCount(exact.subsets[j] * exact.terminal_pairs).str();
    const JsonToken& total = gathered.pair_totals[j];
    if (total.text != all) {
      fault = {total.line, "subsets is " + shown(total.text) + "; expected " + all +
                               ", C(S, k) times terminal_pairs " +
                               std::to_string(exact.terminal_pairs)};
      return 1;
    }
  }
  return 0;
}

// A count as written: a whole number from `low` to `high`. A number of more digits than
// any count of the report can have is refused before it is converted, which would take
// time in proportion to the square of its length. `what()` names the value in a message,
// made only for one: a report holds S^2 values.
template <typename Name>
bool read_count(const JsonToken& token, const Name& what, const ExactCount& low,
                const ExactCount& high, std::size_t most_digits, ExactCount& value,
                ReportFault& fault) {
  // Only an unsigned run of digits in a bare token can pass, so a sign, decimal point, exponent or
  // quoted string is refused.
  std::string_view digits = token.text;
  bool fits =
      token.kind == JsonToken::Kind::kBare && !digits.empty() &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (fits) {
    // A leading zero would make the text octal to the conversion.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // most_digits is the digit count of the largest binomial of the row. For S = 4 the row is 1,
    // 4, 6, 4, 1, so any count of two or more significant digits is refused unconverted.
    fits = digits.size() <= most_digits;
  }
  if (fits) {
    // The stripping above leaves "0" for an all-zero text, so the string handed over is never
    // empty. For example "007" becomes "7".
    value = ExactCount(std::string(digits));
    // When low equals high, as for subsets, exactly one value passes and the message names just
    // that value.
    fits = low <= value && value <= high;
  }
  if (!fits) {
    fault = {
        token.line,
        what() + " is " + shown(token) + "; expected " +
            (low == high ? low.str() : "a whole number from " + low.str() + " to " + high.str())};
  }
  return fits;
}

// A share as written, which must be `expected`, the correctly rounded quotient of the
// counts that `because()` names.
template <typename Name, typename Because>
bool read_share(const JsonToken& token, const Name& what, double expected, const Because& because,
                double& value, ReportFault& fault) {
  // Anything that is not a bare number from 0 to 1 is refused before it is compared.
  if (token.kind != JsonToken::Kind::kBare || !read_number(token.text, value) || value < 0.0 ||
      value > 1.0) {
    fault = {token.line, what() + " is " + shown(token) + "; expected a share from 0 to 1"};
    return false;
  }
  // Exact double equality: the written share must be the very double that `expected` holds.
  if (value != expected) {
    fault = {token.line, what() + " is " + shown(token) + "; expected " + json_number(expected) +
                             ", " + because()};
    return false;
  }
  return true;
}

// The correctly rounded share, or the one a report written before the shares were rounded
// so wrote: a division in long double, which may land a unit in the last place away. Such
// reports held counts below 2^128 and still read.
double pairwise_share_as_written(const JsonToken& token, const ExactCount& joined,
                                 const ExactCount& all) {
  // With no pairs at all, an empty share is taken as 1.
  if (all == 0) {
    return 1.0;
  }
  // The correctly rounded share, the default answer.
  const double share = ratio(joined, all);
  WideCount wide_joined = 0;
  WideCount wide_all = 0;
  double written = 0.0;
  // The written value is accepted instead only when it differs from the rounded share and equals
  // the WideCount quotient, and only when both counts convert to WideCount. Otherwise the rounded
  // share is expected.
  if (read_number(token.text, written) && written != share &&
      read_wide_count(joined.str(), wide_joined) && read_wide_count(all.str(), wide_all) &&
      written == wide_ratio(wide_joined, wide_all)) {
    return written;
  }
  return share;
}

// Only for messages: the two counts as "a / b", for example "3 / 6".
std::string quotient(const ExactCount& count, const ExactCount& total) {
  return count.str() + " / " + total.str();
}

int check_present(const Gathered& gathered, ReportFault& fault) {
  // The keys that both report forms must hold; the pairwise keys are optional and checked in
  // read_pairwise.
  for (const char* name :
       {key::kCommand, key::kSrlgCount, key::kFreeEdgesConnect, key::kExactMethod, key::kSpectrum,
        key::kConnected, key::kSubsets, key::kBimSpectra, key::kConnectedWith}) {
    if (!gathered.has(name)) {
      fault = {0, "no " + quoted_key(name) + "; expected the JSON report of varnak-tools exact"};
      return 1;
    }
  }
  // The per-k arrays need one value for each k from 1 to S, and each table needs S rows of S
  // values.
  const std::size_t width = static_cast<std::size_t>(gathered.srlg_count);
  for (const auto& [name, array] : {std::pair{key::kSpectrum, &gathered.spectrum},
                                    std::pair{key::kConnected, &gathered.connected},
                                    std::pair{key::kSubsets, &gathered.subsets}}) {
    if (array->size() != width) {
      fault = {0, "srlg_count is " + std::to_string(width) + ", but " + quoted_key(name) +
                      " holds " + std::to_string(array->size()) +
                      " values; expected one for each k from 1 to srlg_count"};
      return 1;
    }
  }
  for (const auto& [name, table] : {std::pair{key::kBimSpectra, &gathered.bim_spectra},
                                    std::pair{key::kConnectedWith, &gathered.connected_with}}) {
    // Finds the first row whose length differs from width. A table with the wrong number of rows
    // is caught by the size test on the next line.
    const auto short_row = std::find_if(table->begin(), table->end(),
                                        [&](const Tokens& row) { return row.size() != width; });
    if (table->size() != width || short_row != table->end()) {
      fault = {0, "srlg_count is " + std::to_string(width) + ", but " + quoted_key(name) +
                      " is not " + std::to_string(width) + " rows of " + std::to_string(width) +
                      " values; expected a row for each SRLG and a value for each k"};
      return 1;
    }
  }
  return 0;
}

// The spectrum: connected k-subsets among the C(S, k), a share that never falls as k grows,
// since adding an SRLG to a subset that connects leaves one that connects.
int read_spectrum(const Gathered& gathered, const Counts& choose, std::size_t most_digits,
                  ExactReport& report, ReportFault& fault) {
  ExactSpectra& exact = report.exact;
  // choose is binomial row S, which holds S + 1 entries from C(S, 0) to C(S, S), so width is S.
  const std::size_t width = choose.size() - 1;
  exact.subsets.resize(width);
  exact.connected_subsets.resize(width);
  exact.spectrum.resize(width);
  for (std::size_t j = 0; j < width; ++j) {
    const ExactCount& all = choose[j + 1];
    ExactCount& connected = exact.connected_subsets[j];
    // The three checks run in order: subsets must equal C(S, k) exactly, connected must be from 0
    // to C(S, k), and the spectrum share must equal connected / C(S, k) as rounded by ratio.
    if (!read_count(
            gathered.subsets[j], [&] { return item_name(gathered, key::kSubsets, j); }, all, all,
            most_digits, exact.subsets[j], fault) ||
        !read_count(
            gathered.connected[j], [&] { return item_name(gathered, key::kConnected, j); }, 0, all,
            most_digits, connected, fault) ||
        !read_share(
            gathered.spectrum[j], [&] { return item_name(gathered, key::kSpectrum, j); },
            ratio(connected, all),
            [&] { return "\"connected\" / \"subsets\" = " + quotient(connected, all); },
            exact.spectrum[j], fault)) {
      return 1;
    }
    // Compares connected/C(S, k) with the previous k's share by cross-multiplying, so no rounding
    // enters. For S = 3, connected 1 at k = 1 and 1 at k = 2 gives 1*3 against 1*3, which passes.
    if (j > 0 && connected * choose[j] < exact.connected_subsets[j - 1] * all) {
      fault = {gathered.connected[j].line,
               item_name(gathered, key::kConnected, j) + " is " + shown(gathered.connected[j]) +
                   ", a share " + quotient(connected, all) + " below the " +
                   quotient(exact.connected_subsets[j - 1], choose[j]) + " of k " +
                   std::to_string(j) + "; expected no smaller share as k grows"};
      return 1;
    }
  }
  // With free edges that connect, even a single SRLG connects, so every one of the C(S, 1) = S
  // singletons must count.
  if (report.run.free_edges_connect && exact.connected_subsets[0] != choose[1]) {
    fault = {gathered.connected[0].line,
             "\"free_edges_connect\" is true, but value 1 of \"connected\" is " +
                 shown(gathered.connected[0]) + "; expected every subset, " + choose[1].str() +
                 ", to connect"};
    return 1;
  }
  return 0;
}

// The BIM spectra: connected k-subsets that hold SRLG s, of the C(S-1, k-1) that do; those
// that connect without s are at most the C(S-1, k) without it, and each connected k-subset
// holds k SRLGs.
int read_bim_spectra(const Gathered& gathered, const Counts& choose, std::size_t most_digits,
                     ExactReport& report, ReportFault& fault) {
  ExactSpectra& exact = report.exact;
  const std::size_t width = choose.size() - 1;
  // fewer is binomial row S - 1: fewer[k] is C(S-1, k). For S = 1 this is row 0, holding only C(0,
  // 0) = 1.
  const Counts fewer = binomial_row(static_cast<std::int32_t>(width - 1));
  exact.connected_subsets_with.assign(width, Counts(width));
  exact.bim_spectra.assign(width, SpectraVector(width, 0.0));
  for (std::size_t j = 0; j < width; ++j) {
    const ExactCount& connected = exact.connected_subsets[j];
    // The k-subsets without a given SRLG number C(S-1, k); at k = S there are none.
    const ExactCount without = j + 1 < width ? fewer[j + 1] : ExactCount(0);
    // Connected subsets beyond those that could lack s must hold s. For S = 4, k = 2 and all 6
    // connected, low is 6 - 3 = 3.
    const ExactCount low = connected > without ? ExactCount(connected - without) : ExactCount(0);
    // A count with s is at most the connected total and at most C(S-1, k-1), the subsets that hold
    // s. In the same example high is min(6, 3) = 3, so every count must be 3.
    const ExactCount high = std::min(connected, fewer[j]);
    ExactCount column_sum = 0;
    for (std::size_t s = 0; s < width; ++s) {
      ExactCount& count = exact.connected_subsets_with[s][j];
      if (!read_count(
              gathered.connected_with[s][j],
              [&] { return cell_name(gathered, key::kConnectedWith, s, j); }, low, high,
              most_digits, count, fault) ||
          !read_share(
              gathered.bim_spectra[s][j],
              [&] { return cell_name(gathered, key::kBimSpectra, s, j); },
              ratio(count, choose[j + 1]),
              [&] {
                return "\"connected_with\" / \"subsets\" = " + quotient(count, choose[j + 1]);
              },
              exact.bim_spectra[s][j], fault)) {
        return 1;
      }
      column_sum += count;
    }
    // Each connected k-subset is counted once in each of its k SRLGs' rows. For the example above,
    // 4 rows of 3 sum to 12 = 2 times 6.
    if (column_sum != connected * (j + 1)) {
      const std::string column = gathered.csv
                                     ? "the bim rows' connected for k " + std::to_string(j + 1)
                                     : "column " + std::to_string(j + 1) + " of \"connected_with\"";
      fault = {0, column + " adds up to " + column_sum.str() + "; expected " +
                      std::to_string(j + 1) + " times " + connected.str() +
                      ", as each connected subset of " + std::to_string(j + 1) + " holds " +
                      std::to_string(j + 1) + " SRLGs"};
      return 1;
    }
  }
  return 0;
}

// How the counts were found: the diagram's figures go with "diagram" alone, and "none"
// means no subset connects or every one does.
int read_method(const Gathered& gathered, ExactReport& report, ReportFault& fault) {
  const JsonToken& method = gathered.exact_method;
  ExactSpectra& exact = report.exact;
  // A run reports the method that ran, never "auto", which stands here for any other value.
  const bool named = method.kind == JsonToken::Kind::kString;
  // A bare token, or a string other than the three names, maps to kAuto, which is refused just
  // below.
  exact.method = !named                     ? ExactMethod::kAuto
                 : method.text == "subsets" ? ExactMethod::kSubsets
                 : method.text == "diagram" ? ExactMethod::kDiagram
                 : method.text == "none"    ? ExactMethod::kNone
                                            : ExactMethod::kAuto;
  // This check runs after the spectra, so it is answered only once the counts are valid.
  if (exact.method == ExactMethod::kAuto) {
    fault = {method.line, "\"exact_method\" is " + shown(method) +
                              "; expected \"subsets\", \"diagram\" or \"none\""};
    return 1;
  }
  // The run keeps the canonical name from method_name rather than the token's text.
  report.run.exact_method = method_name(exact.method);
  const bool diagram = exact.method == ExactMethod::kDiagram;
  const std::pair<const char*, const JsonToken*> figures[] = {
      {key::kFrontierWidth, &gathered.frontier_width},
      {key::kRememberedSrlgs, &gathered.remembered_srlgs},
      {key::kDiagramNodes, &gathered.diagram_nodes}};
  std::int64_t values[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& [name, token] = figures[i];
    // Each figure must be present exactly when the method is "diagram". A missing figure is
    // reported at the method's line, and an extra one at its own.
    if (gathered.has(name) != diagram) {
      fault = {diagram ? method.line : token->line,
               "\"exact_method\" is " + shown(method.text) + (diagram ? " without " : " with ") +
                   quoted_key(name) + "; expected the diagram's figures with \"diagram\" alone"};
      return 1;
    }
    // The node count may use the full int64 range, while the other two figures must fit the int32
    // fields they are cast to below.
    const std::int64_t most = i == 2 ? std::numeric_limits<std::int64_t>::max()
                                     : std::numeric_limits<std::int32_t>::max();
    if (diagram && (token->kind != JsonToken::Kind::kBare ||
                    !read_integer(token->text, values[i]) || values[i] < 0 || values[i] > most)) {
      fault = {token->line, quoted_key(name) + " is " + shown(*token) +
                                "; expected a whole number from 0 to " + std::to_string(most)};
      return 1;
    }
  }
  // values stays 0 for methods other than "diagram", so their diagram figures are all zero.
  exact.diagram.frontier_width = static_cast<std::int32_t>(values[0]);
  // Reports written before the bound was known lack it; it is then 0, which bounds any width.
  const JsonToken& bound = gathered.frontier_width_lower_bound;
  if (gathered.has(key::kFrontierWidthLowerBound)) {
    std::int64_t value = 0;
    if (!diagram) {
      fault = {bound.line, "\"exact_method\" is " + shown(method.text) + " with " +
                               quoted_key(key::kFrontierWidthLowerBound) +
                               "; expected the diagram's figures with \"diagram\" alone"};
      return 1;
    }
    if (bound.kind != JsonToken::Kind::kBare || !read_integer(bound.text, value) || value < 0 ||
        value > values[0]) {
      fault = {bound.line, quoted_key(key::kFrontierWidthLowerBound) + " is " + shown(bound) +
                               "; expected a whole number from 0 to the frontier width, " +
                               std::to_string(values[0])};
      return 1;
    }
    exact.diagram.frontier_width_lower_bound = static_cast<std::int32_t>(value);
  }
  // The int32 bound was checked above, so this cast keeps the value.
  exact.diagram.most_remembered = static_cast<std::int32_t>(values[1]);
  exact.diagram.nodes = static_cast<std::uint64_t>(values[2]);
  report.run.diagram = exact.diagram;
  const Counts& connected = exact.connected_subsets;
  // Since the share never falls as k grows, none connect when the last count is 0, and all connect
  // when the first equals S. Any other mix refuses "none".
  if (exact.method == ExactMethod::kNone && connected.back() != 0 &&
      connected.front() != exact.subsets.front()) {
    fault = {method.line,
             "\"exact_method\" is \"none\", but some subsets connect and some do not; expected "
             "none to connect, or all"};
    return 1;
  }
  return 0;
}

// The pairwise figures of --pairwise: the terminal pairs that the k-subsets join, summed,
// all of them for a subset that connects the terminals.
int read_pairwise(const Gathered& gathered, ExactReport& report, ReportFault& fault) {
  ExactSpectra& exact = report.exact;
  const char* names[] = {key::kPairwise, key::kPairwiseNoneUp, key::kTerminalPairs,
                         key::kConnectedPairs};
  // The four pairwise keys come together or not at all. None given means a report without
  // --pairwise, which leaves exact.pairwise false.
  const auto given = std::count_if(std::begin(names), std::end(names),
                                   [&](const char* name) { return gathered.has(name); });
  // Nothing pairwise is read, so exact.pairwise keeps the false value it was reset to.
  if (given == 0) {
    return 0;
  }
  const std::size_t width = exact.subsets.size();
  for (const char* name : names) {
    if (!gathered.has(name)) {
      fault = {0, "no " + quoted_key(name) +
                      " beside the other pairwise figures; expected all four of --pairwise"};
      return 1;
    }
  }
  const JsonToken& pairs_token = gathered.terminal_pairs;
  WideCount pairs = 0;
  // Read as WideCount so that a value above the uint64 maximum can be refused rather than wrapped.
  if (pairs_token.kind != JsonToken::Kind::kBare || !read_wide_count(pairs_token.text, pairs) ||
      pairs > std::numeric_limits<std::uint64_t>::max()) {
    fault = {pairs_token.line, "\"terminal_pairs\" is " + shown(pairs_token) +
                                   "; expected a whole number from 0 to 18446744073709551615"};
    return 1;
  }
  const std::vector<std::int32_t>& terminals = report.run.terminals;
  const auto terminal_count = static_cast<std::int64_t>(terminals.size());
  // With terminals listed, terminal_pairs must match pairs_among for their count. With no
  // terminals listed, any in-range value is taken.
  if (!terminals.empty() && pairs != pairs_among(terminal_count)) {
    fault = {pairs_token.line, "\"terminal_pairs\" is " + shown(pairs_token) + ", but " +
                                   std::to_string(terminal_count) + " terminals make " +
                                   std::to_string(pairs_among(terminal_count)) + " pairs"};
    return 1;
  }
  // These sizes hold for a CSV report, whose arrays were sized to S, but a JSON report may give
  // arrays of any length.
  if (gathered.pairwise.size() != width || gathered.connected_pairs.size() != width) {
    fault = {0, "srlg_count is " + std::to_string(width) + ", but \"pairwise\" holds " +
                    std::to_string(gathered.pairwise.size()) + " values and \"connected_pairs\" " +
                    std::to_string(gathered.connected_pairs.size()) +
                    "; expected one for each k from 1 to srlg_count"};
    return 1;
  }
  exact.pairwise = true;
  exact.terminal_pairs = static_cast<std::uint64_t>(pairs);
  exact.connected_pairs.resize(width);
  exact.pairwise_shares.resize(width);
  const std::uint64_t pair_count = static_cast<std::uint64_t>(pairs);
  for (std::size_t j = 0; j < width; ++j) {
    // All is every subset times every pair. For S = 3, k = 2 and 3 pairs, that is 3 times 3 = 9.
    const ExactCount all = exact.subsets[j] * pair_count;
    // A connected subset joins every pair, so the sum is at least connected subsets times pairs;
    // in that example 1 connected subset makes at least 3.
    const ExactCount least = exact.connected_subsets[j] * pair_count;
    const JsonToken& token = gathered.connected_pairs[j];
    ExactCount& joined = exact.connected_pairs[j];
    // A count of more digits than the most is refused before it is converted.
    std::string_view digits = token.text;
    // Unlike read_count, an all-zero text is stripped to empty here and read as 0 on the next
    // lines.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    const bool whole = token.kind == JsonToken::Kind::kBare && !token.text.empty() &&
                       digits.size() <= all.str().size() &&
                       std::all_of(token.text.begin(), token.text.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
    if (whole) {
      joined = digits.empty() ? ExactCount(0) : ExactCount(std::string(digits));
    }
    // The digit limit is the length of all's text, so anything longer is refused before
    // conversion. The range from least to all is then checked on the converted value.
    if (!whole || joined < least || joined > all) {
      fault = {token.line, item_name(gathered, key::kConnectedPairs, j) + " is " + shown(token) +
                               "; expected a whole number from " + least.str() +
                               " (the connected subsets' pairs) to " + all.str()};
      return 1;
    }
    // The expected share is normally the rounded connected_pairs / all. The only other value taken
    // is the WideCount quotient that pairwise_share_as_written allows.
    if (!read_share(
            gathered.pairwise[j], [&] { return item_name(gathered, key::kPairwise, j); },
            pairwise_share_as_written(gathered.pairwise[j], joined, all),
            [&] {
              return "\"connected_pairs\" / (\"subsets\" times \"terminal_pairs\") = " +
                     quotient(joined, all);
            },
            exact.pairwise_shares[j], fault)) {
      return 1;
    }
  }
  // Free edges that connect the terminals join every pair.
  const JsonToken& none_up = gathered.pairwise_none_up;
  double& share = exact.pairwise_none_up;
  const bool all_joined = report.run.free_edges_connect;
  // With free edges that connect, the share must be exactly 1; otherwise any share from 0 to 1 is
  // taken.
  if (none_up.kind != JsonToken::Kind::kBare || !read_number(none_up.text, share) ||
      share < (all_joined ? 1.0 : 0.0) || share > 1.0) {
    fault = {none_up.line,
             "\"pairwise_none_up\" is " + shown(none_up) + "; expected " +
                 (all_joined ? "1, as the free edges connect" : "a share from 0 to 1")};
    return 1;
  }
  return 0;
}

int check_report(const Gathered& gathered, ExactReport& report, ReportFault& fault) {
  // Presence comes first, so the readers below can index every array by k and every table by SRLG
  // without bounds checks.
  if (check_present(gathered, fault) != 0 || !check_terminal_set(report.run.terminals, fault)) {
    return 1;
  }
  const auto srlg_count = static_cast<std::int32_t>(gathered.srlg_count);
  // Row S of the binomials, C(S, 0) to C(S, S), feeds every count bound below.
  const Counts choose = binomial_row(srlg_count);
  // The largest binomial has the most digits, so no count in the report can be longer than it.
  const std::size_t most_digits = std::max_element(choose.begin(), choose.end())->str().size();
  // Order matters: read_spectrum fills subsets and connected_subsets, which read_bim_spectra,
  // read_method and read_pairwise all read.
  if (read_spectrum(gathered, choose, most_digits, report, fault) != 0 ||
      read_bim_spectra(gathered, choose, most_digits, report, fault) != 0 ||
      read_method(gathered, report, fault) != 0 || read_pairwise(gathered, report, fault) != 0) {
    return 1;
  }
  // Stored only after every check has passed.
  report.run.srlg_count = srlg_count;
  report.exact.srlg_count = srlg_count;
  report.exact.free_edges_connect = report.run.free_edges_connect;
  return 0;
}

}  // namespace

int parse_exact_results(std::string_view text, const std::string& file_name, ExactReport& report,
                        std::string& failure) {
  // Reset first, so earlier contents never leak through, even when parsing stops part way.
  report = {};
  report.run.method = key::kMethodExact;
  // NaN stands for "not given" when the report has no elapsed time or gives it as null.
  report.run.elapsed_seconds = std::numeric_limits<double>::quiet_NaN();
  Gathered gathered;
  ReportFault fault;
  const std::string_view body = without_byte_order_mark(text);
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  // A report whose first non-blank character is '#' is read as CSV; anything else, even empty
  // text, goes to the JSON reader.
  const bool csv = first != std::string_view::npos && body[first] == '#';
  // check_pair_totals comes last, since it needs exact.subsets and terminal_pairs, which
  // check_report fills.
  if ((csv ? parse_csv(body, report, gathered, fault)
           : parse_json(body, report, gathered, fault)) != 0 ||
      check_report(gathered, report, fault) != 0 ||
      check_pair_totals(gathered, report.exact, fault) != 0) {
    failure = report_failure(file_name, fault);
    return 1;
  }
  return 0;
}

}  // namespace varnak
