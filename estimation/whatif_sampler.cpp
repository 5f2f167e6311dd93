#include "estimation/whatif_sampler.hpp"

#include <algorithm>
#include <thread>

#include "common/disjoint_sets.hpp"
#include "estimation/counter_draws.hpp"

namespace varnak {
namespace {

// Samples a thread takes at a time: the bar and the stop flag are looked at between them.
constexpr std::int64_t kBlock = 1024;

// This sampler's stream of counter draws: the network with a link in a new SRLG of its
// own, or an SRLG hardened, sees every other SRLG as the network before it did.
constexpr std::uint64_t kStream = 0x5741545f49465f31u;

double draw_of(std::uint64_t key, std::int64_t srlg) {
  return static_cast<double>(draw_bits(key, srlg));
}

// Up when the draw lies below p 2^53: probability p exactly, and a p of 1 is always up.
bool is_up(double draw, double p) {
  return draw < p * 0x1p53;
}

// Whether an edge is up once `needed` of its listings are.
bool edge_up(const std::int32_t* listing, const std::int32_t* end, std::int32_t needed,
             const std::vector<std::uint8_t>& up) {
  std::int32_t count = 0;
  for (; listing != end; ++listing) {
    count += up[static_cast<std::size_t>(*listing)];
  }
  return count >= needed;
}

// The pieces of a sample as the objectives see them.
struct Pieces {
  std::int64_t holding = 0;  // pieces that hold a terminal: connected when 1
  WideCount pairs = 0;       // terminal pairs in one piece
};

struct Shared {
  const EdgeRules& rules;
  const std::vector<double>& probabilities;
  const std::vector<SampledChange>& changes;
  const WhatIfSampling& sampling;
  std::vector<std::int32_t> terminal_list;  // every vertex when none were given
  std::vector<std::int64_t> is_terminal;    // by vertex id: 1 or 0
  // The SRLGs that list an edge, of the network or of a change: an SRLG that lists none
  // changes nothing, up or down, and is never drawn (a hardening of it changes nothing).
  std::vector<std::int32_t> listing_srlgs;
};

// One thread's tables, sized once: nothing in the sample loop allocates.
class Worker {
 public:
  explicit Worker(const Shared& shared)
      : shared_(shared),
        srlg_count_(shared.rules.srlg_count),
        up_(static_cast<std::size_t>(srlg_count_) + 2, 0),
        draw_(static_cast<std::size_t>(srlg_count_) + 2, 0.0),
        sets_(shared.rules.vertex_count),
        scratch_(shared.rules.vertex_count),
        weight_(static_cast<std::size_t>(shared.rules.vertex_count) + 1, 0),
        scratch_weight_(weight_.size(), 0),
        overlay_parent_(weight_.size(), 0),
        overlay_weight_(weight_.size(), 0),
        stamp_(weight_.size(), 0),
        up_edges_(shared.rules.ends.size() + shared.rules.free_edges.size(), 0),
        first_arc_(weight_.size() + 1, 0),
        next_arc_(weight_.size(), 0),
        arcs_(2 * up_edges_.size(), Arc{0, 0}),
        order_(weight_.size(), 0),
        low_(weight_.size(), 0),
        parent_edge_(weight_.size(), 0),
        below_weight_(weight_.size(), 0),
        is_bridge_(weight_.size(), 0),
        child_of_edge_(up_edges_.size(), 0),
        path_(weight_.size(), 0),
        after_(shared.changes.size()) {}

  // O(S + V + L + the changes' work), as the header says; S counts the SRLGs that list an
  // edge.
  void play(std::int64_t sample) {
    const std::uint64_t key = sample_key(shared_.sampling.seed, kStream, sample);
    for (const std::int32_t srlg : shared_.listing_srlgs) {
      const auto index = static_cast<std::size_t>(srlg);
      draw_[index] = draw_of(key, srlg);
      up_[index] = is_up(draw_[index], shared_.probabilities[index - 1]);
    }
    const auto own = static_cast<std::size_t>(srlg_count_) + 1;
    draw_[own] = draw_of(key, srlg_count_ + 1);
    const Pieces base = partition(sets_, weight_, true);
    const bool connected = base.holding == 1;
    tally(before_, connected, base.pairs);
    for (std::size_t i = 0; i < shared_.changes.size(); ++i) {
      const Pieces changed = weigh(shared_.changes[i], base, connected);
      const bool now = changed.holding == 1;
      SampledTally& after = after_[i];
      after.gained += now && !connected;
      after.lost += connected && !now;
      if (changed.pairs > base.pairs) {
        after.pairs_gained += changed.pairs - base.pairs;
      } else {
        after.pairs_lost += base.pairs - changed.pairs;
      }
      tally(after, now, changed.pairs);
    }
  }

  const SampledTally& before() const { return before_; }
  const std::vector<SampledTally>& after() const { return after_; }

 private:
  static void tally(SampledTally& into, bool connected, WideCount pairs) {
    into.connected += connected;
    into.pairs += pairs;
  }

  // Whether an edge of `srlg` is up: whether taking the SRLG down can split anything.
  bool takes_an_edge(std::size_t srlg) const {
    const EdgeRules& rules = shared_.rules;
    const std::int32_t* listings = rules.srlgs_of_edge.data();
    for (std::uint32_t at = rules.srlg_offsets[srlg - 1]; at < rules.srlg_offsets[srlg]; ++at) {
      const auto e = static_cast<std::size_t>(rules.edges_of_srlg[at]);
      if (edge_up(listings + rules.edge_offsets[e], listings + rules.edge_offsets[e + 1],
                  rules.needed[e], up_)) {
        return true;
      }
    }
    return false;
  }

  // The pieces of the up edges into `sets`, with each piece's terminals at its root in
  // `weight`. The base partition also keeps the up edges for the bridges.
  Pieces partition(DisjointSets& sets, std::vector<std::int64_t>& weight, bool base) {
    const EdgeRules& rules = shared_.rules;
    sets.reset_all();
    if (base) {
      up_edge_count_ = 0;
      bridges_found_ = false;
    }
    const auto keep = [this, base](std::size_t edge) {
      if (base) {
        up_edges_[up_edge_count_++] = static_cast<std::int32_t>(edge);
      }
    };
    const std::int32_t* listings = rules.srlgs_of_edge.data();
    for (std::size_t e = 0; e < rules.ends.size(); ++e) {
      if (edge_up(listings + rules.edge_offsets[e], listings + rules.edge_offsets[e + 1],
                  rules.needed[e], up_)) {
        sets.unite(rules.ends[e].first, rules.ends[e].second);
        keep(e);
      }
    }
    for (std::size_t e = 0; e < rules.free_edges.size(); ++e) {
      sets.unite(rules.free_edges[e].first, rules.free_edges[e].second);
      keep(rules.ends.size() + e);
    }
    std::fill(weight.begin(), weight.end(), 0);
    Pieces pieces;
    for (const std::int32_t vertex : shared_.terminal_list) {
      std::int64_t& held = weight[static_cast<std::size_t>(sets.find(vertex))];
      pieces.holding += held == 0;
      pieces.pairs += static_cast<WideCount>(held);
      ++held;
    }
    return pieces;
  }

  // The base pieces' overlay, valid for the entries stamped with the current change.
  std::int32_t overlay_find(std::int32_t root) {
    touch(root);
    while (overlay_parent_[static_cast<std::size_t>(root)] != root) {
      const std::int32_t parent = overlay_parent_[static_cast<std::size_t>(root)];
      touch(parent);
      root = parent;
    }
    return root;
  }

  void touch(std::int32_t root) {
    const auto index = static_cast<std::size_t>(root);
    if (stamp_[index] != stamp_now_) {
      stamp_[index] = stamp_now_;
      overlay_parent_[index] = root;
      overlay_weight_[index] = weight_[index];
    }
  }

  // Joins the base pieces of `ends` in the overlay.
  void join(const EdgeEnds& ends, Pieces& pieces) {
    const std::int32_t a = overlay_find(sets_.find(ends.first));
    const std::int32_t b = overlay_find(sets_.find(ends.second));
    if (a == b) {
      return;
    }
    const std::int64_t weight_a = overlay_weight_[static_cast<std::size_t>(a)];
    const std::int64_t weight_b = overlay_weight_[static_cast<std::size_t>(b)];
    pieces.holding -= weight_a > 0 && weight_b > 0;
    pieces.pairs += static_cast<WideCount>(weight_a) * static_cast<WideCount>(weight_b);
    overlay_parent_[static_cast<std::size_t>(a)] = b;
    overlay_weight_[static_cast<std::size_t>(b)] = weight_a + weight_b;
  }

  // A removal changes nothing the objectives see when the terminals were apart already and
  // pairs are not counted: it cannot bring them together.
  bool split_matters(bool connected) const { return connected || shared_.sampling.pairs; }

  Pieces weigh(const SampledChange& change, const Pieces& base, bool connected) {
    const EdgeRules& rules = shared_.rules;
    const auto srlg = static_cast<std::size_t>(change.srlg);
    switch (change.kind) {
      case SampledChangeKind::kSrlgUpMore: {
        if (up_[srlg] != 0 || !is_up(draw_[srlg], change.probability)) {
          return base;
        }
        ++stamp_now_;
        Pieces pieces = base;
        up_[srlg] = 1;
        const std::int32_t* listings = rules.srlgs_of_edge.data();
        for (std::uint32_t at = rules.srlg_offsets[srlg - 1]; at < rules.srlg_offsets[srlg]; ++at) {
          const auto e = static_cast<std::size_t>(rules.edges_of_srlg[at]);
          if (edge_up(listings + rules.edge_offsets[e], listings + rules.edge_offsets[e + 1],
                      rules.needed[e], up_)) {
            join(rules.ends[e], pieces);
          }
        }
        up_[srlg] = 0;
        return pieces;
      }
      case SampledChangeKind::kSrlgUpLess: {
        if (up_[srlg] == 0 || is_up(draw_[srlg], change.probability) || !split_matters(connected) ||
            !takes_an_edge(srlg)) {
          return base;
        }
        up_[srlg] = 0;
        const Pieces pieces = partition(scratch_, scratch_weight_, false);
        up_[srlg] = 1;
        return pieces;
      }
      case SampledChangeKind::kExtraEdge: {
        const auto own = static_cast<std::size_t>(srlg_count_) + 1;
        up_[own] = is_up(draw_[own], change.probability);
        const bool comes_up =
            edge_up(change.listings.data(), change.listings.data() + change.listings.size(),
                    change.needed, up_);
        up_[own] = 0;
        if (!comes_up) {
          return base;
        }
        ++stamp_now_;
        Pieces pieces = base;
        join(change.ends, pieces);
        return pieces;
      }
      case SampledChangeKind::kMissingEdge: {
        if (change.edge < 0) {
          return base;
        }
        const auto e = static_cast<std::size_t>(change.edge);
        const std::int32_t* listings = rules.srlgs_of_edge.data();
        const bool was_up =
            change.free_edge || edge_up(listings + rules.edge_offsets[e],
                                        listings + rules.edge_offsets[e + 1], rules.needed[e], up_);
        if (!was_up || !split_matters(connected)) {
          return base;
        }
        return without_edge(change.free_edge ? rules.ends.size() + e : e, base);
      }
    }
    return base;
  }

  // The base pieces without the up edge `edge` (free edges numbered after rules.ends): as
  // they are unless the edge is a bridge of the up graph, else its piece split in two at
  // the edge, the terminals on the far side counted below it in the search's tree.
  Pieces without_edge(std::size_t edge, const Pieces& base) {
    if (!bridges_found_) {
      find_bridges();
    }
    const std::int32_t below = child_of_edge_[edge];
    if (below == 0 || !is_bridge_[static_cast<std::size_t>(below)]) {
      return base;
    }
    const std::int64_t cut_off = below_weight_[static_cast<std::size_t>(below)];
    const std::int64_t whole = weight_[static_cast<std::size_t>(sets_.find(below))];
    Pieces pieces = base;
    pieces.holding += cut_off > 0 && whole - cut_off > 0;
    pieces.pairs -= static_cast<WideCount>(cut_off) * static_cast<WideCount>(whole - cut_off);
    return pieces;
  }

  const EdgeEnds& ends_of(std::int32_t edge) const {
    const EdgeRules& rules = shared_.rules;
    const auto index = static_cast<std::size_t>(edge);
    return index < rules.ends.size() ? rules.ends[index]
                                     : rules.free_edges[index - rules.ends.size()];
  }

  // Tarjan's bridges of the up graph by a depth-first search without recursion, with the
  // terminals below each vertex of its tree. A parallel edge is no tree edge, so it keeps
  // its twin from being a bridge. O(V + up edges), once in a sample that asks.
  void find_bridges() {
    bridges_found_ = true;
    const std::size_t vertices = static_cast<std::size_t>(shared_.rules.vertex_count) + 1;
    std::fill(first_arc_.begin(), first_arc_.end(), 0);
    for (std::int32_t i = 0; i < up_edge_count_; ++i) {
      const EdgeEnds& ends = ends_of(up_edges_[static_cast<std::size_t>(i)]);
      ++first_arc_[static_cast<std::size_t>(ends.first) + 1];
      ++first_arc_[static_cast<std::size_t>(ends.second) + 1];
    }
    for (std::size_t v = 1; v <= vertices; ++v) {
      first_arc_[v] += first_arc_[v - 1];
    }
    std::copy(first_arc_.begin(), first_arc_.end() - 1, next_arc_.begin());
    for (std::int32_t i = 0; i < up_edge_count_; ++i) {
      const std::int32_t edge = up_edges_[static_cast<std::size_t>(i)];
      const EdgeEnds& ends = ends_of(edge);
      arcs_[static_cast<std::size_t>(next_arc_[static_cast<std::size_t>(ends.first)]++)] = {
          ends.second, edge};
      arcs_[static_cast<std::size_t>(next_arc_[static_cast<std::size_t>(ends.second)]++)] = {
          ends.first, edge};
    }
    std::copy(first_arc_.begin(), first_arc_.end() - 1, next_arc_.begin());
    std::fill(order_.begin(), order_.end(), 0);
    std::fill(child_of_edge_.begin(), child_of_edge_.end(), 0);
    std::int32_t clock = 0;
    for (std::int32_t start = 1; start < static_cast<std::int32_t>(vertices); ++start) {
      if (order_[static_cast<std::size_t>(start)] != 0) {
        continue;
      }
      std::size_t depth = 0;
      const auto enter = [&](std::int32_t vertex, std::int32_t by_edge) {
        const auto v = static_cast<std::size_t>(vertex);
        order_[v] = low_[v] = ++clock;
        parent_edge_[v] = by_edge;
        below_weight_[v] = shared_.is_terminal[v];
        path_[depth++] = vertex;
      };
      enter(start, -1);
      while (depth > 0) {
        const auto v = static_cast<std::size_t>(path_[depth - 1]);
        if (next_arc_[v] < first_arc_[v + 1]) {
          const Arc arc = arcs_[static_cast<std::size_t>(next_arc_[v]++)];
          const auto to = static_cast<std::size_t>(arc.to);
          if (arc.edge == parent_edge_[v]) {
            continue;
          }
          if (order_[to] == 0) {
            child_of_edge_[static_cast<std::size_t>(arc.edge)] = arc.to;
            enter(arc.to, arc.edge);
          } else {
            low_[v] = std::min(low_[v], order_[to]);
          }
          continue;
        }
        --depth;
        if (depth > 0) {
          const auto parent = static_cast<std::size_t>(path_[depth - 1]);
          low_[parent] = std::min(low_[parent], low_[v]);
          below_weight_[parent] += below_weight_[v];
          is_bridge_[v] = low_[v] > order_[parent];
        }
      }
    }
  }

  struct Arc {
    std::int32_t to;
    std::int32_t edge;
  };

  const Shared& shared_;
  std::int32_t srlg_count_;
  std::vector<std::uint8_t> up_;  // by SRLG id; srlg_count + 1 is an added link's own
  std::vector<double> draw_;
  DisjointSets sets_;
  DisjointSets scratch_;
  std::vector<std::int64_t> weight_;
  std::vector<std::int64_t> scratch_weight_;
  std::vector<std::int32_t> overlay_parent_;
  std::vector<std::int64_t> overlay_weight_;
  std::vector<std::uint64_t> stamp_;
  std::uint64_t stamp_now_ = 0;
  // The up edges of the base partition, and their bridges when a removal asks.
  std::vector<std::int32_t> up_edges_;
  std::int32_t up_edge_count_ = 0;
  bool bridges_found_ = false;
  std::vector<std::int32_t> first_arc_;  // by vertex, and one past the last
  std::vector<std::int32_t> next_arc_;
  std::vector<Arc> arcs_;
  std::vector<std::int32_t> order_;  // 0: not reached yet
  std::vector<std::int32_t> low_;
  std::vector<std::int32_t> parent_edge_;
  std::vector<std::int64_t> below_weight_;
  std::vector<std::uint8_t> is_bridge_;      // of the edge into the vertex from its parent
  std::vector<std::int32_t> child_of_edge_;  // the vertex a tree edge enters; 0: none
  std::vector<std::int32_t> path_;
  SampledTally before_;
  std::vector<SampledTally> after_;
};

void add_into(SampledTally& into, const SampledTally& from) {
  into.connected += from.connected;
  into.gained += from.gained;
  into.lost += from.lost;
  into.pairs += from.pairs;
  into.pairs_gained += from.pairs_gained;
  into.pairs_lost += from.pairs_lost;
}

bool stop_asked(const WhatIfSampling& sampling) {
  return sampling.stop_requested != nullptr &&
         sampling.stop_requested->load(std::memory_order_relaxed);
}

}  // namespace

bool srlg_up_in_sample(std::uint64_t seed, std::int64_t sample, std::int32_t srlg, double p) {
  return is_up(draw_of(sample_key(seed, kStream, sample), srlg), p);
}

bool sample_whatif(const EdgeRules& rules, const std::vector<double>& probabilities,
                   const std::vector<std::int32_t>& terminals,
                   const std::vector<SampledChange>& changes, const WhatIfSampling& sampling,
                   SampledTally& before, std::vector<SampledTally>& after) {
  Shared shared{rules, probabilities, changes, sampling, {}, {}, {}};
  std::vector<std::uint8_t> listing(static_cast<std::size_t>(rules.srlg_count) + 1, 0);
  for (std::int32_t srlg = 1; srlg <= rules.srlg_count; ++srlg) {
    const auto index = static_cast<std::size_t>(srlg);
    listing[index] = rules.srlg_offsets[index] > rules.srlg_offsets[index - 1];
  }
  for (const SampledChange& change : changes) {
    for (const std::int32_t srlg : change.listings) {
      if (srlg <= rules.srlg_count) {
        listing[static_cast<std::size_t>(srlg)] = 1;
      }
    }
  }
  for (std::int32_t srlg = 1; srlg <= rules.srlg_count; ++srlg) {
    if (listing[static_cast<std::size_t>(srlg)] != 0) {
      shared.listing_srlgs.push_back(srlg);
    }
  }
  if (terminals.empty()) {
    for (std::int32_t vertex = 1; vertex <= rules.vertex_count; ++vertex) {
      shared.terminal_list.push_back(vertex);
    }
  } else {
    shared.terminal_list = terminals;
  }
  shared.is_terminal.assign(static_cast<std::size_t>(rules.vertex_count) + 1, 0);
  for (const std::int32_t vertex : shared.terminal_list) {
    shared.is_terminal[static_cast<std::size_t>(vertex)] = 1;
  }
  const std::int64_t blocks = (sampling.sample_size + kBlock - 1) / kBlock;
  const int threads = static_cast<int>(
      std::clamp<std::int64_t>(std::min<std::int64_t>(sampling.thread_count, blocks), 1, 1024));
  std::vector<Worker> workers;
  workers.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back(shared);
  }
  std::atomic<std::int64_t> next_block{0};
  std::atomic<bool> stopped{false};
  const auto work = [&](Worker& worker) {
    for (;;) {
      if (stop_asked(sampling)) {
        stopped.store(true);
        return;
      }
      const std::int64_t block = next_block.fetch_add(1);
      if (block >= blocks) {
        return;
      }
      const std::int64_t first = block * kBlock;
      const std::int64_t end = std::min(first + kBlock, sampling.sample_size);
      for (std::int64_t sample = first; sample < end; ++sample) {
        worker.play(sample);
      }
      if (sampling.samples_done != nullptr) {
        sampling.samples_done->fetch_add(end - first, std::memory_order_relaxed);
      }
    }
  };
  std::vector<std::thread> running;
  for (int t = 1; t < threads; ++t) {
    running.emplace_back(work, std::ref(workers[static_cast<std::size_t>(t)]));
  }
  work(workers[0]);
  for (std::thread& thread : running) {
    thread.join();
  }
  // Whole numbers: the sums are the same in any order, and so for any thread count.
  before = {};
  after.assign(changes.size(), {});
  for (const Worker& worker : workers) {
    add_into(before, worker.before());
    for (std::size_t i = 0; i < changes.size(); ++i) {
      add_into(after[i], worker.after()[i]);
    }
  }
  return !stopped.load();
}

}  // namespace varnak
