/*
 * Tests the reader of the exact command's reports, which takes JSON or CSV text, checks every
 * count and share against the others, and fills an ExactReport. It also tests the wider reader
 * that picks the exact or the estimate reader by the report's command. Fixtures come from one good
 * ring report. ring_pairwise and ring_pairwise_csv add terminals and pairwise figures, and changed
 * swaps one substring to plant a single flaw. One test writes reports from computed spectra and
 * reads them back in both formats. The refusal tests expect parse_exact_results to return 1 and
 * the failure text to begin with the file name and the given message.
 */
#include "output/exact_results.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/exact_spectra.hpp"
#include "output/spectra_report.hpp"
#include "tests/support/instance_generator.hpp"

namespace varnak {
namespace {

// The worked ring (tests/support): two of its edges e1, e2, e3 must be up, so of the
// 2-subsets of SRLGs {1, 2} and {2, 3} connect it, and every 3-subset does.
const std::string kRing =
    "{\n"
    "  \"command\": \"exact\",\n"
    "  \"instance\": \"ring.txt\",\n"
    "  \"method\": \"exact\",\n"
    "  \"results_file\": null,\n"
    "  \"srlg_count\": 3,\n"
    "  \"N\": null,\n"
    "  \"seed\": null,\n"
    "  \"seed_drawn\": null,\n"
    "  \"threads\": null,\n"
    "  \"terminals\": null,\n"
    "  \"free_edges_connect\": false,\n"
    "  \"elapsed_seconds\": 0.001,\n"
    "  \"confidence_level\": 0.95,\n"
    "  \"exact_method\": \"subsets\",\n"
    "  \"frontier_width\": null,\n"
    "  \"remembered_srlgs\": null,\n"
    "  \"diagram_nodes\": null,\n"
    "  \"spectrum\": [0, 0.66666666666666663, 1],\n"
    "  \"connected\": [0, 2, 1],\n"
    "  \"subsets\": [3, 3, 1],\n"
    "  \"bim_spectra\": [\n"
    "    [0, 0.33333333333333331, 1],\n"
    "    [0, 0.66666666666666663, 1],\n"
    "    [0, 0.33333333333333331, 1]\n"
    "  ],\n"
    "  \"connected_with\": [\n"
    "    [0, 1, 1],\n"
    "    [0, 2, 1],\n"
    "    [0, 1, 1]\n"
    "  ]\n"
    "}\n";

// The same ring with terminals 1 and 3, which the same subsets connect, and their one pair.
std::string ring_pairwise() {
  std::string text = kRing;
  text.replace(text.find("\"terminals\": null"), 17, "\"terminals\": [1, 3]");
  text.replace(text.rfind("\n}"), 2,
               ",\n  \"pairwise\": [0, 0.66666666666666663, 1],\n  \"pairwise_none_up\": 0,\n"
               "  \"terminal_pairs\": 1,\n  \"connected_pairs\": [0, 2, 1]\n}");
  return text;
}

// The ring's report as `exact --format csv` writes it.
const std::string kRingCsv =
    "# command: exact\n"
    "# instance: ring.txt\n"
    "# method: exact\n"
    "# srlg_count: 3\n"
    "# free_edges_connect: false\n"
    "# confidence_level: 0.95\n"
    "# exact_method: subsets\n"
    "series,srlg,k,value,connected,subsets\n"
    "spectrum,,1,0,0,3\n"
    "spectrum,,2,0.66666666666666663,2,3\n"
    "spectrum,,3,1,1,1\n"
    "bim,1,1,0,0,3\n"
    "bim,1,2,0.33333333333333331,1,3\n"
    "bim,1,3,1,1,1\n"
    "bim,2,1,0,0,3\n"
    "bim,2,2,0.66666666666666663,2,3\n"
    "bim,2,3,1,1,1\n"
    "bim,3,1,0,0,3\n"
    "bim,3,2,0.33333333333333331,1,3\n"
    "bim,3,3,1,1,1\n";

// The same with terminals 1 and 3 and their one pair: terminals on line 5, terminal_pairs
// and pairwise_none_up on lines 9 and 10, and the pairwise rows on lines 15 to 17.
std::string ring_pairwise_csv() {
  std::string text = kRingCsv;
  // A replacement of length 0 inserts before the found text, so each of these three calls adds
  // lines without removing any.
  text.replace(text.find("# free_edges"), 0, "# terminals: 1 3\n");
  text.replace(text.find("series,"), 0, "# terminal_pairs: 1\n# pairwise_none_up: 0\n");
  // The pairwise rows go after the three spectrum rows and before the first bim row. Their
  // connected and subsets columns equal the spectrum's because, with one terminal pair, C(3, k)
  // times 1 pair is just C(3, k).
  text.replace(text.find("bim,1,1"), 0,
               "pairwise,,1,0,0,3\npairwise,,2,0.66666666666666663,2,3\npairwise,,3,1,1,1\n");
  return text;
}

// `text` with its first `from` made `to`; fails the test when there is none.
std::string changed(const std::string& text, const std::string& from, const std::string& to) {
  // Finds only the first occurrence, so a fixture must pick a substring that appears where the
  // flaw is meant to go, for instance "[0, 0.33333333333333331, 1]" matches the first bim_spectra
  // row, not the third.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // On a miss the expectation fails and the text comes back unchanged, so the case still runs and
  // the failure output shows which substring was not found.
  return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

// Reads the fixed ring report and checks that counts, shares and run facts land in their fields,
// then reads two variants into the same report.
TEST(ExactResults, ReadsTheRing) {
  ExactReport report;
  std::string failure;
  ASSERT_EQ(parse_exact_results(kRing, "ring.json", report, failure), 0) << failure;
  const ExactSpectra& exact = report.exact;
  EXPECT_EQ(exact.srlg_count, 3);
  // Counts are indexed by k minus 1: of the three 2-subsets two connect, and the one 3-subset
  // connects, giving 0, 2, 1.
  EXPECT_EQ(exact.connected_subsets, (std::vector<ExactCount>{0, 2, 1}));
  EXPECT_EQ(exact.subsets, (std::vector<ExactCount>{3, 3, 1}));
  // Rows of connected_with follow SRLG order from zero, so [1] is SRLG 2, which is in both
  // connecting 2-subsets {1, 2} and {2, 3}, hence 2 at k 2.
  EXPECT_EQ(exact.connected_subsets_with[1], (std::vector<ExactCount>{0, 2, 1}));
  // Exact equality holds because 0.66666666666666663 parses to the double nearest 2/3, which is
  // also what 2.0 / 3.0 yields.
  EXPECT_EQ(exact.spectrum, (SpectraVector{0.0, 2.0 / 3.0, 1.0}));
  EXPECT_EQ(exact.bim_spectra[2], (SpectraVector{0.0, 1.0 / 3.0, 1.0}));
  EXPECT_EQ(exact.method, ExactMethod::kSubsets);
  // With no terminals and no pairwise keys, the pairwise figures stay off.
  EXPECT_FALSE(exact.pairwise);
  EXPECT_EQ(report.run.instance_name, "ring.txt");
  EXPECT_EQ(report.run.exact_method, "subsets");
  // The written 0.001 must parse to the same double as the literal, so the time is read to full
  // precision.
  EXPECT_EQ(report.run.elapsed_seconds, 0.001);
  EXPECT_TRUE(report.run.terminals.empty());

  // A byte-order mark says only that the text is UTF-8; a time of null is not known.
  const std::string marked = "\xEF\xBB\xBF" + changed(kRing, "0.001", "null");
  // The report object is reused; a second parse must replace the fields the first one filled, as
  // the terminals check below shows going from empty to {1, 3}.
  ASSERT_EQ(parse_exact_results(marked, "ring.json", report, failure), 0) << failure;
  // A null time reads as NaN, which equals nothing, so isnan is the check.
  EXPECT_TRUE(std::isnan(report.run.elapsed_seconds));

  // The pairwise variant gives one terminal pair, whose connected counts match the ring's own 0,
  // 2, 1.
  ASSERT_EQ(parse_exact_results(ring_pairwise(), "ring.json", report, failure), 0) << failure;
  EXPECT_TRUE(report.exact.pairwise);
  EXPECT_EQ(report.exact.terminal_pairs, 1u);
  EXPECT_EQ(report.exact.connected_pairs, (std::vector<ExactCount>{0, 2, 1}));
  EXPECT_EQ(report.run.terminals, (std::vector<std::int32_t>{1, 3}));
}

// What exact computes and writes, in JSON or in CSV, reads back to the very counts, doubles
// and run facts, counts beyond 64 bits included.
TEST(ExactResults, ReadsBackWhatExactWrites) {
  // A ring of 90 links, each its own SRLG: connected with at most one link down. C(90, 45)
  // is about 1.2e26.
  NetworkInstance long_ring;
  // Each edge i joins vertex i to i % 90 + 1, so edge 90 joins 90 back to 1 and closes the ring,
  // and each edge is alone in SRLG i.
  long_ring.vertex_count = long_ring.edge_count = long_ring.srlg_count = 90;
  for (std::int32_t i = 1; i <= 90; ++i) {
    long_ring.edges[i] = {i, i % 90 + 1};
    long_ring.srlgs[i] = {i};
    long_ring.edge_srlg_count[i] = 1;
  }
  // One report to compute: the instance, the options passed to compute_exact_spectra, and a name
  // that also becomes the instance file name.
  struct Case {
    std::string name;
    NetworkInstance instance;
    ExactOptions options;
  };
  ExactOptions pairwise;
  // Pairwise options ask for shares over the one pair of terminals 1 and 3.
  pairwise.terminals = {1, 3};
  pairwise.pairwise = true;
  ExactOptions terminals;
  // Terminals in falling order check that the order given is the order read back, since the run's
  // terminals are compared as whole vectors.
  terminals.terminals = {3, 1};
  ExactOptions diagram;
  // The diagram method makes the report carry frontier_width and the other diagram figures, which
  // a subsets report must leave out.
  diagram.method = ExactMethod::kDiagram;
  // Names as an instance may give them: with a comma, a quote and a colon.
  NetworkInstance named = test_networks::worked_ring();
  // Names with a comma, a quote and a colon test both writers on characters that matter to them:
  // commas separate CSV fields, quotes end JSON strings, and run lines have a key: value form.
  named.vertex_names = {{1, "Rolla"}, {3, "St. Louis, \"MO\": east"}};
  named.srlg_names = {{2, "duct: I-44"}};
  // C(90, 45), about 1.2e26, is far past the roughly 1.8e19 an unsigned 64-bit count can hold, so
  // the last case checks that wide counts survive writing and reading.
  const std::vector<Case> cases = {
      {"ring", test_networks::worked_ring(), {}},
      {"ring pairwise", test_networks::worked_ring(), pairwise},
      {"ring with terminals", test_networks::worked_ring(), terminals},
      {"named ring pairwise", named, pairwise},
      {"small ring network by the diagram",
       test_networks::make_ring_network(test_networks::small_shape(), 3), diagram},
      {"90 SRLGs", long_ring, diagram},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ExactReport written;
    std::string failure;
    ASSERT_EQ(compute_exact_spectra(test_case.instance, test_case.options, written.exact, failure),
              0)
        << failure;
    // The run facts are filled from the computed spectra, the options and the instance, with a
    // fixed time of 0.25 that a binary double holds exactly.
    written.run.method = "exact";
    written.run.instance_name = test_case.name + ".txt";
    written.run.srlg_count = written.exact.srlg_count;
    written.run.free_edges_connect = written.exact.free_edges_connect;
    written.run.terminals = test_case.options.terminals;
    written.run.exact_method = method_name(written.exact.method);
    written.run.diagram = written.exact.diagram;
    written.run.elapsed_seconds = 0.25;
    written.run.vertex_names = test_case.instance.vertex_names;
    written.run.srlg_names = test_case.instance.srlg_names;
    // Free edges join none of the ring's pairs; a share other than 0 shows one left behind.
    if (written.exact.pairwise && !written.exact.free_edges_connect) {
      // 1.0 / 3.0 needs all 17 significant digits to read back as the same double, a stricter
      // round trip than 0 would be.
      written.exact.pairwise_none_up = 1.0 / 3.0;
    }
    // Each report goes through both writers and back through the one reader, which gets only the
    // text and a file name.
    for (const OutputFormat format : {OutputFormat::kJson, OutputFormat::kCsv}) {
      const bool csv = format == OutputFormat::kCsv;
      SCOPED_TRACE(csv ? "CSV" : "JSON");
      std::ostringstream text;
      write_exact_report(text, written, format);
      ExactReport read;
      // The name "exact.report" ends in neither .json nor .csv, so the reader has to tell the
      // format from the text itself.
      ASSERT_EQ(parse_exact_results(text.str(), "exact.report", read, failure), 0) << failure;
      const ExactSpectra& in = read.exact;
      const ExactSpectra& out = written.exact;
      // Every field is compared with exact equality, doubles included, so the shares a writer
      // prints must read back to the very same doubles.
      EXPECT_EQ(in.srlg_count, out.srlg_count);
      EXPECT_EQ(in.free_edges_connect, out.free_edges_connect);
      EXPECT_EQ(in.connected_subsets, out.connected_subsets);
      EXPECT_EQ(in.connected_subsets_with, out.connected_subsets_with);
      EXPECT_EQ(in.subsets, out.subsets);
      EXPECT_EQ(in.spectrum, out.spectrum);
      EXPECT_EQ(in.bim_spectra, out.bim_spectra);
      EXPECT_EQ(in.method, out.method);
      EXPECT_EQ(in.diagram.frontier_width, out.diagram.frontier_width);
      EXPECT_EQ(in.diagram.frontier_width_lower_bound, out.diagram.frontier_width_lower_bound);
      EXPECT_EQ(in.diagram.most_remembered, out.diagram.most_remembered);
      EXPECT_EQ(in.diagram.nodes, out.diagram.nodes);
      EXPECT_EQ(in.pairwise, out.pairwise);
      EXPECT_EQ(in.terminal_pairs, out.terminal_pairs);
      EXPECT_EQ(in.connected_pairs, out.connected_pairs);
      EXPECT_EQ(in.pairwise_shares, out.pairwise_shares);
      EXPECT_EQ(in.pairwise_none_up, out.pairwise_none_up);
      EXPECT_EQ(read.run.method, written.run.method);
      EXPECT_EQ(read.run.instance_name, written.run.instance_name);
      EXPECT_EQ(read.run.srlg_count, written.run.srlg_count);
      EXPECT_EQ(read.run.free_edges_connect, written.run.free_edges_connect);
      EXPECT_EQ(read.run.terminals, written.run.terminals);
      EXPECT_EQ(read.run.exact_method, written.run.exact_method);
      EXPECT_EQ(read.run.vertex_names, written.run.vertex_names);
      EXPECT_EQ(read.run.srlg_names, written.run.srlg_names);
      // CSV does not hold the run's time.
      EXPECT_EQ(std::isnan(read.run.elapsed_seconds), csv);
      EXPECT_EQ(read.run.elapsed_seconds == 0.25, !csv);
    }
  }
}

// One refused input: the case name, the text, and the message that must follow the file name at
// the start of the failure text.
struct Refusal {
  std::string name;
  std::string text;
  // Line numbers in these messages count from 1, and checks of the report as a whole give none,
  // starting with ": " instead.
  std::string message;  // a part of the message, after "ring.json"
};

// Reports written before the pairwise shares were correctly rounded divided in long double,
// which for 2053 of 2223 pairs gives ...873 where the nearest double is ...885: both read, and
// nothing else near them does.
TEST(ExactResults, ReadsPairwiseSharesAsOlderReportsRoundedThem) {
  std::string terminals;
  // Builds terminals 1 to 39, which make 39 × 38 / 2 = 741 pairs.
  for (int t = 1; t <= 39; ++t) {
    terminals += (t == 1 ? "" : ", ") + std::to_string(t);
  }
  // With 741 pairs, k 1 has 3 × 741 = 2223 subset-pairs and 2053 connected. k 2's 1482 of 2223 is
  // again 2/3, and k 3's 741 of 741 is 1, so the spectrum and the later shares stay valid and only
  // the share at k 1 needs changing.
  const std::string many = changed(
      changed(
          changed(ring_pairwise(), "\"terminals\": [1, 3]", "\"terminals\": [" + terminals + "]"),
          "\"terminal_pairs\": 1", "\"terminal_pairs\": 741"),
      "\"connected_pairs\": [0, 2, 1]", "\"connected_pairs\": [2053, 1482, 741]");
  struct Case {
    std::string share;
    bool reads;
  };
  for (const Case& input :
       {Case{"0.92352676563202885", true}, Case{"0.92352676563202873", true},
        Case{"0.92352676563202862", false}, Case{"0.92352676563202896", false}}) {
    SCOPED_TRACE(input.share);
    ExactReport report;
    std::string failure;
    // Replaces the 0 at k 1 of "pairwise" with the candidate share, leaving the other two shares
    // as they are.
    const std::string text =
        changed(many, "\"pairwise\": [0,", "\"pairwise\": [" + input.share + ",");
    // Success returns 0 and refusal returns 1.
    EXPECT_EQ(parse_exact_results(text, "ring.json", report, failure), input.reads ? 0 : 1)
        << failure;
    if (input.reads) {
      // An accepted share is kept as written, not replaced by the recomputed quotient, so the
      // older value also reads back as it was.
      EXPECT_EQ(report.exact.pairwise_shares[0], std::stod(input.share));
    }
  }
}

TEST(ExactResults, RefusesWhatExactCannotWrite) {
  // 3000 opening brackets then 3000 closing: well-formed JSON nested far past 64 levels.
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  const std::vector<Refusal> cases = {
      // Shares outside [0, 1], or not the quotients of their counts.
      {"spectrum out of range", changed(kRing, "[0, 0.66666666666666663, 1]", "[5, -1, NaN]"),
       " line 19: value 1 of \"spectrum\" is \"5\"; expected a share from 0 to 1"},
      {"spectrum NaN", changed(kRing, "\"spectrum\": [0,", "\"spectrum\": [NaN,"),
       " line 19: value 1 of \"spectrum\" is \"NaN\"; expected a share from 0 to 1"},
      {"spectrum rounded", changed(kRing, "0.66666666666666663", "0.6667"),
       " line 19: value 2 of \"spectrum\" is \"0.6667\"; expected 0.66666666666666663, "
       "\"connected\" / \"subsets\" = 2 / 3"},
      {"BIM below 0", changed(kRing, "[0, 0.33333333333333331, 1]", "[0, -0.99, 1]"),
       " line 23: value 2 of row 1 of \"bim_spectra\" is \"-0.99\"; expected a share from 0 "
       "to 1"},
      {"BIM not its counts", changed(kRing, "[0, 0.33333333333333331, 1]", "[0, 0.5, 1]"),
       " line 23: value 2 of row 1 of \"bim_spectra\" is \"0.5\"; expected "
       "0.33333333333333331, \"connected_with\" / \"subsets\" = 1 / 3"},
      // Shapes that srlg_count does not give.
      {"two values for srlg_count 3",
       changed(kRing, "[0, 0.66666666666666663, 1]", "[0.66666666666666663, 1]"),
       ": srlg_count is 3, but \"spectrum\" holds 2 values; expected one for each k"},
      {"a short BIM row",
       changed(kRing, "    [0, 1, 1],\n    [0, 2, 1]", "    [0, 1],\n    [0, 2, 1]"),
       ": srlg_count is 3, but \"connected_with\" is not 3 rows of 3 values"},
      // Counts that no set of subsets has.
      {"subsets not C(S, k)", changed(kRing, "[3, 3, 1]", "[3, 4, 1]"),
       " line 21: value 2 of \"subsets\" is \"4\"; expected 3"},
      {"connected above the subsets", changed(kRing, "[0, 2, 1]", "[0, 4, 1]"),
       " line 20: value 2 of \"connected\" is \"4\"; expected a whole number from 0 to 3"},
      {"a negative count", changed(kRing, "[0, 2, 1]", "[-1, 2, 1]"),
       " line 20: value 1 of \"connected\" is \"-1\"; expected a whole number from 0 to 3"},
      {"a count in a string", changed(kRing, "[0, 2, 1]", "[0, \"2\", 1]"),
       " line 20: value 2 of \"connected\" is the string \"2\"; expected a whole number"},
      {"a fraction for a count", changed(kRing, "[0, 2, 1]", "[0, 2.0, 1]"),
       " line 20: value 2 of \"connected\" is \"2.0\"; expected a whole number"},
      {"a share that falls",
       changed(changed(kRing, "[0, 2, 1]", "[0, 2, 0]"), "0.66666666666666663, 1]",
               "0.66666666666666663, 0]"),
       " line 20: value 3 of \"connected\" is \"0\", a share 0 / 1 below the 2 / 3 of k 2; "
       "expected no smaller share as k grows"},
      {"free edges that connect, and subsets that do not",
       changed(kRing, "\"free_edges_connect\": false", "\"free_edges_connect\": true"),
       " line 20: \"free_edges_connect\" is true, but value 1 of \"connected\" is \"0\"; "
       "expected every subset, 3, to connect"},
      {"free_edges_connect not a boolean",
       changed(kRing, "\"free_edges_connect\": false", "\"free_edges_connect\": \"maybe\""),
       " line 12: \"free_edges_connect\" is the string \"maybe\"; expected true or false"},
      {"a BIM count below those without the SRLG",
       changed(kRing, "    [0, 1, 1],\n    [0, 2", "    [0, 0, 1],\n    [0, 2"),
       " line 28: value 2 of row 1 of \"connected_with\" is \"0\"; expected a whole number "
       "from 1 to 2"},
      {"a BIM column that does not add up",
       changed(changed(kRing, "    [0, 1, 1],\n    [0, 2", "    [0, 2, 1],\n    [0, 2"),
               "[0, 0.33333333333333331, 1],\n    [0, 0.666",
               "[0, 0.66666666666666663, 1],\n    [0, 0.666"),
       ": column 2 of \"connected_with\" adds up to 5; expected 2 times 2"},
      // How the counts were found.
      {"the diagram without its figures",
       changed(kRing, "\"exact_method\": \"subsets\"", "\"exact_method\": \"diagram\""),
       " line 15: \"exact_method\" is \"diagram\" without \"frontier_width\""},
      {"the diagram's figures without it",
       changed(kRing, "\"diagram_nodes\": null", "\"diagram_nodes\": 7"),
       " line 18: \"exact_method\" is \"subsets\" with \"diagram_nodes\""},
      {"the bound of the width without the diagram",
       changed(kRing, "\"frontier_width\": null,",
               "\"frontier_width\": null, \"frontier_width_lower_bound\": 2,"),
       " line 16: \"exact_method\" is \"subsets\" with \"frontier_width_lower_bound\""},
      {"a bound beyond the width found",
       changed(changed(changed(changed(kRing, "\"exact_method\": \"subsets\"",
                                       "\"exact_method\": \"diagram\""),
                               "\"frontier_width\": null,",
                               "\"frontier_width\": 2, \"frontier_width_lower_bound\": 3,"),
                       "\"remembered_srlgs\": null", "\"remembered_srlgs\": 0"),
               "\"diagram_nodes\": null", "\"diagram_nodes\": 4"),
       " line 16: \"frontier_width_lower_bound\" is \"3\"; expected a whole number from 0 to "
       "the frontier width, 2"},
      {"no search, yet some subsets connect and some do not",
       changed(kRing, "\"exact_method\": \"subsets\"", "\"exact_method\": \"none\""),
       " line 15: \"exact_method\" is \"none\", but some subsets connect and some do not"},
      {"a method exact does not have",
       changed(kRing, "\"exact_method\": \"subsets\"", "\"exact_method\": \"guess\""),
       " line 15: \"exact_method\" is the string \"guess\"; expected \"subsets\", \"diagram\" "
       "or \"none\""},
      // What an exact report does not hold, or holds once.
      {"another command", changed(kRing, "\"command\": \"exact\"", "\"command\": \"estimate\""),
       " line 2: \"command\" is the string \"estimate\"; expected \"exact\""},
      {"samples", changed(kRing, "\"N\": null", "\"N\": 1000"),
       " line 7: \"N\" is \"1000\"; expected null: exact takes no samples"},
      {"a key twice", changed(kRing, "\"srlg_count\": 3,", "\"srlg_count\": 3, \"srlg_count\": 3,"),
       " line 6: \"srlg_count\" is given twice; expected each key once"},
      {"no subsets", changed(kRing, "  \"subsets\": [3, 3, 1],\n", ""),
       ": no \"subsets\"; expected the JSON report of varnak-tools exact"},
      {"a negative time", changed(kRing, "0.001", "-1"),
       " line 13: \"elapsed_seconds\" is \"-1\"; expected seconds from 0 up"},
      {"a terminal twice", changed(kRing, "\"terminals\": null", "\"terminals\": [2, 2]"),
       ": the terminals are fewer than two or repeat an id"},
      {"more after the report", kRing + "x", " line 33: the report goes on with \"x\""},
      // Nesting: refused at once where a value is expected, and past 64 deep elsewhere.
      {"a nested spectrum", changed(kRing, "[0, 0.66666666666666663, 1]", deep),
       " line 19: value 1 of \"spectrum\" is \"" + std::string(20, '[') + "\"; expected a number"},
      {"nested thousands deep", changed(kRing, "\"confidence_level\": 0.95", "\"x\": " + deep),
       " line 14: the value of \"x\" is not JSON (or is nested more than 64 deep)"},
      // Pairwise figures: all or none, and consistent with the terminals and the counts.
      {"pairwise alone",
       changed(kRing, "\"diagram_nodes\": null", "\"diagram_nodes\": null, \"terminal_pairs\": 1"),
       ": no \"pairwise\" beside the other pairwise figures; expected all four of --pairwise"},
      {"pairs that the terminals do not make",
       changed(ring_pairwise(), "\"terminals\": [1, 3]", "\"terminals\": [1, 3, 4]"),
       " line 34: \"terminal_pairs\" is \"1\", but 3 terminals make 3 pairs"},
      {"more pairs than the subsets have",
       changed(ring_pairwise(), "\"connected_pairs\": [0, 2, 1]", "\"connected_pairs\": [0, 4, 1]"),
       " line 35: value 2 of \"connected_pairs\" is \"4\"; expected a whole number from 2 (the "
       "connected subsets' pairs) to 3"},
      {"a pairwise share not its counts",
       changed(ring_pairwise(), "\"pairwise\": [0, 0.66666666666666663", "\"pairwise\": [0, 0.7"),
       " line 32: value 2 of \"pairwise\" is \"0.7\"; expected 0.66666666666666663, "
       "\"connected_pairs\" / (\"subsets\" times \"terminal_pairs\") = 2 / 3"},
  };
  // Each case runs against a new report, so no case sees fields left by another.
  for (const Refusal& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ExactReport report;
    std::string failure;
    EXPECT_EQ(parse_exact_results(test_case.text, "ring.json", report, failure), 1);
    // rfind from position 0 matches only at the start, so this checks that the failure begins with
    // the file name and the message; any further text after it is allowed.
    EXPECT_EQ(failure.rfind("ring.json" + test_case.message, 0), 0u) << failure;
  }
}

TEST(ExactResults, RefusesCsvThatExactCannotWrite) {
  const std::vector<Refusal> cases = {
      // The run lines.
      {"another command", changed(kRingCsv, "# command: exact", "# command: estimate"),
       " line 1: command is \"estimate\"; expected exact, the report of varnak-tools exact"},
      {"samples", changed(kRingCsv, "# srlg_count: 3\n", "# srlg_count: 3\n# N: 1000\n"),
       " line 5: N is \"1000\"; expected no such line: exact takes no samples"},
      {"a run line twice",
       changed(kRingCsv, "# srlg_count: 3\n", "# srlg_count: 3\n# srlg_count: 4\n"),
       " line 5: \"srlg_count\" is given twice; expected each run line once"},
      {"srlg_count not a number", changed(kRingCsv, "# srlg_count: 3", "# srlg_count: three"),
       " line 4: srlg_count is \"three\"; expected a whole number from 1 to 2147483647"},
      {"free_edges_connect not a boolean",
       changed(kRingCsv, "# free_edges_connect: false", "# free_edges_connect: no"),
       " line 5: free_edges_connect is \"no\"; expected true or false"},
      {"no method line", changed(kRingCsv, "# exact_method: subsets\n", ""),
       " line 7: no # exact_method line before the header; expected the CSV report of "
       "varnak-tools exact"},
      {"a method exact does not have",
       changed(kRingCsv, "# exact_method: subsets", "# exact_method: guess"),
       " line 7: \"exact_method\" is the string \"guess\"; expected \"subsets\", \"diagram\" or "
       "\"none\""},
      {"the diagram without its figures",
       changed(kRingCsv, "# exact_method: subsets", "# exact_method: diagram"),
       " line 7: \"exact_method\" is \"diagram\" without \"frontier_width\""},
      {"a terminal twice", changed(kRingCsv, "# free_edges", "# terminals: 2 2\n# free_edges"),
       ": the terminals are fewer than two or repeat an id"},
      {"a terminal that is no id",
       changed(kRingCsv, "# free_edges", "# terminals: 1 x\n# free_edges"),
       " line 5: terminal \"x\" is not a vertex id from 1 to 2147483647"},
      {"an empty name", changed(kRingCsv, "series,", "# srlg 2: \nseries,"),
       " line 8: SRLG 2 name \"\" is empty or holds control characters"},
      {"the end before the header", "# command: exact\n# srlg_count: 3\n",
       " line 2: the report ends before its header line"},
      {"more rows than the file can hold",
       changed(kRingCsv, "# srlg_count: 3", "# srlg_count: 2147483647"),
       ": srlg_count 2147483647 needs 4611686016279904256 rows, more than the rest of the file "
       "can hold"},
      // The header and the rows.
      {"a header without subsets",
       changed(kRingCsv, "series,srlg,k,value,connected,subsets", "series,srlg,k,value,connected"),
       " line 8: the header is \"series,srlg,k,value,connected\"; expected the columns series, "
       "srlg, k, value, connected and subsets"},
      {"a row short of a field", changed(kRingCsv, "spectrum,,1,0,0,3", "spectrum,,1,0,0"),
       " line 9: the row \"spectrum,,1,0,0\" has 5 fields; expected 6"},
      {"an estimate's series", changed(kRingCsv, "bim,1,1,0,0,3", "critical,1,1,0,0,3"),
       " line 12: series is \"critical\"; expected spectrum, pairwise or bim"},
      {"k beyond srlg_count", changed(kRingCsv, "spectrum,,1,", "spectrum,,4,"),
       " line 9: k is \"4\"; expected 1 to 3"},
      {"an SRLG on a spectrum row", changed(kRingCsv, "spectrum,,1,", "spectrum,1,1,"),
       " line 9: srlg is \"1\"; expected nothing on a spectrum row"},
      {"no SRLG on a bim row", changed(kRingCsv, "bim,1,1,", "bim,,1,"),
       " line 12: srlg is \"\"; expected 1 to 3"},
      {"a row twice", changed(kRingCsv, "bim,3,3,1,1,1", "bim,1,1,0,0,3"),
       " line 20: a second bim row for srlg 1, k 1; expected each once"},
      {"a missing row", changed(kRingCsv, "bim,2,3,1,1,1\n", ""), ": no bim row for srlg 2, k 3"},
      {"a missing spectrum row", changed(kRingCsv, "spectrum,,3,1,1,1\n", ""),
       ": no spectrum row for k 3"},
      // The values, by the checks of the JSON report.
      {"subsets not C(S, k) on a spectrum row",
       changed(kRingCsv, "spectrum,,2,0.66666666666666663,2,3",
               "spectrum,,2,0.66666666666666663,2,4"),
       " line 10: subsets is \"4\"; expected 3"},
      {"subsets not C(S, k) on a bim row",
       changed(kRingCsv, "bim,1,2,0.33333333333333331,1,3", "bim,1,2,0.33333333333333331,1,03"),
       " line 13: subsets is \"03\"; expected C(3, 2) = 3"},
      {"connected above the subsets",
       changed(kRingCsv, "spectrum,,2,0.66666666666666663,2,",
               "spectrum,,2,0.66666666666666663,4,"),
       " line 10: connected is \"4\"; expected a whole number from 0 to 3"},
      {"a value rounded",
       changed(kRingCsv, "spectrum,,2,0.66666666666666663", "spectrum,,2,0.6667"),
       " line 10: value is \"0.6667\"; expected 0.66666666666666663, \"connected\" / \"subsets\" "
       "= 2 / 3"},
      {"a value missing", changed(kRingCsv, "spectrum,,3,1,", "spectrum,,3,,"),
       " line 11: value is \"\"; expected a share from 0 to 1"},
      {"a BIM count below those without the SRLG",
       changed(kRingCsv, "bim,1,2,0.33333333333333331,1,3", "bim,1,2,0,0,3"),
       " line 13: connected is \"0\"; expected a whole number from 1 to 2"},
      {"BIM counts that do not add up",
       changed(kRingCsv, "bim,1,2,0.33333333333333331,1,3", "bim,1,2,0.66666666666666663,2,3"),
       ": the bim rows' connected for k 2 adds up to 5; expected 2 times 2"},
      {"a share that falls",
       changed(changed(kRingCsv, "spectrum,,3,1,1,1", "spectrum,,3,0,0,1"), "bim,2,3,1,1,1",
               "bim,2,3,0,0,1"),
       " line 11: connected is \"0\", a share 0 / 1 below the 2 / 3 of k 2"},
      // The pairwise figures: the rows and the two lines that go with them.
      {"pairwise rows without the share of no SRLG up",
       changed(ring_pairwise_csv(), "# pairwise_none_up: 0\n", ""),
       ": pairwise rows without a # pairwise_none_up line; expected one before the header with "
       "--pairwise"},
      {"pairwise lines without their rows",
       changed(kRingCsv, "series,", "# terminal_pairs: 1\n# pairwise_none_up: 0\nseries,"),
       ": a # terminal_pairs line without pairwise rows; expected both or neither"},
      {"a missing pairwise row", changed(ring_pairwise_csv(), "pairwise,,3,1,1,1\n", ""),
       ": no pairwise row for k 3"},
      {"a pairwise row's pairs not the subsets' pairs",
       changed(ring_pairwise_csv(), "pairwise,,2,0.66666666666666663,2,3",
               "pairwise,,2,0.66666666666666663,2,6"),
       " line 16: subsets is \"6\"; expected 3, C(S, k) times terminal_pairs 1"},
      {"more pairs than the subsets have",
       changed(ring_pairwise_csv(), "pairwise,,2,0.66666666666666663,2,",
               "pairwise,,2,0.66666666666666663,4,"),
       " line 16: connected is \"4\"; expected a whole number from 2 (the connected subsets' "
       "pairs) to 3"},
      {"pairs that the terminals do not make",
       changed(ring_pairwise_csv(), "# terminals: 1 3", "# terminals: 1 3 4"),
       " line 9: \"terminal_pairs\" is \"1\", but 3 terminals make 3 pairs"},
      {"a share of no SRLG up above 1",
       changed(ring_pairwise_csv(), "# pairwise_none_up: 0", "# pairwise_none_up: 1.5"),
       " line 10: \"pairwise_none_up\" is \"1.5\"; expected a share from 0 to 1"},
  };
  ExactReport report;
  std::string failure;
  // Both unflawed CSV reports must read first, so each refusal below comes from its one change;
  // the name ring.json does not stop CSV text from being read as CSV.
  ASSERT_EQ(parse_exact_results(kRingCsv, "ring.json", report, failure), 0) << failure;
  ASSERT_EQ(parse_exact_results(ring_pairwise_csv(), "ring.json", report, failure), 0) << failure;
  for (const Refusal& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // The same report and failure string are reused across cases, and each case is judged only by
    // the return value and the start of the new failure text.
    EXPECT_EQ(parse_exact_results(test_case.text, "ring.json", report, failure), 1);
    EXPECT_EQ(failure.rfind("ring.json" + test_case.message, 0), 0u) << failure;
  }
}

// One reader for both reports that hold spectra: the command tells which.
TEST(SpectraReport, TellsTheReportsApartByTheirCommand) {
  // parse_spectra_report reads either kind of report into one SpectraReport, and exact says
  // whether exact_report or estimate holds the result.
  SpectraReport report;
  std::string failure;
  ASSERT_EQ(parse_spectra_report(kRing, "ring.json", report, failure), 0) << failure;
  EXPECT_TRUE(report.exact);
  EXPECT_EQ(report.exact_report.exact.connected_subsets[1], 2);

  const std::string estimate =
      "{\"command\": \"estimate\", \"srlg_count\": 1, \"N\": 2, \"seed\": 1, \"connected\": [2], "
      "\"connected_with\": [[2]], \"elapsed_seconds\": 0.5}";
  ASSERT_EQ(parse_spectra_report(estimate, "e.json", report, failure), 0) << failure;
  EXPECT_FALSE(report.exact);
  EXPECT_EQ(report.estimate.counts.connected, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(report.estimate.run.elapsed_seconds, 0.5);

  // A CSV report names its command on a line of its own.
  ASSERT_EQ(parse_spectra_report("\xEF\xBB\xBF" + kRingCsv, "ring.csv", report, failure), 0)
      << failure;
  EXPECT_TRUE(report.exact);
  EXPECT_EQ(report.exact_report.exact.connected_subsets[1], 2);

  // A JSON command other than estimate or exact is refused by the dispatcher itself, which lists
  // both. An exact report passes its flaws through with the exact reader's message. A CSV with an
  // unknown command, or an estimate report, gets the estimate reader's wording.
  const std::vector<Refusal> cases = {
      {"another command", changed(kRing, "\"exact\",\n  \"instance\"", "\"cuts\",\n  \"instance\""),
       " line 2: \"command\" is the string \"cuts\"; expected \"estimate\" or \"exact\""},
      {"an exact report with a flaw", changed(kRing, "[3, 3, 1]", "[3, 3, 2]"),
       " line 21: value 3 of \"subsets\" is \"2\"; expected 1"},
      {"a key twice, on a line of its own", "{\"command\": \"estimate\",\n\"N\": 2,\n\"N\": 3}",
       " line 3: \"N\" is given twice"},
      {"an exact CSV report with a flaw",
       changed(kRingCsv, "spectrum,,3,1,1,1", "spectrum,,3,1,1,2"),
       " line 11: subsets is \"2\"; expected 1"},
      {"a CSV report of another command: the estimate's reader tells",
       changed(kRingCsv, "# command: exact", "# command: cuts"),
       " line 1: command is \"cuts\"; expected estimate, the report of varnak-tools estimate"},
      {"a number where a string is due: the estimate's reader tells",
       changed(estimate, "\"N\": 2", "\"N\": \"1000\""),
       " line 1: \"N\" is the string \"1000\"; expected a whole number from 1 to 2147483647"},
  };
  for (const Refusal& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Every case here passes the name ring.json, so the expected messages begin with it even for
    // the estimate texts.
    EXPECT_EQ(parse_spectra_report(test_case.text, "ring.json", report, failure), 1);
    EXPECT_EQ(failure.rfind("ring.json" + test_case.message, 0), 0u) << failure;
  }
}

}  // namespace
}  // namespace varnak
