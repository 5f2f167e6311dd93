/*
 * Turns edge rules into the compact multigraph a SRLG diagram is built over, and plans the order
 * for building it. compile_diagram_network contracts vertices joined by free edges into pieces and
 * keeps only edges between pieces, each with its needed count and its SRLG listings grouped as
 * (SRLG, times) in offset form. compile_terminal_diagram_network does the same for a terminal
 * plan, keeping just the terminals' component. reduce_for_connection runs a bridge search to cut
 * parts that cannot matter, hold up SRLGs a terminal-separating bridge needs, and contract edges
 * that are then always up. make_frontier_plan takes an edge order and records, per SRLG level, the
 * frontier vertices and still-active SRLGs, plus a log2 estimate of the state count.
 */
#include "analysis/diagram_network.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "common/disjoint_sets.hpp"

namespace varnak {

// Returns log2(2^a + 2^b) without forming the powers, so sums far beyond double range stay finite;
// a = -infinity stands for an empty sum. Factoring out the larger term keeps exp2's argument at or
// below 0: a = b = 3 gives 3 + log2(2) = 4, that is log2(8 + 8).
double add_in_log2(double a, double b) {
  if (a == -std::numeric_limits<double>::infinity()) {
    return b;
  }
  const double high = std::max(a, b);
  return high + std::log2(1.0 + std::exp2(std::min(a, b) - high));
}

// Vertices of `rules` are numbered from 1; the result's vertices are pieces numbered from 0 in
// order of their lowest vertex. Free edges are always up, so each group they join becomes one
// vertex.
DiagramNetwork compile_diagram_network(const EdgeRules& rules) {
  DiagramNetwork network;
  network.srlg_count = rules.srlg_count;
  // Settled cases leave ends, listings and vertex_count empty; only shape and srlg_count are set.
  if (too_few_edges_to_connect(rules)) {
    network.shape = DiagramNetwork::Shape::kNeverConnected;
    return network;
  }
  DisjointSets pieces(rules.vertex_count);
  for (const EdgeEnds& ends : rules.free_edges) {
    pieces.unite(ends.first, ends.second);
  }
  // Free edges alone join every vertex, so no SRLG state matters.
  if (pieces.is_connected()) {
    network.shape = DiagramNetwork::Shape::kAlwaysConnected;
    return network;
  }
  // Indexed by disjoint-set root; -1 until that piece receives its number.
  std::vector<std::int32_t> piece_of_root(static_cast<std::size_t>(rules.vertex_count) + 1, -1);
  const auto piece = [&](std::int32_t vertex) {
    std::int32_t& number = piece_of_root[static_cast<std::size_t>(pieces.find(vertex))];
    if (number < 0) {
      number = network.vertex_count++;
    }
    return number;
  };
  // Numbering every vertex first, in order, fixes the piece numbers before any edge is read, so
  // piece() in the edge loop only looks numbers up.
  for (std::int32_t vertex = 1; vertex <= rules.vertex_count; ++vertex) {
    piece(vertex);
  }

  network.listing_offsets.push_back(0);
  // Starts from the free-edge pieces and adds every kept edge, as if all SRLGs were up, to test at
  // the end whether any SRLG state can connect the network.
  DisjointSets possible = pieces;
  for (std::size_t edge = 0; edge < rules.ends.size(); ++edge) {
    const std::int32_t u = piece(rules.ends[edge].first);
    const std::int32_t v = piece(rules.ends[edge].second);
    // An edge inside one piece cannot change connectivity; every free edge lands here.
    if (u == v) {
      continue;
    }
    possible.unite(rules.ends[edge].first, rules.ends[edge].second);
    network.ends.emplace_back(u, v);
    network.needed.push_back(rules.needed[edge]);
    // An SRLG may appear more than once in an edge's list; the ordered map merges repeats into one
    // listing with its count, sorted by SRLG id: list {4, 2, 4} becomes (2, 1), (4, 2).
    std::map<std::int32_t, std::int32_t> times;
    for (std::uint32_t i = rules.edge_offsets[edge]; i < rules.edge_offsets[edge + 1]; ++i) {
      ++times[rules.srlgs_of_edge[i]];
    }
    for (const auto& [srlg, count] : times) {
      network.listing_srlg.push_back(srlg);
      network.listing_times.push_back(count);
    }
    // One offset per kept edge, so kept edge i's listings are [listing_offsets[i],
    // listing_offsets[i+1]).
    network.listing_offsets.push_back(static_cast<std::uint32_t>(network.listing_srlg.size()));
  }
  // If even with every SRLG up the kept edges leave pieces apart, no subset can connect.
  network.shape = possible.is_connected() ? DiagramNetwork::Shape::kNeedsDiagram
                                          : DiagramNetwork::Shape::kNeverConnected;
  return network;
}

// The plan numbers vertices from 0, so the disjoint sets take v + 1. Only the all-up component
// holding the chosen terminal is kept, renumbered in original order.
DiagramNetwork compile_terminal_diagram_network(const TerminalPlan& plan) {
  DiagramNetwork network;
  network.srlg_count = plan.srlg_count;
  if (plan.terminal_pieces <= 1) {
    network.shape = DiagramNetwork::Shape::kAlwaysConnected;
    return network;
  }
  if (plan.never_up) {
    network.shape = DiagramNetwork::Shape::kNeverConnected;
    return network;
  }
  // The terminals lie in one piece with every SRLG up (never_up is false), and every
  // terminal is on an edge (else it would be a piece of its own for good).
  DisjointSets all_up(plan.vertex_count);
  // Every edge is joined regardless of SRLGs: only reachability with all up decides which vertices
  // are kept.
  for (std::size_t e = 0; e < plan.first_end.size(); ++e) {
    all_up.unite(plan.first_end[e] + 1, plan.second_end[e] + 1);
  }
  const auto weight = plan.terminal_weight.begin();
  // Index of the first vertex with positive terminal weight; its component root picks the kept
  // component.
  const std::int32_t some_terminal = static_cast<std::int32_t>(
      std::find_if(weight, plan.terminal_weight.end(), [](std::int64_t w) { return w > 0; }) -
      weight);
  const std::int32_t kept_root = all_up.find(some_terminal + 1);
  // Kept vertices get new numbers from 0 in original order, others stay -1; terminal gets 1 for
  // positive-weight vertices.
  std::vector<std::int32_t> renumbered(static_cast<std::size_t>(plan.vertex_count), -1);
  for (std::int32_t v = 0; v < plan.vertex_count; ++v) {
    if (all_up.find(v + 1) == kept_root) {
      renumbered[static_cast<std::size_t>(v)] = network.vertex_count++;
      network.terminal.push_back(plan.terminal_weight[static_cast<std::size_t>(v)] > 0 ? 1 : 0);
    }
  }

  // (edge, SRLG) pairs sorted by edge then SRLG, so each edge's listings form one contiguous run.
  const std::vector<std::pair<std::int32_t, std::int32_t>> listings = listings_by_edge(plan);
  network.listing_offsets.push_back(0);
  std::size_t next = 0;
  for (std::size_t e = 0; e < plan.first_end.size(); ++e) {
    const std::size_t first = next;
    // next moves past edge e's run before the skip below, so runs of dropped edges are consumed
    // too and each later edge finds its run starting at `next`.
    while (next < listings.size() && listings[next].first == static_cast<std::int32_t>(e)) {
      ++next;
    }
    const std::int32_t u = renumbered[static_cast<std::size_t>(plan.first_end[e])];
    const std::int32_t v = renumbered[static_cast<std::size_t>(plan.second_end[e])];
    // An edge's ends share an all-up component, so u < 0 implies v < 0 and checking u is enough.
    if (u < 0) {
      continue;  // both ends lie outside the terminals' piece
    }
    network.ends.emplace_back(u, v);
    network.needed.push_back(plan.needed[e]);
    append_edge_listings(listings, first, next, network);
  }
  network.shape = DiagramNetwork::Shape::kNeedsDiagram;
  return network;
}

// Inverts the plan's per-SRLG edge lists (SRLG s at srlg_offsets[s-1]..srlg_offsets[s]) into
// (edge, SRLG) pairs. Repeats are kept, so an SRLG listing an edge twice gives two equal pairs,
// which append_edge_listings counts.
std::vector<std::pair<std::int32_t, std::int32_t>> listings_by_edge(const TerminalPlan& plan) {
  std::vector<std::pair<std::int32_t, std::int32_t>> listings;
  for (std::int32_t srlg = 1; srlg <= plan.srlg_count; ++srlg) {
    for (std::uint32_t i = plan.srlg_offsets[static_cast<std::size_t>(srlg) - 1];
         i < plan.srlg_offsets[static_cast<std::size_t>(srlg)]; ++i) {
      listings.emplace_back(plan.edges_of_srlg[i], srlg);
    }
  }
  std::sort(listings.begin(), listings.end());
  return listings;
}

// Turns one edge's run listings[first, next) into (SRLG, times) listings by counting equal SRLGs,
// which sit together because the run is sorted: SRLGs 3, 3, 7 give (3, 2), (7, 1). An empty run
// still closes the edge's offset range, keeping one offset per appended edge.
void append_edge_listings(const std::vector<std::pair<std::int32_t, std::int32_t>>& listings,
                          std::size_t first, std::size_t next, DiagramNetwork& network) {
  for (std::size_t i = first; i < next;) {
    std::size_t j = i;
    while (j < next && listings[j].second == listings[i].second) {
      ++j;
    }
    network.listing_srlg.push_back(listings[i].second);
    network.listing_times.push_back(static_cast<std::int32_t>(j - i));
    i = j;
  }
  network.listing_offsets.push_back(static_cast<std::uint32_t>(network.listing_srlg.size()));
}

namespace {

// The bridges of a multigraph by an iterative depth-first search (parallel edges are no
// bridges), with the terminals below each: `parent_edge[v]` is the tree edge into v (-1 at
// a root), `below[v]` the terminals in v's subtree, [enter[v], leave[v]) its span in the
// visiting order. O(V + E).
struct BridgeSearch {
  std::vector<std::int32_t> parent_edge;
  std::vector<std::int32_t> below;
  std::vector<std::int32_t> enter;
  std::vector<std::int32_t> leave;
  std::vector<std::uint8_t> is_bridge;  // by edge
};

// Incidences are gathered in offset form: each end raises its vertex's count, and the prefix sum
// turns counts into starts. A self-loop appears twice in its vertex's list.
BridgeSearch find_bridges(const DiagramNetwork& network) {
  const std::size_t n = static_cast<std::size_t>(network.vertex_count);
  const std::size_t edges = network.ends.size();
  std::vector<std::uint32_t> offsets(n + 1, 0);
  for (const auto& [u, v] : network.ends) {
    ++offsets[static_cast<std::size_t>(u) + 1];
    ++offsets[static_cast<std::size_t>(v) + 1];
  }
  for (std::size_t v = 0; v < n; ++v) {
    offsets[v + 1] += offsets[v];
  }
  // Each edge is written once under each end; fill is the per-vertex write cursor.
  std::vector<std::int32_t> incident(2 * edges);
  std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::size_t e = 0; e < edges; ++e) {
    incident[fill[static_cast<std::size_t>(network.ends[e].first)]++] =
        static_cast<std::int32_t>(e);
    incident[fill[static_cast<std::size_t>(network.ends[e].second)]++] =
        static_cast<std::int32_t>(e);
  }

  BridgeSearch search;
  search.parent_edge.assign(n, -1);
  search.below.assign(n, 0);
  search.enter.assign(n, -1);
  search.leave.assign(n, -1);
  search.is_bridge.assign(edges, 0);
  std::vector<std::int32_t> low(n, 0);
  // The next incidence still to scan per vertex, so the explicit stack resumes a vertex where it
  // stopped, as a recursive search's loop would.
  std::vector<std::uint32_t> next_incident(offsets.begin(), offsets.end() - 1);
  std::vector<std::int32_t> stack;
  std::int32_t clock = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (search.enter[root] >= 0) {
      continue;
    }
    stack.push_back(static_cast<std::int32_t>(root));
    search.enter[root] = low[root] = clock++;
    while (!stack.empty()) {
      const std::size_t v = static_cast<std::size_t>(stack.back());
      if (next_incident[v] < offsets[v + 1]) {
        const std::int32_t e = incident[next_incident[v]++];
        // Only the tree edge into v is skipped, by id; a parallel edge to the parent counts as a
        // back edge and lowers low[v], so parallel edges never become bridges.
        if (e == search.parent_edge[v]) {
          continue;
        }
        const auto& [a, b] = network.ends[static_cast<std::size_t>(e)];
        const std::size_t w = static_cast<std::size_t>(a == static_cast<std::int32_t>(v) ? b : a);
        // A visited neighbour's entry time can lower v's low; an unvisited one becomes v's child
        // and is entered now.
        if (search.enter[w] >= 0) {
          low[v] = std::min(low[v], search.enter[w]);
        } else {
          search.parent_edge[w] = e;
          search.enter[w] = low[w] = clock++;
          stack.push_back(static_cast<std::int32_t>(w));
        }
        continue;
      }
      stack.pop_back();
      // clock is now one past the last entry time in v's subtree, giving the half-open span.
      search.leave[v] = clock;
      // Without terminal flags every vertex counts as a terminal.
      search.below[v] += network.terminal.empty() || network.terminal[v] != 0 ? 1 : 0;
      const std::int32_t e = search.parent_edge[v];
      if (e >= 0) {
        const auto& [a, b] = network.ends[static_cast<std::size_t>(e)];
        const std::size_t parent =
            static_cast<std::size_t>(a == static_cast<std::int32_t>(v) ? b : a);
        low[parent] = std::min(low[parent], low[v]);
        search.below[parent] += search.below[v];
        // The tree edge is a bridge when nothing in v's subtree reaches back to the parent or
        // above: enter[parent] = 2 and low[v] = 3 make it one. v's totals are final here because
        // children are popped before their parent.
        search.is_bridge[static_cast<std::size_t>(e)] = low[v] > search.enter[parent] ? 1 : 0;
      }
    }
  }
  return search;
}

}  // namespace

// Cuts vertices that cannot affect whether the terminals connect, holds up the SRLGs that a bridge
// with terminals on both sides needs, and contracts edges that are then always up. Other shapes
// are returned unchanged.
DiagramNetwork reduce_for_connection(const DiagramNetwork& network) {
  if (network.shape != DiagramNetwork::Shape::kNeedsDiagram) {
    return network;
  }
  const std::size_t n = static_cast<std::size_t>(network.vertex_count);
  const BridgeSearch search = find_bridges(network);
  // Such a network is in one piece with every SRLG up, so one search tree spans it.
  const std::int32_t terminals = search.below[0];

  // Kept: the vertices whose span in the visiting order no cut-off part covers. A part
  // without terminals below a bridge is the bridge's subtree; one with every terminal below
  // leaves everything outside the subtree, and the deepest such subtree decides.
  std::vector<std::int32_t> cut_depth(n + 1, 0);  // +1 at a cut part's start, -1 past its end
  // Visiting-order span of the deepest bridge subtree holding every terminal; all outside it is
  // cut. Starts as the whole order.
  std::int32_t kept_from = 0;
  std::int32_t kept_to = static_cast<std::int32_t>(n);
  std::vector<std::uint8_t> forced(static_cast<std::size_t>(network.srlg_count) + 1, 0);
  for (std::size_t v = 0; v < n; ++v) {
    const std::int32_t e = search.parent_edge[v];
    if (e < 0 || search.is_bridge[static_cast<std::size_t>(e)] == 0) {
      continue;
    }
    if (search.below[v] == 0) {
      ++cut_depth[static_cast<std::size_t>(search.enter[v])];
      --cut_depth[static_cast<std::size_t>(search.leave[v])];
    } else if (search.below[v] == terminals) {
      // Subtrees holding every terminal are nested along one root path, so the one entered latest
      // is the deepest.
      if (search.enter[v] > kept_from) {
        kept_from = search.enter[v];
        kept_to = search.leave[v];
      }
    } else {
      // This bridge must be up. An SRLG whose loss leaves fewer listings than needed is forced:
      // listings (2,1), (5,2) with needed 2 give listed 3; dropping 5 leaves 1 < 2, so 5 is
      // forced, while dropping 2 leaves 2.
      const std::size_t edge = static_cast<std::size_t>(e);
      std::int32_t listed = 0;
      for (std::uint32_t i = network.listing_offsets[edge]; i < network.listing_offsets[edge + 1];
           ++i) {
        listed += network.listing_times[i];
      }
      for (std::uint32_t i = network.listing_offsets[edge]; i < network.listing_offsets[edge + 1];
           ++i) {
        if (listed - network.listing_times[i] < network.needed[edge]) {
          forced[static_cast<std::size_t>(network.listing_srlg[i])] = 1;
        }
      }
    }
  }
  std::vector<std::uint8_t> kept_at(n, 0);  // by visiting order
  // Running sum of the marks: depth counts cut subtrees covering this position, so 0 means none.
  for (std::int32_t order = 0, depth = 0; order < static_cast<std::int32_t>(n); ++order) {
    depth += cut_depth[static_cast<std::size_t>(order)];
    kept_at[static_cast<std::size_t>(order)] = depth == 0 && order >= kept_from && order < kept_to;
  }
  const auto kept = [&](std::int32_t v) {
    return kept_at[static_cast<std::size_t>(search.enter[static_cast<std::size_t>(v)])] != 0;
  };

  DiagramNetwork reduced;
  reduced.srlg_count = network.srlg_count;
  for (std::int32_t srlg = 1; srlg <= network.srlg_count; ++srlg) {
    if (forced[static_cast<std::size_t>(srlg)] != 0) {
      reduced.forced_srlgs.push_back(srlg);
    }
  }
  // What each kept edge still needs once the forced SRLGs are up; an edge needing nothing
  // joins its ends from the start.
  std::vector<std::int32_t> still_needed(network.ends.size(), 0);
  DisjointSets pieces(network.vertex_count);  // vertex v is v + 1 here
  for (std::size_t e = 0; e < network.ends.size(); ++e) {
    const auto& [u, v] = network.ends[e];
    if (!kept(u) || !kept(v)) {
      continue;
    }
    still_needed[e] = network.needed[e];
    for (std::uint32_t i = network.listing_offsets[e]; i < network.listing_offsets[e + 1]; ++i) {
      if (forced[static_cast<std::size_t>(network.listing_srlg[i])] != 0) {
        still_needed[e] -= network.listing_times[i];
      }
    }
    // An edge needing nothing more is up in every remaining state, so its ends become one vertex
    // of the reduced network.
    if (still_needed[e] <= 0) {
      pieces.unite(u + 1, v + 1);
    }
  }
  // Pieces are numbered in order of first kept vertex; a terminal flag per piece is added only
  // when the input has terminal flags.
  std::vector<std::int32_t> piece_of_root(n + 1, -1);
  const auto piece = [&](std::int32_t v) {
    std::int32_t& number = piece_of_root[static_cast<std::size_t>(pieces.find(v + 1))];
    if (number < 0) {
      number = reduced.vertex_count++;
      if (!network.terminal.empty()) {
        reduced.terminal.push_back(0);
      }
    }
    return number;
  };
  for (std::int32_t v = 0; v < network.vertex_count; ++v) {
    if (kept(v)) {
      const std::int32_t p = piece(v);
      if (!network.terminal.empty() && network.terminal[static_cast<std::size_t>(v)] != 0) {
        reduced.terminal[static_cast<std::size_t>(p)] = 1;
      }
    }
  }
  // Without terminal flags every piece counts as a terminal piece.
  const std::int32_t terminal_pieces =
      reduced.terminal.empty() ? reduced.vertex_count
                               : static_cast<std::int32_t>(std::count(reduced.terminal.begin(),
                                                                      reduced.terminal.end(), 1));
  reduced.listing_offsets.push_back(0);
  for (std::size_t e = 0; e < network.ends.size(); ++e) {
    const auto& [u, v] = network.ends[e];
    // Drops edges touching cut parts, edges already up, and edges whose ends were joined through
    // other always-up edges. piece() here only looks up numbers given in the loop above.
    if (!kept(u) || !kept(v) || still_needed[e] <= 0 || piece(u) == piece(v)) {
      continue;
    }
    reduced.ends.emplace_back(piece(u), piece(v));
    reduced.needed.push_back(still_needed[e]);
    // Forced SRLGs are up for good, so their listings go; still_needed has already subtracted
    // their times.
    for (std::uint32_t i = network.listing_offsets[e]; i < network.listing_offsets[e + 1]; ++i) {
      if (forced[static_cast<std::size_t>(network.listing_srlg[i])] == 0) {
        reduced.listing_srlg.push_back(network.listing_srlg[i]);
        reduced.listing_times.push_back(network.listing_times[i]);
      }
    }
    reduced.listing_offsets.push_back(static_cast<std::uint32_t>(reduced.listing_srlg.size()));
  }
  // One terminal piece means the forced SRLGs alone connect the terminals.
  reduced.shape = terminal_pieces <= 1 ? DiagramNetwork::Shape::kAlwaysConnected
                                       : DiagramNetwork::Shape::kNeedsDiagram;
  return reduced;
}

// Each SRLG's level is the rank of its first listing in the given edge order, and that listing's
// position starts the level. first_position and last_position record where each vertex is first
// and last met, -1 for a vertex on no edge.
FrontierPlan make_frontier_plan(const DiagramNetwork& network,
                                const std::vector<std::int32_t>& edge_order) {
  FrontierPlan plan;
  plan.edge_order = edge_order;
  const std::size_t n = static_cast<std::size_t>(network.vertex_count);
  const std::size_t srlg_slots = static_cast<std::size_t>(network.srlg_count) + 1;
  const std::int32_t edge_count = static_cast<std::int32_t>(edge_order.size());

  plan.first_position.assign(n, -1);
  plan.last_position.assign(n, -1);
  plan.srlg_last_position.assign(srlg_slots, -1);
  std::vector<std::int32_t> level_of_srlg(srlg_slots, -1);
  for (std::int32_t position = 0; position < edge_count; ++position) {
    const std::size_t edge =
        static_cast<std::size_t>(edge_order[static_cast<std::size_t>(position)]);
    for (const std::int32_t end : {network.ends[edge].first, network.ends[edge].second}) {
      std::int32_t& first = plan.first_position[static_cast<std::size_t>(end)];
      first = first < 0 ? position : first;
      plan.last_position[static_cast<std::size_t>(end)] = position;
    }
    for (std::uint32_t i = network.listing_offsets[edge]; i < network.listing_offsets[edge + 1];
         ++i) {
      const std::int32_t srlg = network.listing_srlg[i];
      plan.srlg_last_position[static_cast<std::size_t>(srlg)] = position;
      // SRLGs first listed by the same edge get consecutive levels sharing that starting position.
      if (level_of_srlg[static_cast<std::size_t>(srlg)] < 0) {
        level_of_srlg[static_cast<std::size_t>(srlg)] = plan.level_count++;
        plan.srlg_of_level.push_back(srlg);
        plan.first_position_of_level.push_back(position);
      }
    }
  }
  // Sentinel, so level L spans positions [first_position_of_level[L],
  // first_position_of_level[L+1]).
  plan.first_position_of_level.push_back(edge_count);
  // A forced SRLG lists no edge here, yet is held up rather than free to be either.
  for (const std::int32_t srlg : network.forced_srlgs) {
    // Any non-negative value keeps the SRLG out of free_srlgs; it is not used as a level index.
    level_of_srlg[static_cast<std::size_t>(srlg)] = plan.level_count;
  }
  for (std::int32_t srlg = 1; srlg <= network.srlg_count; ++srlg) {
    if (level_of_srlg[static_cast<std::size_t>(srlg)] < 0) {
      plan.free_srlgs.push_back(srlg);
    }
  }
  // The latest position at which some vertex is first met.
  plan.all_seen_position =
      n == 0 ? 0 : *std::max_element(plan.first_position.begin(), plan.first_position.end());
  // The same over terminals only; without terminal flags every vertex counts.
  plan.terminals_seen_position = network.terminal.empty() ? plan.all_seen_position : 0;
  for (std::size_t v = 0; v < network.terminal.size(); ++v) {
    if (network.terminal[v] != 0) {
      plan.terminals_seen_position = std::max(plan.terminals_seen_position, plan.first_position[v]);
    }
  }

  // Level L: frontier vertices met before its position and met again at or after it;
  // active SRLGs decided at a lower level that list an edge at or after it.
  plan.frontier_offsets.push_back(0);
  plan.active_offsets.push_back(0);
  double bits = -std::numeric_limits<double>::infinity();
  for (std::int32_t level = 0; level < plan.level_count; ++level) {
    const std::int32_t position = plan.first_position_of_level[static_cast<std::size_t>(level)];
    const std::size_t frontier_start = plan.frontier.size();
    for (std::size_t v = 0; v < n; ++v) {
      // These vertices' connectivity must be carried across the level's starting position.
      if (plan.first_position[v] < position && plan.last_position[v] >= position) {
        plan.frontier.push_back(static_cast<std::int32_t>(v));
      }
    }
    const std::size_t active_start = plan.active.size();
    for (std::int32_t earlier = 0; earlier < level; ++earlier) {
      const std::int32_t srlg = plan.srlg_of_level[static_cast<std::size_t>(earlier)];
      // The SRLG's state still matters to an edge at or after this level's start.
      if (plan.srlg_last_position[static_cast<std::size_t>(srlg)] >= position) {
        plan.active.push_back(srlg);
      }
    }
    // Sorted by SRLG id within this level's slice only.
    std::sort(plan.active.begin() + static_cast<std::ptrdiff_t>(active_start), plan.active.end());
    plan.frontier_offsets.push_back(static_cast<std::uint32_t>(plan.frontier.size()));
    plan.active_offsets.push_back(static_cast<std::uint32_t>(plan.active.size()));
    const std::int32_t width = static_cast<std::int32_t>(plan.frontier.size() - frontier_start);
    const std::int32_t remembered = static_cast<std::int32_t>(plan.active.size() - active_start);
    plan.frontier_width = std::max(plan.frontier_width, width);
    plan.most_active = std::max(plan.most_active, remembered);
    // A partition of w frontier vertices of a sparse network is about one of 4^w
    // (non-crossing partitions); each active SRLG doubles the states at most.
    bits = add_in_log2(bits, 2.0 * width + remembered);
  }
  // bits began at -infinity, the empty sum, so no level gives 0 instead. Two levels of width 1
  // with no active SRLGs give log2(4 + 4) = 3.
  plan.state_bits = plan.level_count == 0 ? 0.0 : bits;
  return plan;
}

}  // namespace varnak
