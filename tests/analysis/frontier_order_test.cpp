#include "analysis/frontier_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "analysis/exact_spectra.hpp"
#include "instance/edge_rules.hpp"
#include "tests/analysis/grid_network.hpp"
#include "tests/support/instance_generator.hpp"

namespace varnak {
namespace {

// The same network as another file would give it: vertices renumbered, edges listed in
// another order (SRLG member lists follow their edges), SRLG ids kept. Ids outside
// 1..VNUM and 1..ENUM stay, since they name nothing that could be renumbered.
NetworkInstance relabelled(const NetworkInstance& instance, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::int32_t> vertex(static_cast<std::size_t>(instance.vertex_count) + 1);
  std::vector<std::int32_t> edge(static_cast<std::size_t>(instance.edge_count) + 1);
  std::iota(vertex.begin(), vertex.end(), 0);
  std::iota(edge.begin(), edge.end(), 0);
  std::shuffle(vertex.begin() + 1, vertex.end(), random);
  std::shuffle(edge.begin() + 1, edge.end(), random);
  const auto new_vertex = [&](std::int32_t v) {
    return is_vertex(v, instance.vertex_count) ? vertex[static_cast<std::size_t>(v)] : v;
  };
  const auto new_edge = [&](std::int32_t e) {
    return e >= 1 && e <= instance.edge_count ? edge[static_cast<std::size_t>(e)] : e;
  };
  NetworkInstance result = instance;
  result.edges.clear();
  result.edge_srlg_count.clear();
  for (const auto& [id, ends] : instance.edges) {
    result.edges[new_edge(id)] = {new_vertex(ends.first), new_vertex(ends.second)};
  }
  for (const auto& [id, count] : instance.edge_srlg_count) {
    result.edge_srlg_count[new_edge(id)] = count;
  }
  for (auto& [srlg, members] : result.srlgs) {
    for (std::int32_t& member : members) {
      member = new_edge(member);
    }
  }
  return result;
}

ExactSpectra exact_by_diagram(const NetworkInstance& instance) {
  ExactSpectra exact;
  std::string failure;
  ExactOptions options;
  options.method = ExactMethod::kDiagram;
  EXPECT_EQ(compute_exact_spectra(instance, options, exact, failure), 0) << failure;
  return exact;
}

DiagramNetwork diagram_network_of(const NetworkInstance& instance) {
  return compile_diagram_network(compile_edge_rules(instance));
}

// Rings with chords and ducts of several shapes, the awkward inputs of a file, and a grid:
// the networks whose order must not depend on numbers.
std::vector<std::pair<std::string, NetworkInstance>> networks_to_relabel() {
  std::vector<std::pair<std::string, NetworkInstance>> networks = {
      {"grid 2x3", analysis_networks::grid_2x3()}, {"worked ring", test_networks::worked_ring()}};
  const std::vector<test_networks::RingNetworkShape> shapes = {
      {12, 20, 18, 0.0, 0.3, 3, 1},  // ducts
      {14, 22, 16, 0.3, 0.3, 3, 2},  // free edges
      {8, 20, 18, 0.1, 0.5, 4, 8},   // dense, spread
      {20, 20, 20, 0.0, 0.0, 1, 0},  // a bare ring: every vertex alike
      {40, 70, 60, 0.0, 0.2, 5, 1},  // wider than the enumeration reaches
  };
  for (std::size_t shape = 0; shape < shapes.size(); ++shape) {
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
      networks.emplace_back("shape " + std::to_string(shape) + " seed " + std::to_string(seed),
                            test_networks::make_ring_network(shapes[shape], seed));
    }
  }
  for (std::uint64_t seed = 301; seed <= 320; ++seed) {
    networks.emplace_back("awkward " + std::to_string(seed),
                          test_networks::make_awkward_network(seed));
  }
  return networks;
}

TEST(FrontierOrder, ARenumberedFileGivesTheSameDiagramAndCounts) {
  for (const auto& [name, instance] : networks_to_relabel()) {
    SCOPED_TRACE(name);
    const ExactSpectra original = exact_by_diagram(instance);
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("relabelling " + std::to_string(seed));
      const ExactSpectra renumbered = exact_by_diagram(relabelled(instance, seed));
      EXPECT_EQ(renumbered.method, original.method);
      EXPECT_EQ(renumbered.diagram.frontier_width, original.diagram.frontier_width);
      EXPECT_EQ(renumbered.diagram.frontier_width_lower_bound,
                original.diagram.frontier_width_lower_bound);
      EXPECT_EQ(renumbered.diagram.most_remembered, original.diagram.most_remembered);
      EXPECT_EQ(renumbered.diagram.nodes, original.diagram.nodes);
      EXPECT_EQ(renumbered.connected_subsets, original.connected_subsets);
      EXPECT_EQ(renumbered.connected_subsets_with, original.connected_subsets_with);
      EXPECT_EQ(renumbered.bim_spectra, original.bim_spectra);
    }
  }
}

// A network of `vertex_count` vertices and the given edges, one SRLG of its own each, or
// all in SRLG 1 when `one_srlg`.
NetworkInstance network_of(std::int32_t vertex_count,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& edges,
                           bool one_srlg) {
  NetworkInstance instance;
  instance.vertex_count = vertex_count;
  instance.edge_count = static_cast<std::int32_t>(edges.size());
  instance.srlg_count = one_srlg ? 1 : instance.edge_count;
  for (std::int32_t e = 1; e <= instance.edge_count; ++e) {
    instance.edges[e] = {edges[static_cast<std::size_t>(e - 1)].first,
                         edges[static_cast<std::size_t>(e - 1)].second};
    instance.srlgs[one_srlg ? 1 : e].push_back(e);
    instance.edge_srlg_count[e] = 1;
  }
  return instance;
}

std::vector<std::pair<std::int32_t, std::int32_t>> complete_edges(std::int32_t n) {
  std::vector<std::pair<std::int32_t, std::int32_t>> edges;
  for (std::int32_t u = 1; u <= n; ++u) {
    for (std::int32_t v = u + 1; v <= n; ++v) {
      edges.emplace_back(u, v);
    }
  }
  return edges;
}

std::vector<std::pair<std::int32_t, std::int32_t>> cycle_edges(std::int32_t n) {
  std::vector<std::pair<std::int32_t, std::int32_t>> edges;
  for (std::int32_t v = 1; v <= n; ++v) {
    edges.emplace_back(v, v % n + 1);
  }
  return edges;
}

// Two paths of n vertices with a rung between each pair: pathwidth 2.
std::vector<std::pair<std::int32_t, std::int32_t>> ladder_edges(std::int32_t n) {
  std::vector<std::pair<std::int32_t, std::int32_t>> edges;
  for (std::int32_t v = 1; v <= n; ++v) {
    edges.emplace_back(v, n + v);
    if (v < n) {
      edges.emplace_back(v, v + 1);
      edges.emplace_back(n + v, n + v + 1);
    }
  }
  return edges;
}

// A cycle of n vertices and a hub joined to each: pathwidth 3.
std::vector<std::pair<std::int32_t, std::int32_t>> wheel_edges(std::int32_t n) {
  std::vector<std::pair<std::int32_t, std::int32_t>> edges = cycle_edges(n);
  for (std::int32_t v = 1; v <= n; ++v) {
    edges.emplace_back(n + 1, v);
  }
  return edges;
}

// The bound's worked values: minor-min-width is the treewidth on cycles and cliques, and a
// frontier measured before an edge may lack one vertex; edges that share their only SRLG
// need not start levels, so they bound nothing.
TEST(FrontierOrder, TheLowerBoundOnNetworksWhoseWidthIsKnown) {
  struct Case {
    const char* name;
    NetworkInstance instance;
    std::int32_t bound;
    std::int32_t width;  // the narrowest frontier of any edge order
  };
  const std::vector<Case> cases = {
      {"one edge", network_of(2, {{1, 2}}, false), 0, 0},
      {"path", network_of(4, {{1, 2}, {2, 3}, {3, 4}}, false), 0, 1},
      {"cycle of 9", network_of(9, cycle_edges(9), false), 1, 2},
      {"clique of 5", network_of(5, complete_edges(5), false), 3, 4},
      {"clique of 7", network_of(7, complete_edges(7), false), 5, 6},
      {"clique of 7, one SRLG", network_of(7, complete_edges(7), true), 0, 0},
      {"ladder of 2x12", network_of(24, ladder_edges(12), false), 1, 2},
      {"wheel of 12", network_of(13, wheel_edges(12), false), 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiagramNetwork network = diagram_network_of(c.instance);
    EXPECT_EQ(frontier_width_lower_bound(network), c.bound);
    EXPECT_EQ(plan_narrow_frontier(network).frontier_width, c.width);
  }
}

// The order found against the bound below it and against the order of the file, on
// networks from small to a few hundred edges.
TEST(FrontierOrder, TheWidthFoundLiesBetweenTheBoundAndTheFilesOrder) {
  std::vector<std::pair<std::string, NetworkInstance>> networks = networks_to_relabel();
  networks.emplace_back("small", test_networks::make_ring_network(test_networks::small_shape(), 7));
  networks.emplace_back("medium",
                        test_networks::make_ring_network(test_networks::medium_shape(), 7));
  networks.emplace_back("large", test_networks::make_ring_network(test_networks::large_shape(), 7));
  for (const auto& [name, instance] : networks) {
    SCOPED_TRACE(name);
    const DiagramNetwork network = diagram_network_of(instance);
    if (network.shape != DiagramNetwork::Shape::kNeedsDiagram) {
      continue;
    }
    const FrontierPlan plan = plan_narrow_frontier(network);
    std::vector<std::int32_t> file_order(network.ends.size());
    std::iota(file_order.begin(), file_order.end(), 0);
    const FrontierPlan as_listed = make_frontier_plan(network, file_order);
    EXPECT_LE(frontier_width_lower_bound(network), plan.frontier_width);
    EXPECT_LE(plan.state_bits, as_listed.state_bits);
    std::vector<std::int32_t> sorted = plan.edge_order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, file_order);
  }
}

}  // namespace
}  // namespace varnak
