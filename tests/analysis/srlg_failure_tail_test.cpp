#include "analysis/srlg_failure_tail.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/exact_spectra.hpp"
#include "tests/analysis/grid_network.hpp"
#include "tests/analysis/subset_brute_force.hpp"

namespace varnak {
namespace {

// The same sum taken over every subset of the SRLGs by the literal rules: the chance of
// each state whose terminals lie apart with at most `depth` uncertain SRLGs down.
double brute_force_tail(const NetworkInstance& instance, const std::vector<double>& p,
                        const std::vector<std::int32_t>& terminals, std::int32_t depth) {
  double sum = 0.0;
  const std::size_t states = std::size_t{1} << instance.srlg_count;
  for (std::size_t up = 0; up < states; ++up) {
    double chance = 1.0;
    std::int32_t uncertain_down = 0;
    for (std::int32_t s = 1; s <= instance.srlg_count; ++s) {
      const double p_s = p[static_cast<std::size_t>(s) - 1];
      const bool is_up = ((up >> (s - 1)) & 1u) != 0;
      chance *= is_up ? p_s : 1.0 - p_s;
      const bool has_edges = !instance.srlgs.at(s).empty();
      uncertain_down += !is_up && has_edges && p_s > 0.0 && p_s < 1.0;
    }
    if (chance == 0.0 || uncertain_down > depth) {
      continue;
    }
    const std::vector<std::int32_t> pieces = brute_force::pieces_with(instance, up);
    bool apart = false;
    if (terminals.empty()) {
      for (std::int32_t v = 1; v <= instance.vertex_count; ++v) {
        apart = apart || pieces[static_cast<std::size_t>(v)] != 1;
      }
    } else {
      for (const std::int32_t t : terminals) {
        apart = apart || pieces[static_cast<std::size_t>(t)] !=
                             pieces[static_cast<std::size_t>(terminals.front())];
      }
    }
    sum += apart ? chance : 0.0;
  }
  return sum;
}

// Against every subset played out, for each depth, with SRLGs that are sure, never up and
// empty among them (which the depth does not count), with terminals and without; and at a
// depth past every uncertain SRLG, against 1 - R of the decision diagram.
TEST(SrlgFailureTail, EqualsTheSumOverEverySubsetAtEachDepth) {
  NetworkInstance grid = analysis_networks::grid_2x3();
  grid.srlg_count += 1;
  grid.srlgs[grid.srlg_count] = {};  // lists no edge
  struct Case {
    std::string name;
    NetworkInstance instance;
    std::vector<double> p;
    std::vector<std::int32_t> terminals;
  };
  std::vector<double> grid_p = {0.9, 0.99, 1.0, 0.95, 0.0, 0.8, 0.97, 0.5};
  const std::vector<Case> cases = {
      {"ring", analysis_networks::worked_ring(), {0.9, 0.8, 0.95}, {}},
      {"grid with a sure, a never and an empty SRLG", grid, grid_p, {}},
      {"the same grid, terminals 1 and 6", grid, grid_p, {1, 6}}};
  for (const Case& c : cases) {
    for (std::int32_t depth = 0; depth <= c.instance.srlg_count; ++depth) {
      SrlgFailureTail tail;
      std::string failure;
      ASSERT_EQ(srlg_failure_tail(c.instance, c.p, c.terminals, depth, tail, failure), 0)
          << failure;
      EXPECT_NEAR(tail.probability, brute_force_tail(c.instance, c.p, c.terminals, depth), 1e-15)
          << c.name << ", depth " << depth;
      EXPECT_EQ(tail.depth, depth);
    }
    ExactOptions options;
    options.terminals = c.terminals;
    SrlgReliability exact;
    std::string failure;
    ASSERT_EQ(compute_srlg_reliability(c.instance, c.p, options, exact, failure), 0) << failure;
    SrlgFailureTail all;
    ASSERT_EQ(srlg_failure_tail(c.instance, c.p, c.terminals, c.instance.srlg_count, all, failure),
              0);
    EXPECT_NEAR(all.probability, 1.0 - exact.reliability, 1e-12) << c.name;
  }
}

// The automatic depth checks all of a small network's sets; a depth whose sets are too many
// is refused, naming it.
TEST(SrlgFailureTail, ChoosesItsDepthAndRefusesTooManySets) {
  const NetworkInstance ring = analysis_networks::worked_ring();
  SrlgFailureTail tail;
  std::string failure;
  ASSERT_EQ(srlg_failure_tail(ring, {0.9, 0.8, 0.95}, {}, -1, tail, failure), 0);
  EXPECT_EQ(tail.depth, 3);
  EXPECT_EQ(tail.sets_checked, 8u);
  EXPECT_GT(uncertain_sets(400, 4), 4e8);
  NetworkInstance many;
  many.vertex_count = 2;
  many.edge_count = 400;
  many.srlg_count = 400;
  for (std::int32_t e = 1; e <= 400; ++e) {
    many.edges[e] = {1, 2};
    many.srlgs[e] = {e};
    many.edge_srlg_count[e] = 1;
  }
  const std::vector<double> p(400, 0.9);
  EXPECT_EQ(srlg_failure_tail(many, p, {}, 4, tail, failure), 1);
  EXPECT_EQ(failure, "the exact tail of 4 failed SRLGs would check more than 400000000 sets");
}

}  // namespace
}  // namespace varnak
