#pragma once

#include <cstdint>

#include "analysis/diagram_network.hpp"

namespace varnak {

// Chooses an edge order that keeps the frontier narrow, the same whatever the numbers of
// the vertices and edges: only the graph, the terminals and the SRLG listings of the edges
// (SRLG ids included) steer it, so a renumbered file gives the same width, the same diagram
// and the same results.
//
// Vertex orders are grown greedily, each next vertex one that leaves the fewest vertices on
// the frontier; ties go by structural colours (colour refinement from degrees, terminals and
// listings) and by the order so far. Only vertices that colour refinement cannot tell apart
// are left to their numbers, and those are almost always exchanged by an automorphism, so
// that either gives the same width. The first orders start from each colour class; then
// randomized restarts (now and then a vertex one worse than the best) until a work budget
// proportional to the network runs out. The best few orders are then improved in turn by
// local search: a short run of vertices near a level drawn by its share of the states moves
// a short way, and the move stays unless the order scores worse; an order is left after
// many moves without a better score. The search for improvements may spend
// from half the greedy's budget, for networks whose diagram is cheap anyway, up to
// kMostExtension / 2 times it as the bound on the states grows, since the counting that
// follows costs about the diagram's nodes. Every draw comes from a source seeded by the
// colours and every budget counts work, not time, so that the choice is reproducible.
// Orders are compared by the nodes expected: the bound on each level's states
// (FrontierPlan::state_bits sums them) to the power 3/4, which follows how the nodes grew.
// O(budget) with budget up to kOrderWorkPerUnit · (1 + kMostExtension / 2) · (V + E +
// listings), beyond the colours' O(rounds · E log E).
FrontierPlan plan_narrow_frontier(const DiagramNetwork& network);

// A lower bound on the frontier width of every edge order: the minor-min-width bound on the
// treewidth of the edges that hold an SRLG of their own (every such edge starts a level),
// less one, since a frontier measured before an edge may miss one vertex of a path
// decomposition's bag. Numbering-free up to ties the colours leave. O(V^2 + E^2) at worst,
// cut short (still a bound) past a work budget proportional to the network.
std::int32_t frontier_width_lower_bound(const DiagramNetwork& network);

}  // namespace varnak
