#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "instance/edge_rules.hpp"
#include "instance/terminal_plan.hpp"

namespace varnak {

// The network as the SRLG decision diagram sees it, compiled from the edge rules.
//
// The free edges (up from the start) are contracted: a vertex of this network is a piece
// of the graph of free edges, numbered from 0. An SRLG edge whose ends fall into one
// piece joins nothing and is left out. So every edge here joins two distinct vertices and
// waits for SRLGs; it is up once the listings of its SRLGs that are up reach `needed`.
struct DiagramNetwork {
  enum class Shape {
    kNeverConnected,   // no vertex, or even all possible edges leave the network in pieces
    kAlwaysConnected,  // one vertex, or the free edges connect it by themselves
    kNeedsDiagram,
  };
  Shape shape = Shape::kNeverConnected;
  std::int32_t srlg_count = 0;
  std::int32_t vertex_count = 0;                            // pieces of the free edges
  std::vector<std::pair<std::int32_t, std::int32_t>> ends;  // 0-based pieces, first != second
  std::vector<std::int32_t> needed;
  // Edge e is listed by the distinct SRLGs listing_srlg[listing_offsets[e] .. [e+1]), each
  // listing_times[i] times (an SRLG may list an edge more than once).
  std::vector<std::uint32_t> listing_offsets;
  std::vector<std::int32_t> listing_srlg;
  std::vector<std::int32_t> listing_times;
  // By vertex: 1 when it holds a terminal. Empty: every vertex is one (all-terminal).
  std::vector<std::uint8_t> terminal;
  // SRLGs that every connected set holds (reduce_for_connection): they list no edge here.
  std::vector<std::int32_t> forced_srlgs;
};

// O(L log L + V) for L listings, V = VNUM; only after the edges were counted against a
// spanning tree, so that a huge VNUM with few edges costs nothing.
DiagramNetwork compile_diagram_network(const EdgeRules& rules);

// The network for a terminal set: connected means every terminal in one piece. Only the
// piece that every SRLG up makes of the terminals is kept, since no other edge can join
// them. O(L log L + V) for L listings, V the vertices that edges reach.
DiagramNetwork compile_terminal_diagram_network(const TerminalPlan& plan);

// The same network with what every connected set must hold taken out, for counting the
// connected SRLG sets (not for counting connected pairs, where sets that do not connect
// count too). Bridges decide it, found by one depth-first search:
// - A bridge with no terminal on one side (in all-terminal networks there is none) cuts off
//   a part no terminal needs: the part's edges leave, and an SRLG left listing nothing
//   counts as any SRLG that lists no edge, up or down alike.
// - A bridge with terminals on both sides is up in every connected set, so every SRLG
//   without whose listings it cannot come up (each of its SRLGs, when all its listings are
//   needed) is in every connected set: it is held up and joins `forced_srlgs`. Its
//   listings leave every edge, lowering what the edge still needs, and an edge that needs
//   nothing more is up from the start and is contracted.
// Contraction makes no new bridge, so one round finds them all. The counts of the whole
// network are those of the reduced one times x^(forced SRLGs). The shape may become
// kAlwaysConnected. O(V + E + listings).
DiagramNetwork reduce_for_connection(const DiagramNetwork& network);

// A terminal plan's listings as (edge, SRLG) pairs, sorted: an SRLG that lists an edge
// twice gives two equal pairs. O(L log L) for L listings.
std::vector<std::pair<std::int32_t, std::int32_t>> listings_by_edge(const TerminalPlan& plan);

// Adds an edge's listings, listings[first, next) of one edge, to `network` as its distinct
// SRLGs with their times, and closes the edge's range of listing_offsets.
void append_edge_listings(const std::vector<std::pair<std::int32_t, std::int32_t>>& listings,
                          std::size_t first, std::size_t next, DiagramNetwork& network);

// The order in which the diagram takes the edges, and what each level of it remembers.
//
// Level L decides SRLG srlg_of_level[L], at the first edge (in edge order) that lists it:
// edges are taken one after another, and an edge's undecided SRLGs are decided just
// before it, lowest id first. A state of level L is the partition into connected pieces of
// the frontier vertices (met by an edge already taken and by one still to take) and the
// values of the active SRLGs (decided, and listing an edge still to take).
struct FrontierPlan {
  std::vector<std::int32_t> edge_order;  // position -> edge
  std::int32_t level_count = 0;
  std::vector<std::int32_t> srlg_of_level;
  // The edges at positions [first_position_of_level[L], first_position_of_level[L+1]) are
  // taken between deciding level L and level L+1; the last entry is the edge count.
  std::vector<std::int32_t> first_position_of_level;
  std::vector<std::uint32_t> frontier_offsets;  // level L: frontier[offsets[L] .. [L+1])
  std::vector<std::int32_t> frontier;           // ascending vertex numbers
  std::vector<std::uint32_t> active_offsets;
  std::vector<std::int32_t> active;              // ascending SRLG ids
  std::vector<std::int32_t> first_position;      // by vertex: its first edge's position
  std::vector<std::int32_t> last_position;       // by vertex: its last edge's position
  std::vector<std::int32_t> srlg_last_position;  // by SRLG id (0 unused); -1 for no edge
  std::int32_t all_seen_position = 0;            // from here on every vertex has been met
  std::int32_t terminals_seen_position = 0;      // ... and every terminal (the same without)
  std::vector<std::int32_t> free_srlgs;  // SRLGs 1..S that list no edge here, but not forced
  std::int32_t frontier_width = 0;       // most frontier vertices at one level
  std::int32_t most_active = 0;          // most SRLGs remembered at one level
  double state_bits = 0.0;  // log2 of a rough bound on the states summed over the levels
};

// Lays out the levels for a given edge order (a permutation of the edges).
// O(levels · (V + S) + listings).
FrontierPlan make_frontier_plan(const DiagramNetwork& network,
                                const std::vector<std::int32_t>& edge_order);

// log2(2^a + 2^b) without leaving the range of doubles; a may be -infinity (no term yet).
double add_in_log2(double a, double b);

}  // namespace varnak
