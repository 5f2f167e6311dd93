#include "analysis/frontier_order.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

namespace varnak {
namespace {

// Work units (about one step of an inner loop each) the order search may spend per vertex,
// edge and listing of the network: hundreds of greedy orders, about 0.1 s on a network of
// 200 edges and 0.35 s at 900; more bought little on the Topology Zoo's wider networks.
constexpr std::uint64_t kOrderWorkPerUnit = 20000;
// The same for the lower bound's contractions.
constexpr std::uint64_t kBoundWorkPerUnit = 2000;
// The bound on a level's states, 2^(2 w + r) for w frontier vertices and r remembered
// SRLGs, overstates how its nodes grow: on Topology Zoo networks with and without ducts,
// grids and the C60 cage, log2 of a level's nodes grew by 1.35 to 1.7 per frontier vertex
// and 0.65 to 0.85 per remembered SRLG, about three quarters of the bound's 2 and 1. The
// sum over the levels is dominated less by the widest ones than the bound's sum says.
constexpr double kNodeBitsPerStateBit = 0.75;
// Greedy orders kept for improving, the best first while the budget lasts.
constexpr std::size_t kRestarts = 8;
// Past this many state_bits (log2 of the bound on the states) the improvements' budget,
// half the greedy's, grows by sqrt(2) a bit, up to kMostExtension times: below it the
// counting takes well under a second, above it each bit about doubles the counting.
constexpr double kCheapStateBits = 22.0;
constexpr double kMostExtension = 32.0;
// An improvement gives up after this many moves per vertex without a better score.
constexpr std::uint64_t kPatiencePerVertex = 4;
// Greedy orders from distinct colour classes before the randomized ones.
constexpr std::size_t kMostClassStarts = 64;
// A randomized order takes a vertex that widens the frontier by one more than the best
// choice about once in this many draws, to leave the greedy's narrow paths.
constexpr std::uint64_t kNudgeOneIn = 32;

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t combine(std::uint64_t seed, std::uint64_t value) {
  return mix(seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2)));
}

std::size_t index(std::int32_t i) {
  return static_cast<std::size_t>(i);
}

std::size_t distinct_count(std::vector<std::uint64_t> values) {
  std::sort(values.begin(), values.end());
  return static_cast<std::size_t>(std::unique(values.begin(), values.end()) - values.begin());
}

// The network's structure as the search sees it: nothing here depends on how the vertices
// or edges are numbered except the numbers themselves.
struct Structure {
  std::vector<std::vector<std::int32_t>> neighbours;  // distinct
  std::vector<std::vector<std::int32_t>> incident;    // edges, parallel ones each
  std::vector<std::uint64_t> signature;               // by edge: needed and listings
  std::vector<std::uint64_t> colour;                  // by vertex
};

// Colour refinement: a vertex's colour from its own and, for each of its edges, the edge's
// signature and the colour at its other end, until the classes stop splitting. Vertices an
// automorphism exchanges keep one colour, so ties broken by colour go the same way in any
// numbering. O(rounds · E log E) with rounds at most the diameter, about.
Structure structure_of(const DiagramNetwork& network) {
  const std::size_t n = index(network.vertex_count);
  Structure structure;
  structure.neighbours.resize(n);
  structure.incident.resize(n);
  for (std::size_t edge = 0; edge < network.ends.size(); ++edge) {
    const auto [u, v] = network.ends[edge];
    structure.neighbours[index(u)].push_back(v);
    structure.neighbours[index(v)].push_back(u);
    structure.incident[index(u)].push_back(static_cast<std::int32_t>(edge));
    structure.incident[index(v)].push_back(static_cast<std::int32_t>(edge));
    std::uint64_t signature = combine(0, static_cast<std::uint64_t>(network.needed[edge]));
    for (std::uint32_t i = network.listing_offsets[edge]; i < network.listing_offsets[edge + 1];
         ++i) {
      signature = combine(signature, static_cast<std::uint64_t>(network.listing_srlg[i]));
      signature = combine(signature, static_cast<std::uint64_t>(network.listing_times[i]));
    }
    structure.signature.push_back(signature);
  }
  for (auto& list : structure.neighbours) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  structure.colour.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    const bool terminal = !network.terminal.empty() && network.terminal[v] != 0;
    structure.colour[v] = combine(structure.incident[v].size(), terminal ? 1 : 0);
  }
  std::size_t classes = distinct_count(structure.colour);
  std::vector<std::uint64_t> next(n);
  std::vector<std::uint64_t> around;
  for (std::size_t round = 0; round < n; ++round) {
    for (std::size_t v = 0; v < n; ++v) {
      around.clear();
      for (const std::int32_t edge : structure.incident[v]) {
        const auto [a, b] = network.ends[index(edge)];
        const std::int32_t other = index(a) == v ? b : a;
        around.push_back(combine(structure.signature[index(edge)], structure.colour[index(other)]));
      }
      std::sort(around.begin(), around.end());
      std::uint64_t colour = structure.colour[v];
      for (const std::uint64_t value : around) {
        colour = combine(colour, value);
      }
      next[v] = colour;
    }
    const std::size_t refined = distinct_count(next);
    if (refined == classes) {
      break;
    }
    structure.colour.swap(next);
    classes = refined;
  }
  return structure;
}

struct OrderScore {
  double state_bits = 0.0;  // as FrontierPlan::state_bits
  double node_bits = 0.0;   // log2 of the nodes expected, what the search makes small
  std::int32_t frontier_width = 0;
};

// A vertex order, the edge order made from it, and that order's score.
struct Candidate {
  std::vector<std::int32_t> vertices;
  std::vector<std::int32_t> edges;
  OrderScore score;
};

class OrderSearch {
 public:
  explicit OrderSearch(const DiagramNetwork& network)
      : network_(network),
        structure_(structure_of(network)),
        rank_(index(network.vertex_count)),
        latest_(index(network.vertex_count)),
        first_(index(network.vertex_count)),
        last_(index(network.vertex_count)),
        level_of_srlg_(index(network.srlg_count) + 1, -1),
        srlg_last_(index(network.srlg_count) + 1, -1) {}

  const Structure& structure() const { return structure_; }
  std::uint64_t work() const { return work_; }

  // Grown from `start`: each next vertex, among those next to the ones taken, is one after
  // which the fewest taken vertices still have neighbours to come; then one with more taken
  // neighbours; then the least of a draw from `seed`, the vertex's colour and the earliest
  // of its taken neighbours. O(V · boundary · degree).
  std::vector<std::int32_t> vertex_order(std::int32_t start, std::uint64_t seed) {
    const auto& neighbours = structure_.neighbours;
    const std::size_t n = neighbours.size();
    std::vector<std::int32_t> untaken_neighbours(n);
    for (std::size_t v = 0; v < n; ++v) {
      untaken_neighbours[v] = static_cast<std::int32_t>(neighbours[v].size());
    }
    std::vector<char> taken(n, 0);
    std::vector<char> on_boundary(n, 0);  // untaken, next to a taken vertex
    std::vector<std::int32_t> boundary;
    std::vector<std::int32_t> order;
    order.reserve(n);
    const auto take = [&](std::int32_t v) {
      taken[index(v)] = 1;
      rank_[index(v)] = static_cast<std::int32_t>(order.size());
      order.push_back(v);
      for (const std::int32_t w : neighbours[index(v)]) {
        --untaken_neighbours[index(w)];
        if (!taken[index(w)] && !on_boundary[index(w)]) {
          on_boundary[index(w)] = 1;
          boundary.push_back(w);
        }
      }
      work_ += neighbours[index(v)].size() + 1;
    };
    take(start);
    while (order.size() < n) {
      using Key = std::tuple<std::int32_t, std::int32_t, std::uint64_t, std::int32_t>;
      Key best_key{std::numeric_limits<std::int32_t>::max(), 0, 0, 0};
      std::size_t best_index = boundary.size();
      for (std::size_t i = 0; i < boundary.size(); ++i) {
        const std::int32_t v = boundary[i];
        std::int32_t closed = 0;
        std::int32_t taken_neighbours = 0;
        std::int32_t earliest = std::numeric_limits<std::int32_t>::max();
        for (const std::int32_t w : neighbours[index(v)]) {
          if (taken[index(w)]) {
            ++taken_neighbours;
            closed += untaken_neighbours[index(w)] == 1 ? 1 : 0;
            earliest = std::min(earliest, rank_[index(w)]);
          }
        }
        work_ += neighbours[index(v)].size() + 1;
        const std::int32_t opened = untaken_neighbours[index(v)] > 0 ? 1 : 0;
        const std::uint64_t draw = combine(combine(seed, structure_.colour[index(v)]),
                                           static_cast<std::uint64_t>(earliest));
        const std::int32_t nudge = seed != 0 && draw % kNudgeOneIn == 0 ? 1 : 0;
        const Key key{opened - closed - nudge, -taken_neighbours, draw, v};
        if (key < best_key) {
          best_key = key;
          best_index = i;
        }
      }
      if (best_index == boundary.size()) {
        // Only for a network in pieces, which the diagram never gets; kept so that any
        // input ends.
        take(first_untaken(taken, seed));
        continue;
      }
      const std::int32_t best = boundary[best_index];
      boundary[best_index] = boundary.back();
      boundary.pop_back();
      take(best);
    }
    return order;
  }

  // Moves short runs of the candidate's vertices a short way near a level drawn by its share
  // of the states, and keeps a move unless it scores worse, until `work_limit` or until
  // kPatiencePerVertex moves a vertex found nothing better: a greedy order is often a few
  // misplaced vertices from a narrower frontier, and moves far from the wide levels change
  // nothing that counts. Equal scores are kept so that the order can cross flat ground.
  // O(E + V + listings) a move, as edge_order and score.
  void improve(Candidate& best, std::uint64_t seed, std::uint64_t work_limit) {
    std::uint64_t since_better = 0;
    std::vector<std::int32_t>& order = best.vertices;
    const std::int32_t n = static_cast<std::int32_t>(order.size());
    if (n < 3) {
      return;
    }
    std::uint64_t random = seed;
    const auto draw = [&]() {
      random = mix(random + 0x9E3779B97F4A7C15ull);
      return random;
    };
    // The `length` vertices from `from` on, moved to start at `to`.
    const auto move = [&](std::int32_t from, std::int32_t to, std::int32_t length) {
      const auto at = order.begin();
      if (from < to) {
        std::rotate(at + from, at + from + length, at + to + length);
      } else {
        std::rotate(at + to, at + from, at + from + length);
      }
    };
    best.edges = edge_order(order);
    best.score = score(best.edges);
    std::vector<std::int32_t> bits = level_bits_;
    std::vector<std::int32_t> positions = level_position_;
    std::vector<double> share(bits.size());
    while (work_ < work_limit && since_better++ < kPatiencePerVertex * order.size()) {
      const std::int32_t most = *std::max_element(bits.begin(), bits.end());
      double total = 0.0;
      for (std::size_t level = 0; level < bits.size(); ++level) {
        total += std::exp2(bits[level] - most);
        share[level] = total;
      }
      const double pick = total * static_cast<double>(draw() >> 11) * 0x1.0p-53;
      const std::size_t level = static_cast<std::size_t>(
          std::upper_bound(share.begin(), share.end() - 1, pick) - share.begin());
      const std::pair<std::int32_t, std::int32_t> ends =
          network_.ends[index(best.edges[index(positions[level])])];
      const std::int32_t wide = std::max(rank_[index(ends.first)], rank_[index(ends.second)]);
      const std::int32_t reach = best.score.frontier_width + 4;
      const auto up_to = [&](std::int32_t bound) {
        return static_cast<std::int32_t>(draw() % static_cast<std::uint64_t>(bound + 1));
      };
      const std::int32_t length = std::min(draw() % 2 == 0 ? 1 : 1 + up_to(reach - 1), n - 1);
      const auto near = [&](std::int32_t centre) {
        return std::clamp(centre - reach + up_to(2 * reach), 0, n - length);
      };
      const std::int32_t from = near(wide);
      const std::int32_t to = near(from);
      work_ += 2 * bits.size();
      if (from == to) {
        continue;
      }
      move(from, to, length);
      std::vector<std::int32_t> edges = edge_order(order);
      const OrderScore moved = score(edges);
      if (moved.node_bits <= best.score.node_bits) {
        since_better = moved.node_bits < best.score.node_bits ? 0 : since_better;
        best.edges = std::move(edges);
        best.score = moved;
        bits = level_bits_;
        positions = level_position_;
      } else {
        move(to, from, length);
        for (std::int32_t i = std::min(from, to); i < std::max(from, to) + length; ++i) {
          rank_[index(order[index(i)])] = i;
        }
      }
    }
  }

  // Edges in the order their later end joins; among the edges of one vertex, first those
  // that are the last of their earlier end, which so leaves the frontier before the next
  // edge, then those to the earlier-taken vertices. Parallel edges with equal listings are
  // interchangeable, so their numbers may settle the rest. O(E + V + E log d) for the d
  // edges a vertex has at most.
  std::vector<std::int32_t> edge_order(const std::vector<std::int32_t>& vertex_order) {
    for (std::size_t i = 0; i < vertex_order.size(); ++i) {
      rank_[index(vertex_order[i])] = static_cast<std::int32_t>(i);
    }
    for (std::size_t v = 0; v < vertex_order.size(); ++v) {
      latest_[v] = -1;
      for (const std::int32_t w : structure_.neighbours[v]) {
        latest_[v] = std::max(latest_[v], rank_[index(w)]);
      }
    }
    // By the later end's rank first (a counting sort), then within each vertex's few edges.
    const auto later = [&](std::int32_t edge) {
      const auto& [u, v] = network_.ends[index(edge)];
      return std::max(rank_[index(u)], rank_[index(v)]);
    };
    bucket_start_.assign(vertex_order.size() + 1, 0);
    for (std::size_t edge = 0; edge < network_.ends.size(); ++edge) {
      ++bucket_start_[index(later(static_cast<std::int32_t>(edge))) + 1];
    }
    for (std::size_t r = 1; r < bucket_start_.size(); ++r) {
      bucket_start_[r] += bucket_start_[r - 1];
    }
    std::vector<std::int32_t> order(network_.ends.size());
    bucket_fill_.assign(bucket_start_.begin(), bucket_start_.end() - 1);
    for (std::size_t edge = 0; edge < network_.ends.size(); ++edge) {
      order[index(bucket_fill_[index(later(static_cast<std::int32_t>(edge)))]++)] =
          static_cast<std::int32_t>(edge);
    }
    const auto key = [&](std::int32_t edge) {
      const auto& [u, v] = network_.ends[index(edge)];
      const std::int32_t a = rank_[index(u)];
      const std::int32_t b = rank_[index(v)];
      const std::int32_t earlier = a < b ? u : v;
      const bool stays = latest_[index(earlier)] > std::max(a, b);
      return std::make_tuple(stays, std::min(a, b), structure_.signature[index(edge)], edge);
    };
    for (std::size_t r = 0; r + 1 < bucket_start_.size(); ++r) {
      if (bucket_start_[r + 1] - bucket_start_[r] > 1) {
        std::sort(order.begin() + bucket_start_[r], order.begin() + bucket_start_[r + 1],
                  [&](std::int32_t x, std::int32_t y) { return key(x) < key(y); });
      }
    }
    work_ += order.size() * 4 + vertex_order.size() * 2;
    return order;
  }

  // What make_frontier_plan would give as state_bits and frontier_width, and node_bits,
  // in O(E + V + listings) rather than O(levels · (V + S)).
  OrderScore score(const std::vector<std::int32_t>& edge_order) {
    const std::int32_t edge_count = static_cast<std::int32_t>(edge_order.size());
    std::fill(first_.begin(), first_.end(), -1);
    std::fill(last_.begin(), last_.end(), -1);
    level_position_.clear();
    level_srlg_.clear();
    for (std::int32_t position = 0; position < edge_count; ++position) {
      const std::size_t edge = index(edge_order[index(position)]);
      for (const std::int32_t end : {network_.ends[edge].first, network_.ends[edge].second}) {
        std::int32_t& first = first_[index(end)];
        first = first < 0 ? position : first;
        last_[index(end)] = position;
      }
      for (std::uint32_t i = network_.listing_offsets[edge]; i < network_.listing_offsets[edge + 1];
           ++i) {
        const std::size_t srlg = index(network_.listing_srlg[i]);
        srlg_last_[srlg] = position;
        if (level_of_srlg_[srlg] < 0) {
          level_of_srlg_[srlg] = static_cast<std::int32_t>(level_position_.size());
          level_position_.push_back(position);
          level_srlg_.push_back(static_cast<std::int32_t>(srlg));
        }
      }
    }
    // Vertex v is on the frontier at positions first+1 .. last.
    frontier_at_.assign(index(edge_count) + 1, 0);
    for (std::size_t v = 0; v < first_.size(); ++v) {
      if (first_[v] >= 0 && first_[v] < last_[v]) {
        ++frontier_at_[index(first_[v] + 1)];
        --frontier_at_[index(last_[v] + 1)];
      }
    }
    for (std::size_t p = 1; p < frontier_at_.size(); ++p) {
      frontier_at_[p] += frontier_at_[p - 1];
    }
    // An SRLG decided at level l is remembered at levels l+1 .. before the first level
    // past its last edge.
    const std::size_t levels = level_position_.size();
    levels_up_to_.assign(index(edge_count), 0);
    for (const std::int32_t position : level_position_) {
      ++levels_up_to_[index(position)];
    }
    for (std::size_t p = 1; p < levels_up_to_.size(); ++p) {
      levels_up_to_[p] += levels_up_to_[p - 1];
    }
    active_at_.assign(levels + 1, 0);
    for (std::size_t level = 0; level < levels; ++level) {
      const std::size_t srlg = index(level_srlg_[level]);
      const std::size_t end = index(levels_up_to_[index(srlg_last_[srlg])]);
      if (end > level + 1) {
        ++active_at_[level + 1];
        --active_at_[end];
      }
      level_of_srlg_[srlg] = -1;
    }
    OrderScore score;
    double bits = -std::numeric_limits<double>::infinity();
    double node_bits = -std::numeric_limits<double>::infinity();
    std::int32_t remembered = 0;
    level_bits_.resize(levels);
    for (std::size_t level = 0; level < levels; ++level) {
      remembered += active_at_[level];
      const std::int32_t width = frontier_at_[index(level_position_[level])];
      score.frontier_width = std::max(score.frontier_width, width);
      level_bits_[level] = 2 * width + remembered;
      bits = add_in_log2(bits, 2.0 * width + remembered);
      node_bits = add_in_log2(node_bits, kNodeBitsPerStateBit * (2.0 * width + remembered));
    }
    score.state_bits = levels == 0 ? 0.0 : bits;
    score.node_bits = levels == 0 ? 0.0 : node_bits;
    work_ += 4 * (edge_order.size() + first_.size() + network_.listing_srlg.size() + levels);
    return score;
  }

  // The untaken vertex with the least draw from `seed` and its colour.
  std::int32_t first_untaken(const std::vector<char>& taken, std::uint64_t seed) const {
    std::int32_t best = -1;
    std::uint64_t best_draw = 0;
    for (std::size_t v = 0; v < taken.size(); ++v) {
      const std::uint64_t draw = combine(seed, structure_.colour[v]);
      if (!taken[v] && (best < 0 || draw < best_draw)) {
        best = static_cast<std::int32_t>(v);
        best_draw = draw;
      }
    }
    return best;
  }

 private:
  const DiagramNetwork& network_;
  Structure structure_;
  std::uint64_t work_ = 0;
  std::vector<std::int32_t> rank_;
  std::vector<std::int32_t> latest_;  // by vertex: the latest rank among its neighbours
  std::vector<std::int32_t> bucket_start_;
  std::vector<std::int32_t> bucket_fill_;
  std::vector<std::int32_t> first_;
  std::vector<std::int32_t> last_;
  std::vector<std::int32_t> level_of_srlg_;
  std::vector<std::int32_t> srlg_last_;
  std::vector<std::int32_t> level_position_;
  std::vector<std::int32_t> level_srlg_;
  std::vector<std::int32_t> frontier_at_;
  std::vector<std::int32_t> levels_up_to_;
  std::vector<std::int32_t> active_at_;
  std::vector<std::int32_t> level_bits_;  // of the last order scored: log2 of its states
};

std::uint64_t network_size(const DiagramNetwork& network) {
  return static_cast<std::uint64_t>(network.vertex_count) + network.ends.size() +
         network.listing_srlg.size();
}

}  // namespace

FrontierPlan plan_narrow_frontier(const DiagramNetwork& network) {
  if (network.vertex_count == 0 || network.ends.empty()) {
    std::vector<std::int32_t> order(network.ends.size());
    std::iota(order.begin(), order.end(), 0);
    return make_frontier_plan(network, order);
  }
  OrderSearch search(network);
  const auto& colour = search.structure().colour;
  const std::uint64_t base = kOrderWorkPerUnit * network_size(network);

  // The best greedy orders, best first, each with its own score.
  std::vector<Candidate> candidates;
  const auto consider = [&](std::vector<std::int32_t> vertices) {
    std::vector<std::int32_t> edges = search.edge_order(vertices);
    const OrderScore score = search.score(edges);
    const auto worse = [](const Candidate& c, double bits) { return c.score.node_bits < bits; };
    const auto at = std::lower_bound(candidates.begin(), candidates.end(), score.node_bits, worse);
    if (at - candidates.begin() < static_cast<std::ptrdiff_t>(kRestarts) &&
        (at == candidates.end() || at->score.node_bits != score.node_bits)) {
      candidates.insert(at, Candidate{std::move(vertices), std::move(edges), score});
      candidates.resize(std::min(candidates.size(), kRestarts));
    }
  };

  // One start in each colour class (the classes in the order of their colours, a
  // numbering-free shuffle), with draws that prefer no class.
  std::map<std::uint64_t, std::int32_t> class_start;
  for (std::size_t v = 0; v < colour.size(); ++v) {
    class_start.emplace(colour[v], static_cast<std::int32_t>(v));
  }
  std::size_t class_starts = 0;
  for (const auto& [shade, start] : class_start) {
    if (class_starts++ == kMostClassStarts || (class_starts > 1 && search.work() >= base)) {
      break;
    }
    consider(search.vertex_order(start, 0));
  }
  // Then random starts and random ties, from a source seeded by the colours.
  std::uint64_t seed = 0;
  for (const auto& [shade, start] : class_start) {
    seed = combine(seed, shade);
  }
  const std::vector<char> none_taken(colour.size(), 0);
  while (search.work() < base) {
    seed = mix(seed + 1);
    consider(search.vertex_order(search.first_untaken(none_taken, seed), seed));
  }
  // Then the best orders improved, one after another while the budget lasts. The counting
  // costs about the diagram's nodes, which grow with 2^state_bits, so a wide network repays
  // a longer search many times over.
  const double extension =
      std::clamp(std::exp2((candidates.front().score.state_bits - kCheapStateBits) / 2.0), 1.0,
                 kMostExtension);
  const std::uint64_t budget =
      search.work() + static_cast<std::uint64_t>(static_cast<double>(base) * extension / 2.0);
  std::size_t winner = 0;
  for (std::size_t i = 0; i < candidates.size() && search.work() < budget; ++i) {
    search.improve(candidates[i], combine(seed, i), budget);
    winner = candidates[i].score.node_bits < candidates[winner].score.node_bits ? i : winner;
  }
  return make_frontier_plan(network, candidates[winner].edges);
}

std::int32_t frontier_width_lower_bound(const DiagramNetwork& network) {
  const std::size_t n = index(network.vertex_count);
  // The edges that hold an SRLG no other edge lists: each starts a level wherever it goes.
  std::vector<std::int32_t> listing_edges(index(network.srlg_count) + 1, 0);
  for (const std::int32_t srlg : network.listing_srlg) {
    ++listing_edges[index(srlg)];
  }
  std::vector<std::vector<std::int32_t>> adjacent(n);
  for (std::size_t edge = 0; edge < network.ends.size(); ++edge) {
    bool own = false;
    for (std::uint32_t i = network.listing_offsets[edge]; i < network.listing_offsets[edge + 1];
         ++i) {
      own = own || listing_edges[index(network.listing_srlg[i])] == 1;
    }
    if (own) {
      const auto [u, v] = network.ends[edge];
      adjacent[index(u)].push_back(v);
      adjacent[index(v)].push_back(u);
    }
  }
  std::vector<char> alive(n, 0);
  std::size_t remaining = 0;
  for (std::size_t v = 0; v < n; ++v) {
    auto& list = adjacent[v];
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    alive[v] = list.empty() ? 0 : 1;
    remaining += alive[v];
  }
  if (remaining == 0) {
    return 0;
  }
  const std::vector<std::uint64_t> colour = structure_of(network).colour;
  const auto less = [&](std::int32_t a, std::int32_t b) {
    return std::make_tuple(adjacent[index(a)].size(), colour[index(a)], a) <
           std::make_tuple(adjacent[index(b)].size(), colour[index(b)], b);
  };

  // Minor-min-width: the least degree of a minor bounds the treewidth from below; contract
  // a vertex of least degree into its neighbour of least degree, and again.
  const std::uint64_t budget = kBoundWorkPerUnit * network_size(network);
  std::uint64_t work = 0;
  std::size_t bound = 0;
  std::vector<std::int32_t> merged;
  while (remaining >= 2 && work < budget) {
    std::int32_t v = -1;
    for (std::size_t w = 0; w < n; ++w) {
      if (alive[w] && (v < 0 || less(static_cast<std::int32_t>(w), v))) {
        v = static_cast<std::int32_t>(w);
      }
    }
    work += n;
    auto& around = adjacent[index(v)];
    bound = std::max(bound, around.size());
    alive[index(v)] = 0;
    --remaining;
    if (around.empty()) {
      continue;
    }
    const std::int32_t u = *std::min_element(around.begin(), around.end(), less);
    for (const std::int32_t w : around) {
      auto& list = adjacent[index(w)];
      list.erase(std::lower_bound(list.begin(), list.end(), v));
      if (w != u) {
        const auto at = std::lower_bound(list.begin(), list.end(), u);
        if (at == list.end() || *at != u) {
          list.insert(at, u);
        }
      }
      work += list.size();
    }
    auto& kept = adjacent[index(u)];
    merged.clear();
    std::set_union(kept.begin(), kept.end(), around.begin(), around.end(),
                   std::back_inserter(merged));
    merged.erase(std::remove(merged.begin(), merged.end(), u), merged.end());
    kept = merged;
    around.clear();
    work += kept.size();
  }
  return static_cast<std::int32_t>(std::max<std::size_t>(bound, 1) - 1);
}

}  // namespace varnak
