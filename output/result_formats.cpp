/*
 * Turns the estimate, exact, reliability, cuts and what-if report structs into one of three
 * formats: aligned text for people, CSV with `# key: value` run lines ahead of one header, or
 * JSON. Each public write_*_report builds an Output around the caller's stream, calls the text,
 * CSV or JSON writer for the chosen OutputFormat, and ends with hand_over so the last piece
 * reaches the stream. The writers only append to Output::text, and they call hand_over_if_large
 * between rows, so memory stays near one 64 KiB piece however many rows there are. The JSON
 * reports open with json_run_fields, plus json_exact_fields for the computing commands, so command
 * and srlg_count come ahead of any array. add_confidence fills the figures the estimate writers
 * read from an EstimateReport's counts.
 */
#include "output/result_formats.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "common/number_format.hpp"
#include "common/printable.hpp"
#include "output/report_keys.hpp"

namespace varnak {
namespace {

namespace key = report_keys;

// `before`, then "key": , as every JSON key is written.
void append_key(std::string& text, std::string_view before, std::string_view key) {
  text += before;
  text += '"';
  text += key;
  text += "\": ";
}

// Text gathered for `out` and handed over in pieces of about kPieceBytes: one stream
// insertion per number costs far more than formatting it.
struct Output {
  // Borrowed, not owned: the caller's stream must outlive the Output. Only hand_over writes to it,
  // with one write call per piece, and nothing here flushes it.
  std::ostream& out;
  // Bytes not yet written. Writers append here directly or through a `text` reference to it, and
  // hand_over empties it after each write.
  std::string text;
};

// 2^16 bytes. The check runs only between rows, so a piece can pass this by up to one row, or by a
// whole array that json_array writes in one go.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

void hand_over(Output& output) {
  // Any failure of the write is left in the stream's state. The pending text is cleared either
  // way, so a later piece does not repeat it.
  output.out.write(output.text.data(), static_cast<std::streamsize>(output.text.size()));
  output.text.clear();
}

// Called after each row, so that a table of any size needs about one piece of memory.
void hand_over_if_large(Output& output) {
  if (output.text.size() >= kPieceBytes) {
    hand_over(output);
  }
}

// Text is for people: six decimals line up in columns. CSV and JSON are for programs:
// every digit that the double has (17 significant digits).
void append_fixed6(std::string& text, double value) {
  append_fixed(text, value, 6);
}
void append_full(std::string& text, double value) {
  append_general(text, value, 17);
}

void append_json_number(std::string& text, double value) {
  // JSON has no NaN or infinity, so a non-finite value becomes null. json_seconds reads a null
  // time back as NaN, so a NaN elapsed time survives the round trip.
  if (!std::isfinite(value)) {
    text += "null";
    return;
  }
  append_full(text, value);
}

// `item`, right-aligned in `width` columns.
void append_padded(std::string& text, std::string_view item, std::size_t width) {
  // An item wider than the column is written whole, not cut: a long value pushes the rest of its
  // row to the right rather than losing digits.
  if (item.size() < width) {
    text.append(width - item.size(), ' ');
  }
  text += item;
}

struct Column {
  std::string_view heading;
  std::size_t width;
};

// A table's heading line: each heading right-aligned in its column, two spaces between.
void append_headings(std::string& text, std::initializer_list<Column> columns) {
  // Empty before the first heading and two spaces after, so the line neither starts nor ends with
  // a separator. E.g. {"k", 6}, {"value", 8} gives five spaces, k, two spaces, three spaces,
  // value.
  const char* separator = "";
  for (const Column& column : columns) {
    text += separator;
    append_padded(text, column.heading, column.width);
    separator = "  ";
  }
  text += '\n';
}

// Pads what was appended since `start` on the left to `width` columns.
void pad_from(std::string& text, std::size_t start, std::size_t width) {
  // `start` must lie within `text`. The spaces go in at `start`, ahead of the appended bytes,
  // which right-aligns them: "42" appended with width 6 becomes four spaces then 42. Text already
  // as wide as `width` or wider is left as it is.
  const std::size_t length = text.size() - start;
  if (length < width) {
    text.insert(start, width - length, ' ');
  }
}

template <typename Integer>
void append_padded_integer(std::string& text, Integer value, std::size_t width) {
  // The number's length is known only once it is written, so its start is kept and the padding is
  // inserted in front of it afterwards.
  const std::size_t start = text.size();
  append_integer(text, value);
  pad_from(text, start, width);
}

void append_padded_fixed6(std::string& text, double value, std::size_t width) {
  const std::size_t start = text.size();
  append_fixed6(text, value);
  pad_from(text, start, width);
}

// A JSON array of `count` items, `append_item(text, i)` writing each.
template <typename AppendItem>
void json_array(Output& output, std::size_t count, AppendItem append_item) {
  // Items on one line with ", " between them, and "[]" for a count of 0. The array goes into the
  // pending text whole, with no hand-over inside, so a very long array is held in memory at once.
  output.text += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      output.text += ", ";
    }
    // append_item gets output.text itself and must only append to it; the index lets it read a
    // parallel vector.
    append_item(output.text, i);
  }
  output.text += ']';
}

void json_numbers(Output& output, const std::vector<double>& values) {
  json_array(output, values.size(),
             [&](std::string& text, std::size_t i) { append_json_number(text, values[i]); });
}

// An exact count in decimal, however many digits it takes.
void append_count(std::string& text, const ExactCount& count) {
  text += count.str();
}

void json_counts(Output& output, const std::vector<ExactCount>& values) {
  json_array(output, values.size(),
             [&](std::string& text, std::size_t i) { append_count(text, values[i]); });
}

void json_counts(Output& output, const std::vector<std::uint64_t>& values) {
  json_array(output, values.size(),
             [&](std::string& text, std::size_t i) { append_integer(text, values[i]); });
}

template <typename Row>
void json_rows(Output& output, const std::vector<Row>& rows,
               void (*write_row)(Output&, const Row&)) {
  // Each row goes on its own line, four spaces in, with a hand-over after it, so a table of many
  // rows is written a piece at a time. No rows give "[]".
  output.text += '[';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    output.text += i > 0 ? ",\n    " : "\n    ";
    // write_row takes the whole Output, so it could hand over inside a row too.
    write_row(output, rows[i]);
    hand_over_if_large(output);
  }
  // The closing bracket gets its own two-space-indented line only when rows were written, matching
  // the member's indentation in the top object.
  output.text += rows.empty() ? "]" : "\n  ]";
}

void append_interval(std::string& text, const Interval& interval) {
  // Six decimals for the text tables; CSV and JSON write interval ends with 17 significant digits
  // instead.
  text += '[';
  append_fixed6(text, interval.low);
  text += ", ";
  append_fixed6(text, interval.high);
  text += ']';
}

void append_seconds(std::string& text, double seconds) {
  // Three decimals, then " s" and the line break, so the time is always the last item of its line.
  append_fixed(text, seconds, 3);
  text += " s\n";
}

// Ids separated by `separator`: "15 16" in text and CSV, "15, 16" in JSON.
void append_ids(std::string& text, const std::vector<std::int32_t>& ids,
                std::string_view separator) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) {
      text += separator;
    }
    append_integer(text, ids[i]);
  }
}

// "3 Rolla, 7": ids with their names, where named, as the text shows vertices and SRLGs.
void append_named_ids(std::string& text, const std::vector<std::int32_t>& ids,
                      const std::map<std::int32_t, std::string>& names,
                      std::string_view separator) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) {
      text += separator;
    }
    append_integer(text, ids[i]);
    // Each id is looked up on its own. An id without a name stays a bare number, and names of ids
    // not in `ids` are never shown.
    if (const auto name = names.find(ids[i]); name != names.end()) {
      text += ' ';
      text += name->second;
    }
  }
}

// A CSV field: in double quotes, its quotes doubled, when it holds a comma or a quote, as
// a name may.
void append_csv_text(std::string& text, const std::string& field) {
  // Only a comma or a double quote calls for quotes. E.g. the field a "b", c is written as "a
  // ""b"", c": outer quotes, with each inner quote doubled.
  if (field.find_first_of(",\"") == std::string::npos) {
    text += field;
    return;
  }
  text += '"';
  for (const char c : field) {
    text += c;
    if (c == '"') {
      text += '"';
    }
  }
  text += '"';
}

const char* yes_no(bool value) {
  return value ? "yes" : "no";
}

const char* json_bool(bool value) {
  return value ? "true" : "false";
}

// How exact values were found, for the text's second line.
std::string describe_exact_method(const RunInfo& run) {
  // run.exact_method is compared against three texts; any other value gets the enumeration wording
  // at the end.
  if (run.exact_method == "diagram") {
    return "by a decision diagram over the SRLGs (frontier width " +
           std::to_string(run.diagram.frontier_width) + ", at least " +
           std::to_string(run.diagram.frontier_width_lower_bound) + " for any edge order, " +
           std::to_string(run.diagram.most_remembered) + " SRLGs remembered, " +
           std::to_string(run.diagram.nodes) + " nodes)";
  }
  if (run.exact_method == "none") {
    return "without search (no subset connects, or every one does)";
  }
  if (run.exact_method == "pairwise") {
    return "by the pairwise frontier search over the SRLGs";
  }
  return "by enumerating SRLG subsets";
}

// The text's opening lines: where the figures come from and how they were made.
void text_run_lines(std::string& text, const RunInfo& run) {
  text += "Instance: ";
  // An empty instance name is shown as "unknown"; other names and paths pass through printable()
  // before they are written.
  text += run.instance_name.empty() ? "unknown" : printable(run.instance_name);
  text += " (";
  append_integer(text, run.srlg_count);
  text += " SRLGs)\n";
  if (!run.results_file.empty()) {
    text += "Read from: ";
    text += printable(run.results_file);
    // Only a run whose method is "xml" gets the note on its source's precision.
    text += run.method == "xml" ? " (an XML result file: six decimals, no counts)\n" : "\n";
  }
  // A sampled run shows its N, seed and threads, and an exact one shows how it was computed. A run
  // that is neither, such as one read from an XML file, gets no such line.
  if (run.sampled) {
    text += "Samples: ";
    append_integer(text, run.sample_size);
    text += ", seed ";
    append_integer(text, run.seed);
    text += run.seed_drawn ? " (drawn at random), " : ", ";
    append_integer(text, run.thread_count);
    // "thread" only for exactly one; 0 or more than one gets "threads".
    text += run.thread_count == 1 ? " thread, " : " threads, ";
    append_seconds(text, run.elapsed_seconds);
  } else if (run.method == "exact") {
    text += "Exact, ";
    text += describe_exact_method(run);
    text += ", ";
    append_seconds(text, run.elapsed_seconds);
  }
  // An empty terminal list stands for every vertex, so the line is left out rather than naming
  // them all.
  if (!run.terminals.empty()) {
    text += "Terminals: ";
    append_named_ids(text, run.terminals, run.vertex_names, ", ");
    text += " (connected: these vertices in one piece)\n";
  }
  text += "Connected with no SRLG up: ";
  text += yes_no(run.free_edges_connect);
  text += '\n';
}

// "terminal pairs", or "vertex pairs" when every vertex is a terminal.
const char* pairs_named(const RunInfo& run) {
  return run.terminals.empty() ? "vertex pairs" : "terminal pairs";
}

// `# key: value` lines before a CSV header, so that pandas.read_csv(comment='#') reads
// the table and a program can still find the run's facts. Unknown values are left out.
void csv_run_lines(std::string& text, std::string_view command, const RunInfo& run) {
  // Every run line passes through here as "# key: value" and a line break. The value goes in as
  // given, so callers pass printable() text or finished digits.
  const auto line = [&](std::string_view key, std::string_view value) {
    text += "# ";
    text += key;
    text += ": ";
    text += value;
    text += '\n';
  };
  // Formats into a scratch string first, because `line` takes the finished value as a view.
  const auto integer_line = [&](std::string_view key, std::int64_t value) {
    std::string digits;
    append_integer(digits, value);
    line(key, digits);
  };
  // The command comes first, so csv_report_command finds it among the `#` lines before the header.
  line(key::kCommand, command);
  if (!run.instance_name.empty()) {
    line(key::kInstance, printable(run.instance_name));
  }
  // Unlike instance and results_file, the method line is written even when the method is empty.
  line(key::kMethod, run.method);
  if (!run.results_file.empty()) {
    line(key::kResultsFile, printable(run.results_file));
  }
  integer_line(key::kSrlgCount, run.srlg_count);
  if (run.sampled) {
    integer_line(key::kSampleSize, run.sample_size);
    integer_line(key::kSeed, run.seed);
    line(key::kSeedDrawn, json_bool(run.seed_drawn));
    integer_line(key::kThreads, run.thread_count);
  }
  if (!run.terminals.empty()) {
    std::string ids;
    append_ids(ids, run.terminals, " ");
    line(key::kTerminals, ids);
  }
  line(key::kFreeEdgesConnect, json_bool(run.free_edges_connect));
  // Fixed text here, while the JSON writer computes the same field as 1 - kBandAlpha.
  line(key::kConfidenceLevel, "0.95");
  if (!run.exact_method.empty()) {
    line(key::kExactMethod, run.exact_method);
  }
  // The diagram's four sizes appear only for the "diagram" method; other methods leave these lines
  // out.
  if (run.exact_method == "diagram") {
    integer_line(key::kFrontierWidth, run.diagram.frontier_width);
    integer_line(key::kFrontierWidthLowerBound, run.diagram.frontier_width_lower_bound);
    integer_line(key::kRememberedSrlgs, run.diagram.most_remembered);
    integer_line(key::kDiagramNodes, static_cast<std::int64_t>(run.diagram.nodes));
  }
  // A line for each name, "# vertex 3: Rolla": a name may hold any separator but a line
  // break, which no name holds.
  for (const auto& [kind, names] :
       {std::pair{"vertex ", &run.vertex_names}, std::pair{"srlg ", &run.srlg_names}}) {
    // std::map walks its ids in ascending order, so the lines come out sorted. "vertex " plus the
    // id makes keys such as "vertex 3", each with its name as the value.
    for (const auto& [id, name] : *names) {
      line(kind + std::to_string(id), name);
    }
  }
}

// "  "name": value,\n" for the scalar fields of a JSON report.
template <typename Integer>
void json_integer_field(std::string& text, std::string_view name, Integer value) {
  // Each scalar field ends with ",\n", so the next member needs no comma of its own. After
  // json_run_fields, a writer starts its first array key with just two spaces.
  text += "  \"";
  text += name;
  text += "\": ";
  append_integer(text, value);
  text += ",\n";
}

void json_number_field(std::string& text, std::string_view name, double value) {
  text += "  \"";
  text += name;
  text += "\": ";
  append_json_number(text, value);
  text += ",\n";
}

// `value` must already be JSON: a quoted string from json_string, a literal, or an array or object
// the caller built.
void json_text_field(std::string& text, std::string_view name, std::string_view value) {
  text += "  \"";
  text += name;
  text += "\": ";
  text += value;
  text += ",\n";
}

// The same keys in every command's JSON; null where a value does not apply.
void json_run_fields(std::string& text, std::string_view command, const RunInfo& run) {
  // Written first, so that report_command finds it before any value it cannot read. json_string
  // takes a std::string, hence the copy of the view.
  json_text_field(text, key::kCommand, json_string(std::string(command)));
  json_text_field(text, key::kInstance,
                  run.instance_name.empty() ? "null" : json_string(run.instance_name));
  json_text_field(text, key::kMethod, json_string(run.method));
  json_text_field(text, key::kResultsFile,
                  run.results_file.empty() ? "null" : json_string(run.results_file));
  // The SRLG count comes early, before any array, since read_report_text bounds its reading by the
  // count it finds near the report's start.
  json_integer_field(text, key::kSrlgCount, run.srlg_count);
  if (run.sampled) {
    json_integer_field(text, key::kSampleSize, run.sample_size);
    json_integer_field(text, key::kSeed, run.seed);
    json_text_field(text, key::kSeedDrawn, json_bool(run.seed_drawn));
    json_integer_field(text, key::kThreads, run.thread_count);
  } else {
    // An unsampled run still writes these four keys, as null, so every run-field block has the
    // same members. The names here are literal text and must match kSampleSize, kSeed, kSeedDrawn
    // and kThreads.
    for (const char* name : {"N", "seed", "seed_drawn", "threads"}) {
      json_text_field(text, name, "null");
    }
  }
  if (run.terminals.empty()) {
    json_text_field(text, key::kTerminals, "null");
  } else {
    std::string ids = "[";
    // The ids get ", " between them inside brackets added around them: terminals 1, 3 and 7 become
    // [1, 3, 7].
    append_ids(ids, run.terminals, ", ");
    json_text_field(text, key::kTerminals, ids + "]");
  }
  json_text_field(text, key::kFreeEdgesConnect, json_bool(run.free_edges_connect));
  json_number_field(text, key::kElapsedSeconds, run.elapsed_seconds);
  // Derived from the band's alpha rather than written as text, so the JSON level follows it.
  json_number_field(text, key::kConfidenceLevel, 1.0 - kBandAlpha);
  // {"3": "Rolla", ...}: JSON keys are strings, and a name is looked up by its id.
  for (const auto& [name_key, names] : {std::pair{key::kVertexNames, &run.vertex_names},
                                        std::pair{key::kSrlgNames, &run.srlg_names}}) {
    // An empty map is written as null, not {}; json_names reads null as well as an object.
    if (names->empty()) {
      json_text_field(text, name_key, "null");
      continue;
    }
    std::string object = "{";
    for (const auto& [id, name] : *names) {
      // object.size() > 1 tells whether a member is already there, because the bare opening brace
      // is one byte. The first member therefore gets no comma.
      object += object.size() > 1 ? ", \"" : "\"";
      append_integer(object, id);
      object += "\": ";
      object += json_string(name);
    }
    json_text_field(text, name_key, object + "}");
  }
}

// How exact values were found, after the run fields of the commands that compute them;
// null where a value does not apply.
void json_exact_fields(std::string& text, const RunInfo& run) {
  json_text_field(text, key::kExactMethod,
                  run.exact_method.empty() ? "null" : json_string(run.exact_method));
  // The four diagram sizes for the "diagram" method, and null for each otherwise, so every
  // computing command's JSON has all four keys.
  if (run.exact_method == "diagram") {
    json_integer_field(text, key::kFrontierWidth, run.diagram.frontier_width);
    json_integer_field(text, key::kFrontierWidthLowerBound, run.diagram.frontier_width_lower_bound);
    json_integer_field(text, key::kRememberedSrlgs, run.diagram.most_remembered);
    json_integer_field(text, key::kDiagramNodes, run.diagram.nodes);
  } else {
    for (const char* name : {key::kFrontierWidth, key::kFrontierWidthLowerBound,
                             key::kRememberedSrlgs, key::kDiagramNodes}) {
      json_text_field(text, name, "null");
    }
  }
}

// One BIM row of `n` cells as values, from a row of counts over N or of doubles, and the
// SRLG's name last, where it has one, so that the columns stay as they were.
template <typename RowValue>
void text_bim_rows(Output& output, std::size_t n, const std::map<std::int32_t, std::string>& names,
                   RowValue row_value) {
  // One heading line, then one line per SRLG. row_value(s, j) gives the cell for SRLG s + 1 at k =
  // j + 1: zero-based in the loops, one-based in print.
  std::string& text = output.text;
  append_padded(text, "srlg", 6);
  for (std::size_t k = 1; k <= n; ++k) {
    text += ' ';
    // Headings are 8 wide and cells are not padded. A value from 0 to 1 in six decimals, e.g.
    // 0.123456, is exactly 8 characters, so each cell sits under its heading.
    append_padded(text, "k=" + std::to_string(k), 8);
  }
  text += names.empty() ? "\n" : "  name\n";
  for (std::size_t s = 0; s < n; ++s) {
    append_padded_integer(text, s + 1, 6);
    for (std::size_t j = 0; j < n; ++j) {
      text += ' ';
      append_fixed6(text, row_value(s, j));
    }
    // Names are keyed by one-based SRLG id, so index s is looked up as s + 1.
    if (const auto name = names.find(static_cast<std::int32_t>(s + 1)); name != names.end()) {
      text += "  ";
      text += name->second;
    }
    text += '\n';
    hand_over_if_large(output);
  }
}

double bim_value(const SpectraCounts& counts, std::size_t srlg_index, std::size_t j) {
  // connected_with is one flat srlg_count by srlg_count table in row order: SRLG index s at k
  // index j is entry s * width + j. E.g. with 4 SRLGs, SRLG 2 (s = 1) at k = 3 (j = 2) is entry 6.
  const std::size_t width = static_cast<std::size_t>(counts.srlg_count);
  return proportion_of(counts.connected_with[srlg_index * width + j], counts.sample_size);
}

void write_estimate_text(Output& output, const EstimateReport& report) {
  std::string& text = output.text;
  const SpectraCounts& counts = report.counts;
  text_run_lines(text, report.run);
  text += "\nSpectrum: probability that the network is connected with k random SRLGs up\n";
  text += "with a 95% Clopper-Pearson interval for each k and a 95% band (+-";
  append_fixed6(text, report.band_half_width);
  text += ") for all k at once\n";
  append_headings(text, {{"k", 6},
                         {"estimate", 8},
                         {"connected", 10},
                         {"Clopper-Pearson 95%", 20},
                         {"band 95%", 20}});
  // counts.connected and report.wilson are read at the spectrum's index, so all three must have
  // equal lengths. add_confidence builds spectrum and wilson one entry per entry of
  // counts.connected.
  for (std::size_t j = 0; j < report.spectrum.size(); ++j) {
    append_padded_integer(text, j + 1, 6);
    text += "  ";
    append_fixed6(text, report.spectrum[j]);
    text += "  ";
    append_padded_integer(text, counts.connected[j], 10);
    text += "  ";
    append_interval(text, report.wilson[j]);
    text += "  ";
    // The band is rebuilt for each row from its point and the single half-width. The CSV and JSON
    // writers do the same, so the three formats agree.
    append_interval(text, band_around(report.spectrum[j], report.band_half_width));
    text += '\n';
    hand_over_if_large(output);
  }
  text +=
      "\nBIM spectra: probability that the network is connected with k random SRLGs up\n"
      "and SRLG s among them\n";
  // The table's size is the spectrum's length, while bim_value strides by counts.srlg_count, so
  // the two must be equal.
  text_bim_rows(output, report.spectrum.size(), report.run.srlg_names,
                [&](std::size_t s, std::size_t j) { return bim_value(counts, s, j); });
  // An empty pairwise vector ends the text after the BIM table.
  if (report.pairwise.empty()) {
    return;
  }
  text += "\nPairwise: expected share of ";
  text += pairs_named(report.run);
  text += " connected with k random SRLGs up\nwith a 95% Clopper-Pearson interval for each k (";
  append_fixed6(text, report.pairwise_none_up);
  text += " with none up)\n";
  append_headings(text, {{"k", 6}, {"estimate", 8}, {"Clopper-Pearson 95%", 20}});
  for (std::size_t j = 0; j < report.pairwise.size(); ++j) {
    append_padded_integer(text, j + 1, 6);
    text += "  ";
    append_fixed6(text, report.pairwise[j]);
    text += "  ";
    append_interval(text, report.pairwise_wilson[j]);
    text += '\n';
    hand_over_if_large(output);
  }
}

void write_estimate_csv(Output& output, const EstimateReport& report) {
  std::string& text = output.text;
  const SpectraCounts& counts = report.counts;
  csv_run_lines(text, key::kEstimateCommand, report.run);
  // What the pairwise rows need to be read back: the pairs of a sample and the share the
  // free edges join.
  if (!counts.connected_pairs.empty()) {
    // These lines come before the header, so a reader that treats `#` lines as comments skips them
    // and still sees the table unchanged.
    text += "# terminal_pairs: ";
    append_integer(text, counts.terminal_pairs);
    text += "\n# pairwise_none_up: ";
    append_full(text, report.pairwise_none_up);
    text += '\n';
  }
  // One header serves all series, and each row leaves empty the columns its series lacks, so every
  // row has nine fields. E.g. a bim row holds series, s, k, value, count and four empty fields.
  text += "series,srlg,k,value,connected,wilson_low,wilson_high,band_low,band_high\n";
  for (std::size_t j = 0; j < report.spectrum.size(); ++j) {
    const Interval band = band_around(report.spectrum[j], report.band_half_width);
    text += "spectrum,,";
    append_integer(text, j + 1);
    text += ',';
    append_full(text, report.spectrum[j]);
    text += ',';
    append_integer(text, counts.connected[j]);
    for (const double value : {report.wilson[j].low, report.wilson[j].high, band.low, band.high}) {
      text += ',';
      append_full(text, value);
    }
    text += '\n';
    hand_over_if_large(output);
  }
  // The connected column of a pairwise row holds the connected pairs summed over the
  // samples: a whole number that may pass 2^64.
  for (std::size_t j = 0; j < report.pairwise.size(); ++j) {
    text += "pairwise,,";
    append_integer(text, j + 1);
    text += ',';
    append_full(text, report.pairwise[j]);
    text += ',';
    // The summed pairs go through wide_count_text, as the sum may not fit a 64-bit integer.
    text += wide_count_text(counts.connected_pairs[j]);
    for (const double value : {report.pairwise_wilson[j].low, report.pairwise_wilson[j].high}) {
      text += ',';
      append_full(text, value);
    }
    // Two empty fields for band_low and band_high, which a pairwise row lacks.
    text += ",,\n";
    hand_over_if_large(output);
  }
  // The SRLG count, taken as the spectrum's length, is the row stride of the flat tables.
  const std::size_t width = report.spectrum.size();
  for (std::size_t s = 0; s < width; ++s) {
    for (std::size_t j = 0; j < width; ++j) {
      text += "bim,";
      append_integer(text, s + 1);
      text += ',';
      append_integer(text, j + 1);
      text += ',';
      append_full(text, bim_value(counts, s, j));
      text += ',';
      append_integer(text, counts.connected_with[s * width + j]);
      text += ",,,,\n";
    }
    // Hands over once per SRLG, after all its k, so up to `width` lines gather between checks.
    hand_over_if_large(output);
  }
  // The samples each SRLG connected, where there are any (at most N rows), and where each
  // SRLG stood, where it did.
  for (const auto& [series, table] :
       {std::pair{"critical,", &counts.critical}, std::pair{"placed,", &counts.placed}}) {
    if (table->empty()) {
      continue;
    }
    for (std::size_t s = 0; s < width; ++s) {
      for (std::size_t j = 0; j < width; ++j) {
        // Zero cells are skipped, so these series are sparse: a reader takes a missing (srlg, k)
        // pair as a count of 0.
        const std::int32_t count = (*table)[s * width + j];
        if (count == 0) {
          continue;
        }
        text += series;
        append_integer(text, s + 1);
        text += ',';
        append_integer(text, j + 1);
        // The value field stays empty, since these rows carry only a count.
        text += ",,";
        append_integer(text, count);
        text += ",,,,\n";
      }
      hand_over_if_large(output);
    }
  }
}

// An S x S table as JSON rows, `cell(text, s, j)` writing each value.
template <typename Cell>
void json_matrix(Output& output, std::size_t n, Cell cell) {
  // One inner array per row, each on its own line with a hand-over after it; an n of 0 gives "[]".
  output.text += '[';
  for (std::size_t s = 0; s < n; ++s) {
    output.text += s > 0 ? ",\n    " : "\n    ";
    // json_array passes only j, so this lambda fixes s for the cell.
    json_array(output, n, [&](std::string& text, std::size_t j) { cell(text, s, j); });
    hand_over_if_large(output);
  }
  output.text += n == 0 ? "]" : "\n  ]";
}

void write_estimate_json(Output& output, const EstimateReport& report) {
  std::string& text = output.text;
  const SpectraCounts& counts = report.counts;
  const std::size_t n = report.spectrum.size();
  text += "{\n";
  json_run_fields(text, key::kEstimateCommand, report.run);
  json_number_field(text, key::kBandHalfWidth, report.band_half_width);
  // No comma before this key, because the last run field already ended with ",\n". Each later key
  // starts with ",\n  ", which closes the member before it.
  append_key(text, "  ", key::kSpectrum);
  json_numbers(output, report.spectrum);
  // `text` and output.text are one string. From here on the writer spells it output.text, with no
  // change in what is written.
  append_key(output.text, ",\n  ", key::kConnected);
  // connected is written for n items, the spectrum's length, so counts.connected must hold at
  // least as many.
  json_array(output, n,
             [&](std::string& item, std::size_t j) { append_integer(item, counts.connected[j]); });
  append_key(output.text, ",\n  ", key::kWilsonLow);
  json_array(output, n, [&](std::string& item, std::size_t j) {
    append_json_number(item, report.wilson[j].low);
  });
  append_key(output.text, ",\n  ", key::kWilsonHigh);
  json_array(output, n, [&](std::string& item, std::size_t j) {
    append_json_number(item, report.wilson[j].high);
  });
  append_key(output.text, ",\n  ", key::kBandLow);
  json_array(output, n, [&](std::string& item, std::size_t j) {
    // The band ends are recomputed from the spectrum and the half-width, as in the text and CSV.
    append_json_number(item, band_around(report.spectrum[j], report.band_half_width).low);
  });
  append_key(output.text, ",\n  ", key::kBandHigh);
  json_array(output, n, [&](std::string& item, std::size_t j) {
    append_json_number(item, band_around(report.spectrum[j], report.band_half_width).high);
  });
  append_key(output.text, ",\n  ", key::kBimSpectra);
  json_matrix(output, n, [&](std::string& item, std::size_t s, std::size_t j) {
    append_json_number(item, bim_value(counts, s, j));
  });
  append_key(output.text, ",\n  ", key::kConnectedWith);
  json_matrix(output, n, [&](std::string& item, std::size_t s, std::size_t j) {
    append_integer(item, counts.connected_with[s * n + j]);
  });
  // critical and placed are left out, not written as null, when their tables are empty.
  if (!counts.critical.empty()) {
    append_key(output.text, ",\n  ", key::kCritical);
    json_matrix(output, n, [&](std::string& item, std::size_t s, std::size_t j) {
      append_integer(item, counts.critical[s * n + j]);
    });
  }
  if (!counts.placed.empty()) {
    append_key(output.text, ",\n  ", key::kPlaced);
    json_matrix(output, n, [&](std::string& item, std::size_t s, std::size_t j) {
      append_integer(item, counts.placed[s * n + j]);
    });
  }
  // The pairwise members appear only when there are pairwise shares, so a reader must allow for
  // their absence.
  if (!report.pairwise.empty()) {
    append_key(output.text, ",\n  ", key::kPairwise);
    json_numbers(output, report.pairwise);
    append_key(output.text, ",\n  ", key::kPairwiseLow);
    // The intervals and connected pairs are written for n items, the spectrum's length, so
    // pairwise_wilson and connected_pairs must be that long.
    json_array(output, n, [&](std::string& item, std::size_t j) {
      append_json_number(item, report.pairwise_wilson[j].low);
    });
    append_key(output.text, ",\n  ", key::kPairwiseHigh);
    json_array(output, n, [&](std::string& item, std::size_t j) {
      append_json_number(item, report.pairwise_wilson[j].high);
    });
    append_key(output.text, ",\n  ", key::kPairwiseNoneUp);
    append_json_number(output.text, report.pairwise_none_up);
    append_key(output.text, ",\n  ", key::kTerminalPairs);
    append_integer(output.text, counts.terminal_pairs);
    // Whole numbers beyond 2^64 are still JSON numbers; Python reads them exactly.
    append_key(output.text, ",\n  ", key::kConnectedPairs);
    json_array(output, n, [&](std::string& item, std::size_t j) {
      item += wide_count_text(counts.connected_pairs[j]);
    });
  }
  output.text += "\n}\n";
}

void write_exact_text(Output& output, const ExactReport& report) {
  std::string& text = output.text;
  const ExactSpectra& exact = report.exact;
  text_run_lines(text, report.run);
  // Counts outgrow 12 columns from about 40 SRLGs on: the columns widen to the longest.
  std::size_t width = 12;
  // Only the subset totals are measured. A connected count is a number of k-subsets, so it has no
  // more digits than the total for its k, and one width serves both columns.
  for (const ExactCount& count : exact.subsets) {
    width = std::max(width, count.str().size());
  }
  text += "\nSpectrum: share of the k-subsets of SRLGs whose coming up connects the network\n";
  append_headings(text, {{"k", 6}, {"value", 8}, {"connected", width}, {"subsets", width}});
  for (std::size_t j = 0; j < exact.spectrum.size(); ++j) {
    append_padded_integer(text, j + 1, 6);
    text += "  ";
    append_fixed6(text, exact.spectrum[j]);
    text += "  ";
    append_padded(text, exact.connected_subsets[j].str(), width);
    text += "  ";
    append_padded(text, exact.subsets[j].str(), width);
    text += '\n';
    hand_over_if_large(output);
  }
  text += "\nBIM spectra: share of the k-subsets that connect the network and hold SRLG s\n";
  text_bim_rows(output, exact.bim_spectra.size(), report.run.srlg_names,
                [&](std::size_t s, std::size_t j) { return exact.bim_spectra[s][j]; });
  // The exact report marks its pairwise figures with a flag, where the estimate report tests for
  // an empty vector.
  if (!exact.pairwise) {
    return;
  }
  text += "\nPairwise: share of the ";
  text += pairs_named(report.run);
  text += " connected, over the k-subsets of SRLGs (";
  append_fixed6(text, exact.pairwise_none_up);
  text += " with none up)\n";
  // Pair counts get a fixed 24 columns; a longer count is written whole and pushes its row to the
  // right.
  append_headings(text, {{"k", 6}, {"value", 8}, {"connected pairs", 24}, {"pairs", 24}});
  for (std::size_t j = 0; j < exact.pairwise_shares.size(); ++j) {
    append_padded_integer(text, j + 1, 6);
    text += "  ";
    append_fixed6(text, exact.pairwise_shares[j]);
    text += "  ";
    append_padded(text, exact.connected_pairs[j].str(), 24);
    text += "  ";
    // The pairs in all are the k-subset total times the pairs in each subset, printed through
    // ExactCount; e.g. 10 subsets of 6 pairs each give 60.
    append_padded(text, ExactCount(exact.subsets[j] * exact.terminal_pairs).str(), 24);
    text += '\n';
  }
}

void write_exact_csv(Output& output, const ExactReport& report) {
  std::string& text = output.text;
  const ExactSpectra& exact = report.exact;
  csv_run_lines(text, key::kExactCommand, report.run);
  // What the pairwise rows need to be read back: the pairs of a subset and the share the
  // free edges join.
  if (exact.pairwise) {
    // Written before the header, as in the estimate CSV, so the pairwise rows can be read back.
    text += "# terminal_pairs: ";
    append_integer(text, exact.terminal_pairs);
    text += "\n# pairwise_none_up: ";
    append_full(text, exact.pairwise_none_up);
    text += '\n';
  }
  // Every row has six fields: series, srlg, k, value, connected and subsets.
  text += "series,srlg,k,value,connected,subsets\n";
  for (std::size_t j = 0; j < exact.spectrum.size(); ++j) {
    text += "spectrum,,";
    append_integer(text, j + 1);
    text += ',';
    append_full(text, exact.spectrum[j]);
    text += ',';
    append_count(text, exact.connected_subsets[j]);
    text += ',';
    append_count(text, exact.subsets[j]);
    text += '\n';
  }
  // A pairwise row holds the connected pairs over the k-subsets and all their pairs.
  for (std::size_t j = 0; j < exact.pairwise_shares.size(); ++j) {
    text += "pairwise,,";
    append_integer(text, j + 1);
    text += ',';
    append_full(text, exact.pairwise_shares[j]);
    text += ',';
    append_count(text, exact.connected_pairs[j]);
    text += ',';
    // This pair total is the denominator of the share in the row's value column.
    append_count(text, exact.subsets[j] * exact.terminal_pairs);
    text += '\n';
  }
  for (std::size_t s = 0; s < exact.bim_spectra.size(); ++s) {
    for (std::size_t j = 0; j < exact.bim_spectra[s].size(); ++j) {
      text += "bim,";
      append_integer(text, s + 1);
      text += ',';
      append_integer(text, j + 1);
      text += ',';
      append_full(text, exact.bim_spectra[s][j]);
      text += ',';
      append_count(text, exact.connected_subsets_with[s][j]);
      text += ',';
      // A BIM row's subsets column holds the total of all k-subsets for its k, the same number as
      // the spectrum row for that k.
      append_count(text, exact.subsets[j]);
      text += '\n';
    }
    hand_over_if_large(output);
  }
}

void write_exact_json(Output& output, const ExactReport& report) {
  std::string& text = output.text;
  const ExactSpectra& exact = report.exact;
  // n is the BIM table's row count; connected_with is written from its own rows by json_rows.
  const std::size_t n = exact.bim_spectra.size();
  text += "{\n";
  json_run_fields(text, key::kExactCommand, report.run);
  json_exact_fields(text, report.run);
  append_key(text, "  ", key::kSpectrum);
  json_numbers(output, exact.spectrum);
  append_key(output.text, ",\n  ", key::kConnected);
  json_counts(output, exact.connected_subsets);
  append_key(output.text, ",\n  ", key::kSubsets);
  json_counts(output, exact.subsets);
  append_key(output.text, ",\n  ", key::kBimSpectra);
  json_matrix(output, n, [&](std::string& item, std::size_t s, std::size_t j) {
    append_json_number(item, exact.bim_spectra[s][j]);
  });
  append_key(output.text, ",\n  ", key::kConnectedWith);
  // Row is given explicitly because json_counts is overloaded. With Row fixed, the function
  // pointer's type picks the ExactCount overload.
  json_rows<std::vector<ExactCount>>(output, exact.connected_subsets_with, json_counts);
  if (exact.pairwise) {
    append_key(output.text, ",\n  ", key::kPairwise);
    json_numbers(output, exact.pairwise_shares);
    append_key(output.text, ",\n  ", key::kPairwiseNoneUp);
    append_json_number(output.text, exact.pairwise_none_up);
    append_key(output.text, ",\n  ", key::kTerminalPairs);
    append_integer(output.text, exact.terminal_pairs);
    append_key(output.text, ",\n  ", key::kConnectedPairs);
    json_counts(output, exact.connected_pairs);
  }
  output.text += "\n}\n";
}

// Six significant digits, so very small chances such as 1.23457e-08 keep their digits where six
// decimals would show 0.000000.
void append_general6(std::string& text, double value) {
  append_general(text, value, 6);
}

void append_padded_general6(std::string& text, double value, std::size_t width) {
  const std::size_t start = text.size();
  append_general6(text, value);
  pad_from(text, start, width);
}

// "[low, high]" in six significant digits, padded to `width`.
void append_padded_general_interval(std::string& text, const Interval& interval,
                                    std::size_t width) {
  const std::size_t start = text.size();
  text += '[';
  append_general6(text, interval.low);
  text += ", ";
  append_general6(text, interval.high);
  text += ']';
  pad_from(text, start, width);
}

// Declared ahead because write_reliability_text, defined first, calls them.
void append_ranking_text(Output& output, const ReliabilityReport& report);
void append_fixed_row(std::string& text, const SrlgImportance& entry, bool has_intervals);
void append_significant_row(std::string& text, const SrlgImportance& entry);

void write_reliability_text(Output& output, const ReliabilityReport& report) {
  std::string& text = output.text;
  text += "Reliability from ";
  // Each SRLG has its own p when srlg_probabilities is set; with sampling too, that is the
  // permutation Monte Carlo case.
  const bool sampled_srlg_p = !report.srlg_probabilities.empty() && report.run.sampled;
  // The chain picks the first case that holds: own p by sampling, own p from the diagram, then
  // exact spectra, XML spectra, and estimated spectra for any other run.
  text += sampled_srlg_p ? "permutation Monte Carlo, each SRLG up with its own probability\n"
          : !report.srlg_probabilities.empty()
              ? "the decision diagram, each SRLG up with its own probability\n"
          : report.run.method == "exact" ? "the exact spectra\n"
          : report.run.method == "xml"   ? "the spectra of an XML result file\n"
                                         : "estimated spectra\n";
  text_run_lines(text, report.run);
  if (!report.connected.empty()) {
    text += "Connected samples by k: ";
    for (std::size_t j = 0; j < report.connected.size(); ++j) {
      text += j > 0 ? "," : "";
      append_integer(text, report.connected[j]);
    }
    text += '\n';
  }
  // A positive relative_error marks a run that sampled until a precision target was met; 0 or less
  // means a fixed N and no line.
  if (report.relative_error > 0.0) {
    text += "Sampling until the 95% half-width of 1 - R(p) is at most ";
    append_general6(text, report.relative_error);
    text += " of it: stopped at N = ";
    append_integer(text, report.run.sample_size);
    text += ", ";
    text += report.stop_reason;
    text += '\n';
  }
  // A negative depth means there is no exact tail; 0 or more is shown.
  if (report.exact_tail_depth >= 0) {
    text += report.ranked ? "1 - R(p) and the importances count" : "1 - R(p) counts";
    text += " the failures of up to ";
    append_integer(text, report.exact_tail_depth);
    text += " SRLGs exactly (";
    append_integer(text, report.exact_tail_sets_checked);
    text += " sets checked); only larger failures come from the samples\n";
  }
  if (!report.srlg_probabilities.empty()) {
    text +=
        "\nR: probability that the network is connected when each SRLG is up\n"
        "independently with its own probability, from ";
    text += printable(report.srlg_probabilities);
    text += "\n  R = ";
    append_fixed(text, report.rank_at.reliability, 9);
    text += "\n  1 - R = ";
    append_general6(text, report.rank_at.unreliability);
    if (sampled_srlg_p) {
      // The curve's first point is the one at these probabilities, so the curve must not be empty
      // here.
      const ReliabilityPoint& point = report.curve.front();
      // Of 1 - R, whose digits survive where R's six decimals are all 9s.
      text += "\n  95% interval of 1 - R = [";
      // The interval of 1 - R mirrors R's with its ends swapped: R in [0.99999, 0.999995] gives 1
      // - R in [5e-06, 1e-05].
      append_general6(text, 1.0 - point.interval.high);
      text += ", ";
      append_general6(text, 1.0 - point.interval.low);
      text += ']';
      text += "\n  relative half-width of 1 - R = ";
      // The larger distance from R to either end, divided by 1 - R, or 0 when 1 - R is 0 or less
      // so nothing is divided by it. E.g. R = 0.99998 in [0.99997, 0.99999] with 1 - R = 2e-05
      // gives 1e-05 / 2e-05 = 0.5.
      append_general6(text, point.unreliability <= 0.0
                                ? 0.0
                                : std::max(point.reliability - point.interval.low,
                                           point.interval.high - point.reliability) /
                                      point.unreliability);
    }
    if (!report.pairwise.empty()) {
      text += "\n  expected share of ";
      text += pairs_named(report.run);
      text += " connected = ";
      append_fixed(text, report.pairwise.front(), 9);
    }
    // Ends the last figure's line, which has no break of its own, before returning without a
    // ranking.
    if (!report.ranked) {
      text += '\n';
      return;
    }
    text += "\n\nSRLGs by Birnbaum importance at these probabilities\n";
    append_ranking_text(output, report);
    return;
  }
  text +=
      "\nR(p): probability that the network is connected when every SRLG is up\n"
      "independently with probability p";
  text += report.has_intervals ? ", with its 95% interval\n" : "\n";
  const bool pairwise = !report.pairwise.empty();
  if (pairwise) {
    text += "pairwise: the expected share of ";
    text += pairs_named(report.run);
    text += " connected there\n";
  }
  // Four heading sets, one for each mix of intervals and pairwise shares, matching the columns
  // each row writes below.
  if (report.has_intervals && pairwise) {
    append_headings(
        text, {{"p", 10}, {"R(p)", 10}, {"95% interval", 24}, {"1 - R(p)", 12}, {"pairwise", 10}});
  } else if (report.has_intervals) {
    append_headings(text, {{"p", 10}, {"R(p)", 10}, {"95% interval", 24}, {"1 - R(p)", 12}});
  } else if (pairwise) {
    append_headings(text, {{"p", 10}, {"R(p)", 10}, {"1 - R(p)", 12}, {"pairwise", 10}});
  } else {
    append_headings(text, {{"p", 10}, {"R(p)", 10}, {"1 - R(p)", 12}});
  }
  for (std::size_t i = 0; i < report.curve.size(); ++i) {
    const ReliabilityPoint& point = report.curve[i];
    append_padded_fixed6(text, point.p, 10);
    text += "  ";
    append_padded_fixed6(text, point.reliability, 10);
    if (report.has_intervals) {
      text += "  ";
      // The interval is padded to 24 as a whole, so the unreliability column lines up whatever the
      // bounds' lengths.
      const std::size_t start = text.size();
      append_interval(text, point.interval);
      pad_from(text, start, 24);
    }
    text += "  ";
    // 1 - R(p) in six significant digits keeps small unreliabilities readable where R's six
    // decimals round to 1.000000.
    append_padded_general6(text, point.unreliability, 12);
    if (pairwise) {
      text += "  ";
      // report.pairwise is read at the curve's index, one share per point, so when present it must
      // be as long as the curve.
      append_padded_fixed6(text, report.pairwise[i], 10);
    }
    text += '\n';
    hand_over_if_large(output);
  }
  if (!report.ranked) {
    return;
  }
  text += "\nSRLGs by Birnbaum importance at p = ";
  append_fixed6(text, report.rank_at.p);
  text += ", where R(p) = ";
  append_fixed6(text, report.rank_at.reliability);
  text += '\n';
  append_ranking_text(output, report);
}

// The ranking's table, with intervals and whether each rank holds when they are known.
// "6 SRLGs tie at 0.190269 (ranks 1 to 6)" for each group of ties among the ranks shown; a
// group at the last rank shown may go on below it.
void append_tie_groups(std::string& text, const std::vector<SrlgImportance>& ranking) {
  // Walks runs of equal tie_group in ranking order; a tie_group of 0 or less means no tie and
  // makes a run of one. E.g. groups 1, 1, 1, 0, 2, 2 print "3 SRLGs tie ... (ranks 1 to 3)". Since
  // the last run reaches the end, they also print "2 SRLGs shown tie ... (ranks 5 to 6; the tie
  // may go on below)".
  for (std::size_t first = 0; first < ranking.size();) {
    std::size_t end = first + 1;
    while (end < ranking.size() && ranking[first].tie_group > 0 &&
           ranking[end].tie_group == ranking[first].tie_group) {
      ++end;
    }
    if (ranking[first].tie_group > 0) {
      const bool last_shown = end == ranking.size();
      append_integer(text, end - first);
      text += last_shown ? " SRLGs shown tie at " : " SRLGs tie at ";
      append_general6(text, ranking[first].importance);
      text += " (ranks ";
      append_integer(text, first + 1);
      text += " to ";
      append_integer(text, end);
      text += last_shown ? "; the tie may go on below)\n" : ")\n";
    }
    first = end;
  }
}

constexpr const char* kResolvedLegend =
    "\"resolved\": the 95% intervals keep this SRLG apart from every other, so its rank "
    "holds\n";

void append_ranking_text(Output& output, const ReliabilityReport& report) {
  std::string& text = output.text;
  // The name column comes last and only when some ranked SRLG has a name, so that the
  // table of an unnamed instance stays as it was.
  const std::map<std::int32_t, std::string>& names = report.run.srlg_names;
  // True when any SRLG in the ranking has a name; names of SRLGs outside the ranking do not count.
  const bool named =
      std::any_of(report.ranking.begin(), report.ranking.end(),
                  [&](const SrlgImportance& entry) { return names.contains(entry.srlg); });
  // With each SRLG's own p, failures are often rare and the importances far below 1e-6,
  // so the figures keep six significant digits, and the chances of failure with the SRLG
  // up and down stand where R's six decimals would be all 9s.
  if (!report.srlg_probabilities.empty()) {
    text += kResolvedLegend;
    append_headings(text, {{"rank", 6},
                           {"srlg", 6},
                           {"importance", 12},
                           {"95% interval", 26},
                           {"1-R(up)", 12},
                           {"1-R(down)", 12},
                           {"resolved", 8}});
  } else if (!report.has_intervals) {
    text += "(values of six decimals without counts: no intervals, no rank is known to hold)\n";
    append_headings(
        text, {{"rank", 6}, {"srlg", 6}, {"importance", 10}, {"R(p|up)", 10}, {"R(p|down)", 10}});
  } else {
    text += kResolvedLegend;
    append_headings(text, {{"rank", 6},
                           {"srlg", 6},
                           {"importance", 10},
                           {"95% interval", 20},
                           {"R(p|up)", 10},
                           {"R(p|down)", 10},
                           {"resolved", 8}});
  }
  if (named) {
    // Puts "  name" before the heading line's final line break, so the last heading is extended
    // without rebuilding the columns.
    text.insert(text.size() - 1, "  name");
  }
  for (std::size_t i = 0; i < report.ranking.size(); ++i) {
    const SrlgImportance& entry = report.ranking[i];
    append_padded_integer(text, i + 1, 6);
    text += "  ";
    append_padded_integer(text, entry.srlg, 6);
    text += "  ";
    if (!report.srlg_probabilities.empty()) {
      append_significant_row(text, entry);
    } else {
      append_fixed_row(text, entry, report.has_intervals);
    }
    if (const auto name = names.find(entry.srlg); name != names.end()) {
      text += "  " + name->second;
    }
    text += '\n';
    hand_over_if_large(output);
  }
  append_tie_groups(text, report.ranking);
}

// A ranking row's figures in six decimals, as for one p.
void append_fixed_row(std::string& text, const SrlgImportance& entry, bool has_intervals) {
  append_padded_fixed6(text, entry.importance, 10);
  if (has_intervals) {
    text += "  ";
    append_interval(text, entry.interval);
  }
  for (const double value : {entry.reliability_up, entry.reliability_down}) {
    text += "  ";
    append_padded_fixed6(text, value, 10);
  }
  if (has_intervals) {
    text += "  ";
    append_padded(text, yes_no(entry.resolved), 8);
  }
}

// A ranking row's figures in six significant digits, with each SRLG's own p.
void append_significant_row(std::string& text, const SrlgImportance& entry) {
  append_padded_general6(text, entry.importance, 12);
  text += "  ";
  append_padded_general_interval(text, entry.interval, 26);
  text += "  ";
  // Shown as chances of failure, so R = 0.9999999 prints as about 1e-07 instead of rounding to
  // 1.000000.
  append_padded_general6(text, 1.0 - entry.reliability_up, 12);
  text += "  ";
  append_padded_general6(text, 1.0 - entry.reliability_down, 12);
  text += "  ";
  append_padded(text, yes_no(entry.resolved), 8);
}

// A p, or nothing when each SRLG has its own (NaN).
void append_p(std::string& text, double p) {
  // A NaN p leaves the field empty, which is the own-p case.
  if (!std::isnan(p)) {
    append_full(text, p);
  }
}

// When `known` is false both fields stay empty, so the row keeps its column count.
void append_csv_interval(std::string& text, const Interval& interval, bool known) {
  text += ',';
  if (known) {
    append_full(text, interval.low);
  }
  text += ',';
  if (known) {
    append_full(text, interval.high);
  }
}

void write_reliability_csv(Output& output, const ReliabilityReport& report) {
  std::string& text = output.text;
  csv_run_lines(text, key::kReliabilityCommand, report.run);
  if (!report.srlg_probabilities.empty()) {
    text += "# srlg_probabilities: ";
    text += printable(report.srlg_probabilities);
    text += '\n';
  }
  if (report.relative_error > 0.0) {
    text += "# rel_error: ";
    append_full(text, report.relative_error);
    text += "\n# stop_reason: ";
    text += report.stop_reason;
    text += '\n';
  }
  if (report.exact_tail_depth >= 0) {
    text += "# exact_tail_depth: ";
    append_integer(text, report.exact_tail_depth);
    text += '\n';
  }
  if (!report.connected.empty()) {
    // The counts go on one line, separated by spaces, e.g. "# connected: 12 40 87".
    text += "# connected: ";
    for (std::size_t j = 0; j < report.connected.size(); ++j) {
      text += j > 0 ? " " : "";
      append_integer(text, report.connected[j]);
    }
    text += '\n';
  }
  // Every row has twelve fields, and a series leaves empty the ones it lacks. E.g. a reliability
  // row holds series, p, two empty fields, value, low, high, unreliability and four empty fields.
  text +=
      "series,p,rank,srlg,value,low,high,unreliability,reliability_up,reliability_down,resolved,"
      "tie_group\n";
  for (const ReliabilityPoint& point : report.curve) {
    text += "reliability,";
    append_p(text, point.p);
    text += ",,,";
    append_full(text, point.reliability);
    append_csv_interval(text, point.interval, report.has_intervals);
    text += ',';
    append_full(text, point.unreliability);
    text += ",,,,\n";
    hand_over_if_large(output);
  }
  for (std::size_t i = 0; i < report.pairwise.size(); ++i) {
    text += "pairwise,";
    // A pairwise row takes the p of the curve point at the same index.
    append_p(text, report.curve[i].p);
    text += ",,,";
    append_full(text, report.pairwise[i]);
    text += ",,,,,,,\n";
    hand_over_if_large(output);
  }
  if (!report.ranked) {
    return;
  }
  for (std::size_t i = 0; i < report.ranking.size(); ++i) {
    const SrlgImportance& entry = report.ranking[i];
    text += "importance,";
    append_p(text, report.rank_at.p);
    text += ',';
    append_integer(text, i + 1);
    text += ',';
    append_integer(text, entry.srlg);
    text += ',';
    append_full(text, entry.importance);
    append_csv_interval(text, entry.interval, report.has_intervals);
    // This comma leaves the unreliability field empty for an importance row.
    text += ',';
    for (const double value : {entry.reliability_up, entry.reliability_down}) {
      text += ',';
      append_full(text, value);
    }
    text += ',';
    // resolved stays empty without intervals, since no rank is known to hold then.
    if (report.has_intervals) {
      text += json_bool(entry.resolved);
    }
    text += ',';
    // tie_group stays empty for an untied SRLG, whose value is 0 or less.
    if (entry.tie_group > 0) {
      append_integer(text, entry.tie_group);
    }
    text += '\n';
    hand_over_if_large(output);
  }
}

// Appends the interval's two keys, each preceded by ", ", each with its number, or with null when
// `known` is false.
void append_json_interval(std::string& text, std::string_view low_key, std::string_view high_key,
                          const Interval& interval, bool known) {
  text += ", \"";
  text += low_key;
  text += "\": ";
  if (known) {
    append_json_number(text, interval.low);
  } else {
    text += "null";
  }
  text += ", \"";
  text += high_key;
  text += "\": ";
  if (known) {
    append_json_number(text, interval.high);
  } else {
    text += "null";
  }
}

// Writes one point as an object of p, R, R_low, R_high and unreliability; the ranking path removes
// its final brace to add members.
void write_point_json(std::string& text, const ReliabilityPoint& point, bool known) {
  append_key(text, "{", key::kP);
  append_json_number(text, point.p);
  append_key(text, ", ", key::kR);
  append_json_number(text, point.reliability);
  append_json_interval(text, key::kRLow, key::kRHigh, point.interval, known);
  append_key(text, ", ", key::kUnreliability);
  append_json_number(text, point.unreliability);
  text += '}';
}

void write_reliability_json(Output& output, const ReliabilityReport& report) {
  std::string& text = output.text;
  text += "{\n";
  json_run_fields(text, key::kReliabilityCommand, report.run);
  json_exact_fields(text, report.run);
  json_text_field(
      text, key::kSrlgProbabilities,
      report.srlg_probabilities.empty() ? "null" : json_string(report.srlg_probabilities));
  if (report.relative_error > 0.0) {
    json_number_field(text, key::kRelError, report.relative_error);
    json_text_field(text, key::kStopReason, json_string(report.stop_reason));
  } else {
    json_text_field(text, key::kRelError, "null");
    json_text_field(text, key::kStopReason, "null");
  }
  if (report.exact_tail_depth >= 0) {
    json_integer_field(text, key::kExactTailDepth, report.exact_tail_depth);
  } else {
    json_text_field(text, key::kExactTailDepth, "null");
  }
  // connected is null when empty, unlike the pairwise and ranking members, which are left out.
  append_key(text, "  ", key::kConnected);
  if (report.connected.empty()) {
    text += "null";
  } else {
    json_array(output, report.connected.size(), [&](std::string& item, std::size_t j) {
      append_integer(item, report.connected[j]);
    });
  }
  append_key(output.text, ",\n  ", key::kReliability);
  output.text += '[';
  for (std::size_t i = 0; i < report.curve.size(); ++i) {
    output.text += i > 0 ? ",\n    " : "\n    ";
    write_point_json(output.text, report.curve[i], report.has_intervals);
    hand_over_if_large(output);
  }
  output.text += report.curve.empty() ? "]" : "\n  ]";
  if (!report.pairwise.empty()) {
    append_key(output.text, ",\n  ", key::kPairwise);
    output.text += '[';
    for (std::size_t i = 0; i < report.pairwise.size(); ++i) {
      output.text += i > 0 ? ",\n    " : "\n    ";
      append_key(output.text, "{", key::kP);
      // Each pairwise object pairs its share with the p of the curve point at its index.
      append_json_number(output.text, report.curve[i].p);
      append_key(output.text, ", ", key::kShare);
      append_json_number(output.text, report.pairwise[i]);
      output.text += '}';
      hand_over_if_large(output);
    }
    output.text += "\n  ]";
  }
  if (report.ranked) {
    append_key(output.text, ",\n  ", key::kImportance);
    // The ranking becomes one more member of the importance point's own object. The point is
    // written, its closing brace removed, the ranking added, and the brace put back after it.
    write_point_json(output.text, report.rank_at, report.has_intervals);
    output.text.pop_back();
    append_key(output.text, ", ", key::kRanking);
    json_array(output, report.ranking.size(), [&](std::string& item, std::size_t i) {
      const SrlgImportance& entry = report.ranking[i];
      append_key(item, "{", key::kRank);
      append_integer(item, i + 1);
      append_key(item, ", ", key::kSrlg);
      append_integer(item, entry.srlg);
      append_key(item, ", ", key::kName);
      const auto name = report.run.srlg_names.find(entry.srlg);
      // The name is null for an SRLG that has none.
      item += name == report.run.srlg_names.end() ? "null" : json_string(name->second);
      append_key(item, ", ", key::kImportance);
      append_json_number(item, entry.importance);
      append_json_interval(item, key::kImportanceLow, key::kImportanceHigh, entry.interval,
                           report.has_intervals);
      append_key(item, ", ", key::kResolved);
      // resolved is null without intervals, as in the text, where no rank is known to hold then.
      item += report.has_intervals ? json_bool(entry.resolved) : "null";
      append_key(item, ", ", key::kTieGroup);
      if (entry.tie_group > 0) {
        append_integer(item, entry.tie_group);
      } else {
        item += "null";
      }
      append_key(item, ", ", key::kRUp);
      append_json_number(item, entry.reliability_up);
      append_key(item, ", ", key::kRDown);
      append_json_number(item, entry.reliability_down);
      item += '}';
    });
    output.text += '}';
  }
  output.text += "\n}\n";
}

// `each_set(take)` hands every set, by size, to take(srlgs, cut_off); `any` says whether
// there is one, which the text's heading depends on.
template <typename EachSet>
void write_cuts_text(Output& output, const CutsReport& report, bool any, EachSet each_set) {
  std::string& text = output.text;
  const MinimalCutSets& cuts = report.cuts;
  text_run_lines(text, report.run);
  text += "\nMinimal cut sets: sets of at most ";
  append_integer(text, cuts.max_size);
  // Terminals change what a cut is: one that separates them, rather than one that disconnects the
  // network.
  text += report.run.terminals.empty() ? " SRLGs whose failure disconnects the network"
                                       : " SRLGs whose failure separates the terminals";
  text += ", no part of which does (";
  append_integer(text, cuts.sets_checked);
  text += " sets checked)\n";
  append_headings(text, {{"size", 6}, {"sets", 10}});
  // count_by_size is indexed by set size, so index 0 is skipped here and in the CSV; the JSON
  // writes every entry, index 0 included.
  for (std::size_t size = 1; size < cuts.count_by_size.size(); ++size) {
    append_padded_integer(text, size, 6);
    text += "  ";
    append_padded_integer(text, cuts.count_by_size[size], 10);
    text += '\n';
  }
  // `any` is false when no set was found. The heading and counts still print, but the tables below
  // do not.
  if (!any) {
    return;
  }
  const bool terminals = !report.run.terminals.empty();
  // The column is as wide as its heading's length, and the counts are padded to that, so the
  // column is exactly as wide as its heading.
  const std::string_view cut_off = terminals ? "terminals cut off" : "vertices cut off";
  text += "\nSets by their effect: how many of each size cut off how many ";
  text += terminals ? "terminals\n" : "vertices\n";
  append_headings(text, {{"size", 6}, {cut_off, cut_off.size()}, {"sets", 10}});
  for (const CutSetGroup& group : cuts.groups) {
    append_padded_integer(text, group.size, 6);
    text += "  ";
    append_padded_integer(text, group.cut_off_count, cut_off.size());
    text += "  ";
    append_padded_integer(text, group.sets, 10);
    text += '\n';
  }
  // The names come last, and only for an instance that names something, so that the rows
  // of an unnamed one stay as they were: "duct near Denver | Boise, 14".
  const RunInfo& run = report.run;
  // Names of either kind turn on the names column for every row.
  const bool named = !run.vertex_names.empty() || !run.srlg_names.empty();
  if (report.run.terminals.empty()) {
    text += "\nEach set, with the vertices it cuts off from the rest (the largest piece left)\n";
    text += "  size  srlgs  |  vertices cut off";
  } else {
    text += "\nEach set, with the terminals it cuts off from the piece that holds most of them\n";
    text += "  size  srlgs  |  terminals cut off";
  }
  text += named ? "  |  names\n" : "\n";
  // Each id shows as its name where it has one and as the bare number otherwise, so a row can mix
  // both.
  const auto append_names = [](std::string& row, const std::vector<std::int32_t>& ids,
                               const std::map<std::int32_t, std::string>& names) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      row += i > 0 ? ", " : "";
      const auto name = names.find(ids[i]);
      row += name == names.end() ? std::to_string(ids[i]) : name->second;
    }
  };
  // each_set calls this once per set. It appends one row and hands over when the text is large, so
  // a store-backed list is never held whole.
  each_set([&output, &run, named, &append_names](const std::vector<std::int32_t>& srlgs,
                                                 const std::vector<std::int32_t>& cut_off) {
    append_padded_integer(output.text, srlgs.size(), 6);
    output.text += "  ";
    append_ids(output.text, srlgs, " ");
    output.text += "  |  ";
    append_ids(output.text, cut_off, " ");
    if (named) {
      output.text += "  |  ";
      append_names(output.text, srlgs, run.srlg_names);
      // A single bar parts the SRLG names from the vertex names, while the ids are parted by "  |
      // ".
      output.text += " | ";
      append_names(output.text, cut_off, run.vertex_names);
    }
    output.text += '\n';
    hand_over_if_large(output);
  });
}

template <typename EachSet>
void write_cuts_csv(Output& output, const CutsReport& report, EachSet each_set) {
  std::string& text = output.text;
  const MinimalCutSets& cuts = report.cuts;
  csv_run_lines(text, key::kCutsCommand, report.run);
  text += "# max_size: ";
  append_integer(text, cuts.max_size);
  text += "\n# sets_checked: ";
  append_integer(text, cuts.sets_checked);
  text += "\n# count_by_size: ";
  // The counts from size 1 up, separated by spaces: "3 0 5" for sizes 1 to 3.
  for (std::size_t size = 1; size < cuts.count_by_size.size(); ++size) {
    text += size > 1 ? " " : "";
    append_integer(text, cuts.count_by_size[size]);
  }
  // One comment line, so that readers of the rows below see no more than before.
  text += "\n# groups: ";
  // Triples of size, cut-off count and sets, joined by "; ": e.g. "1 2 3; 2 1 4".
  for (std::size_t i = 0; i < cuts.groups.size(); ++i) {
    text += i > 0 ? "; " : "";
    append_integer(text, cuts.groups[i].size);
    text += ' ';
    append_integer(text, cuts.groups[i].cut_off_count);
    text += ' ';
    append_integer(text, cuts.groups[i].sets);
  }
  // Three fields. The SRLG ids and the cut-off ids are each separated by spaces within one field,
  // so no field holds a comma.
  text += "\nsize,srlgs,cut_off\n";
  each_set(
      [&output](const std::vector<std::int32_t>& srlgs, const std::vector<std::int32_t>& cut_off) {
        append_integer(output.text, srlgs.size());
        output.text += ',';
        append_ids(output.text, srlgs, " ");
        output.text += ',';
        append_ids(output.text, cut_off, " ");
        output.text += '\n';
        hand_over_if_large(output);
      });
}

template <typename EachSet>
void write_cuts_json(Output& output, const CutsReport& report, EachSet each_set) {
  std::string& text = output.text;
  const MinimalCutSets& cuts = report.cuts;
  text += "{\n";
  json_run_fields(text, key::kCutsCommand, report.run);
  json_integer_field(text, key::kMaxSize, cuts.max_size);
  json_integer_field(text, key::kSetsChecked, cuts.sets_checked);
  append_key(text, "  ", key::kCountBySize);
  json_counts(output, cuts.count_by_size);
  append_key(output.text, ",\n  ", key::kGroups);
  output.text += '[';
  for (std::size_t i = 0; i < cuts.groups.size(); ++i) {
    // Each group object starts on its own line, and only the first gets no comma.
    append_key(output.text, i > 0 ? ",\n    {" : "\n    {", key::kSize);
    append_integer(output.text, cuts.groups[i].size);
    append_key(output.text, ", ", key::kCutOffCount);
    append_integer(output.text, cuts.groups[i].cut_off_count);
    append_key(output.text, ", ", key::kSets);
    append_integer(output.text, cuts.groups[i].sets);
    output.text += '}';
  }
  output.text += cuts.groups.empty() ? "]" : "\n  ]";
  append_key(output.text, ",\n  ", key::kCutSets);
  output.text += '[';
  // Whether a set will come is not known before the store is read, so `first` tracks it and
  // decides both the separator and how the array closes.
  bool first = true;
  each_set([&output, &first](const std::vector<std::int32_t>& srlgs,
                             const std::vector<std::int32_t>& cut_off) {
    append_key(output.text, first ? "\n    {" : ",\n    {", key::kSrlgs);
    first = false;
    output.text += '[';
    append_ids(output.text, srlgs, ", ");
    append_key(output.text, "], ", key::kCutOff);
    output.text += '[';
    append_ids(output.text, cut_off, ", ");
    output.text += "]}";
    hand_over_if_large(output);
  });
  // With no set the array closes at once; otherwise it closes on its own line, and the top object
  // closes after it.
  output.text += first ? "]\n}\n" : "\n  ]\n}\n";
}

template <typename EachSet>
void write_cuts(std::ostream& out, const CutsReport& report, OutputFormat format, bool any,
                EachSet each_set) {
  Output output{out, {}};
  switch (format) {
    case OutputFormat::kText:
      write_cuts_text(output, report, any, each_set);
      break;
    case OutputFormat::kCsv:
      write_cuts_csv(output, report, each_set);
      break;
    case OutputFormat::kJson:
      write_cuts_json(output, report, each_set);
      break;
  }
  hand_over(output);
}

// A change as the text names it: "harden SRLG 3", "add link 2-5 in SRLGs 1 4",
// "add link 2-5 (new SRLG 8, p 0.9)", "remove link 4 (2-5)", "move link 4 (2-5) out of SRLG 2".
std::string describe_change(const WhatIfChange& change) {
  std::string text;
  const auto append_ends = [&text, &change]() {
    append_integer(text, change.ends.first);
    text += '-';
    append_integer(text, change.ends.second);
  };
  // Kinds are compared as text: harden, add_link, and any other kind is a removal or a move, told
  // apart below.
  if (change.kind == "harden") {
    text += "harden SRLG ";
    append_integer(text, change.srlg);
  } else if (change.kind == "add_link") {
    text += "add link ";
    append_ends();
    // An add_link with no SRLGs makes a new one: change.srlg is that SRLG's id and new_srlg_p its
    // p.
    if (change.srlgs.empty()) {
      text += " (new SRLG ";
      append_integer(text, change.srlg);
      text += ", p ";
      append_general6(text, change.new_srlg_p);
      text += ')';
    } else {
      text += change.srlgs.size() == 1 ? " in SRLG " : " in SRLGs ";
      append_ids(text, change.srlgs, " ");
    }
  } else {
    // "remove_link" reads as a removal, and any other kind here reads as a move.
    text += change.kind == "remove_link" ? "remove link " : "move link ";
    append_integer(text, change.link);
    text += " (";
    append_ends();
    text += ')';
    if (change.kind == "move_out") {
      text += " out of SRLG ";
      append_integer(text, change.srlg);
    }
  }
  return text;
}

}  // namespace

// Gives the change in names, returning it only if at least one id had a name, and "" otherwise so
// callers can leave the name out. Ids without a name in the same change show as numbers.
std::string name_of_change(const WhatIfChange& change, const RunInfo& run) {
  bool named = false;
  const auto name_of = [&named](const std::map<std::int32_t, std::string>& names, std::int32_t id) {
    const auto found = names.find(id);
    named = named || found != names.end();
    return found == names.end() ? std::to_string(id) : found->second;
  };
  std::string text;
  if (change.kind == "harden") {
    text = name_of(run.srlg_names, change.srlg);
  } else {
    // Every kind but harden is named by its link's two ends, as vertex names or ids.
    text = name_of(run.vertex_names, change.ends.first) + '-' +
           name_of(run.vertex_names, change.ends.second);
    if (change.kind == "move_out") {
      text += " out of " + name_of(run.srlg_names, change.srlg);
    } else if (change.kind == "add_link" && !change.srlgs.empty()) {
      // An add_link into existing SRLGs lists them after " in "; one that makes a new SRLG adds
      // nothing here.
      text += " in ";
      for (std::size_t i = 0; i < change.srlgs.size(); ++i) {
        text += (i > 0 ? ", " : "") + name_of(run.srlg_names, change.srlgs[i]);
      }
    }
  }
  // E.g. ends 2 and 5 with only vertex 2 named Rolla give "Rolla-5"; with neither named, "".
  return named ? text : "";
}

namespace {

// A change's ids as a report holds them: 0 for none.
bool has_link(const WhatIfChange& change) {
  // Every kind but harden has a link whose id and ends are written.
  return change.kind != "harden";
}
bool has_srlg(const WhatIfChange& change) {
  // An SRLG id applies to harden, move_out and an add_link that makes a new SRLG; an add_link into
  // existing SRLGs lists them in srlgs instead.
  return change.kind == "harden" || change.kind == "move_out" ||
         (change.kind == "add_link" && change.srlgs.empty());
}

void append_change_row_text(std::string& text, const WhatIfOutcome& outcome, bool tied,
                            bool sampled, const RunInfo& run) {
  const std::size_t start = text.size();
  append_integer(text, outcome.rank);
  if (tied) {
    text += '=';
  }
  // The rank and its "=" are padded together, so "3=" gets four spaces in front.
  pad_from(text, start, 6);
  text += "  ";
  const std::string what = describe_change(outcome.change);
  text += what;
  // Pads the description to 40 columns, or adds one space when it is 40 or longer, so the gain
  // never touches the text.
  text.append(what.size() < 40 ? 40 - what.size() : 1, ' ');
  append_padded_general6(text, outcome.gain, 12);
  text += "  ";
  if (sampled) {
    // Estimates carry their intervals on the row: they decide the ranks.
    append_padded_general_interval(text, outcome.gain_interval, 26);
    text += "  ";
  }
  // Nine decimals, matching the 11-column heading above it.
  append_fixed(text, outcome.reliability, 9);
  if (const std::string names = name_of_change(outcome.change, run); !names.empty()) {
    text += "  ";
    text += names;
  }
  text += '\n';
}

void write_whatif_text(Output& output, const WhatIfReport& report) {
  std::string& text = output.text;
  const bool sampled = report.run.sampled;
  const bool pairwise = report.objective == "pairwise";
  // R, or the share of pairs: the names the lines below give the objective.
  const char* value = pairwise ? "Share" : "R";
  text += "What-if: how much each change raises ";
  text += pairwise ? "the expected share of " : "R";
  text += pairwise ? pairs_named(report.run) : "";
  text += pairwise ? " joined" : "";
  text += sampled ? ", estimated on the same samples for every change\n" : ", exactly\n";
  text_run_lines(text, report.run);
  if (report.srlg_probabilities.empty()) {
    text += "Every SRLG up with probability ";
    append_general(text, report.p, 15);
    text += '\n';
  } else {
    text += "Each SRLG up with its own probability, from ";
    text += printable(report.srlg_probabilities);
    text += '\n';
  }
  // Said only where a hardening is shown, the one change it describes.
  const auto hardens = [](const WhatIfOutcome& outcome) { return outcome.change.kind == "harden"; };
  // The harden_to line appears only if a hardening is among the candidates or the plan.
  if (std::any_of(report.candidates.begin(), report.candidates.end(), hardens) ||
      std::any_of(report.plan.begin(), report.plan.end(), hardens)) {
    text += "A hardened SRLG is up with probability ";
    append_general(text, report.harden_to, 15);
    text += '\n';
  }
  text += value;
  text += " before: ";
  append_fixed(text, report.reliability, 9);
  if (sampled) {
    text += " (95% interval ";
    append_fixed(text, report.reliability_interval.low, 9);
    text += " to ";
    append_fixed(text, report.reliability_interval.high, 9);
  } else {
    text += " (within ";
    // Exact figures carry an error bound in two significant digits instead of an interval.
    append_general(text, report.error_bound, 2);
  }
  text += ")\n\nChanges ranked by gain in ";
  text += pairwise ? "share" : "R";
  text += " (";
  append_integer(text, report.candidates.size());
  text += " of ";
  append_integer(text, report.candidate_count);
  text += sampled
              ? " shown; \"=\": ties the change above, their gains' 95% intervals overlap)\n"
              : " shown; \"=\": ties the change above, the gains within rounding of each other)\n";
  // The names come last, and only for an instance that names something, so that the table
  // of an unnamed one stays as it was.
  const bool named = !report.run.vertex_names.empty() || !report.run.srlg_names.empty();
  // Builds the heading line for both tables; `first` is "rank" or "step".
  const auto header = [&text, sampled, pairwise, named](const char* first) {
    append_padded(text, first, 6);
    text += "  change";
    // "  change" is 8 characters, and 34 spaces follow, so the gain heading starts at column 48,
    // where rows put the gain: 6 for the rank, two spaces, then 40 for the description.
    text.append(34, ' ');
    append_padded(text, "gain", 12);
    text += "  ";
    if (sampled) {
      append_padded(text, "gain 95% interval", 26);
      text += "  ";
    }
    // Padded to 11, the width of R in nine decimals, such as 0.987654321.
    append_padded(text, pairwise ? "share after" : "R after", 11);
    text += named ? "  names\n" : "\n";
  };
  header("rank");
  for (std::size_t i = 0; i < report.candidates.size(); ++i) {
    // A row ties when its rank equals the one above, and "=" marks it.
    const bool tied = i > 0 && report.candidates[i].rank == report.candidates[i - 1].rank;
    append_change_row_text(text, report.candidates[i], tied, sampled, report.run);
    hand_over_if_large(output);
  }
  if (report.plan_steps_asked == 0) {
    return;
  }
  text +=
      "\nGreedy plan: each step makes the change ranked first on the network the steps "
      "before made\n";
  header("step");
  for (const WhatIfOutcome& step : report.plan) {
    WhatIfOutcome numbered = step;
    // The step number is the element's place in plan, found by pointer difference from data(),
    // plus one.
    numbered.rank = static_cast<std::int32_t>(&step - report.plan.data()) + 1;
    append_change_row_text(text, numbered, false, sampled, report.run);
  }
  // Fewer steps than asked means the plan stopped early, and the text says why.
  if (report.plan.size() < static_cast<std::size_t>(report.plan_steps_asked)) {
    text += "(stopped after ";
    append_integer(text, report.plan.size());
    text += " of ";
    append_integer(text, report.plan_steps_asked);
    text += pairwise ? " steps: no change left raises the share)\n"
                     : " steps: no change left raises R)\n";
  }
}

void write_whatif_csv(Output& output, const WhatIfReport& report) {
  std::string& text = output.text;
  csv_run_lines(text, key::kWhatIfCommand, report.run);
  // Writes "# name: value" with 17 significant digits, for figures a program reads back.
  const auto number_line = [&text](std::string_view name, double value) {
    text += "# ";
    text += name;
    text += ": ";
    append_full(text, value);
    text += '\n';
  };
  if (report.srlg_probabilities.empty()) {
    number_line(key::kP, report.p);
  } else {
    text += "# srlg_probabilities: ";
    text += printable(report.srlg_probabilities);
    text += '\n';
  }
  number_line(key::kHardenTo, report.harden_to);
  text += "# objective: ";
  text += report.objective;
  text += '\n';
  number_line(key::kReliability, report.reliability);
  if (!std::isnan(report.error_bound)) {  // sampled figures have intervals instead
    number_line(key::kErrorBound, report.error_bound);
  }
  number_line(key::kReliabilityLow, report.reliability_interval.low);
  number_line(key::kReliabilityHigh, report.reliability_interval.high);
  text += "# candidate_count: ";
  append_integer(text, report.candidate_count);
  text += "\n# plan_steps: ";
  append_integer(text, report.plan_steps_asked);
  // Sixteen fields. Each row fills those its change has and leaves the rest empty.
  text +=
      "\ntable,rank,step,change,srlg,link,ends,srlgs,new_srlg_p,gain,gain_low,gain_high,"
      "reliability,reliability_low,reliability_high,name\n";
  const auto row = [&](const char* table, std::int64_t rank, std::int64_t step,
                       const WhatIfOutcome& outcome) {
    const WhatIfChange& change = outcome.change;
    text += table;
    text += ',';
    // Candidates pass step 0 and plan rows pass rank 0, so each row fills only one of the two
    // columns.
    if (rank > 0) {
      append_integer(text, rank);
    }
    text += ',';
    if (step > 0) {
      append_integer(text, step);
    }
    text += ',';
    text += change.kind;
    text += ',';
    if (has_srlg(change)) {
      append_integer(text, change.srlg);
    }
    text += ',';
    // A link gives two fields, its id and its ends as "a b"; without one, the extra comma leaves
    // both fields empty.
    if (has_link(change)) {
      append_integer(text, change.link);
      text += ',';
      append_integer(text, change.ends.first);
      text += ' ';
      append_integer(text, change.ends.second);
    } else {
      text += ',';
    }
    text += ',';
    append_ids(text, change.srlgs, " ");
    text += ',';
    if (change.kind == "add_link" && change.srlgs.empty()) {
      append_full(text, change.new_srlg_p);
    }
    for (const double value :
         {outcome.gain, outcome.gain_interval.low, outcome.gain_interval.high, outcome.reliability,
          outcome.reliability_interval.low, outcome.reliability_interval.high}) {
      text += ',';
      append_full(text, value);
    }
    text += ',';
    // The name is quoted where it holds a comma or quote, and is empty when the change has none.
    append_csv_text(text, name_of_change(change, report.run));
    text += '\n';
    hand_over_if_large(output);
  };
  for (const WhatIfOutcome& outcome : report.candidates) {
    row("candidate", outcome.rank, 0, outcome);
  }
  for (std::size_t i = 0; i < report.plan.size(); ++i) {
    row("plan", 0, static_cast<std::int64_t>(i) + 1, report.plan[i]);
  }
}

// One change as a JSON object's members after its first: the same keys for every kind, null
// where one does not apply.
void append_change_json(std::string& text, const WhatIfOutcome& outcome, const RunInfo& run) {
  // Starts with ", " because the caller has already written the object's first member, its rank or
  // step.
  const WhatIfChange& change = outcome.change;
  append_key(text, ", ", key::kChange);
  text += json_string(change.kind);
  append_key(text, ", ", key::kName);
  const std::string name = name_of_change(change, run);
  text += name.empty() ? "null" : json_string(name);
  append_key(text, ", ", key::kSrlg);
  if (has_srlg(change)) {
    append_integer(text, change.srlg);
  } else {
    text += "null";
  }
  append_key(text, ", ", key::kLink);
  if (has_link(change)) {
    append_integer(text, change.link);
    append_key(text, ", ", key::kEnds);
    text += '[';
    append_integer(text, change.ends.first);
    text += ", ";
    append_integer(text, change.ends.second);
    text += ']';
  } else {
    text += "null";
    append_key(text, ", ", key::kEnds);
    text += "null";
  }
  append_key(text, ", ", key::kSrlgs);
  // srlgs is an array for every add_link, empty when it makes a new SRLG, and null for other
  // kinds.
  if (change.kind == "add_link") {
    text += '[';
    append_ids(text, change.srlgs, ", ");
    text += ']';
  } else {
    text += "null";
  }
  append_key(text, ", ", key::kNewSrlgP);
  if (change.kind == "add_link" && change.srlgs.empty()) {
    append_json_number(text, change.new_srlg_p);
  } else {
    text += "null";
  }
  append_key(text, ", ", key::kGain);
  append_json_number(text, outcome.gain);
  append_key(text, ", ", key::kGainLow);
  append_json_number(text, outcome.gain_interval.low);
  append_key(text, ", ", key::kGainHigh);
  append_json_number(text, outcome.gain_interval.high);
  append_key(text, ", ", key::kReliability);
  append_json_number(text, outcome.reliability);
  append_key(text, ", ", key::kReliabilityLow);
  append_json_number(text, outcome.reliability_interval.low);
  append_key(text, ", ", key::kReliabilityHigh);
  append_json_number(text, outcome.reliability_interval.high);
  text += '}';
}

void write_whatif_json(Output& output, const WhatIfReport& report) {
  std::string& text = output.text;
  text += "{\n";
  json_run_fields(text, key::kWhatIfCommand, report.run);
  json_exact_fields(text, report.run);
  if (report.srlg_probabilities.empty()) {
    json_number_field(text, key::kP, report.p);
    json_text_field(text, key::kSrlgProbabilities, "null");
  } else {
    json_text_field(text, key::kP, "null");
    json_text_field(text, key::kSrlgProbabilities, json_string(report.srlg_probabilities));
  }
  json_number_field(text, key::kHardenTo, report.harden_to);
  json_text_field(text, key::kObjective, json_string(report.objective));
  json_number_field(text, key::kReliability, report.reliability);
  // A NaN error bound, as sampled figures have, becomes null here.
  json_number_field(text, key::kErrorBound, report.error_bound);
  json_number_field(text, key::kReliabilityLow, report.reliability_interval.low);
  json_number_field(text, key::kReliabilityHigh, report.reliability_interval.high);
  json_integer_field(text, key::kCandidateCount, report.candidate_count);
  // Writes candidates or plan as an array of objects. With by_rank the first member is the
  // outcome's rank; otherwise it is the position counted from 1.
  const auto changes = [&output, &report](const std::vector<WhatIfOutcome>& outcomes,
                                          std::string_view first_key, bool by_rank) {
    output.text += '[';
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      append_key(output.text, i > 0 ? ",\n    {" : "\n    {", first_key);
      // The rank is cast to size_t, so it is taken to be positive.
      append_integer(output.text, by_rank ? static_cast<std::size_t>(outcomes[i].rank) : i + 1);
      append_change_json(output.text, outcomes[i], report.run);
      hand_over_if_large(output);
    }
    output.text += outcomes.empty() ? "]" : "\n  ]";
  };
  append_key(text, "  ", key::kCandidates);
  changes(report.candidates, key::kRank, true);
  // The array member's comma and line break are added by hand here; json_integer_field then writes
  // plan_steps with its own trailing comma, ahead of plan.
  output.text += ",\n";
  json_integer_field(output.text, key::kPlanSteps, report.plan_steps_asked);
  append_key(output.text, "  ", key::kPlan);
  changes(report.plan, key::kStep, false);
  output.text += "\n}\n";
}
}  // namespace

// For a name other than text, csv or json it returns false and leaves format as it was.
bool parse_output_format(const std::string& name, OutputFormat& format) {
  if (name == "text") {
    format = OutputFormat::kText;
  } else if (name == "csv") {
    format = OutputFormat::kCsv;
  } else if (name == "json") {
    format = OutputFormat::kJson;
  } else {
    return false;
  }
  return true;
}

// Fills the figures the estimate writers read from report.counts: spectrum, intervals, band
// half-width and pairwise shares.
void add_confidence(EstimateReport& report) {
  const SpectraCounts& counts = report.counts;
  // Cleared first, so a second call rebuilds the figures rather than adding to them.
  report.spectrum.clear();
  report.wilson.clear();
  // One proportion and one Clopper-Pearson interval per k, both over the sample size.
  for (const std::int64_t connected : counts.connected) {
    report.spectrum.push_back(proportion_of(connected, counts.sample_size));
    report.wilson.push_back(clopper_pearson_interval(connected, counts.sample_size));
  }
  // The band's half-width depends on the sample size alone and holds for all k at once.
  report.band_half_width = dkw_half_width(counts.sample_size);
  pairwise_of(counts, report.pairwise);
  report.pairwise_wilson.clear();
  // One interval per pairwise share, also over the sample size.
  for (const double share : report.pairwise) {
    report.pairwise_wilson.push_back(share_interval(share, counts.sample_size));
  }
}

// Each public writer follows one pattern: a fresh Output, one writer chosen by format, and a final
// hand-over.
void write_estimate_report(std::ostream& out, const EstimateReport& report, OutputFormat format) {
  Output output{out, {}};
  switch (format) {
    case OutputFormat::kText:
      write_estimate_text(output, report);
      break;
    case OutputFormat::kCsv:
      write_estimate_csv(output, report);
      break;
    case OutputFormat::kJson:
      write_estimate_json(output, report);
      break;
  }
  hand_over(output);
}

void write_exact_report(std::ostream& out, const ExactReport& report, OutputFormat format) {
  Output output{out, {}};
  switch (format) {
    case OutputFormat::kText:
      write_exact_text(output, report);
      break;
    case OutputFormat::kCsv:
      write_exact_csv(output, report);
      break;
    case OutputFormat::kJson:
      write_exact_json(output, report);
      break;
  }
  hand_over(output);
}

void write_reliability_report(std::ostream& out, const ReliabilityReport& report,
                              OutputFormat format) {
  Output output{out, {}};
  switch (format) {
    case OutputFormat::kText:
      write_reliability_text(output, report);
      break;
    case OutputFormat::kCsv:
      write_reliability_csv(output, report);
      break;
    case OutputFormat::kJson:
      write_reliability_json(output, report);
      break;
  }
  hand_over(output);
}

void write_cuts_report(std::ostream& out, const CutsReport& report, OutputFormat format) {
  // The sets are in memory, so whether any exist is known from the list itself.
  const std::vector<MinimalCutSet>& sets = report.cuts.sets;
  write_cuts(out, report, format, !sets.empty(), [&sets](const auto& take) {
    for (const MinimalCutSet& set : sets) {
      take(set.srlgs, set.cut_off);
    }
  });
}

void write_cuts_report(std::ostream& out, const CutsReport& report, CutSetStore& store,
                       OutputFormat format) {
  // The sets come from a store and are not in memory, so whether any exist is read from the counts
  // by size.
  const std::vector<std::uint64_t>& counts = report.cuts.count_by_size;
  const bool any =
      std::any_of(counts.begin(), counts.end(), [](std::uint64_t count) { return count > 0; });
  write_cuts(out, report, format, any, [&store](const auto& take) {
    std::string failure;
    // A failed read throws runtime_error with the store's message, and the pending text is dropped
    // along with the Output as the exception leaves write_cuts.
    if (read_cut_sets(store, take, failure) != 0) {
      throw std::runtime_error(failure);
    }
  });
}

void write_whatif_report(std::ostream& out, const WhatIfReport& report, OutputFormat format) {
  Output output{out, {}};
  switch (format) {
    case OutputFormat::kText:
      write_whatif_text(output, report);
      break;
    case OutputFormat::kCsv:
      write_whatif_csv(output, report);
      break;
    case OutputFormat::kJson:
      write_whatif_json(output, report);
      break;
  }
  hand_over(output);
}

// Walks the text by UTF-8 sequence. A multibyte sequence is copied as it is, a byte that starts no
// valid sequence is written as visible text, and a single byte is escaped where JSON needs it.
std::string json_string(const std::string& text) {
  std::string literal = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      // Not UTF-8, so JSON cannot hold it: shown as the text \xNN, as messages show it.
      char escape[8];
      // The format gives an escaped backslash, then x and two hex digits: byte 0xff becomes the
      // five characters \\xff, which JSON reads as the text \xff. Eight bytes hold those five and
      // the terminator.
      std::snprintf(escape, sizeof escape, "\\\\x%02x", static_cast<unsigned char>(c));
      literal += escape;
      ++at;
      continue;
    }
    if (length > 1) {
      // Copied whole, so valid UTF-8 reaches the JSON unescaped.
      literal.append(text, at, length);
      at += length;
      continue;
    }
    ++at;
    switch (c) {
      case '"':
        literal += "\\\"";
        break;
      case '\\':
        literal += "\\\\";
        break;
      case '\n':
        literal += "\\n";
        break;
      case '\r':
        literal += "\\r";
        break;
      case '\t':
        literal += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
          literal += escape;
        } else {
          literal += c;
        }
    }
  }
  return literal + "\"";
}

// Non-finite values become null, as they do in every number the JSON writers emit through
// append_json_number.
std::string json_number(double value) {
  std::string text;
  append_json_number(text, value);
  return text;
}

}  // namespace varnak
