#include "analysis/cut_sets.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/disjoint_sets.hpp"
#include "instance/edge_rules.hpp"
#include "instance/terminal_set.hpp"

namespace varnak {
namespace {

// SplitMix64: the cut-space labels, the same on every platform.
std::uint64_t next_label(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The network as the enumeration sees it: the pieces that the free edges join are single
// nodes (1..node_count), and only the SRLG edges between two pieces matter; an SRLG edge
// inside one piece can never disconnect anything and is left out.
//
// Each edge carries a label in the cut space of the network with every SRLG up: a random
// word for an edge off a spanning tree, and for a tree edge the XOR of the words of the
// edges whose cycle through the tree runs over it. A set of edges whose failure
// disconnects the network holds a cut, and the labels of a cut XOR to 0; so when the
// labels of the failed edges are linearly independent, the network is surely still
// connected. Dependent labels are checked with a union-find, so every answer is exact.
//
// With terminals, only the piece that holds them with every SRLG up is kept: no edge
// outside it can join or part them, and on that piece the labels' argument holds as on a
// connected network. Vertices outside it belong to node 0, which no edge reaches.
struct FailureNetwork {
  std::int32_t vertex_count = 0;
  std::int32_t node_count = 0;
  bool connected_when_all_up = false;
  std::vector<std::int32_t> terminals;                      // vertex ids; none: every vertex
  std::vector<std::int32_t> terminal_nodes;                 // the distinct nodes that hold them
  std::vector<std::int32_t> node_of_vertex;                 // index v - 1
  std::vector<std::pair<std::int32_t, std::int32_t>> ends;  // by edge, nodes
  std::vector<std::uint64_t> labels;                        // by edge
  // SRLG s takes down edges_of_srlg[srlg_offsets[s-1] .. srlg_offsets[s]), once per listing.
  std::vector<std::uint32_t> srlg_offsets;
  std::vector<std::int32_t> edges_of_srlg;
};

void label_edges(FailureNetwork& network) {
  const std::size_t nodes = static_cast<std::size_t>(network.node_count) + 1;
  const std::size_t edge_count = network.ends.size();
  // Adjacency of the nodes, as offsets into one array of edge ids.
  std::vector<std::uint32_t> offsets(nodes + 1, 0);
  for (const auto& [a, b] : network.ends) {
    ++offsets[static_cast<std::size_t>(a) + 1];
    ++offsets[static_cast<std::size_t>(b) + 1];
  }
  for (std::size_t node = 1; node <= nodes; ++node) {
    offsets[node] += offsets[node - 1];
  }
  std::vector<std::int32_t> incident(offsets.back());
  std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::size_t edge = 0; edge < edge_count; ++edge) {
    incident[fill[static_cast<std::size_t>(network.ends[edge].first)]++] =
        static_cast<std::int32_t>(edge);
    incident[fill[static_cast<std::size_t>(network.ends[edge].second)]++] =
        static_cast<std::int32_t>(edge);
  }
  // Breadth first from node 1: the tree, and the order to fold subtrees back in.
  std::vector<std::int32_t> parent_edge(nodes, -1);
  std::vector<bool> reached(nodes, false);
  std::vector<std::int32_t> order = {1};
  reached[1] = true;
  for (std::size_t next = 0; next < order.size(); ++next) {
    const std::int32_t node = order[next];
    for (std::uint32_t i = offsets[static_cast<std::size_t>(node)];
         i < offsets[static_cast<std::size_t>(node) + 1]; ++i) {
      const std::int32_t edge = incident[i];
      const auto& [a, b] = network.ends[static_cast<std::size_t>(edge)];
      const std::int32_t other = a == node ? b : a;
      if (!reached[static_cast<std::size_t>(other)]) {
        reached[static_cast<std::size_t>(other)] = true;
        parent_edge[static_cast<std::size_t>(other)] = edge;
        order.push_back(other);
      }
    }
  }
  std::vector<bool> in_tree(edge_count, false);
  for (const std::int32_t edge : parent_edge) {
    if (edge >= 0) {
      in_tree[static_cast<std::size_t>(edge)] = true;
    }
  }
  network.labels.assign(edge_count, 0);
  std::vector<std::uint64_t> below(nodes, 0);  // XOR of the off-tree words at each node
  std::uint64_t state = 0x5eed5eedULL;
  for (std::size_t edge = 0; edge < edge_count; ++edge) {
    if (!in_tree[edge]) {
      std::uint64_t label = 0;
      while (label == 0) {
        label = next_label(state);
      }
      network.labels[edge] = label;
      below[static_cast<std::size_t>(network.ends[edge].first)] ^= label;
      below[static_cast<std::size_t>(network.ends[edge].second)] ^= label;
    }
  }
  for (std::size_t i = order.size(); i-- > 1;) {
    const std::int32_t node = order[i];
    const std::int32_t edge = parent_edge[static_cast<std::size_t>(node)];
    const auto& [a, b] = network.ends[static_cast<std::size_t>(edge)];
    const std::int32_t parent = a == node ? b : a;
    network.labels[static_cast<std::size_t>(edge)] = below[static_cast<std::size_t>(node)];
    below[static_cast<std::size_t>(parent)] ^= below[static_cast<std::size_t>(node)];
  }
}

// Keeps the nodes of the piece that holds every terminal with all SRLGs up, numbered
// anew, and the edges among them; false when the terminals lie in several pieces.
bool keep_the_terminals_piece(FailureNetwork& network, DisjointSets& all_up) {
  const std::int32_t piece =
      all_up.find(network.node_of_vertex[static_cast<std::size_t>(network.terminals[0] - 1)]);
  for (const std::int32_t terminal : network.terminals) {
    if (all_up.find(network.node_of_vertex[static_cast<std::size_t>(terminal - 1)]) != piece) {
      return false;
    }
  }
  std::vector<std::int32_t> renumbered(static_cast<std::size_t>(network.node_count) + 1, 0);
  std::int32_t kept = 0;
  for (std::int32_t node = 1; node <= network.node_count; ++node) {
    if (all_up.find(node) == piece) {
      renumbered[static_cast<std::size_t>(node)] = ++kept;
    }
  }
  network.node_count = kept;
  for (std::int32_t& node : network.node_of_vertex) {
    node = renumbered[static_cast<std::size_t>(node)];
  }
  for (auto& [a, b] : network.ends) {
    // An edge's ends lie in one piece with every SRLG up: both kept or neither.
    a = renumbered[static_cast<std::size_t>(a)];
    b = renumbered[static_cast<std::size_t>(b)];
  }
  for (const std::int32_t terminal : network.terminals) {
    network.terminal_nodes.push_back(
        network.node_of_vertex[static_cast<std::size_t>(terminal - 1)]);
  }
  std::sort(network.terminal_nodes.begin(), network.terminal_nodes.end());
  network.terminal_nodes.erase(
      std::unique(network.terminal_nodes.begin(), network.terminal_nodes.end()),
      network.terminal_nodes.end());
  return true;
}

FailureNetwork build_failure_network(const NetworkInstance& instance,
                                     const std::vector<std::int32_t>& terminals) {
  const EdgeRules rules = compile_edge_rules(instance);
  FailureNetwork network;
  network.vertex_count = rules.vertex_count;
  network.terminals = terminals;
  network.srlg_offsets.assign(static_cast<std::size_t>(rules.srlg_count) + 1, 0);
  if (terminals.empty() && too_few_edges_to_connect(rules)) {
    return network;  // never connected; nothing per vertex is allocated
  }
  DisjointSets pieces(rules.vertex_count);
  for (const EdgeEnds& ends : rules.free_edges) {
    pieces.unite(ends.first, ends.second);
  }
  std::vector<std::int32_t> node_of_root(static_cast<std::size_t>(rules.vertex_count) + 1, 0);
  network.node_of_vertex.resize(static_cast<std::size_t>(rules.vertex_count));
  for (std::int32_t vertex = 1; vertex <= rules.vertex_count; ++vertex) {
    std::int32_t& node = node_of_root[static_cast<std::size_t>(pieces.find(vertex))];
    if (node == 0) {
      node = ++network.node_count;
    }
    network.node_of_vertex[static_cast<std::size_t>(vertex - 1)] = node;
  }
  // Edges between two pieces, by a dense index of their own.
  std::vector<std::int32_t> index_of_rule_edge(rules.ends.size(), -1);
  DisjointSets all_up(network.node_count);
  for (std::size_t edge = 0; edge < rules.ends.size(); ++edge) {
    const std::int32_t a =
        network.node_of_vertex[static_cast<std::size_t>(rules.ends[edge].first - 1)];
    const std::int32_t b =
        network.node_of_vertex[static_cast<std::size_t>(rules.ends[edge].second - 1)];
    if (a != b) {
      index_of_rule_edge[edge] = static_cast<std::int32_t>(network.ends.size());
      network.ends.emplace_back(a, b);
      all_up.unite(a, b);
    }
  }
  network.connected_when_all_up =
      network.terminals.empty() ? all_up.is_connected() : keep_the_terminals_piece(network, all_up);
  if (!network.connected_when_all_up) {
    return network;
  }
  // Edges outside the terminals' piece were renumbered to node 0 at both ends.
  for (std::size_t edge = 0; edge < index_of_rule_edge.size(); ++edge) {
    const std::int32_t index = index_of_rule_edge[edge];
    if (index >= 0 && network.ends[static_cast<std::size_t>(index)].first == 0) {
      index_of_rule_edge[edge] = -1;
    }
  }
  std::vector<std::int32_t> kept_index(network.ends.size(), -1);
  std::vector<std::pair<std::int32_t, std::int32_t>> kept_ends;
  for (std::size_t index = 0; index < network.ends.size(); ++index) {
    if (network.ends[index].first != 0) {
      kept_index[index] = static_cast<std::int32_t>(kept_ends.size());
      kept_ends.push_back(network.ends[index]);
    }
  }
  network.ends = std::move(kept_ends);
  for (std::int32_t& index : index_of_rule_edge) {
    index = index >= 0 ? kept_index[static_cast<std::size_t>(index)] : -1;
  }
  for (std::int32_t srlg = 1; srlg <= rules.srlg_count; ++srlg) {
    for (std::uint32_t i = rules.srlg_offsets[static_cast<std::size_t>(srlg - 1)];
         i < rules.srlg_offsets[static_cast<std::size_t>(srlg)]; ++i) {
      const std::int32_t edge =
          index_of_rule_edge[static_cast<std::size_t>(rules.edges_of_srlg[i])];
      if (edge >= 0) {
        network.edges_of_srlg.push_back(edge);
      }
    }
    network.srlg_offsets[static_cast<std::size_t>(srlg)] =
        static_cast<std::uint32_t>(network.edges_of_srlg.size());
  }
  label_edges(network);
  return network;
}

// A basis of the labels of the failed edges, one word per leading bit.
using LabelBasis = std::array<std::uint64_t, 64>;

// Adds `label` to the basis; false when it was already in their span. O(64).
bool add_label(LabelBasis& basis, std::uint64_t label) {
  while (label != 0) {
    const int bit = 63 - std::countl_zero(label);
    if (basis[static_cast<std::size_t>(bit)] == 0) {
      basis[static_cast<std::size_t>(bit)] = label;
      return true;
    }
    label ^= basis[static_cast<std::size_t>(bit)];
  }
  return false;
}

// Depth first over the sets of failed SRLGs in ascending ids, as far as `max_size`. A set
// that disconnects goes to `found(set)` and is not extended: its supersets disconnect
// too. The workspace is made once; a set costs O(listings of its last SRLG x 64) while the
// labels stay independent, plus O(V + E) for a union-find when they do not; on the last
// level, O(1) for an SRLG of one edge after a bridge pass of O(V + E) (finish).
class FailureSearch {
 public:
  FailureSearch(const FailureNetwork& network, std::int32_t srlg_count, std::int32_t max_size)
      : network_(network),
        srlg_count_(srlg_count),
        max_size_(max_size),
        failed_listings_(network.ends.size(), 0),
        bases_(static_cast<std::size_t>(max_size) + 1, LabelBasis{}),
        sets_(network.node_count) {
    prepare_last_level();
  }

  template <typename Found>
  void run(Found&& found) {
    if (max_size_ > 0) {
      extend(1, found);
    }
  }

  // Asked every kSetsBetweenCheckpoints sets whether to go on; a search told no ends early.
  void watch(const SearchCheckpoint& checkpoint) { checkpoint_ = checkpoint; }

  // Hands `found` only the sets that may be minimal, sparing the check of those that
  // surely are not: a set that holds an SRLG that cuts alone, and a last SRLG's bridge
  // whose cut some chosen SRLG does not cross. O(S) checks of one SRLG, once.
  void only_minimal() {
    minimal_only_ = true;
    alone_.assign(static_cast<std::size_t>(srlg_count_), 0);
    if (max_size_ < 2) {
      return;
    }
    mark_parting_bridges();
    const auto mark = [this](FailureSearch&) {
      alone_[static_cast<std::size_t>(chosen_.back() - 1)] = 1;
    };
    for (std::int32_t srlg = 1; srlg <= srlg_count_; ++srlg) {
      const std::int32_t lone = lone_edge_[static_cast<std::size_t>(srlg - 1)];
      if (lone >= 0) {
        alone_[static_cast<std::size_t>(srlg - 1)] =
            parting_[static_cast<std::size_t>(lone)] == stamp_ ? 1 : 0;
      } else if (lone == kSeveralEdges && add_and_check(srlg, mark)) {
        remove_last();
      }
    }
  }
  bool stopped() const { return stopped_; }
  // Ends the search after the set being checked: what takes the sets can keep no more.
  void stop() { stopped_ = true; }

  std::uint64_t sets_checked() const { return sets_checked_; }
  const std::vector<std::int32_t>& chosen() const { return chosen_; }

  // Whether the network is connected with the chosen SRLGs but `skipped` failed (0: all).
  bool connected_without(std::int32_t skipped) {
    if (skipped != 0) {
      change(skipped, -1);
    }
    sets_.reset_all();
    for (std::size_t edge = 0; edge < network_.ends.size(); ++edge) {
      if (failed_listings_[edge] == 0) {
        sets_.unite(network_.ends[edge].first, network_.ends[edge].second);
      }
    }
    if (skipped != 0) {
      change(skipped, +1);
    }
    if (network_.terminal_nodes.empty()) {
      return sets_.is_connected();
    }
    const std::int32_t piece = sets_.find(network_.terminal_nodes.front());
    for (const std::int32_t node : network_.terminal_nodes) {
      if (sets_.find(node) != piece) {
        return false;
      }
    }
    return true;
  }

  // After connected_without(0) found the network cut: the vertices off its largest piece,
  // or the terminals off the piece that holds most of them.
  std::vector<std::int32_t> cut_off_vertices() {
    if (!network_.terminals.empty()) {
      return cut_off_terminals();
    }
    const std::size_t nodes = static_cast<std::size_t>(network_.node_count) + 1;
    std::vector<std::int32_t> piece_size(nodes, 0);
    for (const std::int32_t node : network_.node_of_vertex) {
      ++piece_size[static_cast<std::size_t>(sets_.find(node))];
    }
    std::int32_t rest = 0;
    for (const std::int32_t node : network_.node_of_vertex) {
      const std::int32_t root = sets_.find(node);
      if (rest == 0 ||
          piece_size[static_cast<std::size_t>(root)] > piece_size[static_cast<std::size_t>(rest)]) {
        rest = root;
      }
    }
    std::vector<std::int32_t> cut_off;
    for (std::int32_t vertex = 1; vertex <= network_.vertex_count; ++vertex) {
      if (sets_.find(network_.node_of_vertex[static_cast<std::size_t>(vertex - 1)]) != rest) {
        cut_off.push_back(vertex);
      }
    }
    return cut_off;
  }

  // One random descent from the empty set, Knuth's estimate of a search tree: each level
  // picks one of its sets at random, and what it meets counts for all the sets it stands
  // for. Adds estimates of the sets the whole search checks and of its seconds, both
  // unbiased, the checks on the way timed with `found` doing a found set's work. A reading
  // of the clock costs `clock_seconds`, taken off each time measured.
  template <typename Found>
  void probe(std::uint64_t& state, Found& found, double clock_seconds, double& sets,
             double& seconds) {
    const auto since = [clock_seconds](std::chrono::steady_clock::time_point start) {
      const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
      return std::max(taken.count() - clock_seconds, 0.0);
    };
    double weight = 1.0;
    std::int32_t first = 1;
    while (first <= srlg_count_ && !stopped_) {
      const std::int32_t choices = srlg_count_ - first + 1;
      sets += weight * choices;
      const auto start = std::chrono::steady_clock::now();
      if (static_cast<std::int32_t>(chosen_.size()) + 1 == max_size_) {
        finish(first, found);
        seconds += weight * since(start);
        break;
      }
      const std::int32_t srlg =
          first +
          static_cast<std::int32_t>(next_label(state) % static_cast<std::uint64_t>(choices));
      const bool connected = add_and_check(srlg, found);
      seconds += weight * choices * since(start);
      if (!connected) {
        break;
      }
      weight *= choices;
      first = srlg + 1;
    }
    while (!chosen_.empty()) {
      remove_last();
    }
  }

 private:
  std::vector<std::int32_t> cut_off_terminals() {
    std::vector<std::int32_t> held(static_cast<std::size_t>(network_.node_count) + 1, 0);
    std::int32_t rest = 0;
    for (const std::int32_t terminal : network_.terminals) {
      const std::int32_t root =
          sets_.find(network_.node_of_vertex[static_cast<std::size_t>(terminal - 1)]);
      ++held[static_cast<std::size_t>(root)];
    }
    for (const std::int32_t terminal : network_.terminals) {
      const std::int32_t root =
          sets_.find(network_.node_of_vertex[static_cast<std::size_t>(terminal - 1)]);
      if (rest == 0 ||
          held[static_cast<std::size_t>(root)] > held[static_cast<std::size_t>(rest)]) {
        rest = root;
      }
    }
    std::vector<std::int32_t> cut_off;
    for (const std::int32_t terminal : network_.terminals) {
      if (sets_.find(network_.node_of_vertex[static_cast<std::size_t>(terminal - 1)]) != rest) {
        cut_off.push_back(terminal);
      }
    }
    std::sort(cut_off.begin(), cut_off.end());
    return cut_off;
  }

  // Fails (+1) or restores (-1) the listings of `srlg`.
  void change(std::int32_t srlg, std::int32_t step) {
    for (std::uint32_t i = network_.srlg_offsets[static_cast<std::size_t>(srlg - 1)];
         i < network_.srlg_offsets[static_cast<std::size_t>(srlg)]; ++i) {
      failed_listings_[static_cast<std::size_t>(network_.edges_of_srlg[i])] += step;
    }
  }

  // Fails `srlg` on top of the chosen SRLGs and checks the set: one that disconnects goes to
  // `found` and is taken back. True when the network stays connected, `srlg` then chosen.
  template <typename Found>
  bool add_and_check(std::int32_t srlg, Found& found) {
    const std::size_t depth = chosen_.size();
    if (depth > 0 && cuts_alone(srlg)) {
      return false;  // disconnects, and is no minimal set
    }
    LabelBasis& basis = bases_[depth + 1];
    basis = bases_[depth];
    bool independent = true;
    for (std::uint32_t i = network_.srlg_offsets[static_cast<std::size_t>(srlg - 1)];
         i < network_.srlg_offsets[static_cast<std::size_t>(srlg)]; ++i) {
      const std::size_t edge = static_cast<std::size_t>(network_.edges_of_srlg[i]);
      if (failed_listings_[edge]++ == 0) {
        independent = add_label(basis, network_.labels[edge]) && independent;
      }
    }
    chosen_.push_back(srlg);
    if (!independent && !connected_without(0)) {
      found(*this);
      remove_last();
      return false;
    }
    return true;
  }

  void remove_last() {
    change(chosen_.back(), -1);
    chosen_.pop_back();
  }

  // Whether the sets checked so far may go on, asked every kSetsBetweenCheckpoints.
  bool count_set() {
    if ((++sets_checked_ & (kSetsBetweenCheckpoints - 1)) == 0 && checkpoint_ &&
        !checkpoint_(sets_checked_)) {
      stopped_ = true;
    }
    return !stopped_;
  }

  template <typename Found>
  void extend(std::int32_t first_srlg, Found& found) {
    if (static_cast<std::int32_t>(chosen_.size()) + 1 == max_size_) {
      finish(first_srlg, found);
      return;
    }
    for (std::int32_t srlg = first_srlg; srlg <= srlg_count_ && count_set(); ++srlg) {
      if (add_and_check(srlg, found)) {
        extend(srlg + 1, found);
        remove_last();
      }
    }
  }

  // The last SRLG of a set, on a network the chosen ones leave connected. An SRLG that
  // takes down one edge cuts exactly when that edge is a bridge of what is left parting
  // the network (the terminals), and one pass finds every such bridge: O(V + E) for the
  // pass, then O(1) for each such SRLG rather than a check each. Other SRLGs are checked
  // as on the levels above, a bridge among their edges sparing the union-find. The pass
  // pays when the SRLGs of one edge left number an eighth of the network's nodes and
  // edges, each sparing a check that costs about a tenth of the pass's work per edge or
  // node; else each SRLG is checked.
  template <typename Found>
  void finish(std::int32_t first_srlg, Found& found) {
    const std::size_t size = network_.ends.size() + static_cast<std::size_t>(network_.node_count);
    if (first_srlg > srlg_count_ ||
        static_cast<std::size_t>(lone_from_[static_cast<std::size_t>(first_srlg - 1)]) * 8 < size) {
      for (std::int32_t srlg = first_srlg; srlg <= srlg_count_ && count_set(); ++srlg) {
        if (add_and_check(srlg, found)) {
          remove_last();
        }
      }
      return;
    }
    mark_parting_bridges();
    const std::size_t depth = chosen_.size();
    for (std::int32_t srlg = first_srlg; srlg <= srlg_count_ && count_set(); ++srlg) {
      const std::int32_t lone = lone_edge_[static_cast<std::size_t>(srlg - 1)];
      if (lone == kNoEdge) {
        continue;  // takes down no edge between two pieces
      }
      if (depth > 0 && cuts_alone(srlg)) {
        continue;
      }
      if (lone >= 0) {
        if (failed_listings_[static_cast<std::size_t>(lone)] == 0 &&
            parting_[static_cast<std::size_t>(lone)] == stamp_ &&
            (!minimal_only_ || each_chosen_needed(lone))) {
          change(srlg, +1);
          chosen_.push_back(srlg);
          found(*this);
          remove_last();
        }
        continue;
      }
      LabelBasis& basis = bases_[depth + 1];
      basis = bases_[depth];
      bool independent = true;
      bool bridge = false;
      for (std::uint32_t i = network_.srlg_offsets[static_cast<std::size_t>(srlg - 1)];
           i < network_.srlg_offsets[static_cast<std::size_t>(srlg)]; ++i) {
        const std::size_t edge = static_cast<std::size_t>(network_.edges_of_srlg[i]);
        if (failed_listings_[edge]++ == 0) {
          bridge = bridge || parting_[edge] == stamp_;
          independent = bridge || (add_label(basis, network_.labels[edge]) && independent);
        }
      }
      chosen_.push_back(srlg);
      if (bridge || (!independent && !connected_without(0))) {
        found(*this);
      }
      remove_last();
    }
  }

 private:
  static constexpr std::int32_t kNoEdge = -1;
  static constexpr std::int32_t kSeveralEdges = -2;

  // The one edge each SRLG takes down, and the nodes' adjacency for the bridge pass, made
  // once with the workspace of the pass.
  void prepare_last_level() {
    const std::size_t nodes = static_cast<std::size_t>(network_.node_count) + 1;
    lone_edge_.assign(static_cast<std::size_t>(srlg_count_), kNoEdge);
    for (std::size_t s = 0; s < lone_edge_.size(); ++s) {
      for (std::uint32_t i = network_.srlg_offsets[s]; i < network_.srlg_offsets[s + 1]; ++i) {
        const std::int32_t edge = network_.edges_of_srlg[i];
        lone_edge_[s] = lone_edge_[s] == kNoEdge || lone_edge_[s] == edge ? edge : kSeveralEdges;
      }
    }
    lone_from_.assign(static_cast<std::size_t>(srlg_count_) + 1, 0);
    for (std::size_t s = lone_edge_.size(); s-- > 0;) {
      lone_from_[s] = lone_from_[s + 1] + (lone_edge_[s] >= 0 ? 1 : 0);
    }
    adjacency_offsets_.assign(nodes + 1, 0);
    for (const auto& [a, b] : network_.ends) {
      ++adjacency_offsets_[static_cast<std::size_t>(a) + 1];
      ++adjacency_offsets_[static_cast<std::size_t>(b) + 1];
    }
    for (std::size_t node = 1; node <= nodes; ++node) {
      adjacency_offsets_[node] += adjacency_offsets_[node - 1];
    }
    incident_.resize(adjacency_offsets_.back());
    std::vector<std::uint32_t> fill(adjacency_offsets_.begin(), adjacency_offsets_.end() - 1);
    for (std::size_t edge = 0; edge < network_.ends.size(); ++edge) {
      incident_[fill[static_cast<std::size_t>(network_.ends[edge].first)]++] =
          static_cast<std::int32_t>(edge);
      incident_[fill[static_cast<std::size_t>(network_.ends[edge].second)]++] =
          static_cast<std::int32_t>(edge);
    }
    terminal_.assign(nodes, network_.terminal_nodes.empty() ? 1 : 0);
    for (const std::int32_t node : network_.terminal_nodes) {
      terminal_[static_cast<std::size_t>(node)] = 1;
    }
    terminal_total_ = network_.terminal_nodes.empty()
                          ? network_.node_count
                          : static_cast<std::int32_t>(network_.terminal_nodes.size());
    seen_.assign(nodes, 0);
    entry_.assign(nodes, 0);
    low_.assign(nodes, 0);
    last_.assign(nodes, 0);
    below_.assign(nodes, 0);
    parent_edge_.assign(nodes, -1);
    next_incident_.assign(nodes, 0);
    stack_.reserve(nodes);
    parting_.assign(network_.ends.size(), 0);
  }

  bool cuts_alone(std::int32_t srlg) const {
    return minimal_only_ && alone_[static_cast<std::size_t>(srlg - 1)] != 0;
  }

  // After the bridge pass, for the bridge `edge`: whether each chosen SRLG, brought back
  // alone, would join the two sides of its cut, without which the set with `edge` is not
  // minimal. True too when an edge brought back reaches a node the pass did not, whose
  // side is not known: the full check decides. O(listings of the chosen SRLGs).
  bool each_chosen_needed(std::int32_t edge) {
    const auto& [a, b] = network_.ends[static_cast<std::size_t>(edge)];
    const std::int32_t child = parent_edge_[static_cast<std::size_t>(a)] == edge ? a : b;
    const std::int32_t from = entry_[static_cast<std::size_t>(child)];
    const std::int32_t to = last_[static_cast<std::size_t>(child)];
    const auto below = [&](std::int32_t node) {
      const std::int32_t entered = entry_[static_cast<std::size_t>(node)];
      return entered >= from && entered <= to;
    };
    for (const std::int32_t srlg : chosen_) {
      change(srlg, -1);
      bool needed = false;
      for (std::uint32_t i = network_.srlg_offsets[static_cast<std::size_t>(srlg - 1)];
           i < network_.srlg_offsets[static_cast<std::size_t>(srlg)] && !needed; ++i) {
        const std::size_t back = static_cast<std::size_t>(network_.edges_of_srlg[i]);
        if (failed_listings_[back] != 0) {
          continue;  // another chosen SRLG keeps it down
        }
        const auto& [u, v] = network_.ends[back];
        needed = seen_[static_cast<std::size_t>(u)] != stamp_ ||
                 seen_[static_cast<std::size_t>(v)] != stamp_ || below(u) != below(v);
      }
      change(srlg, +1);
      if (!needed) {
        return false;
      }
    }
    return true;
  }

  // Marks with a new stamp each edge up whose failure alone would part the network (the
  // terminals) as the chosen SRLGs leave it: a bridge with terminals on both sides. One
  // depth-first pass from a terminal, without recursion (a path of a million nodes must
  // not exhaust the stack) and without allocation. O(V + E).
  void mark_parting_bridges() {
    if (++stamp_ == 0) {  // the stamps wrapped: every old mark must go
      std::fill(seen_.begin(), seen_.end(), 0);
      std::fill(parting_.begin(), parting_.end(), 0);
      stamp_ = 1;
    }
    const std::int32_t root = network_.terminal_nodes.empty() ? 1 : network_.terminal_nodes.front();
    std::int32_t time = 0;
    const auto enter = [&](std::int32_t node, std::int32_t via) {
      const auto at = static_cast<std::size_t>(node);
      seen_[at] = stamp_;
      entry_[at] = low_[at] = ++time;
      below_[at] = terminal_[at];
      parent_edge_[at] = via;
      next_incident_[at] = adjacency_offsets_[at];
      stack_.push_back(node);
    };
    stack_.clear();
    enter(root, -1);
    while (!stack_.empty()) {
      const std::int32_t node = stack_.back();
      const auto at = static_cast<std::size_t>(node);
      if (next_incident_[at] < adjacency_offsets_[at + 1]) {
        const std::int32_t edge = incident_[next_incident_[at]++];
        if (edge == parent_edge_[at] || failed_listings_[static_cast<std::size_t>(edge)] != 0) {
          continue;
        }
        const auto& [a, b] = network_.ends[static_cast<std::size_t>(edge)];
        const std::int32_t other = a == node ? b : a;
        if (seen_[static_cast<std::size_t>(other)] == stamp_) {
          low_[at] = std::min(low_[at], entry_[static_cast<std::size_t>(other)]);
        } else {
          enter(other, edge);
        }
        continue;
      }
      stack_.pop_back();
      last_[at] = time;  // every node entered since is below it
      const std::int32_t edge = parent_edge_[at];
      if (edge < 0) {
        continue;
      }
      const auto& [a, b] = network_.ends[static_cast<std::size_t>(edge)];
      const auto parent = static_cast<std::size_t>(a == node ? b : a);
      low_[parent] = std::min(low_[parent], low_[at]);
      below_[parent] += below_[at];
      if (low_[at] > entry_[parent] && below_[at] > 0 && below_[at] < terminal_total_) {
        parting_[static_cast<std::size_t>(edge)] = stamp_;
      }
    }
  }

  const FailureNetwork& network_;
  std::int32_t srlg_count_;
  std::int32_t max_size_;
  std::vector<std::int32_t> failed_listings_;  // by edge: listings of failed SRLGs
  std::vector<LabelBasis> bases_;              // by depth
  std::vector<std::int32_t> chosen_;
  DisjointSets sets_;
  std::uint64_t sets_checked_ = 0;
  SearchCheckpoint checkpoint_;
  bool stopped_ = false;
  // The last level's bridge pass.
  std::vector<std::int32_t> lone_edge_;  // by SRLG: its one edge, kNoEdge or kSeveralEdges
  std::vector<std::int32_t> lone_from_;  // by SRLG s - 1: the SRLGs from s on with one edge
  std::vector<std::uint32_t> adjacency_offsets_;  // by node, into incident_
  std::vector<std::int32_t> incident_;
  std::vector<std::uint8_t> terminal_;  // by node: 1 for a terminal's (every node without)
  std::int32_t terminal_total_ = 0;
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> seen_;  // by node: the stamp of the pass that reached it
  std::vector<std::int32_t> entry_;
  std::vector<std::int32_t> low_;
  std::vector<std::int32_t> last_;   // the latest entry below the node, itself included
  std::vector<std::int32_t> below_;  // terminals in the node's subtree
  std::vector<std::int32_t> parent_edge_;
  std::vector<std::uint32_t> next_incident_;
  std::vector<std::int32_t> stack_;
  std::vector<std::uint32_t> parting_;  // by edge: the stamp of the pass that found it parting
  bool minimal_only_ = false;
  std::vector<std::uint8_t> alone_;  // by SRLG: 1 when it cuts alone (only_minimal)
};

// Whether the set `found` just met is minimal: the set without its last SRLG was connected,
// or it would not have been extended, and each other SRLG is left out in turn. Leaves the
// union-find on the whole set, for cut_off_vertices. O(K (V + E)).
bool found_is_minimal(FailureSearch& found) {
  const std::vector<std::int32_t>& chosen = found.chosen();
  for (std::size_t i = 0; i + 1 < chosen.size(); ++i) {
    if (!found.connected_without(chosen[i])) {
      return false;
    }
  }
  found.connected_without(0);
  return true;
}

// The times this thread was made to wait for another, where the system tells.
long involuntary_switches() {
#ifdef RUSAGE_THREAD
  rusage usage{};
  return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : 0;
#else
  return 0;
#endif
}

// Descents for at most `budget_seconds`, and at most this many: the estimate's spread
// falls as one over the root of their number, a few per cent after a thousand.
constexpr std::uint64_t kMostDescents = std::uint64_t{1} << 20;

SearchEstimate estimate_on(const FailureNetwork& network, std::int32_t srlg_count,
                           std::int32_t max_size, double budget_seconds) {
  const auto start = std::chrono::steady_clock::now();
  FailureSearch search(network, srlg_count, max_size);
  search.only_minimal();
  // A found set's own work, all but handing it over.
  const auto found = [](FailureSearch& set) {
    if (found_is_minimal(set)) {
      set.cut_off_vertices();
    }
  };
  // A check on the levels above the last takes about a tenth of a microsecond, no more than
  // a reading of the clock may.
  constexpr int kReadings = 1000;
  const auto before = std::chrono::steady_clock::now();
  for (int i = 0; i + 1 < kReadings; ++i) {
    std::chrono::steady_clock::now();
  }
  const double clock_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() / kReadings;
  SearchEstimate estimate;
  double sets = 0.0;
  double seconds = 0.0;
  std::uint64_t state = 0x0e57ULL;
  const auto seconds_so_far = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  while (estimate.descents == 0 ||
         (estimate.descents < kMostDescents && seconds_so_far() < budget_seconds)) {
    const long switches = involuntary_switches();
    double descent_sets = 0.0;
    double descent_seconds = 0.0;
    search.probe(state, found, clock_seconds, descent_sets, descent_seconds);
    // A descent the system broke into timed other work too, which its weight, up to the
    // sets of a whole level, would make a large part of the estimate: it is left out.
    if (involuntary_switches() != switches && seconds_so_far() < budget_seconds) {
      continue;
    }
    sets += descent_sets;
    seconds += descent_seconds;
    ++estimate.descents;
  }
  estimate.sets = sets / static_cast<double>(estimate.descents);
  estimate.seconds = seconds / static_cast<double>(estimate.descents);
  return estimate;
}

// The refusal of too many sets, with what checking them would take: estimated on the
// network, or at a typical rate when it is too large to build for the moment.
std::string work_refusal(std::int32_t srlg_count, std::int32_t max_size, double sets,
                         const SearchEstimate* measured) {
  char text[400];
  if (measured == nullptr) {
    std::snprintf(text, sizeof text,
                  "the sets of at most %d of the %d SRLGs number %.3g; checking them could take "
                  "about %.0f s (at %.3g sets a second, a typical rate), and at most %.3g sets "
                  "are checked",
                  max_size, srlg_count, sets, sets / kFailureSetsPerSecond, kFailureSetsPerSecond,
                  kMostFailureSetsChecked);
  } else {
    std::snprintf(text, sizeof text,
                  "the sets of at most %d of the %d SRLGs number %.3g; checking them could take "
                  "about %.0f s (about %.3g of them, the rest being supersets of sets that "
                  "disconnect, at %.3g sets a second, as measured on this network), and at most "
                  "%.3g sets are checked",
                  max_size, srlg_count, sets, measured->seconds, measured->sets,
                  measured->sets / std::max(measured->seconds, 1e-9), kMostFailureSetsChecked);
  }
  return text;
}

// The refusal for `work` sets, estimated on the network when it is small enough to be built
// for a moment.
std::string refuse_work(const NetworkInstance& instance, const std::vector<std::int32_t>& terminals,
                        std::int32_t srlg_count, std::int32_t max_size, double work) {
  if (srlg_count > kMostSrlgsTimed) {
    return work_refusal(srlg_count, max_size, work, nullptr);
  }
  const FailureNetwork network = build_failure_network(instance, terminals);
  if (!network.connected_when_all_up) {
    return work_refusal(srlg_count, max_size, work, nullptr);
  }
  const SearchEstimate estimate = estimate_on(network, srlg_count, max_size, kEstimateSeconds);
  return work_refusal(srlg_count, max_size, work, &estimate);
}

// C(n, k) exactly while it fits, as the refusal above keeps the counts far below 2^64.
std::uint64_t choose(std::int64_t n, std::int64_t k) {
  if (k < 0 || k > n) {
    return 0;
  }
  std::uint64_t value = 1;
  for (std::int64_t i = 1; i <= k; ++i) {
    value = value * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
  }
  return value;
}

}  // namespace

double failure_sets_to_check(std::int32_t srlg_count, std::int32_t max_size) {
  double total = 0.0;
  double term = 1.0;  // C(S, d), built up from d = 0
  for (std::int32_t d = 1; d <= std::min(max_size, srlg_count); ++d) {
    term = term * static_cast<double>(srlg_count - d + 1) / d;
    total += term;
  }
  return total;
}

std::int32_t quick_tail_depth(std::int32_t srlg_count) {
  std::int32_t depth = 0;
  while (depth < srlg_count && failure_sets_to_check(srlg_count, depth + 1) <= kQuickTailSets) {
    ++depth;
  }
  return depth;
}

int estimate_cut_search(const NetworkInstance& instance, std::int32_t max_size,
                        const std::vector<std::int32_t>& terminals, double budget_seconds,
                        SearchEstimate& estimate, std::string& failure) {
  estimate = {};
  const std::int32_t srlg_count = std::max<std::int32_t>(instance.srlg_count, 0);
  const std::int32_t largest = std::min(std::max<std::int32_t>(max_size, 0), srlg_count);
  if (srlg_count > kMostSrlgsTimed ||
      failure_sets_to_check(srlg_count, largest) > kMostFailureSetsChecked) {
    failure = "the search is too large to estimate";
    return 1;
  }
  const bool terminal_set = !all_vertices_are_terminals(terminals, instance.vertex_count);
  const FailureNetwork network =
      build_failure_network(instance, terminal_set ? terminals : std::vector<std::int32_t>{});
  if (!network.connected_when_all_up) {
    failure = "the network is not connected even with every SRLG up";
    return 1;
  }
  estimate = estimate_on(network, srlg_count, largest, budget_seconds);
  return 0;
}

int search_minimal_cut_sets(const NetworkInstance& instance, std::int32_t max_size,
                            MinimalCutSets& result, std::string& failure,
                            const std::vector<std::int32_t>& terminals,
                            const SearchCheckpoint& checkpoint, const CutSetTaker& take) {
  result = {};
  result.srlg_count = std::max<std::int32_t>(instance.srlg_count, 0);
  result.vertex_count = std::max<std::int32_t>(instance.vertex_count, 0);
  result.max_size = std::min(std::max<std::int32_t>(max_size, 0), result.srlg_count);
  // Every vertex a terminal is the all-terminal search, and gives its sets exactly.
  const bool terminal_set = !all_vertices_are_terminals(terminals, instance.vertex_count);
  const double work = failure_sets_to_check(result.srlg_count, result.max_size);
  if (work > kMostFailureSetsChecked) {
    failure = refuse_work(instance, terminal_set ? terminals : std::vector<std::int32_t>{},
                          result.srlg_count, result.max_size, work);
    return 1;
  }
  const FailureNetwork network =
      build_failure_network(instance, terminal_set ? terminals : std::vector<std::int32_t>{});
  if (!network.connected_when_all_up) {
    failure = std::string(terminal_set ? "the terminals are" : "the network is") +
              " not connected even with every SRLG up, so every set of SRLGs cuts it "
              "and only the empty set is minimal";
    return 1;
  }
  result.count_by_size.assign(static_cast<std::size_t>(result.max_size) + 1, 0);
  // [size][vertices cut off]: sets, grown to the most vertices a set of the size cut off.
  std::vector<std::vector<std::uint64_t>> by_effect(result.count_by_size.size());
  FailureSearch search(network, result.srlg_count, result.max_size);
  search.only_minimal();
  search.watch(checkpoint);
  bool refused = false;
  search.run([&](FailureSearch& found) {
    if (!found_is_minimal(found)) {
      return;
    }
    const std::vector<std::int32_t>& chosen = found.chosen();
    ++result.count_by_size[chosen.size()];
    const std::vector<std::int32_t> cut_off = found.cut_off_vertices();
    std::vector<std::uint64_t>& effects = by_effect[chosen.size()];
    if (effects.size() <= cut_off.size()) {
      effects.resize(cut_off.size() + 1, 0);
    }
    ++effects[cut_off.size()];
    if (!take(chosen, cut_off)) {
      refused = true;
      found.stop();
    }
  });
  if (refused) {
    return 1;
  }
  if (search.stopped()) {
    failure = "the search was stopped before it ended";
    return 1;
  }
  for (std::size_t size = 0; size < by_effect.size(); ++size) {
    for (std::size_t count = 0; count < by_effect[size].size(); ++count) {
      if (by_effect[size][count] > 0) {
        result.groups.push_back({static_cast<std::int32_t>(size), static_cast<std::int32_t>(count),
                                 by_effect[size][count]});
      }
    }
  }
  result.sets_checked = search.sets_checked();
  return 0;
}

int find_minimal_cut_sets(const NetworkInstance& instance, std::int32_t max_size,
                          MinimalCutSets& result, std::string& failure,
                          const std::vector<std::int32_t>& terminals,
                          const SearchCheckpoint& checkpoint) {
  std::vector<MinimalCutSet> sets;
  const int code = search_minimal_cut_sets(
      instance, max_size, result, failure, terminals, checkpoint,
      [&sets](const std::vector<std::int32_t>& srlgs, const std::vector<std::int32_t>& cut_off) {
        sets.push_back({srlgs, cut_off});
        return true;
      });
  std::stable_sort(sets.begin(), sets.end(), [](const MinimalCutSet& a, const MinimalCutSet& b) {
    return a.srlgs.size() < b.srlgs.size();
  });
  result.sets = std::move(sets);
  return code;
}

int count_failure_shares(const NetworkInstance& instance, std::int32_t max_size,
                         FailureShares& result, std::string& failure,
                         const SearchCheckpoint& checkpoint) {
  result = {};
  result.srlg_count = std::max<std::int32_t>(instance.srlg_count, 0);
  const std::int32_t srlg_count = result.srlg_count;
  const std::int32_t largest = std::min(std::max<std::int32_t>(max_size, 0), srlg_count);
  const double work = failure_sets_to_check(srlg_count, largest);
  if (work > kMostFailureSetsChecked) {
    failure = refuse_work(instance, {}, srlg_count, largest, work);
    return 1;
  }
  result.sets.resize(static_cast<std::size_t>(largest) + 1);
  for (std::int32_t d = 0; d <= largest; ++d) {
    result.sets[static_cast<std::size_t>(d)] = choose(srlg_count, d);
  }
  const std::size_t depth = static_cast<std::size_t>(largest) + 1;
  result.disconnecting_with.assign(static_cast<std::size_t>(srlg_count) * depth, 0);
  const FailureNetwork network = build_failure_network(instance, {});
  if (!network.connected_when_all_up) {
    result.disconnecting = result.sets;
    for (std::int32_t s = 0; s < srlg_count; ++s) {
      for (std::int32_t d = 1; d <= largest; ++d) {
        result
            .disconnecting_with[static_cast<std::size_t>(s) * depth + static_cast<std::size_t>(d)] =
            choose(srlg_count - 1, d - 1);
      }
    }
    return 0;
  }
  result.disconnecting.assign(depth, 0);
  // later_start[d * (S + 1) + s]: a count of d-sets added to every SRLG from s on, summed
  // up at the end, so that a set's later SRLGs cost O(1) each size rather than O(S).
  const std::size_t stride = static_cast<std::size_t>(srlg_count) + 1;
  std::vector<std::uint64_t> later_start(depth * stride, 0);
  FailureSearch search(network, srlg_count, largest);
  search.watch(checkpoint);
  search.run([&](FailureSearch& found) {
    // Every superset by SRLGs after the last one chosen disconnects too, and is reached
    // from no other disconnecting set: its first disconnecting prefix is this one.
    const std::vector<std::int32_t>& chosen = found.chosen();
    const std::int32_t size = static_cast<std::int32_t>(chosen.size());
    const std::int32_t last = chosen.back();
    const std::int32_t later = srlg_count - last;
    for (std::int32_t more = 0; size + more <= largest; ++more) {
      const std::size_t d = static_cast<std::size_t>(size + more);
      const std::uint64_t supersets = choose(later, more);
      result.disconnecting[d] += supersets;
      for (const std::int32_t srlg : chosen) {
        result.disconnecting_with[static_cast<std::size_t>(srlg - 1) * depth + d] += supersets;
      }
      // A later SRLG is in the supersets that take it and more - 1 of the others after.
      if (more > 0 && later > 0) {
        later_start[d * stride + static_cast<std::size_t>(last)] += choose(later - 1, more - 1);
      }
    }
  });
  if (search.stopped()) {
    failure = "the search was stopped before it ended";
    return 1;
  }
  for (std::size_t d = 1; d < depth; ++d) {
    std::uint64_t running = 0;
    for (std::size_t s = 0; s < static_cast<std::size_t>(srlg_count); ++s) {
      running += later_start[d * stride + s];
      result.disconnecting_with[s * depth + d] += running;
    }
  }
  result.sets_checked = search.sets_checked();
  return 0;
}

}  // namespace varnak
