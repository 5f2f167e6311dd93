// Counting the decision diagram: the smallest connected size that its polynomials start
// from, and the counts on any number of threads and under a tight memory budget, against
// the subset enumeration and against every subset played out.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "analysis/diagram_counts.hpp"
#include "analysis/exact_spectra.hpp"
#include "analysis/frontier_order.hpp"
#include "instance/edge_rules.hpp"
#include "tests/analysis/subset_brute_force.hpp"
#include "tests/support/instance_generator.hpp"

namespace varnak {
namespace {

struct Case {
  std::string name;
  NetworkInstance instance;
  std::vector<std::int32_t> terminals;  // none: every vertex
};

// A cycle of `vertices` whose every link is its own SRLG, after `free` SRLGs that list no
// edge: a connected set needs all links but one, so the polynomials start at x^(n-1).
NetworkInstance cycle(std::int32_t vertices, std::int32_t free) {
  NetworkInstance instance;
  instance.vertex_count = vertices;
  instance.edge_count = vertices;
  instance.srlg_count = vertices + free;
  for (std::int32_t i = 1; i <= vertices; ++i) {
    instance.edges[i] = {i, i % vertices + 1};
    instance.srlgs[i] = {free + i};
    instance.edge_srlg_count[i] = 1;
  }
  return instance;
}

// Edge cases first, then generated networks of up to 14 SRLGs.
std::vector<Case> cases() {
  NetworkInstance one_srlg;
  one_srlg.vertex_count = 2;
  one_srlg.edge_count = 1;
  one_srlg.srlg_count = 1;
  one_srlg.edges[1] = {1, 2};
  one_srlg.srlgs[1] = {1};
  one_srlg.edge_srlg_count[1] = 1;
  NetworkInstance never_connected = one_srlg;  // vertex 3 has no edge
  never_connected.vertex_count = 3;
  NetworkInstance free_connected = cycle(5, 0);  // a path of free edges, SRLG 5 closes it
  for (std::int32_t i = 1; i <= 4; ++i) {
    free_connected.srlgs.erase(i);
    free_connected.edge_srlg_count[i] = 0;
  }
  std::vector<Case> made = {{"one SRLG", one_srlg, {}},
                            {"never connected", never_connected, {}},
                            {"connected by free edges", free_connected, {}},
                            {"cycle of 9", cycle(9, 0), {}},
                            {"cycle of 7 and 4 SRLGs without an edge", cycle(7, 4), {}},
                            {"cycle of 8, two terminals", cycle(8, 0), {2, 6}},
                            {"cycle of 8, one terminal", cycle(8, 0), {3}}};
  const std::vector<test_networks::RingNetworkShape> shapes = {{12, 20, 14, 0.0, 0.3, 3, 1},
                                                               {10, 18, 14, 0.2, 0.5, 4, 14}};
  for (std::size_t shape = 0; shape < shapes.size(); ++shape) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      const NetworkInstance ring = test_networks::make_ring_network(shapes[shape], seed);
      const std::string name = "ring " + std::to_string(shape) + " seed " + std::to_string(seed);
      made.push_back({name, ring, {}});
      made.push_back({name + ", terminals", ring, {1, 4, 7}});
    }
  }
  for (std::uint64_t seed = 401; seed <= 420; ++seed) {
    made.push_back(
        {"awkward " + std::to_string(seed), test_networks::make_awkward_network(seed), {}});
  }
  return made;
}

ExactSpectra exact_by(const Case& input, ExactMethod method, int threads,
                      std::uint64_t budget = 0) {
  ExactOptions options;
  options.method = method;
  options.terminals = input.terminals;
  options.thread_count = threads;
  options.memory_budget = budget;
  ExactSpectra exact;
  std::string failure;
  EXPECT_EQ(compute_exact_spectra(input.instance, options, exact, failure), 0) << failure;
  return exact;
}

TEST(DiagramCounts, SmallestConnectedSizeIsTheFewestSrlgsThatConnect) {
  for (const Case& input : cases()) {
    if (!input.terminals.empty()) {
      continue;
    }
    SCOPED_TRACE(input.name);
    const DiagramNetwork network = compile_diagram_network(compile_edge_rules(input.instance));
    if (network.shape != DiagramNetwork::Shape::kNeedsDiagram) {
      continue;
    }
    const FrontierPlan plan = plan_narrow_frontier(network);
    MemoryMeter meter(std::uint64_t{1} << 30);
    SrlgDiagram diagram;
    std::string failure;
    ASSERT_EQ(build_srlg_diagram(network, plan, DiagramLimits{}, meter, diagram, failure), 0)
        << failure;
    const std::vector<bool> connected = brute_force::connected_subsets(input.instance);
    std::int32_t fewest = -1;
    for (std::size_t subset = 0; subset < connected.size(); ++subset) {
      const std::int32_t size = std::popcount(subset);
      if (connected[subset] && (fewest < 0 || size < fewest)) {
        fewest = size;
      }
    }
    EXPECT_EQ(smallest_connected_size(diagram), fewest);
  }
}

// The diagram's counts, which start from the smallest connected size, against the
// enumeration's, which count every size; the same on 1, 2 and 3 threads.
TEST(DiagramCounts, EveryThreadCountGivesTheEnumerationsCounts) {
  for (const Case& input : cases()) {
    SCOPED_TRACE(input.name);
    const ExactSpectra subsets = exact_by(input, ExactMethod::kSubsets, 1);
    for (const int threads : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const ExactSpectra diagram = exact_by(input, ExactMethod::kDiagram, threads);
      EXPECT_EQ(diagram.free_edges_connect, subsets.free_edges_connect);
      EXPECT_EQ(diagram.connected_subsets, subsets.connected_subsets);
      EXPECT_EQ(diagram.connected_subsets_with, subsets.connected_subsets_with);
      // Nothing to count when not even all SRLGs up connect, or when holding up what the
      // bridges need leaves the network connected; one prime serves up to 60 SRLGs, and
      // threads beyond one a point find nothing to do.
      const std::vector<ExactCount>& connected = subsets.connected_subsets;
      const auto first = std::find_if(connected.begin(), connected.end(),
                                      [](const ExactCount& count) { return count != 0; });
      const int points = static_cast<int>(connected.end() - first);
      if (diagram.method == ExactMethod::kDiagram) {
        EXPECT_EQ(diagram.diagram.counting_threads,
                  diagram.diagram.nodes == 0 ? 0 : std::min(threads, points));
      }
    }
  }
}

// Against every subset played out, for the cases small enough to play out.
TEST(DiagramCounts, ThreadedCountsEqualTheDirectSumOverSubsets) {
  for (const Case& input : cases()) {
    if (!input.terminals.empty() || input.instance.srlg_count > 12) {
      continue;
    }
    SCOPED_TRACE(input.name);
    const brute_force::SubsetCounts expected = brute_force::count_by_size(
        brute_force::connected_subsets(input.instance), input.instance.srlg_count);
    const ExactSpectra diagram = exact_by(input, ExactMethod::kDiagram, 3);
    brute_force::expect_same_counts(diagram, expected);
  }
}

// A stop asked for while the diagram is counted (the Python module's Ctrl-C throws from the
// progress call) ends the count on every thread and reaches the caller.
TEST(DiagramCounts, AStopDuringTheCountReachesTheCaller) {
  struct Stopped {};
  const NetworkInstance instance =
      test_networks::make_ring_network({20, 36, 40, 0.0, 0.4, 3, 6}, 3);
  for (const int threads : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ExactOptions options;
    options.method = ExactMethod::kDiagram;
    options.thread_count = threads;
    int passes = 0;
    options.progress = [&passes](const DiagramProgress& progress) {
      if (progress.pass > 0 && ++passes == 1) {
        throw Stopped();
      }
    };
    ExactSpectra exact;
    std::string failure;
    EXPECT_THROW(compute_exact_spectra(instance, options, exact, failure), Stopped);
    EXPECT_EQ(passes, 1);
  }
}

// Budgets from what one thread took down to refusal: each count that runs stays within its
// budget and gives the same counts, and some run on fewer threads than the 3 asked for.
TEST(DiagramCounts, ATightBudgetCountsOnFewerThreads) {
  // A network whose counting tables for three threads outgrow its building's peak, so that
  // some budget lets the building through and not three counting threads.
  const Case input{"ring", test_networks::make_ring_network({30, 60, 60, 0.0, 0.5, 4, 8}, 1), {}};
  const ExactSpectra ample = exact_by(input, ExactMethod::kDiagram, 1);
  ASSERT_EQ(ample.method, ExactMethod::kDiagram);
  bool fewer = false;
  for (std::uint64_t budget = ample.diagram.peak_bytes;; budget = budget * 9 / 10) {
    SCOPED_TRACE(budget);
    ExactOptions options;
    options.method = ExactMethod::kDiagram;
    options.thread_count = 3;
    options.memory_budget = budget;
    ExactSpectra tight;
    std::string failure;
    if (compute_exact_spectra(input.instance, options, tight, failure) != 0) {
      EXPECT_NE(failure.find("memory budget"), std::string::npos) << failure;
      break;
    }
    EXPECT_LE(tight.diagram.peak_bytes, budget);
    EXPECT_GE(tight.diagram.counting_threads, 1);
    fewer = fewer || tight.diagram.counting_threads < 3;
    EXPECT_EQ(tight.connected_subsets, ample.connected_subsets);
    EXPECT_EQ(tight.connected_subsets_with, ample.connected_subsets_with);
  }
  EXPECT_TRUE(fewer);
}

}  // namespace
}  // namespace varnak
