/*
 * Runs the varnak-tools command line inside the process. Each test builds an argument list and
 * calls run_tools with string streams standing in for standard output and standard error, then
 * checks the exit code, pieces of the messages and the reports. The tests expect exit code 2 for a
 * mistake on the command line, 1 for a failure to read inputs or write results, and 0 for success.
 * Many tests make the same figures by two routes, such as an estimate report fed back to
 * reliability against reliability run directly, and compare the CSV rows after dropping the `#
 * key: value` lines. The fixture gives each test a fresh temporary folder holding the four-vertex
 * ring instance, and some tests lower the file size limit or use a stream buffer that runs out of
 * room, to force write failures.
 */
#include "tools/commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "estimation/spectra_estimator.hpp"
#include "instance/instance_reader.hpp"

namespace varnak {
namespace {

namespace fs = std::filesystem;

// Edges e1 to e4 join 1-2, 2-3, 3-4 and 1-4. As a worked case, SRLG 2 takes down e2 and e3, so
// vertex 3 loses both its edges. SRLGs 1 and 3 together remove e1 and e3, leaving 2-3 and 1-4 as
// two separate pieces. SRLG lists of one edge end in a comma.
constexpr const char* kRingFile =
    "# Ring of four vertices; SRLG 1 = {e1}, SRLG 2 = {e2, e3}, SRLG 3 = {e3}; e4 free.\n"
    "VNUM:4\nENUM:4\nSRLGNUM:3\nE:1:1,2\nE:2:2,3\nE:3:3,4\nE:4:1,4\n"
    "SRLG:1:1,\nSRLG:2:2,3\nSRLG:3:3,\n";

// Splits on every comma, with no quoting rules. It starts from one empty field, so an empty line
// yields one empty field and a trailing comma yields a trailing empty field. For example,
// "spectrum,,2,0.75" gives {"spectrum", "", "2", "0.75"}, so field indices match column positions
// even where columns are empty.
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The rows of a CSV report, its `# key: value` lines left out.
std::string csv_table(const std::string& csv) {
  std::istringstream lines(csv);
  std::string line;
  std::string table;
  while (std::getline(lines, line)) {
    // rfind from position 0 only tests for the prefix "# ". Dropping these lines lets runs whose
    // metadata differ, such as threads, seed_drawn or results_file, compare equal row by row. A
    // line starting "#" with no space after it is kept.
    if (line.rfind("# ", 0) != 0) {
      table += line + '\n';
    }
  }
  return table;
}

// A scratch folder of its own for each test, removed afterwards.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer from data().
    // The folder name is read back from pattern only after the call has filled it in. On failure
    // mkdtemp returns null, and the ASSERT ends the test before folder_ is set.
    std::string pattern = (fs::temp_directory_path() / "varnak-tools-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // Every test gets ring_ as a ready file path; tests needing other inputs write them beside it
    // with write().
    ring_ = write("ring4.txt", kRingFile);
  }
  // remove_all deletes recursively, so the reports and instances each test wrote go with the
  // folder.
  void TearDown() override { fs::remove_all(folder_); }

  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    // The temporary ofstream is destroyed at the end of this statement. That flushes and closes
    // the file before the path is returned and later opened by run_tools. Write errors are not
    // checked here.
    std::ofstream(path) << text;
    return path.string();
  }

  // What one run of the tools returned: the exit code and the text of standard output and standard
  // error.
  struct Run {
    int code;
    std::string out;
    std::string err;
  };

  Run run(std::vector<std::string> args) {
    std::ostringstream out;
    // run_into leaves out empty; the captured standard output is stored here after the call.
    Run result = run_into(out, std::move(args));
    result.out = out.str();
    return result;
  }

  // Runs with standard output going to `out`; Run::out stays empty.
  Run run_into(std::ostream& out, std::vector<std::string> args) {
    // argv[0] is the program name, which the tool prints as the prefix of its messages, e.g.
    // "varnak-tools exact: ...". The insert is done before any c_str pointer is taken, because
    // growing args could move its strings.
    args.insert(args.begin(), "varnak-tools");
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
      // These pointers stay valid as long as args lives, which is until this function returns,
      // after run_tools has finished.
      argv.push_back(arg.c_str());
    }
    std::ostringstream err;
    // argc counts the program name too. The third member of the braced struct is passed as false.
    const int code = run_tools(static_cast<int>(argv.size()), argv.data(), {out, err, false});
    return {code, "", err.str()};
  }

  fs::path folder_;
  std::string ring_;
};

// The expected text only needs to appear somewhere in standard error. Standard output must stay
// empty in every case, so no partial report may be printed before an error.
TEST_F(CommandsTest, CommandLineMistakesAndFailuresEndWithTheirCodes) {
  const std::string missing = (folder_ / "absent.txt").string();
  const std::string bad_instance = write("bad.txt", "VNUM:4\nENUM:99999999999\nSRLGNUM:1\n");
  // Declares 31 SRLGs, more than exact subset enumeration handles, while listing only one of them.
  std::string many_srlgs = "VNUM:2\nENUM:1\nSRLGNUM:31\nE:1:1,2\nSRLG:1:1,\n";
  const std::string too_many = write("many.txt", many_srlgs);
  // Two parallel edges, so that neither is a bridge that every SRLG must hold up.
  std::string on_two_edges = "VNUM:2\nENUM:2\nSRLGNUM:31\nE:1:1,2\nE:2:1,2\n";
  // Every one of the 31 SRLGs lists both edges, so each SRLG alone takes the whole network down.
  for (int srlg = 1; srlg <= 31; ++srlg) {
    on_two_edges += "SRLG:" + std::to_string(srlg) + ":1,2\n";
  }
  const std::string two_edges_many_srlgs = write("two_edges.txt", on_two_edges);
  // Vertex 3 has no edge: cut off whatever is up.
  const std::string cut_from_start =
      write("apart.txt", "VNUM:3\nENUM:1\nSRLGNUM:1\nE:1:1,2\nSRLG:1:1\n");
  const std::string bad_xml = write("bad.xml", "<VARNAK>\n<SRLGNUM>x</SRLGNUM></VARNAK>");
  // The expected messages name SRLG 2 as the problem, not the "id,p" line. SRLG 2 has no line of
  // its own here.
  const std::string p_missing = write("p_missing.txt", "id,p\n1,0.5\n3,0.5\n");
  const std::string p_twice = write("p_twice.txt", "1,0.5\n2,0.5\n# note\n1,0.6\n3,0.5\n");
  const std::string p_bad_id = write("p_bad_id.txt", "1,0.5\n4,0.5\n");
  const std::string p_bad_p = write("p_bad_p.txt", "1,0.5\n\n2,1.5\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string in_err;  // a piece of the message on standard error
  };
  // The ambiguity cases rely on a prefix matching two options of the command: "--gr" matches
  // --graph and --grid, and "--f" matches --format and --free-connected. Memory budgets take
  // suffixes such as K and are echoed back in KiB.
  const std::vector<Case> cases = {
      {{}, 2, "Usage: varnak-tools COMMAND"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"--graph", ring_}, 2, "unknown command \"--graph\""},
      {{"estimate", "--graph", ring_, "--N", "10", "--bogus"}, 2, "unrecognised option '--bogus'"},
      {{"reliability", "--gr", ring_, "--exact"},
       2,
       "option '--gr' is ambiguous and matches '--graph', and '--grid'"},
      {{"reliability", "--xml", bad_xml, "--f", "csv"},
       2,
       "option '--f' is ambiguous and matches '--format', and '--free-connected'"},
      {{"estimate", "--N", "10"}, 2, "the option '--graph' is required but missing"},
      {{"estimate", "--graph", ring_, "--N", "0"}, 2, "--N is 0; expected a sample size"},
      {{"estimate", "--graph", ring_, "--N", "ten"}, 2, "('ten') for option '--N' is invalid"},
      {{"estimate", "--graph", ring_, "--N", "10", "--threads", "0"}, 2, "--threads is 0"},
      {{"estimate", "--graph", ring_, "--N", "10", "--seed", "0"}, 2, "--seed is 0"},
      {{"estimate", "--graph", ring_, "--N", "10", "--format", "xml"}, 2, "--format is \"xml\""},
      {{"exact", "--graph", ring_, "stray"}, 2, "too many positional options"},
      {{"reliability", "--graph", ring_}, 2, "either --exact or --N"},
      {{"reliability", "--graph", ring_, "--exact", "--N", "5"}, 2, "either --exact or --N"},
      {{"reliability", "--xml", bad_xml, "--graph", ring_},
       2,
       "one of --xml, --results and --graph"},
      {{"reliability", "--p", "0.5"}, 2, "one of --xml, --results and --graph"},
      {{"reliability", "--results", bad_xml, "--N", "5"},
       2,
       "--exact, --N and --seed need --graph"},
      {{"reliability", "--results", bad_xml, "--free-connected", "yes"},
       2,
       "--free-connected goes with --xml only"},
      {{"reliability", "--results", bad_xml}, 1, "this is an XML file"},
      {{"reliability", "--results", missing}, 1, "cannot open result file " + missing},
      {{"reliability", "--graph", ring_, "--exact", "--tail-exact"},
       2,
       "--tail-exact goes with --graph and --N"},
      {{"reliability", "--graph", ring_, "--N", "9", "--tail-exact", "0"},
       2,
       "--tail-exact is \"0\""},
      {{"reliability", "--graph", ring_, "--N", "9", "--p", "0.9", "--rel-error", "0.1"},
       2,
       "--rel-error needs --max-N"},
      {{"reliability", "--graph", ring_, "--N", "9", "--p", "0.9", "--rel-error", "1.5", "--max-N",
        "99"},
       2,
       "--rel-error is 1.5"},
      {{"reliability", "--graph", ring_, "--N", "9", "--grid", "3", "--rel-error", "0.1", "--max-N",
        "99"},
       2,
       "give --rank-at or one --p"},
      {{"reliability", "--graph", ring_, "--N", "100", "--p", "0.9", "--rel-error", "0.1",
        "--max-N", "99"},
       2,
       "--max-N is 99; expected at least --N, 100"},
      {{"reliability", "--graph", ring_, "--N", "100", "--max-N", "200"},
       2,
       "--max-N goes with --rel-error"},
      {{"cuts", "--graph", ring_}, 2, "the option '--max-size' is required but missing"},
      {{"cuts", "--graph", ring_, "--max-size", "0"}, 2, "--max-size is 0"},
      {{"cuts", "--graph", cut_from_start, "--max-size", "1"},
       1,
       cut_from_start + ": the network is not connected even with every SRLG up"},
      {{"reliability", "--graph", ring_, "--exact", "--free-connected", "yes"},
       2,
       "--free-connected goes with --xml only"},
      {{"reliability", "--xml", bad_xml, "--free-connected", "maybe"},
       2,
       "--free-connected is \"maybe\""},
      {{"reliability", "--graph", ring_, "--exact", "--p", "0.5,1.5"},
       2,
       "--p value \"1.5\" is not a probability"},
      {{"reliability", "--graph", ring_, "--exact", "--p", "0.5", "--grid", "3"},
       2,
       "--p or --grid, not both"},
      {{"reliability", "--graph", ring_, "--exact", "--grid", "1"}, 2, "--grid is 1"},
      {{"reliability", "--graph", ring_, "--exact", "--rank-at", "2"}, 2, "--rank-at is \"2\""},
      {{"exact", "--graph", missing}, 1, "cannot open instance file " + missing + ": no such file"},
      {{"estimate", "--graph", folder_.string(), "--N", "5"}, 1, "it is a directory"},
      {{"exact", "--graph", bad_instance}, 1, bad_instance + " line 2: ENUM \"99999999999\""},
      {{"exact", "--graph", too_many, "--method", "subsets"},
       1,
       too_many + ": exact enumeration handles at most 30"},
      {{"exact", "--graph", ring_, "--method", "fast"}, 2, "--method is \"fast\""},
      {{"exact", "--graph", ring_, "--max-memory", "lots"}, 2, "--max-memory is \"lots\""},
      {{"exact", "--graph", ring_, "--max-memory", "0"}, 2, "--max-memory is \"0\""},
      // The 31 x 31 result tables alone are over the budget: refused before any work.
      {{"exact", "--graph", too_many, "--method", "diagram", "--max-memory", "1K"},
       1,
       too_many + ": 31 SRLGs need 37.5 KiB for the exact result tables, more than the memory "
                  "budget of 1.0 KiB"},
      {{"reliability", "--graph", too_many, "--exact", "--max-memory", "1K"},
       1,
       too_many + ": 31 SRLGs need 37.5 KiB for the exact result tables"},
      // The tables fit; the diagram of 31 SRLGs on two edges does not.
      {{"exact", "--graph", two_edges_many_srlgs, "--method", "diagram", "--max-memory", "38K"},
       1,
       two_edges_many_srlgs + ": the decision diagram outgrew the memory budget of 38.0 KiB at "
                              "level 12 of 31"},
      {{"reliability", "--xml", bad_xml}, 1, bad_xml + " line 2: <SRLGNUM> is \"x\""},
      {{"reliability", "--graph", ring_, "--N", "5", "--srlg-p", p_missing, "--rank-at", "0.5"},
       2,
       "leave out --p, --grid and --rank-at (--importance ranks the SRLGs at their own p)"},
      {{"reliability", "--xml", bad_xml, "--srlg-p", p_missing},
       2,
       "--srlg-p goes with --graph, and --exact or --N"},
      {{"reliability", "--graph", ring_, "--N", "1000", "--srlg-p", p_missing},
       1,
       p_missing + ": SRLG 2 has no probability"},
      {{"reliability", "--graph", ring_, "--exact", "--srlg-p", p_missing, "--p", "0.5"},
       2,
       "leave out --p, --grid and --rank-at"},
      {{"reliability", "--graph", ring_, "--exact", "--srlg-p", missing},
       1,
       "cannot open SRLG probability file " + missing},
      {{"reliability", "--graph", ring_, "--exact", "--srlg-p", p_missing},
       1,
       p_missing + ": SRLG 2 has no probability"},
      {{"reliability", "--graph", ring_, "--exact", "--srlg-p", p_twice},
       1,
       p_twice + " line 4: SRLG 1 is given a second time"},
      {{"reliability", "--graph", ring_, "--exact", "--srlg-p", p_bad_id},
       1,
       p_bad_id + " line 2: \"4,0.5\" is not \"id,p\" with an SRLG id from 1 to 3"},
      {{"reliability", "--graph", ring_, "--exact", "--srlg-p", p_bad_p},
       1,
       p_bad_p + " line 3: probability \"1.5\" of SRLG 2 is not a number from 0 to 1"},
      {{"reliability", "--xml", missing}, 1, "cannot open XML result file " + missing},
  };
  // All the cases run in this one test, so the joined arguments in SCOPED_TRACE identify which
  // case failed in gtest's output.
  for (const Case& test_case : cases) {
    std::string joined;
    for (const std::string& arg : test_case.args) {
      joined += arg + ' ';
    }
    SCOPED_TRACE(joined);
    const Run result = run(test_case.args);
    EXPECT_EQ(result.code, test_case.code);
    // Matching a substring lets the program prefix and file paths surround the checked piece. On a
    // mismatch, the whole of standard error is printed.
    EXPECT_NE(result.err.find(test_case.in_err), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
}

// As in Varnak: an option may be shortened to any start of its name that no other option
// of the command shares.
TEST_F(CommandsTest, UnambiguousStartsOfOptionNamesStandForTheOptions) {
  // Each shortened command line is paired with the same command spelled in full. Both must succeed
  // and give the same rows.
  struct Case {
    std::vector<std::string> shortened;
    std::vector<std::string> full;
  };
  const std::vector<Case> cases = {
      {{"exact", "--gr", ring_, "--form", "csv"}, {"exact", "--graph", ring_, "--format", "csv"}},
      {{"estimate", "--gra", ring_, "--N", "50", "--se", "3", "--thr", "2", "--fo", "csv"},
       {"estimate", "--graph", ring_, "--N", "50", "--seed", "3", "--threads", "2", "--format",
        "csv"}},
      {{"reliability", "--gra", ring_, "--ex", "--p", "0.5", "--rank", "0.5", "--fo", "csv"},
       {"reliability", "--graph", ring_, "--exact", "--p", "0.5", "--rank-at", "0.5", "--format",
        "csv"}},
  };
  for (const Case& test_case : cases) {
    std::string joined;
    for (const std::string& arg : test_case.shortened) {
      joined += arg + ' ';
    }
    SCOPED_TRACE(joined);
    const Run shortened = run(test_case.shortened);
    const Run full = run(test_case.full);
    // The full spelling is asserted first, so a failure of the command itself is not reported as a
    // failure of abbreviation.
    ASSERT_EQ(full.code, 0) << full.err;
    EXPECT_EQ(shortened.code, 0);
    EXPECT_TRUE(shortened.err.empty()) << shortened.err;
    EXPECT_FALSE(shortened.out.empty());
    // Only the rows are compared; the `# key: value` lines are dropped on both sides.
    EXPECT_EQ(csv_table(shortened.out), csv_table(full.out));
  }
}

// Help from every route must go to standard output, with exit code 0 and nothing on standard
// error. "-h" is accepted as well as "--help", and "help" works as a command.
TEST_F(CommandsTest, HelpGoesToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string in_out;
  };
  const std::vector<Case> cases = {
      {{"--help"}, "Commands:"},
      {{"help"}, "reliability"},
      {{"estimate", "--help"}, "Usage: varnak-tools estimate"},
      {{"exact", "-h"}, "Usage: varnak-tools exact"},
      {{"reliability", "--help"}, "--free-connected"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.args.front());
    const Run result = run(test_case.args);
    EXPECT_EQ(result.code, 0);
    EXPECT_NE(result.out.find(test_case.in_out), std::string::npos) << result.out;
    EXPECT_TRUE(result.err.empty()) << result.err;
  }
}

// The spectrum values of a CSV report, in order.
std::vector<double> csv_spectrum(const std::string& csv) {
  std::istringstream lines(csv);
  std::string line;
  std::vector<double> values;
  while (std::getline(lines, line)) {
    // Rows of the spectrum series start "spectrum,," because their srlg column is empty.
    if (line.rfind("spectrum,,", 0) == 0) {
      // Searching from position 10, just past "spectrum,,", finds the comma after k, and the value
      // starts one character later. For "spectrum,,2,0.75,7", that comma is at index 11, so strtod
      // reads from index 12 and stops at the next comma, giving 0.75.
      const std::size_t value_start = line.find(',', 10) + 1;
      values.push_back(std::strtod(line.c_str() + value_start, nullptr));
    }
  }
  return values;
}

// The command's spectrum must equal, exactly, the connected counts from estimate_counts divided by
// N, for the same N and seed. Runs on 2 and 3 threads must then give the same rows as the run on 1
// thread, with only the threads metadata line differing.
TEST_F(CommandsTest, EstimateGivesTheEstimatorsCountsOnEveryThreadCount) {
  NetworkInstance instance;
  std::ostringstream ignored;
  // Load messages go to a stream that is never read; only the kLoadOk result matters.
  ASSERT_EQ(load_instance(ring_, instance, ignored), kLoadOk);
  const SpectraCounts counts = estimate_counts(2001, 7, instance);
  SpectraVector spectrum;
  for (const std::int64_t connected : counts.connected) {
    // Divides by 2001, the N passed to the command. EXPECT_EQ on the vectors then compares the
    // doubles exactly.
    spectrum.push_back(static_cast<double>(connected) / 2001);
  }

  const Run one = run({"estimate", "--graph", ring_, "--N", "2001", "--seed", "7", "--threads", "1",
                       "--format", "csv"});
  ASSERT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(csv_spectrum(one.out), spectrum);
  EXPECT_NE(one.out.find("\n# threads: 1\n"), std::string::npos);
  // Each string literal in the list becomes a std::string, for the concatenations below.
  for (const std::string threads : {"2", "3"}) {
    SCOPED_TRACE(threads);
    const Run many = run({"estimate", "--graph", ring_, "--N", "2001", "--seed", "7", "--threads",
                          threads, "--format", "csv"});
    ASSERT_EQ(many.code, 0) << many.err;
    EXPECT_EQ(csv_table(many.out), csv_table(one.out));
    EXPECT_NE(many.out.find("\n# threads: " + threads + "\n"), std::string::npos);
  }
}

// The line of a JSON report that starts with `key`, e.g. its "spectrum" array.
std::string json_line(const std::string& json, const std::string& key) {
  // The search text starts with a newline and a two-space indent and ends with the closing quote
  // and colon. So only top-level lines match, and "seed" cannot match "seed_drawn". The result
  // runs from after that newline to before the next one; an absent key gives an empty string.
  const std::size_t at = json.find("\n  \"" + key + "\": ");
  return at == std::string::npos ? "" : json.substr(at + 1, json.find('\n', at + 1) - at - 1);
}

TEST_F(CommandsTest, EstimateWithoutSeedReportsTheOneItDrew) {
  // With no --seed, the tool draws a seed and marks seed_drawn true.
  const Run drawn = run({"estimate", "--graph", ring_, "--N", "50", "--format", "json"});
  ASSERT_EQ(drawn.code, 0) << drawn.err;
  EXPECT_EQ(json_line(drawn.out, "seed_drawn"), "  \"seed_drawn\": true,");
  const std::string seed_line = json_line(drawn.out, "seed");  // `  "seed": 123,`
  // The prefix `  "seed": ` is 10 characters long, and taking size minus 11 also drops the
  // trailing comma. For `  "seed": 123,` (14 characters), this takes the 3 characters from index
  // 10: "123".
  const std::string seed = seed_line.substr(10, seed_line.size() - 11);
  const Run again =
      run({"estimate", "--graph", ring_, "--N", "50", "--seed", seed, "--format", "json"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(json_line(again.out, "seed_drawn"), "  \"seed_drawn\": false,");
  // Rerunning with the reported seed must reproduce the spectrum and everything from the
  // bim_spectra key onward. That shows the reported seed is the one the first run used.
  EXPECT_EQ(json_line(again.out, "spectrum"), json_line(drawn.out, "spectrum"));
  const auto bim_part = [](const std::string& json) {
    return json.substr(json.find("\"bim_spectra\""));
  };
  EXPECT_EQ(bim_part(again.out), bim_part(drawn.out));
}

TEST_F(CommandsTest, XmlFileWrittenByEstimateFeedsReliability) {
  const std::string xml = (folder_ / "run.xml").string();
  // --outpath writes the run to an XML file, in addition to the CSV report on standard output.
  const Run estimate = run({"estimate", "--graph", ring_, "--N", "4000", "--seed", "3", "--outpath",
                            xml, "--format", "csv"});
  ASSERT_EQ(estimate.code, 0) << estimate.err;
  // The ring's free edge e4 does not connect it alone, hence --free-connected no.
  const Run from_xml = run({"reliability", "--xml", xml, "--p", "0.25,0.5", "--p", "0.9",
                            "--rank-at", "0.5", "--format", "csv"});
  // Together, the XML run's two --p options give the same p values as this single list: 0.25, 0.5
  // and 0.9. The graph run repeats the estimate's N and seed, so both sets of rows rest on the
  // same samples.
  const Run from_graph = run({"reliability", "--graph", ring_, "--N", "4000", "--seed", "3", "--p",
                              "0.25,0.5,0.9", "--rank-at", "0.5", "--format", "csv"});
  ASSERT_EQ(from_xml.code, 0) << from_xml.err;
  ASSERT_EQ(from_graph.code, 0) << from_graph.err;
  std::istringstream xml_lines(csv_table(from_xml.out));
  std::istringstream graph_lines(csv_table(from_graph.out));
  std::string xml_line;
  std::string graph_line;
  int rows = 0;
  // series,p,rank,srlg,value,low,high,unreliability,reliability_up,reliability_down,resolved,
  // tie_group
  const std::vector<std::size_t> values = {4, 7, 8, 9};
  // By the header's column positions, fields 4, 7, 8 and 9 are value, unreliability,
  // reliability_up and reliability_down, and are compared numerically. Fields 5, 6 and 10 are low,
  // high and resolved, and must be empty in the XML run's data rows.
  const std::vector<std::size_t> intervals = {5, 6, 10};
  // The loop stops at the end of either table; the checks after the loop catch a table with rows
  // left over.
  while (std::getline(xml_lines, xml_line) && std::getline(graph_lines, graph_line)) {
    ++rows;
    SCOPED_TRACE(graph_line + " | " + xml_line);
    // Same rows; R differs only by the file's six decimals, and the file, without counts,
    // has no intervals.
    const std::vector<std::string> xml_fields = csv_fields(xml_line);
    const std::vector<std::string> graph_fields = csv_fields(graph_line);
    // Both rows must have twelve fields, matching the header's columns, so the indices below stay
    // in range.
    ASSERT_EQ(xml_fields.size(), 12u);
    ASSERT_EQ(graph_fields.size(), 12u);
    // Series, p and rank must match exactly in every row, the header included.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(xml_fields[i], graph_fields[i]) << "field " << i;
    }
    // Importance from a file without the counts of the SRLG that connected each sample is
    // the BIM sums' estimate, another estimator than the run's: only its rows are compared.
    const bool importance = xml_fields[0] == "importance";
    // The header (row 1) and the importance rows get an empty list, so the numeric comparison runs
    // only on the other data rows. The tolerance of 1e-5 absorbs the XML file's six decimals.
    for (const std::size_t i : rows == 1 || importance ? std::vector<std::size_t>{} : values) {
      EXPECT_EQ(xml_fields[i].empty(), graph_fields[i].empty()) << "field " << i;
      EXPECT_NEAR(std::strtod(xml_fields[i].c_str(), nullptr),
                  std::strtod(graph_fields[i].c_str(), nullptr), 1e-5)
          << "field " << i;
    }
    // The header must match whole, and it skips the interval checks because its fields hold column
    // names.
    if (rows == 1) {
      EXPECT_EQ(xml_line, graph_line);  // the header
      continue;
    }
    for (const std::size_t i : intervals) {
      EXPECT_TRUE(xml_fields[i].empty()) << "field " << i;
    }
    // The graph run has counts, so its low bound is filled in where the XML run's is empty.
    EXPECT_FALSE(graph_fields[5].empty());
  }
  EXPECT_FALSE(std::getline(xml_lines, xml_line)) << "more rows from the XML file";
  EXPECT_FALSE(std::getline(graph_lines, graph_line)) << "more rows from the graph";
  // One header and six data rows: the runs ask for three p values, and the ring has three SRLGs.
  EXPECT_EQ(rows, 1 + 3 + 3);
}

// The JSON and CSV reports keep the counts, so reliability made from them is the very
// figure that the same estimate made inside reliability gives, intervals and ranks alike.
// With a terminal set and pairs counted, the report keeps them too: the same terminals and
// the same pairwise curve.
TEST_F(CommandsTest, EstimateReportsFeedReliabilityWithoutLoss) {
  // The same figures are asked of every route: three p values, importance ranked at p 0.9, and CSV
  // output.
  const std::vector<std::string> figures = {"--p", "0.3,0.9,0.999", "--rank-at",
                                            "0.9", "--format",      "csv"};
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{}, std::vector<std::string>{"--terminals", "1,3", "--pairwise"}}) {
    SCOPED_TRACE(asked.empty() ? "every vertex" : "terminals 1,3 and pairs");
    // The direct run uses two threads, while the estimate runs below give no --threads. So equal
    // rows also show that the counts do not depend on the thread setting.
    std::vector<std::string> direct_args = {"reliability", "--graph", ring_,       "--N", "3001",
                                            "--seed",      "4",       "--threads", "2"};
    direct_args.insert(direct_args.end(), asked.begin(), asked.end());
    direct_args.insert(direct_args.end(), figures.begin(), figures.end());
    const Run direct = run(direct_args);
    ASSERT_EQ(direct.code, 0) << direct.err;
    for (const std::string format : {"json", "csv"}) {
      SCOPED_TRACE(format);
      std::vector<std::string> estimate_args = {"estimate", "--graph", ring_,      "--N", "3001",
                                                "--seed",   "4",       "--format", format};
      estimate_args.insert(estimate_args.end(), asked.begin(), asked.end());
      const Run estimate = run(estimate_args);
      ASSERT_EQ(estimate.code, 0) << estimate.err;
      // The report is saved in the fixture folder as estimate.json or estimate.csv. The
      // results_file metadata checked below must carry just this name.
      const std::string report = write("estimate." + format, estimate.out);
      std::vector<std::string> args = {"reliability", "--results", report};
      args.insert(args.end(), figures.begin(), figures.end());
      const Run from_report = run(args);
      ASSERT_EQ(from_report.code, 0) << from_report.err;
      EXPECT_EQ(csv_table(from_report.out), csv_table(direct.out));
      // The seed comes from the report rather than being drawn again, so the metadata shows seed 4
      // and seed_drawn false.
      EXPECT_NE(from_report.out.find("\n# seed: 4\n# seed_drawn: false\n"), std::string::npos);
      EXPECT_NE(from_report.out.find("\n# results_file: estimate." + format + "\n"),
                std::string::npos);
      // The terminals line and the pairwise rows must appear exactly when the estimate was asked
      // for them.
      EXPECT_EQ(from_report.out.find("\n# terminals: 1 3\n") != std::string::npos, !asked.empty());
      EXPECT_EQ(from_report.out.find("\npairwise,") != std::string::npos, !asked.empty());
    }
  }
}

// Failures counted exactly up to S - 1 SRLGs (the failure of all S is the free edges')
// give every figure exactly, whatever few samples were drawn: R(p), the importances, their
// ranks and ties, as --exact gives them.
TEST_F(CommandsTest, ExactTailOfEverySizeGivesTheExactRanking) {
  const std::vector<std::string> figures = {"--p", "0.5,0.9",  "--rank-at",
                                            "0.9", "--format", "csv"};
  std::vector<std::string> exact_args = {"reliability", "--graph", ring_, "--exact"};
  exact_args.insert(exact_args.end(), figures.begin(), figures.end());
  const Run exact = run(exact_args);
  ASSERT_EQ(exact.code, 0) << exact.err;
  // The ring has three SRLGs. Depth 2 counts failures of up to S - 1 = 2 SRLGs, and depth 3 counts
  // failures of every size. With only 20 samples, both must still equal the exact run.
  for (const std::string depth : {"2", "3"}) {
    SCOPED_TRACE(depth);
    std::vector<std::string> tail_args = {"reliability", "--graph", ring_,          "--N", "20",
                                          "--seed",      "3",       "--tail-exact", depth};
    tail_args.insert(tail_args.end(), figures.begin(), figures.end());
    const Run tail = run(tail_args);
    ASSERT_EQ(tail.code, 0) << tail.err;
    EXPECT_EQ(csv_table(tail.out), csv_table(exact.out));
    // The last argument is the "csv" after --format, so this reruns the same command for the text
    // report, which states the depth it counted.
    tail_args.back() = "text";
    const Run text = run(tail_args);
    EXPECT_NE(text.out.find("1 - R(p) and the importances count the failures of up to " + depth),
              std::string::npos)
        << text.out;
  }
}

// An exact report holds the exact spectra: reliability from it is the exact run's, to the
// last digit, with terminals and the pairwise curve.
TEST_F(CommandsTest, ExactReportsFeedReliabilityWithoutLoss) {
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{}, std::vector<std::string>{"--terminals", "1,3", "--pairwise"}}) {
    SCOPED_TRACE(asked.empty() ? "every vertex" : "terminals 1,3 and pairs");
    // The exact run's JSON report is written to exact.json and fed to reliability. The direct run
    // uses --exact with the same terminal choice.
    std::vector<std::string> exact_args = {"exact", "--graph", ring_, "--format", "json"};
    exact_args.insert(exact_args.end(), asked.begin(), asked.end());
    const Run exact = run(exact_args);
    ASSERT_EQ(exact.code, 0) << exact.err;
    const std::vector<std::string> figures = {"--p", "0.3,0.9",  "--rank-at",
                                              "0.9", "--format", "csv"};
    std::vector<std::string> direct_args = {"reliability", "--graph", ring_, "--exact"};
    direct_args.insert(direct_args.end(), asked.begin(), asked.end());
    direct_args.insert(direct_args.end(), figures.begin(), figures.end());
    std::vector<std::string> report_args = {"reliability", "--results",
                                            write("exact.json", exact.out)};
    report_args.insert(report_args.end(), figures.begin(), figures.end());
    const Run direct = run(direct_args);
    const Run from_report = run(report_args);
    ASSERT_EQ(direct.code, 0) << direct.err;
    ASSERT_EQ(from_report.code, 0) << from_report.err;
    // The rows must be equal as text, so every digit of R(p), the importances and the ranks comes
    // through the report.
    EXPECT_EQ(csv_table(from_report.out), csv_table(direct.out));
    EXPECT_NE(from_report.out.find("\n# results_file: exact.json\n"), std::string::npos);
    EXPECT_EQ(from_report.out.find("\npairwise,") != std::string::npos, !asked.empty());
  }
}

// Pairwise figures beyond the enumeration come from the diagram's run: on a ring of 70
// edges with two chords, SRLG s listing edge s and every tenth SRLG also a chord, the pair
// sums pass 2^64, and the report still feeds reliability to the last digit.
TEST_F(CommandsTest, PairwiseByDiagramReportsFeedReliabilityWithoutLoss) {
  // A ring of 70 vertices and 70 edges: edge e joins e and e % 70 + 1, so edge 70 closes the ring
  // back to vertex 1.
  const int n = 70;
  std::string text = "VNUM:" + std::to_string(n) + "\nENUM:" + std::to_string(n + 2) +
                     "\nSRLGNUM:" + std::to_string(n) + "\n";
  for (int e = 1; e <= n; ++e) {
    text +=
        "E:" + std::to_string(e) + ":" + std::to_string(e) + "," + std::to_string(e % n + 1) + "\n";
  }
  // The two chords: edge 71 joins 1 and 36, and edge 72 joins 18 and 54.
  text += "E:" + std::to_string(n + 1) + ":1,36\nE:" + std::to_string(n + 2) + ":18,54\n";
  for (int s = 1; s <= n; ++s) {
    // For s a multiple of 10, s / 10 % 2 picks the chord. s = 10 gives 1 % 2 = 1, so edge 72; s =
    // 20 gives 2 % 2 = 0, so edge 71; the chords alternate up to s = 70. Other SRLGs list only
    // edge s, with a trailing comma.
    text += "SRLG:" + std::to_string(s) + ":" + std::to_string(s) +
            (s % 10 == 0 ? "," + std::to_string(n + 1 + s / 10 % 2) : std::string(",")) + "\n";
  }
  const std::string ring = write("ring70.txt", text);
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{"--pairwise"},
        std::vector<std::string>{"--terminals", "1,20,36,50", "--pairwise"}}) {
    SCOPED_TRACE(asked.size() == 1 ? "every vertex" : "four terminals");
    std::vector<std::string> exact_args = {"exact", "--graph", ring, "--format", "json"};
    exact_args.insert(exact_args.end(), asked.begin(), asked.end());
    const Run exact = run(exact_args);
    ASSERT_EQ(exact.code, 0) << exact.err;
    // Seventy SRLGs are past the subset enumeration limit, and the report must name the diagram as
    // the exact method.
    EXPECT_NE(exact.out.find("\"exact_method\": \"diagram\""), std::string::npos);
    const std::vector<std::string> figures = {"--p", "0.3,0.9", "--format", "csv"};
    std::vector<std::string> direct_args = {"reliability", "--graph", ring, "--exact"};
    direct_args.insert(direct_args.end(), asked.begin(), asked.end());
    direct_args.insert(direct_args.end(), figures.begin(), figures.end());
    std::vector<std::string> report_args = {"reliability", "--results",
                                            write("exact70.json", exact.out)};
    report_args.insert(report_args.end(), figures.begin(), figures.end());
    const Run direct = run(direct_args);
    const Run from_report = run(report_args);
    ASSERT_EQ(direct.code, 0) << direct.err;
    ASSERT_EQ(from_report.code, 0) << from_report.err;
    EXPECT_EQ(csv_table(from_report.out), csv_table(direct.out));
    // Pairwise rows must appear both over every vertex and with the four terminals.
    EXPECT_NE(from_report.out.find("\npairwise,"), std::string::npos);
  }
}

// Each report is written by hand to break one rule that estimate reports keep. Reliability must
// refuse it with code 1 and no output, and its message must name the broken rule.
TEST_F(CommandsTest, ReportsThatNoEstimateWritesAreRefused) {
  const std::string json_head =
      "{\"command\": \"estimate\", \"srlg_count\": 2, \"N\": 10, \"seed\": 1,\n";
  const std::string csv_head =
      "# command: estimate\n# srlg_count: 2\n# N: 10\n"
      "series,srlg,k,value,connected,wilson_low,wilson_high,band_low,band_high\n";
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  // Worked sums from the cases. In a.json, connected_with column 1 is 3 + 2 = 5, but the check
  // wants 1 times connected[0] = 4; the valid [[2, 10], [2, 10]] gives 4, and 20 = 2 times 10. In
  // c1.json, critical column 2 is 3 + 2 = 5, against 10 - 4 = 6 samples that first connect at k 2.
  // In k.csv, the 10000100000 rows equal 100000 squared plus 100000.
  const std::vector<Case> cases = {
      {"a.json", json_head + "\"connected\": [4, 10], \"connected_with\": [[3, 10], [2, 10]]}",
       "a.json: connected_with column 1 adds up to 5; expected 1 times 4"},
      {"b.json", json_head + "\"connected\": [4, 11], \"connected_with\": [[2, 10], [2, 10]]}",
       "connected count 2 is 11; expected at most N = 10"},
      {"c.json", json_head + "\"connected\": [4, 10]}", "no \"connected_with\""},
      {"d.json", json_head + "\"connected\": [4, -1]}",
       "d.json line 2: value 2 of \"connected\" is \"-1\""},
      {"e.json", "{\"command\": \"cuts\"}",
       "e.json line 1: \"command\" is the string \"cuts\"; expected \"estimate\" or \"exact\""},
      {"f.json", json_head + "\"connected\": [4, 10], \"connected_with\": [[4, 10], [0, 10]]} x",
       "f.json line 2: the report goes on with \"x\""},
      {"g.csv", csv_head + "spectrum,,1,0.4,4,,,,\nspectrum,,2,1,10,,,,\nbim,1,1,0.4,4,,,,\n",
       "no bim row for srlg 2, k 1"},
      {"h.csv", csv_head + "spectrum,,3,0.4,4,,,,\n", "h.csv line 5: k is \"3\"; expected 1 to 2"},
      {"i.csv", csv_head + "spectrum,,1,0.4,4,,,,\nspectrum,,1,0.4,4,,,,\n",
       "i.csv line 6: a second spectrum row for k 1"},
      {"j.csv", "# command: estimate\n# N: 10\nseries,srlg,k\n", "no # srlg_count line"},
      {"k.csv", "# command: estimate\n# srlg_count: 100000\n# N: 10\nseries,srlg,k,connected\n",
       "srlg_count 100000 needs 10000100000 rows, more than the rest of the file can hold"},
      // Pairs counted with --pairwise: at most C(T, 2) a sample, all of them once connected.
      {"p1.json",
       json_head + "\"connected\": [4, 10], \"connected_with\": [[2, 10], [2, 10]], "
                   "\"terminals\": [1, 3], \"terminal_pairs\": 1, \"pairwise_none_up\": 0, "
                   "\"connected_pairs\": [4, 11]}",
       "connected pairs count 2 is 11; expected from 10 (the connected samples' pairs) to 10"},
      {"p2.json",
       json_head + "\"connected\": [4, 10], \"connected_with\": [[2, 10], [2, 10]], "
                   "\"terminals\": [1, 3, 4], \"terminal_pairs\": 1, \"pairwise_none_up\": 0, "
                   "\"connected_pairs\": [4, 10]}",
       "terminal_pairs is 1, but 3 terminals make 3 pairs"},
      {"p3.json",
       json_head + "\"connected\": [4, 10], \"connected_with\": [[2, 10], [2, 10]], "
                   "\"terminal_pairs\": 1, \"connected_pairs\": [4, 10]}",
       "no \"pairwise_none_up\" beside the other pairwise figures"},
      {"p4.json",
       json_head + "\"connected\": [4, 10], \"connected_with\": [[2, 10], [2, 10]], "
                   "\"terminals\": [1, 1]}",
       "the terminals are fewer than two or repeat an id"},
      {"p5.csv",
       "# command: estimate\n# srlg_count: 2\n# N: 10\n# terminal_pairs: 1\n"
       "# pairwise_none_up: 0\n"
       "series,srlg,k,value,connected,wilson_low,wilson_high,band_low,band_high\n"
       "pairwise,,1,0.4,4,,,,\npairwise,,1,0.4,4,,,,\n",
       "p5.csv line 8: a second pairwise row for k 1"},
      // The samples each SRLG connected add up, at each k, to those that first connect there.
      {"c1.json",
       json_head + "\"connected\": [4, 10], \"connected_with\": [[2, 10], [2, 10]], "
                   "\"critical\": [[2, 3], [2, 2]]}",
       "critical column 2 adds up to 5; expected the 6 samples that first connect there"},
      {"c2.csv",
       csv_head + "spectrum,,1,0.4,4,,,,\nspectrum,,2,1,10,,,,\nbim,1,1,0.2,2,,,,\n"
                  "bim,1,2,1,10,,,,\nbim,2,1,0.2,2,,,,\nbim,2,2,1,10,,,,\ncritical,1,1,,4,,,,\n"
                  "critical,1,1,,4,,,,\n",
       "c2.csv line 12: a second critical row for srlg 1, k 1"},
      // Each SRLG stands at one position of every sample, and is critical only there.
      {"c3.json",
       json_head + "\"connected\": [4, 10], \"connected_with\": [[2, 10], [2, 10]], "
                   "\"placed\": [[5, 5], [5, 5]]}",
       "\"placed\" is given without \"critical\", whose share of it it is"},
      {"c4.json",
       json_head + "\"connected\": [4, 10], \"connected_with\": [[2, 10], [2, 10]], "
                   "\"critical\": [[2, 4], [2, 2]], \"placed\": [[5, 4], [5, 6]]}",
       "placed row 1 adds up to 9; expected N = 10"},
      {"c5.json",
       json_head + "\"connected\": [4, 10], \"connected_with\": [[2, 10], [2, 10]], "
                   "\"critical\": [[2, 4], [2, 2]], \"placed\": [[5, 5], [6, 4]]}",
       "placed column 1 adds up to 11; expected N = 10"},
      {"c6.json",
       json_head + "\"connected\": [4, 10], \"connected_with\": [[2, 10], [2, 10]], "
                   "\"critical\": [[2, 4], [2, 2]], \"placed\": [[1, 9], [9, 1]]}",
       "srlg 1 is critical in 2 samples at k 1 but placed there in 1"},
      // Reading stops early: what a device such as /dev/zero gives, and a report padded
      // far past what its SRLG count allows.
      {"zeros.json", std::string(70000, '\0'), "zeros.json: no srlg_count in its first 64 KiB"},
      {"padded.json", json_head + std::string(5000000, ' '),
       "padded.json: longer than 4.1 MiB, more than a report of its srlg_count can be"},
  };
  // More worked numbers. In p2.json, three terminals make C(3, 2) = 3 pairs. In c4.json, placed
  // row 1 sums to 5 + 4 = 9, and in c5.json placed column 1 sums to 5 + 6 = 11, both against N =
  // 10. zeros.json is 70000 bytes, past 64 KiB = 65536.
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Each report is written under its case name, so every message begins with that name.
    const Run result = run({"reliability", "--results", write(test_case.name, test_case.text)});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find(test_case.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
  }
}

// A run that sampled until it was precise enough is the fixed-N run at the N it reports.
TEST_F(CommandsTest, RelativeErrorStopsAtAFixedNRun) {
  // Starts from 500 samples and keeps sampling until the interval of 1 - R(0.9) is within 2% of
  // it, or until a million samples.
  const Run until = run({"reliability", "--graph", ring_, "--N", "500", "--seed", "5", "--p", "0.9",
                         "--rel-error", "0.02", "--max-N", "1000000", "--format", "csv"});
  ASSERT_EQ(until.code, 0) << until.err;
  const std::size_t at = until.out.find("\n# N: ");
  ASSERT_NE(at, std::string::npos);
  // at + 6 skips "\n# N: ", and the length runs to the next newline, giving the N at which the run
  // stopped.
  const std::string n = until.out.substr(at + 6, until.out.find('\n', at + 1) - at - 6);
  EXPECT_GT(std::stoi(n), 500);
  EXPECT_NE(until.out.find("# stop_reason: relative error reached\n"), std::string::npos);
  const Run fixed = run(
      {"reliability", "--graph", ring_, "--N", n, "--seed", "5", "--p", "0.9", "--format", "csv"});
  ASSERT_EQ(fixed.code, 0) << fixed.err;
  // The same seed, with that N as a fixed sample size, must give identical rows. So stopping early
  // changes only N, not the samples drawn.
  EXPECT_EQ(csv_table(until.out), csv_table(fixed.out));
  // Half-width at most 2% of 1 - R: the row's value, low and unreliability.
  const std::string table = csv_table(until.out);
  // The + 1 skips the newline found before "reliability,", so row_start is the first character of
  // that row.
  const std::size_t row_start = table.find("\nreliability,") + 1;
  const std::vector<std::string> row =
      csv_fields(table.substr(row_start, table.find('\n', row_start) - row_start));
  const double reliability = std::stod(row[4]);
  // Fields 4, 5 and 7 are value, low and unreliability. So value - low, the lower half-width, must
  // be at most 2% of 1 - R.
  EXPECT_LE(reliability - std::stod(row[5]), 0.02 * std::stod(row[7]));

  const Run capped = run({"reliability", "--graph", ring_, "--N", "500", "--seed", "5", "--p",
                          "0.9", "--rel-error", "0.001", "--max-N", "3000", "--format", "csv"});
  // With a 0.1% target, the run is expected to reach the cap of 3000 samples and report --max-N as
  // its reason for stopping.
  ASSERT_EQ(capped.code, 0) << capped.err;
  EXPECT_NE(capped.out.find("\n# N: 3000\n"), std::string::npos);
  EXPECT_NE(capped.out.find("# stop_reason: --max-N reached\n"), std::string::npos);
}

// With every failure size counted, 1 - R(p) is exact however few the samples.
TEST_F(CommandsTest, TailExactCountsTheSmallFailures) {
  const Run exact =
      run({"reliability", "--graph", ring_, "--exact", "--p", "0.99,0.5", "--format", "csv"});
  // --tail-exact with no value counts failures of every size; the metadata must show depth 3, the
  // ring's SRLG count.
  const Run tail = run({"reliability", "--graph", ring_, "--N", "20", "--seed", "1", "--p",
                        "0.99,0.5", "--tail-exact", "--format", "csv"});
  ASSERT_EQ(exact.code, 0) << exact.err;
  ASSERT_EQ(tail.code, 0) << tail.err;
  EXPECT_NE(tail.out.find("\n# exact_tail_depth: 3\n"), std::string::npos);
  std::istringstream tail_rows(csv_table(tail.out));
  std::istringstream exact_rows(csv_table(exact.out));
  std::string tail_row;
  std::string exact_row;
  // The header is skipped on both sides before the rows are compared.
  std::getline(tail_rows, tail_row);  // the header
  std::getline(exact_rows, exact_row);
  int rows = 0;
  while (std::getline(tail_rows, tail_row) && std::getline(exact_rows, exact_row)) {
    ++rows;
    SCOPED_TRACE(tail_row);
    const std::vector<std::string> from_tail = csv_fields(tail_row);
    const std::vector<std::string> from_exact = csv_fields(exact_row);
    // R(p) and its point interval to the last digit; 1 - R summed apart, to its rounding.
    for (const std::size_t field : {1, 4, 5, 6}) {
      EXPECT_EQ(from_tail[field], from_exact[field]);
    }
    EXPECT_NEAR(std::stod(from_tail[7]), std::stod(from_exact[7]), 1e-15);
  }
  // One row for each of the two p values.
  EXPECT_EQ(rows, 2);
}

TEST_F(CommandsTest, CutsListsTheMinimalCutSets) {
  // The ring: SRLG 2 alone isolates vertex 3; SRLGs 1 and 3 together leave {1, 4} and
  // {2, 3}, and the piece with vertex 1 is kept as the rest.
  const Run csv = run({"cuts", "--graph", ring_, "--max-size", "3", "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  // With max size 3, SRLG 2 alone cuts off vertex 3. SRLGs 1 and 3 together leave {1, 4} and {2,
  // 3}, and the piece without vertex 1, {2, 3}, is listed as cut off. count_by_size reads 1 1 0
  // for sizes 1 to 3. Each group gives the size, the number of vertices cut off and the number of
  // sets.
  EXPECT_EQ(csv_table(csv.out), "size,srlgs,cut_off\n1,2,3\n2,1 3,2 3\n");
  EXPECT_NE(csv.out.find("# count_by_size: 1 1 0\n# groups: 1 1 1; 2 2 1\n"), std::string::npos)
      << csv.out;
  // With max size 1, the JSON must list the single set {2} and its cut-off vertex 3.
  const Run json = run({"cuts", "--graph", ring_, "--max-size", "1", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"count_by_size\": [0, 1],\n  \"groups\": [\n    {\"size\": 1, "
                          "\"cut_off_count\": 1, \"sets\": 1}\n  ],\n  \"cut_sets\": [\n    "
                          "{\"srlgs\": [2], \"cut_off\": [3]}\n  ]\n}\n"),
            std::string::npos)
      << json.out;
  // The groups come between the counts and the sets, which stay as they were.
  const Run text = run({"cuts", "--graph", ring_, "--max-size", "3"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("Sets by their effect: how many of each size cut off how many vertices\n"
                          "  size  vertices cut off        sets\n"
                          "     1                 1           1\n"
                          "     2                 2           1\n\n"
                          "Each set, with the vertices it cuts off from the rest (the largest "
                          "piece left)\n  size  srlgs  |  vertices cut off\n"
                          "     1  2  |  3\n     2  1 3  |  2 3\n"),
            std::string::npos)
      << text.out;
  // No set, no groups: the CSV line stays for readers that look for it.
  const Run none =
      run({"cuts", "--graph", ring_, "--max-size", "1", "--terminals", "1,2", "--format", "csv"});
  // With terminals 1 and 2, no single SRLG separates them. SRLG 1 removes edge 1-2, but the path
  // 1-4-3-2 remains, and SRLGs 2 and 3 leave edge 1-2 up.
  ASSERT_EQ(none.code, 0) << none.err;
  EXPECT_NE(none.out.find("# count_by_size: 0\n# groups: \nsize,srlgs,cut_off\n"),
            std::string::npos)
      << none.out;
}

// A ring of `links` vertices and links, each link an SRLG of its own.
std::string ring_of_links(int links) {
  // Link i joins vertex i and vertex i % links + 1, so the last link returns to vertex 1; each
  // SRLG holds its one link.
  std::string text = "VNUM:" + std::to_string(links) + "\nENUM:" + std::to_string(links) +
                     "\nSRLGNUM:" + std::to_string(links) + "\n";
  for (int link = 1; link <= links; ++link) {
    text += "E:" + std::to_string(link) + ":" + std::to_string(link) + "," +
            std::to_string(link % links + 1) + "\n";
  }
  for (int link = 1; link <= links; ++link) {
    text += "SRLG:" + std::to_string(link) + ":" + std::to_string(link) + ",\n";
  }
  return text;
}

// A report that cannot be written ends the run with 1 and one line, and an earlier report
// stays whole, whether the report itself or the sets waiting for it hit the limit.
TEST_F(CommandsTest, CutsThatCannotBeWrittenLeaveTheEarlierReport) {
  // The report path is in the fixture folder. Each round writes a line to it first, and that line
  // must survive the failed run.
  const std::string report = (folder_ / "report.txt").string();
  const std::string folder = folder_.string();
  const struct {
    std::string name;
    std::string network;
    std::string error;
  } cases[] = {
      // Its sets (32 bytes) fit under the limit; its report does not.
      {"the report", kRingFile,
       "varnak-tools cuts: Error writing output file " + report + ": File too large\n"},
      // Its sets reach the disk only when read back for the report.
      {"sets read back", ring_of_links(30),
       "varnak-tools cuts: Error writing a temporary file in " + folder + ": File too large\n"},
      // Its sets outgrow their buffer during the search.
      {"sets during the search", ring_of_links(100),
       "varnak-tools cuts: Error writing a temporary file in " + folder + ": File too large\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The network file is written before the size limit is lowered, so its own write is not cut
    // short.
    const std::string network = write("network.txt", test.network);
    std::ofstream(report) << "an earlier report\n";
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    // Lowers only the soft limit, to 100 bytes, on files the process writes; the hard limit stays
    // as it was.
    small.rlim_cur = 100;
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead, the "File too large" that the expected messages
    // quote.
    const auto earlier_signal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Run result = run(
        {"cuts", "--graph", network, "--max-size", "2", "--format", "json", "--report", report});
    // The limit and the signal handling are restored right after the run, before the checks read
    // any files.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, earlier_signal);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, test.error);
    std::string kept;
    // Using '\0' as the delimiter reads the whole text file in one call.
    std::getline(std::ifstream(report), kept, '\0');
    EXPECT_EQ(kept, "an earlier report\n");
    std::vector<std::string> names;
    // Afterwards the folder must hold only the three known files, so no temporary file or partial
    // report stays behind.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"network.txt", "report.txt", "ring4.txt"}));
  }
}

TEST_F(CommandsTest, CutsIntoAFullDeviceEndWithAMessage) {
  for (const std::string format : {"text", "csv", "json"}) {
    SCOPED_TRACE(format);
    // /dev/full can be opened, but every write to it fails with ENOSPC, "No space left on device".
    // The check covers each of the three formats.
    const Run result = run({"cuts", "--graph", write("ring.txt", ring_of_links(40)), "--max-size",
                            "2", "--format", format, "--report", "/dev/full"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err,
              "varnak-tools cuts: Error writing output file /dev/full: No space left on device\n");
  }
}

TEST_F(CommandsTest, FreeConnectedMustAgreeWithTheFile) {
  const std::string xml = (folder_ / "run.xml").string();
  // Writes the ring's estimate, from 100 samples, to an XML file.
  ASSERT_EQ(run({"estimate", "--graph", ring_, "--N", "100", "--seed", "3", "--outpath", xml}).code,
            0);
  // With every SRLG down, the ring keeps only e4, which does not connect it. So the file's first
  // spectra value is 0, which contradicts --free-connected yes.
  const Run result = run({"reliability", "--xml", xml, "--free-connected", "yes"});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("--free-connected yes, but <spectra> value 1 is 0.000000"),
            std::string::npos)
      << result.err;
}

// Standard output on a disk that fills after `room` characters.
class FillingDisk : public std::streambuf {
 public:
  // room_ is how many more characters this buffer will accept.
  explicit FillingDisk(std::size_t room) : room_(room) {}

 protected:
  // No put area is ever set, so each character reaches overflow or xsputn directly. EOF passed to
  // overflow is answered with not_eof, which reports success. A real character goes through xsputn
  // and fails with eof once the room is used up.
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
      return traits_type::not_eof(character);
    }
    const char byte = traits_type::to_char_type(character);
    return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
  }
  // Takes at most room_ characters and discards them. A short count makes the ostream set badbit,
  // the failed write the tool must notice. For example, with room 10, a write of 25 characters
  // takes 10 and leaves room 0, and every later write takes 0.
  std::streamsize xsputn(const char*, std::streamsize count) override {
    const std::streamsize taken = std::min(count, static_cast<std::streamsize>(room_));
    room_ -= static_cast<std::size_t>(taken);
    return taken;
  }

 private:
  std::size_t room_;
};

TEST_F(CommandsTest, OutputThatDoesNotReachStandardOutputIsReported) {
  // A path inside a folder that does not exist. It serves both as an --outpath that cannot be
  // created and as an instance that cannot be opened.
  const std::string missing_folder = (folder_ / "no" / "run.xml").string();
  const std::string results_lost = "error writing the results to standard output\n";
  struct Case {
    std::vector<std::string> args;
    std::size_t room;
    int code;
    std::string err;  // all of standard error
  };
  // room is how many characters standard output accepts before failing. 0 fails the first write;
  // the other sizes let part of the report through first.
  const std::vector<Case> cases = {
      {{"exact", "--graph", ring_}, 0, 1, "varnak-tools exact: " + results_lost},
      {{"exact", "--graph", ring_, "--format", "csv"},
       100,
       1,
       "varnak-tools exact: " + results_lost},
      {{"estimate", "--graph", ring_, "--N", "10", "--seed", "1"},
       50,
       1,
       "varnak-tools estimate: " + results_lost},
      {{"reliability", "--graph", ring_, "--exact", "--format", "json"},
       10,
       1,
       "varnak-tools reliability: " + results_lost},
      {{"estimate", "--graph", ring_, "--N", "10", "--seed", "1", "--outpath", missing_folder},
       0,
       1,
       "varnak-tools estimate: Error writing output file " + missing_folder +
           ": No such file or directory\nvarnak-tools estimate: " + results_lost},
      {{"--help"}, 0, 1, "varnak-tools: error writing the help to standard output\n"},
      {{"exact", "--help"},
       30,
       1,
       "varnak-tools exact: error writing the help to standard output\n"},
      // Nothing was to be written: the failure is the command's own, and alone.
      {{"exact", "--graph", missing_folder},
       0,
       1,
       "varnak-tools exact: cannot open instance file " + missing_folder + ": no such file\n"},
      {{"exact", "--format", "csv"},
       0,
       2,
       "varnak-tools exact: the option '--graph' is required but missing\nTry 'varnak-tools "
       "exact --help'.\n"},
      // Room enough for everything: no complaint.
      {{"exact", "--graph", ring_, "--format", "csv"}, 1 << 20, 0, ""},
  };
  for (const Case& test_case : cases) {
    std::string joined;
    for (const std::string& arg : test_case.args) {
      joined += arg + ' ';
    }
    SCOPED_TRACE(joined + "with room for " + std::to_string(test_case.room));
    FillingDisk disk(test_case.room);
    std::ostream out(&disk);
    // run_into sends standard output to the filling buffer, so Run::out stays empty. Only the code
    // and the whole of standard error are checked.
    const Run result = run_into(out, test_case.args);
    EXPECT_EQ(result.code, test_case.code);
    EXPECT_EQ(result.err, test_case.err);
  }
}

TEST_F(CommandsTest, UnwritableXmlFileFailsAfterTheResults) {
  // Neither of the two nested folders exists, so the XML file cannot be created.
  const Run result = run({"estimate", "--graph", ring_, "--N", "10", "--seed", "1", "--outpath",
                          (folder_ / "no" / "such" / "run.xml").string()});
  EXPECT_EQ(result.code, 1);
  // The text report must already be on standard output when the XML write fails, and the exit code
  // must still be 1.
  EXPECT_NE(result.out.find("Spectrum"), std::string::npos);
  EXPECT_NE(result.err.find("run.xml"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace varnak
