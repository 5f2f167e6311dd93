/*
 * Tests the what-if run by checking its figures against brute-force sums over every subset of
 * SRLGs, on small networks that the tests edit by hand. A Network of Links is what the tests
 * change; instance_of turns it into the NetworkInstance that both run_whatif and the brute-force
 * helpers read. One table of cases feeds three parameterised suites: exact reliability, sampled
 * runs for both R and the share of joined pairs, and the exact pairwise share. Helpers build each
 * case's request, write its probabilities to a file of the running test's own, count its
 * candidates and list its changes in request order, so that plan steps can be re-ranked by hand.
 * The sampled checks rest on the same seed and N giving the same samples, and compare each
 * candidate with a fresh run on the network that with_change makes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runs/whatif_run.hpp"
#include "tests/analysis/subset_brute_force.hpp"

namespace varnak {
namespace {

// A network as the tests edit it: links in order (id = position + 1), each with the SRLGs
// that list it. A removed link is left out of the instance, which numbers the rest afresh:
// R does not depend on ids.
struct Link {
  std::int32_t from;
  std::int32_t to;
  // SRLG ids from 1 that list this link. An empty list puts the link in no SRLG, and instance_of
  // then gives it an edge_srlg_count of 0.
  std::vector<std::int32_t> srlgs;
  // Set only by changed for remove_link. The link stays in the vector, so later changes that name
  // links by position still find the right one; instance_of skips it.
  bool removed = false;
};

struct Network {
  std::int32_t vertices;
  std::vector<Link> links;
  std::vector<double> p;  // by SRLG, 1 first
  // Empty makes brute_force_reliability ask for the whole graph connected; otherwise every pair of
  // these vertices must be joined.
  std::vector<std::int32_t> terminals;
};

// Walks the links in order and numbers only the kept ones, so ids run from 1 to edge_count without
// gaps. Each SRLG's list gets those new ids in link order. srlg_count comes from p's size, so an
// SRLG that lists no link still counts.
NetworkInstance instance_of(const Network& network) {
  NetworkInstance instance;
  instance.vertex_count = network.vertices;
  instance.srlg_count = static_cast<std::int32_t>(network.p.size());
  for (const Link& link : network.links) {
    if (link.removed) {
      continue;
    }
    // Pre-increment makes the ids 1-based: the first kept link is edge 1.
    const std::int32_t id = ++instance.edge_count;
    instance.edges[id] = {link.from, link.to};
    instance.edge_srlg_count[id] = static_cast<std::int32_t>(link.srlgs.size());
    for (const std::int32_t srlg : link.srlgs) {
      instance.srlgs[srlg].push_back(id);
    }
  }
  return instance;
}

// R summed over every subset of SRLGs up, each connecting or not as plain relabelling says.
double brute_force_reliability(const Network& network) {
  const NetworkInstance instance = instance_of(network);
  std::vector<bool> connected;
  if (network.terminals.empty()) {
    // With no terminals, the brute-force helper's connected-or-not list for each subset is used as
    // it is.
    connected = brute_force::connected_subsets(instance);
  } else {
    // Unordered pairs of terminals. For example, 3 terminals give 3*2/2 = 3 pairs, and a subset
    // counts only when all 3 are joined.
    const std::uint64_t all_pairs = network.terminals.size() * (network.terminals.size() - 1) / 2;
    for (const std::uint64_t pairs :
         brute_force::joined_terminal_pairs(instance, network.terminals)) {
      connected.push_back(pairs == all_pairs);
    }
  }
  return brute_force::reliability_over_subsets(connected, network.p);
}

// The network with one change made, by the tests' own hand.
Network changed(Network network, const WhatIfChange& change, double harden_to) {
  // The network is taken by value, so the caller's copy is left as it was and each call makes
  // exactly one change.
  if (change.kind == "harden") {
    // SRLG ids are 1-based, hence the minus one when indexing p.
    network.p[static_cast<std::size_t>(change.srlg) - 1] = harden_to;
  } else if (change.kind == "add_link") {
    Link link{change.ends.first, change.ends.second, change.srlgs};
    // An added link that names no SRLG gets a new SRLG of its own. It is appended with the
    // change's new_srlg_p, so its id equals p's new size: 5 for a network with 4 SRLGs.
    if (link.srlgs.empty()) {
      network.p.push_back(change.new_srlg_p);
      link.srlgs.push_back(static_cast<std::int32_t>(network.p.size()));
    }
    network.links.push_back(link);
  } else if (change.kind == "remove_link") {
    // The link is flagged and not erased, so link ids in the other changes keep pointing at the
    // same links.
    network.links[static_cast<std::size_t>(change.link) - 1].removed = true;
  } else {
    // Any other kind is taken to be a move: the link leaves the named SRLG. erase is handed find's
    // result, so that SRLG must be in the link's list.
    std::vector<std::int32_t>& srlgs =
        network.links[static_cast<std::size_t>(change.link) - 1].srlgs;
    srlgs.erase(std::find(srlgs.begin(), srlgs.end(), change.srlg));
  }
  return network;
}

struct Case {
  const char* name;
  Network network;
  bool each_its_own_p;  // the run reads --srlg-p's file; else all p are network.p[0]
  // A comma list of SRLG ids, "all", or empty for no hardening.
  std::string harden;
  // Left empty, harden_to_of takes 1.0.
  std::optional<std::string> harden_to;
  std::vector<LinkToAdd> add_links;
  // A comma list of link ids; empty for none.
  std::string remove_links;
  // Pairs of (link, srlg). changes_in_order reads first as the link and second as the SRLG.
  std::vector<std::pair<std::int64_t, std::int64_t>> move_out;
};

// 1 - 2 - 3
// |   |   |     links 1..7 as in the grid2x3 fixture; SRLGs share links across the grid.
// 4 - 5 - 6
Network grid(std::vector<double> p, std::vector<std::int32_t> terminals = {}) {
  // Link 6, from 4 to 5, lies in no SRLG; SRLGs 1, 3 and 4 each list two links.
  return {6,
          {{1, 2, {1}},
           {2, 3, {1, 2}},
           {1, 4, {2}},
           {2, 5, {3}},
           {3, 6, {4}},
           {4, 5, {}},
           {5, 6, {3, 4}}},
          std::move(p),
          std::move(terminals)};
}

// A ring of five with a chord; SRLG 2 lists two ring links.
Network ring(std::vector<double> p, std::vector<std::int32_t> terminals = {}) {
  // Link 6 is the chord from 1 to 3 and lies in no SRLG. SRLG 1 lists links 1 and 5, both at
  // vertex 1.
  return {5,
          {{1, 2, {1}}, {2, 3, {2}}, {3, 4, {2, 3}}, {4, 5, {3}}, {5, 1, {1}}, {1, 3, {}}},
          std::move(p),
          std::move(terminals)};
}

const std::vector<Case>& cases() {
  // Each case asks for candidates of several kinds. grid_one_p, for instance, hardens all 4 SRLGs,
  // adds 2 links, removes 2 and moves 2: 10 candidates by candidate_count. The static table is
  // built once and shared by all three suites.
  static const std::vector<Case> table = {
      {"grid_one_p",
       grid({0.9, 0.9, 0.9, 0.9}),
       false,
       "all",
       std::nullopt,
       {{1, 5, {}, std::nullopt}, {3, 4, {2}, std::nullopt}},
       "6,7",
       {{2, 1}, {7, 4}}},
      {"grid_own_p_terminals",
       grid({0.8, 0.95, 0.7, 0.99}, {1, 6}),
       true,
       "2,3",
       "0.97",
       {{1, 6, {}, 0.85}, {4, 3, {1, 3}, std::nullopt}},
       "2",
       {{2, 2}, {7, 3}}},
      {"ring_terminals",
       ring({0.6, 0.75, 0.9}, {2, 4, 5}),
       true,
       "1,2,3",
       std::nullopt,
       {{2, 4, {}, 0.5}},
       "6,1",
       {{3, 2}}},
      {"ring_hardening_lowers", ring({0.6, 0.6, 0.6}), false, "1", "0.2", {}, "", {{5, 1}}},
      // SRLG 4 lists no link until a candidate adds one to it.
      {"ring_link_in_an_empty_srlg",
       ring({0.6, 0.75, 0.9, 0.5}),
       true,
       "4,2",
       std::nullopt,
       {{2, 4, {4}, std::nullopt}, {5, 3, {4, 1}, std::nullopt}},
       "",
       {}},
  };
  return table;
}

WhatIfRequest request_of(const Case& c, const NetworkInstance& instance, const std::string& p_file,
                         std::optional<std::int64_t> plan = std::nullopt) {
  WhatIfRequest request;
  request.graph = InstanceSource{"", &instance, c.name};
  // A case with its own p has the run read the file. Otherwise one p serves every SRLG, written
  // with to_string's six decimals, which is enough for the table's values such as 0.9 or 0.6.
  if (c.each_its_own_p) {
    request.srlg_probabilities = p_file;
  } else {
    request.p = std::to_string(c.network.p[0]);
  }
  if (!c.network.terminals.empty()) {
    request.terminals.items.emplace(c.network.terminals.begin(), c.network.terminals.end());
  }
  if (!c.harden.empty()) {
    request.harden = c.harden;
  }
  request.harden_to = c.harden_to;
  if (!c.add_links.empty()) {
    request.add_links = c.add_links;
  }
  if (!c.remove_links.empty()) {
    request.remove_links = c.remove_links;
  }
  if (!c.move_out.empty()) {
    request.move_out = c.move_out;
  }
  // nullopt asks for no plan; a number asks for that many steps.
  request.plan = plan;
  return request;
}

// A file name of the running test's own, as ctest runs the tests side by side.
std::string own_file(const std::string& last) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // Suite, test and the given ending make the name. Parameterised tests carry '/' in both names,
  // so it is replaced to keep the result one file directly in TempDir.
  std::string name = std::string(test->test_suite_name()) + "_" + test->name() + "_" + last;
  std::replace(name.begin(), name.end(), '/', '_');
  return testing::TempDir() + name;
}

// The case's p as --srlg-p's file, in the test's temporary folder.
std::string probability_file(const Case& c) {
  const std::string path = own_file(std::string(c.name) + "_p.csv");
  std::FILE* file = std::fopen(path.c_str(), "w");
  EXPECT_NE(file, nullptr);
  for (std::size_t s = 0; s < c.network.p.size(); ++s) {
    // One line per SRLG, id then p. %.17g prints enough digits that each double reads back
    // exactly, so the run and the brute force use the same p.
    std::fprintf(file, "%zu,%.17g\n", s + 1, c.network.p[s]);
  }
  std::fclose(file);
  return path;
}

double harden_to_of(const Case& c) {
  // A case without harden_to hardens an SRLG to probability 1.0.
  return c.harden_to ? std::stod(*c.harden_to) : 1.0;
}

std::size_t candidate_count(const Case& c) {
  // One candidate per added link and per move. Lists count one more than their commas, so "2,3"
  // counts 2; "all" counts one per SRLG.
  std::size_t count = c.add_links.size() + c.move_out.size();
  if (c.harden == "all") {
    count += c.network.p.size();
  } else if (!c.harden.empty()) {
    count += static_cast<std::size_t>(std::count(c.harden.begin(), c.harden.end(), ',')) + 1;
  }
  if (!c.remove_links.empty()) {
    count +=
        static_cast<std::size_t>(std::count(c.remove_links.begin(), c.remove_links.end(), ',')) + 1;
  }
  return count;
}

// The case's changes in the order the request gives them: hardenings, links added, links
// removed, moves.
std::vector<WhatIfChange> changes_in_order(const Case& c) {
  std::vector<WhatIfChange> changes;
  const auto ids = [](const std::string& list) {
    std::vector<std::int32_t> values;
    // at steps past each comma: "6,7" yields 6, then 7. An empty list yields nothing.
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find(',', at);
      end = end == std::string::npos ? list.size() : end;
      values.push_back(std::stoi(list.substr(at, end - at)));
      at = end + 1;
    }
    return values;
  };
  // For "all" the empty string yields no ids, and the loop below adds 1 up to the SRLG count in
  // order.
  std::vector<std::int32_t> hardened = ids(c.harden == "all" ? "" : c.harden);
  for (std::size_t s = 1; c.harden == "all" && s <= c.network.p.size(); ++s) {
    hardened.push_back(static_cast<std::int32_t>(s));
  }
  for (const std::int32_t srlg : hardened) {
    // Fields in order: kind, srlg, link, ends, srlgs, and the new SRLG's p.
    changes.push_back({"harden", srlg, 0, {0, 0}, {}, 0.0});
  }
  for (const LinkToAdd& link : c.add_links) {
    changes.push_back({"add_link",
                       0,
                       0,
                       {static_cast<std::int32_t>(link.from), static_cast<std::int32_t>(link.to)},
                       std::vector<std::int32_t>(link.srlgs.begin(), link.srlgs.end()),
                       link.p.value_or(c.network.p[0])});
  }
  for (const std::int32_t link : ids(c.remove_links)) {
    changes.push_back({"remove_link", 0, link, {0, 0}, {}, 0.0});
  }
  for (const auto& move : c.move_out) {
    // The move pair is (link, srlg), so the second goes in the srlg field and the first in the
    // link field.
    changes.push_back({"move_out",
                       static_cast<std::int32_t>(move.second),
                       static_cast<std::int32_t>(move.first),
                       {0, 0},
                       {},
                       0.0});
  }
  return changes;
}

// Exact figures must match the brute-force sums this closely.
constexpr double kTolerance = 1e-12;

class WhatIfCases : public testing::TestWithParam<Case> {};

// One exact run per case. Its base R and each candidate's R and gain are set against brute force
// on the network as changed by the tests' own hand.
TEST_P(WhatIfCases, EveryGainIsRAfterTheChangeMinusRBeforeOverAllSubsets) {
  const Case& c = GetParam();
  const NetworkInstance instance = instance_of(c.network);
  WhatIfReport report;
  std::string message;
  ASSERT_EQ(run_whatif(request_of(c, instance, probability_file(c)), {}, report, message),
            kExitSuccess)
      << message;
  const double before = brute_force_reliability(c.network);
  EXPECT_NEAR(report.reliability, before, kTolerance);
  // The list's length and the reported count must both match the case's own count.
  ASSERT_EQ(report.candidates.size(), candidate_count(c));
  EXPECT_EQ(report.candidate_count, static_cast<std::int32_t>(candidate_count(c)));
  for (const WhatIfOutcome& outcome : report.candidates) {
    const double after =
        brute_force_reliability(changed(c.network, outcome.change, harden_to_of(c)));
    SCOPED_TRACE(outcome.change.kind + " srlg " + std::to_string(outcome.change.srlg) + " link " +
                 std::to_string(outcome.change.link));
    EXPECT_NEAR(outcome.reliability, after, kTolerance);
    EXPECT_NEAR(outcome.gain, after - before, kTolerance);
    // Even an exact run's gain interval must hold the gain itself.
    EXPECT_LE(outcome.gain_interval.low, outcome.gain);
    EXPECT_GE(outcome.gain_interval.high, outcome.gain);
  }
}

TEST_P(WhatIfCases, CandidatesAreRankedByGainWithOverlappingGainsSharingARank) {
  const Case& c = GetParam();
  const NetworkInstance instance = instance_of(c.network);
  WhatIfReport report;
  std::string message;
  ASSERT_EQ(run_whatif(request_of(c, instance, probability_file(c)), {}, report, message),
            kExitSuccess)
      << message;
  ASSERT_FALSE(report.candidates.empty());
  // The best candidate always takes rank 1.
  EXPECT_EQ(report.candidates[0].rank, 1);
  for (std::size_t i = 1; i < report.candidates.size(); ++i) {
    const WhatIfOutcome& above = report.candidates[i - 1];
    const WhatIfOutcome& here = report.candidates[i];
    // A new rank only where the rounding tells the gains apart.
    if (here.rank != above.rank) {
      // A new rank is the 1-based position: two candidates tied at rank 1 make the next rank 3.
      EXPECT_EQ(here.rank, static_cast<std::int32_t>(i) + 1);
      // Where the rank changes, the intervals must not overlap: the one above lies wholly higher.
      EXPECT_GT(above.gain_interval.low, here.gain_interval.high);
    }
  }
}

// The plan's steps, re-ranked by hand: at each step every change not yet made is weighed
// by brute force on the network the steps before made, and the best must be the one made.
TEST_P(WhatIfCases, EachPlanStepIsTheBestChangeOnTheNetworkTheStepsBeforeMade) {
  const Case& c = GetParam();
  const NetworkInstance instance = instance_of(c.network);
  WhatIfReport report;
  std::string message;
  // Asks for a plan of at most 3 steps.
  ASSERT_EQ(run_whatif(request_of(c, instance, probability_file(c), 3), {}, report, message),
            kExitSuccess)
      << message;
  EXPECT_EQ(report.plan_steps_asked, 3);
  std::vector<WhatIfChange> remaining = changes_in_order(c);
  ASSERT_EQ(remaining.size(), candidate_count(c));
  Network current = c.network;
  std::size_t links_added = 0;
  std::size_t step = 0;
  for (; step < 3 && !remaining.empty(); ++step) {
    const double before = brute_force_reliability(current);
    std::size_t best = 0;
    // Lies below any real gain, since R is within [0, 1] and a gain cannot fall below -1.
    double best_gain = -2.0;
    for (std::size_t i = 0; i < remaining.size(); ++i) {
      const double gain =
          brute_force_reliability(changed(current, remaining[i], harden_to_of(c))) - before;
      // A gain must beat the best by more than the tolerance to take over, so among equal gains
      // the first in request order wins.
      if (gain > best_gain + kTolerance) {
        best = i;
        best_gain = gain;
      }
    }
    // The plan is expected to stop once no remaining change gains more than the tolerance.
    if (best_gain <= kTolerance) {
      break;
    }
    ASSERT_LT(step, report.plan.size());
    const WhatIfOutcome& made = report.plan[step];
    EXPECT_EQ(made.change.kind, remaining[best].kind) << "step " << step + 1;
    EXPECT_EQ(made.change.srlgs, remaining[best].srlgs) << "step " << step + 1;
    // Only hardenings and added links are compared by ends here; removals and moves built by
    // changes_in_order carry {0, 0}.
    if (made.change.kind != "remove_link" && made.change.kind != "move_out") {
      EXPECT_EQ(made.change.ends, remaining[best].ends) << "step " << step + 1;
    }
    EXPECT_NEAR(made.gain, best_gain, kTolerance) << "step " << step + 1;
    current = changed(current, remaining[best], harden_to_of(c));
    EXPECT_NEAR(made.reliability, brute_force_reliability(current), kTolerance);
    if (made.change.kind == "add_link") {
      ++links_added;
      // An added link's id follows the case's links, removed ones included since they are only
      // flagged, plus those added in earlier steps: with 7 links, the first added is 8.
      EXPECT_EQ(made.change.link, static_cast<std::int32_t>(c.network.links.size() + links_added));
    } else {
      EXPECT_EQ(made.change.srlg, remaining[best].srlg);
      EXPECT_EQ(made.change.link, remaining[best].link);
    }
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
  }
  // The plan has exactly the steps the hand ranking took before it ran out or stopped.
  EXPECT_EQ(report.plan.size(), step);
}

INSTANTIATE_TEST_SUITE_P(Networks, WhatIfCases, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(WhatIf, EqualGainsShareARankAndKeepTheOrderGiven) {
  // Every link of a ring in an SRLG of its own: hardening any one gains the same.
  const Network ring_of_four{
      4, {{1, 2, {1}}, {2, 3, {2}}, {3, 4, {3}}, {4, 1, {4}}}, {0.9, 0.9, 0.9, 0.9}, {}};
  const NetworkInstance instance = instance_of(ring_of_four);
  WhatIfRequest request;
  request.graph = InstanceSource{"", &instance, "ring"};
  request.p = "0.9";
  // Listed out of order on purpose; by the ring's symmetry all four gain the same and so must keep
  // this order.
  request.harden = "3,1,4,2";
  WhatIfReport report;
  std::string message;
  ASSERT_EQ(run_whatif(request, {}, report, message), kExitSuccess) << message;
  const std::int32_t order[] = {3, 1, 4, 2};
  ASSERT_EQ(report.candidates.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(report.candidates[i].change.srlg, order[i]);
    EXPECT_EQ(report.candidates[i].rank, 1);
  }
}

// Names change no figure: links added by vertex name weigh as the same links by id, and
// the report of a named ring is the unnamed ring's once the names are taken out: the text's
// last column, JSON's "name" of each change and the name maps, CSV's last column.
TEST(WhatIf, NamesShowBesideEachChangeAndChangeNoFigure) {
  // SRLG 1 also lists link 3, so moving link 3 out of SRLG 1 is a real change.
  const Network ring_of_four{
      4, {{1, 2, {1}}, {2, 3, {2}}, {3, 4, {3, 1}}, {4, 1, {4}}}, {0.9, 0.9, 0.9, 0.9}, {}};
  const NetworkInstance plain = instance_of(ring_of_four);
  NetworkInstance named = plain;
  named.vertex_names = {{1, "Rolla"}, {3, "St. Louis \"Gateway\""}};
  named.srlg_names = {{1, "duct at Rolla"}};
  const std::string folder = testing::TempDir();
  const std::string by_id = folder + "/whatif_links_by_id.txt";
  const std::string by_name = folder + "/whatif_links_by_name.txt";
  // Both files add the same two links: 1 to 3 in no SRLG, and 2 to 4 in SRLG 1. The second file
  // names vertices 1 and 3, with spaces around the names.
  std::ofstream(by_id) << "1,3\n2,4,1\n";
  std::ofstream(by_name) << "Rolla, St. Louis \"Gateway\" \n2,4,1\n";
  const auto report_of = [](const NetworkInstance& instance, const std::string& links,
                            OutputFormat format) {
    WhatIfRequest request;
    request.graph = InstanceSource{"", &instance, "ring"};
    request.p = "0.9";
    request.harden = "1,2";
    request.add_links_path = links;
    // Moves link 3 out of SRLG 1.
    request.move_out = {{{3, 1}}};
    request.plan = 1;
    WhatIfReport report;
    std::string message;
    EXPECT_EQ(run_whatif(request, {}, report, message), kExitSuccess) << message;
    // Zeroed so that timing cannot make the two reports differ.
    report.run.elapsed_seconds = 0.0;
    std::ostringstream text;
    write_whatif_report(text, report, format);
    return text.str();
  };
  struct Case {
    OutputFormat format;
    std::vector<std::pair<std::string, std::string>> named_to_unnamed;
  };
  const std::vector<Case> cases = {
      {OutputFormat::kText,
       {{"  names\n", "\n"},
        {"  duct at Rolla\n", "\n"},
        {"  Rolla-St. Louis \"Gateway\"\n", "\n"},
        {"  2-4 in duct at Rolla\n", "\n"},
        {"  St. Louis \"Gateway\"-4 out of duct at Rolla\n", "\n"}}},
      {OutputFormat::kCsv,
       {{"# vertex 1: Rolla\n# vertex 3: St. Louis \"Gateway\"\n# srlg 1: duct at Rolla\n", ""},
        {",duct at Rolla\n", ",\n"},
        {",2-4 in duct at Rolla\n", ",\n"},
        {",\"Rolla-St. Louis \"\"Gateway\"\"\"\n", ",\n"},
        {",\"St. Louis \"\"Gateway\"\"-4 out of duct at Rolla\"\n", ",\n"}}},
      {OutputFormat::kJson,
       {{"\"name\": \"duct at Rolla\"", "\"name\": null"},
        {"\"name\": \"Rolla-St. Louis \\\"Gateway\\\"\"", "\"name\": null"},
        {"\"name\": \"2-4 in duct at Rolla\"", "\"name\": null"},
        {"\"name\": \"St. Louis \\\"Gateway\\\"-4 out of duct at Rolla\"", "\"name\": null"}}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(static_cast<int>(test_case.format));
    const std::string unnamed_report = report_of(plain, by_id, test_case.format);
    std::string named_report = report_of(named, by_name, test_case.format);
    // Each piece stands in the candidates, and again in the plan for the change it makes.
    for (const auto& [piece, unnamed_piece] : test_case.named_to_unnamed) {
      ASSERT_NE(named_report.find(piece), std::string::npos) << piece << " in\n" << named_report;
      // Replaces every occurrence; the search resumes after the replacement, so it never rescans
      // text it has just put in.
      for (std::size_t at = 0; (at = named_report.find(piece, at)) != std::string::npos;) {
        named_report.replace(at, piece.size(), unnamed_piece);
        at += unnamed_piece.size();
      }
    }
    // JSON also holds the name maps.
    if (test_case.format == OutputFormat::kJson) {
      for (const std::string key : {"vertex_names", "srlg_names"}) {
        const std::size_t at = named_report.find("\"" + key + "\": {");
        ASSERT_NE(at, std::string::npos);
        // Cuts from the key through the map's closing brace and puts null in its place, as the
        // unnamed report has.
        named_report.replace(at, named_report.find("},", at) + 1 - at, "\"" + key + "\": null");
      }
      // Once the name maps are taken out, no name string may be left anywhere.
      EXPECT_EQ(named_report.find("\"name\": \""), std::string::npos) << named_report;
    }
    EXPECT_EQ(named_report, unnamed_report);
  }
  std::remove(by_id.c_str());
  std::remove(by_name.c_str());
}

TEST(WhatIf, ADiagramBeyondTheMemoryBudgetIsWeighedOnSamplesInstead) {
  const Network network = grid({0.9, 0.9, 0.9, 0.9});
  const NetworkInstance instance = instance_of(network);
  for (const bool pairwise : {false, true}) {
    WhatIfRequest request;
    request.graph = InstanceSource{"", &instance, "grid"};
    request.p = "0.9";
    request.harden = "all";
    request.seed = 3;
    request.terminals.pairwise = pairwise;
    // A budget of "1" is too small for any diagram, so the run must fall back to sampling.
    request.exact_options.max_memory = "1";
    WhatIfReport report;
    std::string message;
    ASSERT_EQ(run_whatif(request, {}, report, message), kExitSuccess) << message;
    EXPECT_EQ(report.run.method, "estimate");
    EXPECT_TRUE(report.run.sampled);
    // No sample size is given, so the default must be used, and the given seed must be kept.
    EXPECT_EQ(report.run.sample_size, kDefaultWhatIfSamples);
    EXPECT_EQ(report.run.seed, 3);
    EXPECT_EQ(report.objective, pairwise ? "pairwise" : "reliability");
    // A sampled run reports a NaN error bound.
    EXPECT_TRUE(std::isnan(report.error_bound));
  }
}

// The sampled what-if. Every case of the table, for R and for the share of pairs.
struct SampledCase {
  Case c;
  bool pairwise;
};

// gtest prints parameters with this on failure, naming the case and the objective.
void PrintTo(const SampledCase& s, std::ostream* out) {
  *out << s.c.name << (s.pairwise ? " pairwise" : " reliability");
}

std::vector<SampledCase> sampled_cases() {
  std::vector<SampledCase> table;
  for (const Case& c : cases()) {
    table.push_back({c, false});
    table.push_back({c, true});
  }
  return table;
}

WhatIfRequest sampled_request(const SampledCase& s, const NetworkInstance& instance,
                              const std::string& p_file, std::int64_t n, std::int64_t seed,
                              std::optional<std::int64_t> plan = std::nullopt) {
  WhatIfRequest request = request_of(s.c, instance, p_file, plan);
  request.terminals.pairwise = s.pairwise;
  request.sample_size = n;
  request.seed = seed;
  // Two threads by default; the thread test changes this.
  request.exact_options.threads = 2;
  return request;
}

// A fresh sampled run on `network` whose probabilities come from a file (so that one SRLG
// may differ), weighing one change no one looks at: its R before.
WhatIfReport fresh_run(const SampledCase& s, const NetworkInstance& instance,
                       const std::vector<double>& probabilities, std::int64_t n,
                       std::int64_t seed) {
  // The same file is rewritten on each call, so every fresh run reads only the probabilities it
  // was given.
  const std::string path = own_file("fresh_p.csv");
  std::FILE* file = std::fopen(path.c_str(), "w");
  EXPECT_NE(file, nullptr);
  for (std::size_t i = 0; i < probabilities.size(); ++i) {
    std::fprintf(file, "%zu,%.17g\n", i + 1, probabilities[i]);
  }
  std::fclose(file);
  WhatIfRequest request;
  request.graph = InstanceSource{"", &instance, "fresh"};
  request.srlg_probabilities = path;
  if (!s.c.network.terminals.empty()) {
    request.terminals.items.emplace(s.c.network.terminals.begin(), s.c.network.terminals.end());
  }
  request.terminals.pairwise = s.pairwise;
  // SRLG 1 is hardened only so the run has a candidate; callers read the base R and its interval.
  request.harden = "1";
  request.sample_size = n;
  request.seed = seed;
  request.exact_options.threads = 1;
  WhatIfReport report;
  std::string message;
  EXPECT_EQ(run_whatif(request, {}, report, message), kExitSuccess) << message;
  return report;
}

std::vector<double> probabilities_of(const SampledCase& s) {
  // Cases without a file of their own use one p for every SRLG, as request_of does.
  return s.c.each_its_own_p ? s.c.network.p
                            : std::vector<double>(s.c.network.p.size(), s.c.network.p[0]);
}

// Tells apart every candidate of a case: two added links may take the same id.
std::string described(const WhatIfChange& change) {
  std::string text = change.kind + " srlg " + std::to_string(change.srlg) + " link " +
                     std::to_string(change.link) + " ends " + std::to_string(change.ends.first) +
                     "-" + std::to_string(change.ends.second) + " in";
  for (const std::int32_t srlg : change.srlgs) {
    text += " " + std::to_string(srlg);
  }
  return text;
}

class SampledWhatIf : public testing::TestWithParam<SampledCase> {};

// The draws of SRLG s in sample i hang on (seed, i, s) alone, so a network with the change
// made, sampled afresh with the same seed and N, sees the very samples the candidate was
// weighed on: R after must be its R before to the last bit, for every kind of change, and
// for each step of the plan on the network the steps before made.
TEST_P(SampledWhatIf, EveryRAfterIsRBeforeOfAFreshRunOnTheChangedNetwork) {
  const SampledCase& s = GetParam();
  const NetworkInstance instance = instance_of(s.c.network);
  constexpr std::int64_t kSamples = 3000;
  constexpr std::int64_t kSeed = 11;
  WhatIfReport report;
  std::string message;
  ASSERT_EQ(run_whatif(sampled_request(s, instance, probability_file(s.c), kSamples, kSeed, 3), {},
                       report, message),
            kExitSuccess)
      << message;
  ASSERT_EQ(report.candidates.size(), candidate_count(s.c));
  const WhatIfReport same = fresh_run(s, instance, probabilities_of(s), kSamples, kSeed);
  // The same seed and N on the same network must give bit-equal R.
  EXPECT_EQ(report.reliability, same.reliability);
  for (const WhatIfOutcome& outcome : report.candidates) {
    SCOPED_TRACE(described(outcome.change));
    std::vector<double> probabilities = probabilities_of(s);
    // Each candidate starts from a fresh copy of the probabilities, which goes to with_change and
    // then to the fresh run.
    const NetworkInstance changed =
        with_change(instance, outcome.change, harden_to_of(s.c), probabilities);
    const WhatIfReport fresh = fresh_run(s, changed, probabilities, kSamples, kSeed);
    EXPECT_EQ(outcome.reliability, fresh.reliability);
    EXPECT_EQ(outcome.reliability_interval.low, fresh.reliability_interval.low);
    EXPECT_EQ(outcome.reliability_interval.high, fresh.reliability_interval.high);
    // The gain is a difference of two figures already checked bit for bit, so only rounding in the
    // subtraction is allowed.
    EXPECT_NEAR(outcome.gain, fresh.reliability - report.reliability, 1e-15);
    EXPECT_LE(outcome.gain_interval.low, outcome.gain);
    EXPECT_GE(outcome.gain_interval.high, outcome.gain);
  }
  NetworkInstance current = instance;
  std::vector<double> probabilities = probabilities_of(s);
  for (const WhatIfOutcome& step : report.plan) {
    SCOPED_TRACE("plan step " + described(step.change));
    // Plan steps build on each other, so each change is made on the network the earlier steps
    // left.
    current = with_change(current, step.change, harden_to_of(s.c), probabilities);
    EXPECT_EQ(step.reliability, fresh_run(s, current, probabilities, kSamples, kSeed).reliability);
    // A plan step must gain something.
    EXPECT_GT(step.gain, 0.0);
  }
}

TEST_P(SampledWhatIf, ASeedGivesTheSameReportOnAnyNumberOfThreads) {
  const SampledCase& s = GetParam();
  const NetworkInstance instance = instance_of(s.c.network);
  std::vector<WhatIfReport> reports;
  // Five threads on 5000 samples test an uneven split of the work.
  for (const std::int64_t threads : {1, 2, 5}) {
    // More samples than one block, so that the threads share them.
    WhatIfRequest request = sampled_request(s, instance, probability_file(s.c), 5000, 4, 2);
    request.exact_options.threads = threads;
    WhatIfReport report;
    std::string message;
    ASSERT_EQ(run_whatif(request, {}, report, message), kExitSuccess) << message;
    reports.push_back(report);
  }
  for (const WhatIfReport& report : reports) {
    EXPECT_EQ(report.reliability, reports[0].reliability);
    ASSERT_EQ(report.candidates.size(), reports[0].candidates.size());
    for (std::size_t i = 0; i < report.candidates.size(); ++i) {
      EXPECT_EQ(described(report.candidates[i].change), described(reports[0].candidates[i].change));
      EXPECT_EQ(report.candidates[i].gain, reports[0].candidates[i].gain);
      EXPECT_EQ(report.candidates[i].rank, reports[0].candidates[i].rank);
    }
    ASSERT_EQ(report.plan.size(), reports[0].plan.size());
    for (std::size_t i = 0; i < report.plan.size(); ++i) {
      EXPECT_EQ(report.plan[i].reliability, reports[0].plan[i].reliability);
    }
  }
}

// The exact figures lie inside the sampled 95% intervals: over 200 seeds each interval may
// miss at most 5% of the time, 10 misses expected; more than 26 has a chance below 1e-6
// for an interval that holds its level. And the mean of the 200 gains, 200 x 1000 paired
// samples, lies within 0.01 of the exact gain (over 6 standard deviations).
TEST_P(SampledWhatIf, TheExactFiguresLieWithinTheSampledIntervalsAsOftenAsTheirLevelSays) {
  const SampledCase& s = GetParam();
  const NetworkInstance instance = instance_of(s.c.network);
  const std::string p_file = probability_file(s.c);
  WhatIfRequest exact_request = request_of(s.c, instance, p_file);
  exact_request.terminals.pairwise = s.pairwise;
  WhatIfReport exact;
  std::string message;
  ASSERT_EQ(run_whatif(exact_request, {}, exact, message), kExitSuccess) << message;
  // Matches sampled candidates to exact ones by their full description, since two added links may
  // share an id.
  const auto key = [](const WhatIfOutcome& outcome) { return described(outcome.change); };
  std::vector<std::string> keys;
  for (const WhatIfOutcome& outcome : exact.candidates) {
    keys.push_back(key(outcome));
  }
  constexpr int kSeeds = 200;
  std::vector<int> gain_misses(keys.size(), 0);
  std::vector<int> after_misses(keys.size(), 0);
  std::vector<double> gain_sums(keys.size(), 0.0);
  int before_misses = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    WhatIfReport sampled;
    ASSERT_EQ(run_whatif(sampled_request(s, instance, p_file, 1000, seed), {}, sampled, message),
              kExitSuccess)
        << message;
    // A bool adds 0 or 1: one miss when the exact R lies outside the interval.
    before_misses += !(sampled.reliability_interval.low <= exact.reliability &&
                       exact.reliability <= sampled.reliability_interval.high);
    for (const WhatIfOutcome& outcome : sampled.candidates) {
      const auto at = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key(outcome)) -
                                               keys.begin());
      ASSERT_LT(at, keys.size());
      const WhatIfOutcome& truth = exact.candidates[at];
      // The exact figures carry rounding, so an interval edge is allowed 1e-12 of slack.
      gain_misses[at] += !(outcome.gain_interval.low <= truth.gain + 1e-12 &&
                           truth.gain - 1e-12 <= outcome.gain_interval.high);
      after_misses[at] += !(outcome.reliability_interval.low <= truth.reliability + 1e-12 &&
                            truth.reliability - 1e-12 <= outcome.reliability_interval.high);
      gain_sums[at] += outcome.gain;
    }
  }
  // At most 26 misses of 200 for each interval, as the test's opening comment reasons.
  EXPECT_LE(before_misses, 26);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_LE(gain_misses[i], 26);
    EXPECT_LE(after_misses[i], 26);
    // The mean of 200 sampled gains must lie within 0.01 of the exact gain.
    EXPECT_NEAR(gain_sums[i] / kSeeds, exact.candidates[i].gain, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(Networks, SampledWhatIf, testing::ValuesIn(sampled_cases()),
                         [](const testing::TestParamInfo<SampledCase>& info) {
                           // Each case runs twice, with the objective in the test name.
                           return std::string(info.param.c.name) +
                                  (info.param.pairwise ? "_pairwise" : "_reliability");
                         });

// The expected share of terminal pairs joined, summed over every subset of SRLGs up.
double brute_force_share(const Network& network) {
  const NetworkInstance instance = instance_of(network);
  const std::vector<std::uint64_t> pairs =
      brute_force::joined_terminal_pairs(instance, network.terminals);
  // With no terminals every vertex counts, so 6 vertices make 15 pairs.
  const std::uint64_t terminals = network.terminals.empty()
                                      ? static_cast<std::uint64_t>(network.vertices)
                                      : network.terminals.size();
  const double all_pairs = static_cast<double>(terminals * (terminals - 1) / 2);
  double share = 0.0;
  // pairs holds one count per subset, indexed by the subset's bits.
  for (std::size_t subset = 0; subset < pairs.size(); ++subset) {
    double probability = 1.0;
    for (std::size_t s = 0; s < network.p.size(); ++s) {
      // Bit s set multiplies in p[s], the SRLG counted up; clear multiplies in 1 - p[s].
      probability *= (subset >> s & 1u) != 0 ? network.p[s] : 1.0 - network.p[s];
    }
    // Each subset adds its probability times the share of pairs it joins.
    share += probability * static_cast<double>(pairs[subset]) / all_pairs;
  }
  return share;
}

class ExactPairwiseWhatIf : public testing::TestWithParam<Case> {};

TEST_P(ExactPairwiseWhatIf, EveryGainIsTheShareAfterTheChangeMinusTheShareBefore) {
  const Case& c = GetParam();
  const NetworkInstance instance = instance_of(c.network);
  WhatIfRequest request = request_of(c, instance, probability_file(c), 2);
  request.terminals.pairwise = true;
  WhatIfReport report;
  std::string message;
  ASSERT_EQ(run_whatif(request, {}, report, message), kExitSuccess) << message;
  EXPECT_EQ(report.objective, "pairwise");
  // The exact pairwise objective must be reported under the pairwise method.
  EXPECT_EQ(report.run.exact_method, "pairwise");
  const double before = brute_force_share(c.network);
  EXPECT_NEAR(report.reliability, before, kTolerance);
  ASSERT_EQ(report.candidates.size(), candidate_count(c));
  for (const WhatIfOutcome& outcome : report.candidates) {
    SCOPED_TRACE(described(outcome.change));
    const double after = brute_force_share(changed(c.network, outcome.change, harden_to_of(c)));
    EXPECT_NEAR(outcome.reliability, after, kTolerance);
    EXPECT_NEAR(outcome.gain, after - before, kTolerance);
    EXPECT_LE(outcome.gain_interval.low, outcome.gain);
    EXPECT_GE(outcome.gain_interval.high, outcome.gain);
  }
  ASSERT_FALSE(report.plan.empty());
  // The plan's first step, on the unchanged network, must be the top-ranked candidate.
  EXPECT_EQ(described(report.plan[0].change), described(report.candidates[0].change));
}

INSTANTIATE_TEST_SUITE_P(Networks, ExactPairwiseWhatIf, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(WhatIf, SamplingOptionsOutOfRangeAreRefusedByName) {
  const NetworkInstance instance = instance_of(grid({0.9, 0.9, 0.9, 0.9}));
  struct Refusal {
    std::optional<std::int64_t> n;
    std::optional<std::int64_t> seed;
    const char* named;
  };
  for (const Refusal& refusal : {Refusal{0, 1, "--N is 0"}, Refusal{10, 0, "--seed is 0"},
                                 Refusal{std::nullopt, -4, "--seed is -4"},
                                 Refusal{int64_t{1} << 31, 1, "--N is 2147483648"}}) {
    WhatIfRequest request;
    request.graph = InstanceSource{"", &instance, "grid"};
    request.p = "0.9";
    request.harden = "all";
    request.sample_size = refusal.n;
    request.seed = refusal.seed;
    WhatIfReport report;
    std::string message;
    EXPECT_EQ(run_whatif(request, {}, report, message), kExitUsage);
    // rfind at position 0 only matches at the start, so the message must begin with the named
    // option and its value.
    EXPECT_EQ(message.rfind(refusal.named, 0), 0u) << message;
  }
}

}  // namespace
}  // namespace varnak
