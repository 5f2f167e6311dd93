#include "estimation/srlg_rare_event.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>
#include <thread>
#include <utility>

#include "common/disjoint_sets.hpp"
#include "estimation/counter_draws.hpp"
#include "estimation/process_group.hpp"

namespace varnak {
namespace {

// Samples a thread takes at a time: the stop flag is looked at between blocks, and each
// block keeps its own mean, so that the merge does not depend on who played it.
constexpr std::int64_t kBlock = 2048;

// This sampler's stream of counter draws.
constexpr std::uint64_t kStream = 0x504d435f53524c47u;

// Uniform on (0, 1]: never 0, whose logarithm would give an infinite time.
double uniform_of(std::uint64_t key, std::int32_t srlg) {
  return static_cast<double>(draw_bits(key, srlg) + 1) * 0x1p-53;
}

// A block's count, mean and sum of squared deviations (Welford), merged by Chan's rule: the
// values of a rare-event run sit close to their mean, where a sum of squares less N mean^2
// would cancel to noise.
struct Moments {
  std::int64_t count = 0;
  double mean = 0.0;
  double squares = 0.0;

  void add(double value) {
    ++count;
    const double delta = value - mean;
    mean += delta / static_cast<double>(count);
    squares += delta * (value - mean);
  }

  void merge(const Moments& other) {
    if (other.count == 0) {
      return;
    }
    const auto n = static_cast<double>(count + other.count);
    const double delta = other.mean - mean;
    mean += delta * static_cast<double>(other.count) / n;
    squares += other.squares +
               delta * delta * static_cast<double>(count) * static_cast<double>(other.count) / n;
    count += other.count;
  }

  double deviation() const {
    return count > 1 ? std::sqrt(squares / static_cast<double>(count - 1)) : 0.0;
  }
};

// Rank 0 receives every rank's blocks: each block is played by one rank and is all zeros
// on the others, so an integer sum of the doubles' bits hands its bits over unchanged.
void share_blocks(ProcessGroup& processes, std::vector<Moments>& by_block) {
  std::vector<std::int64_t> bits(3 * by_block.size());
  for (std::size_t i = 0; i < by_block.size(); ++i) {
    bits[3 * i] = by_block[i].count;
    bits[3 * i + 1] = std::bit_cast<std::int64_t>(by_block[i].mean);
    bits[3 * i + 2] = std::bit_cast<std::int64_t>(by_block[i].squares);
  }
  processes.sum_into_first(bits);
  for (std::size_t i = 0; i < by_block.size(); ++i) {
    by_block[i].count = bits[3 * i];
    by_block[i].mean = std::bit_cast<double>(bits[3 * i + 1]);
    by_block[i].squares = std::bit_cast<double>(bits[3 * i + 2]);
  }
}

// What every thread reads: the SRLGs that can come up and matter, and the state with
// the free edges and the SRLGs of p 1 up, which every sample starts from.
struct Shared {
  const EdgeRules& rules;
  std::vector<std::int32_t> srlgs;            // drawn: 0 < p < 1 and at least one edge
  std::vector<double> rates;                  // -ln(1 - p), by entry of srlgs
  std::vector<std::int32_t> sure;             // p 1 and at least one edge: up from the start
  std::vector<std::int32_t> never;            // p 0 and at least one edge
  std::vector<std::int32_t> empty;            // no edge
  std::vector<std::int64_t> terminal_weight;  // 1 at each terminal, by vertex
  std::int64_t terminal_count = 0;
  DisjointSets start_sets;
  std::vector<std::int32_t> start_listed;  // listings up at the start, by edge
  std::vector<std::int64_t> start_weight;  // terminals in each piece, at its root
  std::int64_t start_holding = 0;          // pieces that hold a terminal
  std::int64_t start_joined = 0;           // terminal pairs in one piece
  double pair_count = 0.0;                 // terminal pairs in all
};

// The pieces of the network as SRLGs come up, with the terminals of each at its root.
struct Pieces {
  DisjointSets sets;
  std::vector<std::int32_t> listed;  // listings up, by edge
  std::vector<std::int64_t> weight;  // terminals, at each root
  std::int64_t holding = 0;          // pieces that hold a terminal
  std::int64_t joined = 0;           // terminal pairs in one piece
};

// Joins the pieces of `ends`.
bool join(Pieces& pieces, const EdgeEnds& ends) {
  const std::int32_t a = pieces.sets.find(ends.first);
  const std::int32_t b = pieces.sets.find(ends.second);
  if (a == b) {
    return false;
  }
  const std::int64_t weight_a = pieces.weight[static_cast<std::size_t>(a)];
  const std::int64_t weight_b = pieces.weight[static_cast<std::size_t>(b)];
  pieces.holding -= weight_a > 0 && weight_b > 0;
  pieces.joined += weight_a * weight_b;
  pieces.sets.unite(a, b);
  pieces.weight[static_cast<std::size_t>(pieces.sets.find(a))] = weight_a + weight_b;
  return true;
}

// Brings SRLG `srlg` up: each edge whose every listing is now up joins its ends. True when
// two pieces merged.
bool bring_up(const EdgeRules& rules, std::int32_t srlg, Pieces& pieces) {
  const auto index = static_cast<std::size_t>(srlg);
  bool merged = false;
  for (std::uint32_t at = rules.srlg_offsets[index - 1]; at < rules.srlg_offsets[index]; ++at) {
    const auto e = static_cast<std::size_t>(rules.edges_of_srlg[at]);
    if (++pieces.listed[e] == rules.needed[e]) {
      merged = join(pieces, rules.ends[e]) || merged;
    }
  }
  return merged;
}

// Whether SRLG `srlg` can still join two pieces: one of its edges is not up yet and has its
// ends apart. Once none has, its coming up changes nothing.
bool still_matters(const EdgeRules& rules, std::int32_t srlg, Pieces& pieces) {
  const auto index = static_cast<std::size_t>(srlg);
  for (std::uint32_t at = rules.srlg_offsets[index - 1]; at < rules.srlg_offsets[index]; ++at) {
    const auto e = static_cast<std::size_t>(rules.edges_of_srlg[at]);
    if (pieces.listed[e] < rules.needed[e] &&
        pieces.sets.find(rules.ends[e].first) != pieces.sets.find(rules.ends[e].second)) {
      return true;
    }
  }
  return false;
}

// How one value departs from the drawn network: an SRLG of the order taken out (never
// up), an SRLG up from the start, a sure SRLG kept down.
constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
struct Variant {
  std::size_t taken_out = kNoPosition;
  std::int32_t up_first = 0;
  std::int32_t kept_down = 0;
};

// What one variant of a sample gives.
struct SampleValue {
  double unreliability = 0.0;
  double pairs_apart = 0.0;
};

// x[first] + ... + x[end - 1] in four partial sums, so that each addition need not wait
// for the one before: the tail's steps spend most of their time here.
double sum_of(const double* x, std::size_t first, std::size_t end) {
  double part[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t j = first;
  for (; j + 4 <= end; j += 4) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      part[lane] += x[j + lane];
    }
  }
  for (; j < end; ++j) {
    part[0] += x[j];
  }
  return (part[0] + part[1]) + (part[2] + part[3]);
}

double weighted_sum_of(const double* x, const double* w, std::size_t first, std::size_t end) {
  double part[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t j = first;
  for (; j + 4 <= end; j += 4) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      part[lane] += x[j + lane] * w[j + lane];
    }
  }
  for (; j < end; ++j) {
    part[0] += x[j] * w[j];
  }
  return (part[0] + part[1]) + (part[2] + part[3]);
}

// One thread's tables, sized once: nothing in the sample loop allocates.
class Worker {
 public:
  explicit Worker(const Shared& shared)
      : shared_(shared),
        pieces_{shared.start_sets, shared.start_listed, shared.start_weight, 0, 0},
        times_(shared.srlgs.size()),
        rate_after_(shared.srlgs.size() + 1),
        stage_rates_(shared.srlgs.size()),
        apart_(shared.srlgs.size()),
        settled_(shared.srlgs.size(), 0),
        tail_work_(4 * shared.srlgs.size() + 1) {}

  // The order of sample `sample`: the SRLGs by the time they come up. O(S log S).
  void draw(std::uint64_t seed, std::int64_t sample) {
    const std::uint64_t key = sample_key(seed, kStream, sample);
    for (std::size_t i = 0; i < times_.size(); ++i) {
      times_[i] = {-std::log(uniform_of(key, shared_.srlgs[i])) / shared_.rates[i],
                   static_cast<std::int32_t>(i)};
    }
    std::sort(times_.begin(), times_.end());
  }

  std::size_t order_size() const { return times_.size(); }
  std::int32_t srlg_at(std::size_t position) const {
    return shared_.srlgs[static_cast<std::size_t>(times_[position].second)];
  }

  // The value of the drawn order, or of a variant of it. O(L alpha(V) + c Lambda), and with
  // settled SRLGs dropped O(S + L alpha(V)) more at each step that merged pieces.
  //
  // With `most_stages` m, the value is that of a failure with more than `count` - m SRLGs
  // down, P(fewer than min(c, m) up at time 1), for the exact tail to add the rest.
  SampleValue value(const Variant& variant, bool drop_settled, bool pairwise,
                    std::size_t most_stages = kNoPosition) {
    start(variant);
    if (variant.up_first != 0) {
      bring_up(shared_.rules, variant.up_first, pieces_);
    }
    if (pieces_.holding <= 1) {
      return {};
    }
    const std::size_t count = times_.size();
    std::fill(settled_.begin(), settled_.end(), 0);
    if (variant.taken_out != kNoPosition) {
      settled_[variant.taken_out] = 1;
    }
    sum_rates_after(0);
    std::size_t stage = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (settled_[i] != 0) {
        continue;
      }
      if (stage == most_stages) {
        return finish(stage, false, true);  // apart, with more than the exact tail's down
      }
      stage_rates_[stage] = rate_after_[i];
      if (pairwise) {
        apart_[stage] = share_apart();
      }
      ++stage;
      const bool merged = bring_up(shared_.rules, srlg_at(i), pieces_);
      if (pieces_.holding == 1) {
        return finish(stage, pairwise, true);
      }
      if (drop_settled && merged) {
        bool dropped = false;
        for (std::size_t j = i + 1; j < count; ++j) {
          if (settled_[j] == 0 && !still_matters(shared_.rules, srlg_at(j), pieces_)) {
            settled_[j] = 1;
            dropped = true;
          }
        }
        if (dropped) {
          sum_rates_after(i + 1);
        }
      }
    }
    // Every SRLG that can come up leaves them apart: with an exact tail, the failures
    // with more than its SRLGs down are those with fewer than `stage` up.
    return finish(stage, pairwise, most_stages != kNoPosition);
  }

 private:
  void start(const Variant& variant) {
    if (variant.kept_down == 0) {
      pieces_.sets = shared_.start_sets;
      pieces_.listed = shared_.start_listed;
      pieces_.weight = shared_.start_weight;
      pieces_.holding = shared_.start_holding;
      pieces_.joined = shared_.start_joined;
      return;
    }
    // The start without one sure SRLG: rare (a p of 1 is a modelling choice), so built anew.
    pieces_.sets.reset_all();
    std::fill(pieces_.listed.begin(), pieces_.listed.end(), 0);
    pieces_.weight = shared_.terminal_weight;
    pieces_.holding = shared_.terminal_count;
    pieces_.joined = 0;
    for (const EdgeEnds& ends : shared_.rules.free_edges) {
      join(pieces_, ends);
    }
    for (const std::int32_t srlg : shared_.sure) {
      if (srlg != variant.kept_down) {
        bring_up(shared_.rules, srlg, pieces_);
      }
    }
  }

  // Each step's rate sum from the back, from `first` on, over the SRLGs not settled, so
  // that a small one is not the difference of two large ones.
  void sum_rates_after(std::size_t first) {
    double left = 0.0;
    rate_after_[times_.size()] = 0.0;
    for (std::size_t i = times_.size(); i-- > first;) {
      left += settled_[i] != 0 ? 0.0 : shared_.rates[static_cast<std::size_t>(times_[i].second)];
      rate_after_[i] = left;
    }
  }

  double share_apart() const {
    return shared_.pair_count > 0.0 ? 1.0 - static_cast<double>(pieces_.joined) / shared_.pair_count
                                    : 0.0;
  }

  // The value once `stages` SRLGs have come up, joining the terminals or not.
  SampleValue finish(std::size_t stages, bool pairwise, bool connected) {
    const auto count = static_cast<std::int32_t>(stages);
    SampleValue result;
    result.unreliability =
        connected ? hypoexponential_tail(stage_rates_.data(), count, tail_work_) : 1.0;
    if (pairwise) {
      // Apart after all `stages` with the chance that all have come up by time 1.
      const double all_up =
          connected ? 1.0 - result.unreliability
                    : 1.0 - hypoexponential_tail(stage_rates_.data(), count, tail_work_);
      result.pairs_apart =
          hypoexponential_tail(stage_rates_.data(), count, tail_work_, apart_.data()) +
          all_up * share_apart();
    }
    return result;
  }

  const Shared& shared_;
  Pieces pieces_;
  std::vector<std::pair<double, std::int32_t>> times_;
  std::vector<double> rate_after_;  // by position: the rates of the SRLGs from there on
  std::vector<double> stage_rates_;
  std::vector<double> apart_;          // by stage: the share of pairs apart on entering it
  std::vector<std::uint8_t> settled_;  // by position in the order: can no longer matter
  std::vector<double> tail_work_;
};

}  // namespace

double hypoexponential_tail(const double* rates, std::int32_t count, std::vector<double>& work,
                            const double* stage_weights) {
  if (count <= 0) {
    return 0.0;  // an empty sum is 0, never past 1
  }
  const auto n = static_cast<std::size_t>(count);
  if (work.size() < 4 * n) {
    work.resize(4 * n);
  }
  const double top = *std::max_element(rates, rates + count);
  // The chance of being in each stage after k steps, and after k + 1: two tables, so that
  // each step reads only the one before and its stages can be worked in any order.
  double* mass_at = work.data();
  double* next_mass_at = mass_at + n;
  double* stay = next_mass_at + n;
  double* leave = stay + n;
  std::fill(mass_at, mass_at + 2 * n, 0.0);
  mass_at[0] = 1.0;
  for (std::size_t j = 0; j < n; ++j) {
    leave[j] = rates[j] / top;
    stay[j] = (top - rates[j]) / top;  // exact where the rate is top: no 1 - 1.0 rounding
  }
  // Poisson(k; top) is weight e^scale: each weight the one before times top / k, with
  // the scale taking out a power of two whenever the weight grows large, so that neither a
  // logarithm nor an exponential is taken a step and e^-top, far below the smallest double
  // for large totals, never underflows. The tail is kept on the same scale.
  double scale = -top;
  double weight = 1.0;
  double tail = stage_weights == nullptr ? 1.0 : stage_weights[0];
  // Mass only moves up the stages, so the first ones empty and stay empty: stages below
  // `low` hold none, and a stage whose mass falls below the smallest normal double is
  // emptied, which moves the tail by at most count 2^-1022 and spares the loop both the
  // empty stages and the slow arithmetic of subnormal numbers.
  std::size_t low = 0;
  for (std::int64_t k = 1;; ++k) {
    const std::size_t high = std::min<std::size_t>(static_cast<std::size_t>(k), n - 1);
    next_mass_at[low] = mass_at[low] * stay[low];
    for (std::size_t j = low + 1; j <= high; ++j) {
      next_mass_at[j] = mass_at[j] * stay[j] + mass_at[j - 1] * leave[j - 1];
    }
    std::swap(mass_at, next_mass_at);
    while (low < high && mass_at[low] < 0x1p-1022) {
      mass_at[low++] = 0.0;
    }
    const double mass = sum_of(mass_at, low, high + 1);
    const double weighted =
        stage_weights == nullptr ? mass : weighted_sum_of(mass_at, stage_weights, low, high + 1);
    weight *= top / static_cast<double>(k);
    if (weight > 0x1p500) {
      weight *= 0x1p-500;
      tail *= 0x1p-500;
      scale += 500.0 * std::numbers::ln2;
    }
    tail += weight * weighted;
    // Past the mode each weight is at most q = top / (k + 1) times the one before and the
    // masses never grow, so the terms left add up to at most weight mass q / (1 - q).
    const double q = top / static_cast<double>(k + 1);
    if (mass == 0.0 || (q < 1.0 && weight * mass * q / (1.0 - q) <= 0x1p-60 * tail)) {
      break;
    }
  }
  return std::clamp(tail * std::exp(scale), 0.0, 1.0);
}

bool estimate_srlg_unreliability(const EdgeRules& rules, const std::vector<double>& probabilities,
                                 const std::vector<std::int32_t>& terminals,
                                 const RareEventSampling& sampling, RareEventEstimate& estimate) {
  const auto vertices = static_cast<std::size_t>(std::max(rules.vertex_count, 0)) + 1;
  Shared shared{rules, {}, {}, {}, {}, {}, {}, 0, DisjointSets(rules.vertex_count),
                {},    {}, 0,  0,  0.0};
  shared.terminal_weight.assign(vertices, 0);
  if (terminals.empty()) {
    std::fill(shared.terminal_weight.begin() + 1, shared.terminal_weight.end(), 1);
  } else {
    for (const std::int32_t vertex : terminals) {
      shared.terminal_weight[static_cast<std::size_t>(vertex)] = 1;
    }
  }
  shared.terminal_count =
      std::accumulate(shared.terminal_weight.begin(), shared.terminal_weight.end(), 0LL);
  shared.pair_count = static_cast<double>(shared.terminal_count) *
                      static_cast<double>(shared.terminal_count - 1) / 2.0;
  Pieces start{DisjointSets(rules.vertex_count), std::vector<std::int32_t>(rules.ends.size(), 0),
               shared.terminal_weight, shared.terminal_count, 0};
  for (const EdgeEnds& ends : rules.free_edges) {
    join(start, ends);
  }
  for (std::int32_t srlg = 1; srlg <= rules.srlg_count; ++srlg) {
    const double p = probabilities[static_cast<std::size_t>(srlg) - 1];
    const auto index = static_cast<std::size_t>(srlg);
    if (rules.srlg_offsets[index - 1] == rules.srlg_offsets[index]) {
      shared.empty.push_back(srlg);  // brings up nothing: its importance is 0
    } else if (p <= 0.0) {
      shared.never.push_back(srlg);
    } else if (p >= 1.0) {
      shared.sure.push_back(srlg);
      bring_up(rules, srlg, start);
    } else {
      shared.srlgs.push_back(srlg);
      shared.rates.push_back(-std::log1p(-p));
    }
  }
  shared.start_sets = start.sets;
  shared.start_listed = std::move(start.listed);
  shared.start_weight = std::move(start.weight);
  shared.start_holding = start.holding;
  shared.start_joined = start.joined;

  // The values of a sample, one a slot: 1 - R, the pairs apart, and for each SRLG its
  // importance and 1 - R with it down and up.
  const std::size_t pairwise_slot = 1;
  const std::size_t first_importance = sampling.pairwise ? 2 : 1;
  const std::size_t slots =
      first_importance +
      (sampling.importance ? 3 * static_cast<std::size_t>(std::max(rules.srlg_count, 0)) : 0);
  // Each block keeps a Moments a slot until the merge, so with many slots the blocks are
  // made fewer and longer, holding the kept moments to about 24 MB.
  constexpr std::int64_t kMostKeptMoments = std::int64_t{1} << 20;
  const std::int64_t most_blocks =
      std::clamp<std::int64_t>(kMostKeptMoments / static_cast<std::int64_t>(slots), 1, 4096);
  const std::int64_t block_size =
      std::max(kBlock, (sampling.sample_size + most_blocks - 1) / most_blocks);
  const std::int64_t blocks = (sampling.sample_size + block_size - 1) / block_size;
  const int rank = sampling.processes != nullptr ? sampling.processes->rank() : 0;
  const int ranks = sampling.processes != nullptr ? sampling.processes->size() : 1;
  const std::int64_t own_blocks = blocks > rank ? (blocks - rank + ranks - 1) / ranks : 0;
  std::vector<Moments> by_block(static_cast<std::size_t>(blocks) * slots);

  const int threads = static_cast<int>(
      std::clamp<std::int64_t>(std::min<std::int64_t>(sampling.thread_count, own_blocks), 1, 1024));
  std::atomic<std::int64_t> next_block{0};
  std::atomic<bool> stopped{false};
  const auto stop_asked = [&sampling]() {
    return sampling.stop_requested != nullptr && sampling.stop_requested->load();
  };
  // With an exact tail of d SRLGs down, a sample counts the failures with more than d of
  // the drawn SRLGs down: fewer than n - d up.
  const std::size_t drawn_count = shared.srlgs.size();
  const auto depth = static_cast<std::size_t>(std::max(sampling.exact_tail_depth, 0));
  const std::size_t most_stages =
      sampling.exact_tail_depth < 0 ? kNoPosition : (drawn_count > depth ? drawn_count - depth : 0);
  const auto run = [&]() {
    Worker worker(shared);
    std::vector<double> values(slots, 0.0);
    const auto play = [&](std::int64_t sample) {
      worker.draw(sampling.seed, sample);
      const SampleValue drawn =
          worker.value({}, sampling.drop_settled && sampling.exact_tail_depth < 0,
                       sampling.pairwise, most_stages);
      values[0] = drawn.unreliability;
      if (sampling.pairwise) {
        values[pairwise_slot] = drawn.pairs_apart;
      }
      if (!sampling.importance) {
        return;
      }
      const auto unreliability = [&](const Variant& variant) {
        return worker.value(variant, sampling.drop_settled, false).unreliability;
      };
      const auto keep = [&](std::int32_t srlg, double down, double up) {
        double* slot = values.data() + first_importance + 3 * (static_cast<std::size_t>(srlg) - 1);
        slot[0] = down - up;
        slot[1] = down;
        slot[2] = up;
      };
      // 1 - R = p_s (1 - R | s up) + (1 - p_s) (1 - R | s down), so one of the two
      // variants gives the other: the one whose weight divides the difference least.
      for (std::size_t i = 0; i < worker.order_size(); ++i) {
        const std::int32_t srlg = worker.srlg_at(i);
        const double p = probabilities[static_cast<std::size_t>(srlg) - 1];
        if (p >= 0.5) {
          const double down = unreliability({i, 0, 0});
          keep(srlg, down, down - (down - drawn.unreliability) / p);
        } else {
          const double up = unreliability({i, srlg, 0});
          keep(srlg, up + (drawn.unreliability - up) / (1.0 - p), up);
        }
      }
      for (const std::int32_t srlg : shared.never) {
        keep(srlg, drawn.unreliability, unreliability({kNoPosition, srlg, 0}));
      }
      for (const std::int32_t srlg : shared.sure) {
        keep(srlg, unreliability({kNoPosition, 0, srlg}), drawn.unreliability);
      }
      for (const std::int32_t srlg : shared.empty) {
        keep(srlg, drawn.unreliability, drawn.unreliability);
      }
    };
    for (;;) {
      const std::int64_t block = rank + ranks * next_block.fetch_add(1);
      if (block >= blocks || stop_asked()) {
        return;
      }
      const std::int64_t first = block * block_size;
      const std::int64_t end = std::min(first + block_size, sampling.sample_size);
      Moments* moments = by_block.data() + static_cast<std::size_t>(block) * slots;
      constexpr std::int64_t kBetweenChecks = 64;
      for (std::int64_t sample = first; sample < end; ++sample) {
        play(sample);
        for (std::size_t slot = 0; slot < slots; ++slot) {
          moments[slot].add(values[slot]);
        }
        if ((sample - first + 1) % kBetweenChecks == 0 || sample + 1 == end) {
          if (sampling.samples_done != nullptr) {
            sampling.samples_done->fetch_add((sample - first) % kBetweenChecks + 1,
                                             std::memory_order_relaxed);
          }
          if (stop_asked()) {
            stopped = true;
            return;
          }
        }
      }
    }
  };
  std::vector<std::thread> running;
  for (int t = 1; t < threads; ++t) {
    running.emplace_back(run);
  }
  run();
  for (std::thread& thread : running) {
    thread.join();
  }
  if (stopped || stop_asked()) {
    return false;
  }
  if (ranks > 1) {
    share_blocks(*sampling.processes, by_block);
  }

  std::vector<Moments> total(slots);
  for (std::int64_t block = 0; block < blocks; ++block) {
    for (std::size_t slot = 0; slot < slots; ++slot) {
      total[slot].merge(by_block[static_cast<std::size_t>(block) * slots + slot]);
    }
  }
  estimate = RareEventEstimate{};
  estimate.sample_size = sampling.sample_size;
  estimate.unreliability = std::clamp(total[0].mean, 0.0, 1.0);
  estimate.deviation = total[0].deviation();
  if (sampling.pairwise) {
    estimate.pairs_apart = std::clamp(total[pairwise_slot].mean, 0.0, 1.0);
    estimate.pairs_apart_deviation = total[pairwise_slot].deviation();
  }
  for (std::size_t slot = first_importance; slot < slots; slot += 3) {
    estimate.importance.push_back(std::clamp(total[slot].mean, -1.0, 1.0));
    estimate.importance_deviation.push_back(total[slot].deviation());
    estimate.unreliability_down.push_back(std::clamp(total[slot + 1].mean, 0.0, 1.0));
    estimate.unreliability_up.push_back(std::clamp(total[slot + 2].mean, 0.0, 1.0));
  }
  return true;
}

}  // namespace varnak
