// What every connected set must hold, taken out before the diagram: the SRLGs a bridge
// needs are held up and parts beyond a bridge that no terminal needs leave. Checked on its
// own on a small fixture, then through the counts and the reliabilities against every
// subset played out, on networks made to have bridges in shared SRLGs, pendant chains,
// edges that need fewer listings than they have, free edges and terminals on either side.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/diagram_network.hpp"
#include "analysis/exact_spectra.hpp"
#include "instance/edge_rules.hpp"
#include "instance/terminal_plan.hpp"
#include "tests/analysis/subset_brute_force.hpp"

namespace varnak {
namespace {

// Edge i+1 joins ends[i]; SRLG s+1 lists listed[s]; an edge needs all its listings unless
// `needed` says otherwise (edge id -> count).
NetworkInstance network_of(std::int32_t vertices,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& ends,
                           const std::vector<std::vector<std::int32_t>>& listed,
                           const std::map<std::int32_t, std::int32_t>& needed = {}) {
  NetworkInstance instance;
  instance.vertex_count = vertices;
  instance.edge_count = static_cast<std::int32_t>(ends.size());
  instance.srlg_count = static_cast<std::int32_t>(listed.size());
  for (std::size_t e = 0; e < ends.size(); ++e) {
    instance.edges[static_cast<std::int32_t>(e) + 1] = {ends[e].first, ends[e].second};
  }
  for (std::size_t s = 0; s < listed.size(); ++s) {
    instance.srlgs[static_cast<std::int32_t>(s) + 1] = listed[s];
    for (const std::int32_t edge : listed[s]) {
      ++instance.edge_srlg_count[edge];
    }
  }
  for (const auto& [edge, count] : needed) {
    instance.edge_srlg_count[edge] = count;
  }
  return instance;
}

// A 4-cycle 1-2-3-4 (edges 1-4), a bridge 4-5 (edge 5) and a tail 5-6-7 (edges 6, 7), each
// edge its own SRLG; SRLG 8 is a duct that holds the bridge and cycle edge 2, and SRLG 9
// lists nothing.
NetworkInstance lollipop() {
  return network_of(7, {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {4, 5}, {5, 6}, {6, 7}},
                    {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {5, 2}, {}});
}

DiagramNetwork reduced_of(const NetworkInstance& instance,
                          const std::vector<std::int32_t>& terminals) {
  if (terminals.empty()) {
    return reduce_for_connection(compile_diagram_network(compile_edge_rules(instance)));
  }
  return reduce_for_connection(
      compile_terminal_diagram_network(build_terminal_plan(instance, terminals)));
}

TEST(ConnectionReduction, HoldsUpWhatABridgeNeedsAndDropsWhatNoTerminalNeeds) {
  struct Case {
    std::string name;
    NetworkInstance instance;
    std::vector<std::int32_t> terminals;
    std::vector<std::int32_t> forced;
    std::size_t edges_left;
  };
  // Either SRLG of the bridge brings it up once it needs only one listing.
  const NetworkInstance either =
      network_of(7, {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {4, 5}, {5, 6}, {6, 7}},
                 {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {5, 2}, {}}, {{5, 1}});
  const std::vector<Case> cases = {
      {"every vertex", lollipop(), {}, {5, 6, 7, 8}, 4},
      {"terminals on the cycle", lollipop(), {1, 3}, {}, 4},
      {"terminals across the bridge", lollipop(), {1, 6}, {5, 6, 8}, 4},
      {"terminals on the tail", lollipop(), {5, 7}, {6, 7}, 0},
      {"a bridge that needs one listing", either, {}, {6, 7}, 5},
  };
  for (const Case& input : cases) {
    SCOPED_TRACE(input.name);
    const DiagramNetwork reduced = reduced_of(input.instance, input.terminals);
    EXPECT_EQ(reduced.forced_srlgs, input.forced);
    EXPECT_EQ(reduced.ends.size(), input.edges_left);
    for (std::size_t e = 0; e < reduced.ends.size(); ++e) {
      EXPECT_NE(reduced.ends[e].first, reduced.ends[e].second);
      EXPECT_GT(reduced.needed[e], 0);
    }
  }
}

// A random spanning tree with a few more edges, so that most networks have bridges and
// pendant chains; edges listed by one or two SRLGs (now and then one SRLG twice, now and
// then needing fewer listings than they have), some free, some SRLGs listing nothing.
NetworkInstance random_network(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const auto below = [&](std::int32_t n) {
    return static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(n));
  };
  const std::int32_t vertices = 4 + below(5);
  const std::int32_t srlgs = 5 + below(7);
  std::vector<std::pair<std::int32_t, std::int32_t>> ends;
  for (std::int32_t v = 2; v <= vertices; ++v) {
    ends.emplace_back(1 + below(v - 1), v);
  }
  for (std::int32_t extra = below(4); extra > 0; --extra) {
    const std::int32_t u = 1 + below(vertices);
    const std::int32_t v = 1 + below(vertices);
    if (u != v) {
      ends.emplace_back(u, v);
    }
  }
  std::vector<std::vector<std::int32_t>> listed(static_cast<std::size_t>(srlgs));
  std::map<std::int32_t, std::int32_t> needed;
  for (std::int32_t edge = 1; edge <= static_cast<std::int32_t>(ends.size()); ++edge) {
    const std::int32_t kind = below(10);
    if (kind == 0) {
      continue;  // free
    }
    const std::int32_t first = below(srlgs - 1);  // the last SRLG lists nothing
    listed[static_cast<std::size_t>(first)].push_back(edge);
    if (kind >= 6) {
      const std::int32_t second = kind == 6 ? first : below(srlgs - 1);
      listed[static_cast<std::size_t>(second)].push_back(edge);
      if (kind == 9) {
        needed[edge] = 1;
      }
    }
  }
  return network_of(vertices, ends, listed, needed);
}

TEST(ConnectionReduction, CountsAndReliabilitiesEqualEverySubsetPlayedOut) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    const NetworkInstance instance = random_network(seed);
    std::vector<std::vector<std::int32_t>> terminal_sets = {{}, {1, instance.vertex_count}};
    if (instance.vertex_count >= 6) {
      terminal_sets.push_back({2, 3, instance.vertex_count - 1});
    }
    for (const std::vector<std::int32_t>& terminals : terminal_sets) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(terminals.size()) +
                   " terminals");
      std::vector<bool> connected;
      if (terminals.empty()) {
        connected = brute_force::connected_subsets(instance);
      } else {
        for (const std::uint64_t pairs : brute_force::joined_terminal_pairs(instance, terminals)) {
          connected.push_back(pairs == terminals.size() * (terminals.size() - 1) / 2);
        }
      }
      ExactOptions options;
      options.method = ExactMethod::kDiagram;
      options.terminals = terminals;
      ExactSpectra exact;
      std::string failure;
      ASSERT_EQ(compute_exact_spectra(instance, options, exact, failure), 0) << failure;
      brute_force::expect_same_counts(exact,
                                      brute_force::count_by_size(connected, instance.srlg_count));

      std::vector<double> up(static_cast<std::size_t>(instance.srlg_count));
      for (std::size_t s = 0; s < up.size(); ++s) {
        up[s] = 0.05 + 0.9 * static_cast<double>((seed * 7 + s * 13) % 17) / 16.0;
      }
      SrlgReliability reliability;
      ASSERT_EQ(compute_srlg_reliability(instance, up, options, reliability, failure), 0)
          << failure;
      EXPECT_NEAR(reliability.reliability, brute_force::reliability_over_subsets(connected, up),
                  1e-12);
      for (std::int32_t s = 1; s <= instance.srlg_count; ++s) {
        const SrlgImportance& importance = reliability.importances[static_cast<std::size_t>(s) - 1];
        const double held_up = brute_force::reliability_over_subsets(connected, up, s, true);
        const double held_down = brute_force::reliability_over_subsets(connected, up, s, false);
        EXPECT_NEAR(importance.reliability_up, held_up, 1e-12) << "SRLG " << s;
        EXPECT_NEAR(importance.reliability_down, held_down, 1e-12) << "SRLG " << s;
        EXPECT_NEAR(importance.importance, held_up - held_down, 1e-12) << "SRLG " << s;
      }
    }
  }
}

}  // namespace
}  // namespace varnak
