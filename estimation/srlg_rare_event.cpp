#include "estimation/srlg_rare_event.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "common/disjoint_sets.hpp"
#include "estimation/counter_draws.hpp"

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
};

// What every thread reads: the SRLGs that can come up and matter, and the state with
// the free edges and the SRLGs of p 1 up, which every sample starts from.
struct Shared {
  const EdgeRules& rules;
  std::vector<std::int32_t> srlgs;  // drawn: 0 < p < 1 and at least one edge
  std::vector<double> rates;        // -ln(1 - p), by entry of srlgs
  DisjointSets start_sets;
  std::vector<std::int32_t> start_listed;  // listings up at the start, by edge
  std::vector<std::int64_t> start_weight;  // terminals in each piece, at its root
  std::int64_t start_holding = 0;          // pieces that hold a terminal
};

// Joins the pieces of `ends`, keeping the terminals of each piece at its root.
bool join(DisjointSets& sets, std::vector<std::int64_t>& weight, std::int64_t& holding,
          const EdgeEnds& ends) {
  const std::int32_t a = sets.find(ends.first);
  const std::int32_t b = sets.find(ends.second);
  if (a == b) {
    return false;
  }
  const std::int64_t joined =
      weight[static_cast<std::size_t>(a)] + weight[static_cast<std::size_t>(b)];
  holding -= weight[static_cast<std::size_t>(a)] > 0 && weight[static_cast<std::size_t>(b)] > 0;
  sets.unite(a, b);
  weight[static_cast<std::size_t>(sets.find(a))] = joined;
  return true;
}

// Brings SRLG `srlg` up: each edge whose every listing is now up joins its ends. True when
// two pieces merged.
bool bring_up(const EdgeRules& rules, std::int32_t srlg, DisjointSets& sets,
              std::vector<std::int32_t>& listed, std::vector<std::int64_t>& weight,
              std::int64_t& holding) {
  const auto index = static_cast<std::size_t>(srlg);
  bool merged = false;
  for (std::uint32_t at = rules.srlg_offsets[index - 1]; at < rules.srlg_offsets[index]; ++at) {
    const auto e = static_cast<std::size_t>(rules.edges_of_srlg[at]);
    if (++listed[e] == rules.needed[e]) {
      merged = join(sets, weight, holding, rules.ends[e]) || merged;
    }
  }
  return merged;
}

// Whether SRLG `srlg` can still join two pieces: one of its edges is not up yet and has its
// ends apart. Once none has, its coming up changes nothing.
bool still_matters(const EdgeRules& rules, std::int32_t srlg, DisjointSets& sets,
                   const std::vector<std::int32_t>& listed) {
  const auto index = static_cast<std::size_t>(srlg);
  for (std::uint32_t at = rules.srlg_offsets[index - 1]; at < rules.srlg_offsets[index]; ++at) {
    const auto e = static_cast<std::size_t>(rules.edges_of_srlg[at]);
    if (listed[e] < rules.needed[e] &&
        sets.find(rules.ends[e].first) != sets.find(rules.ends[e].second)) {
      return true;
    }
  }
  return false;
}

// One thread's tables, sized once: nothing in the sample loop allocates.
class Worker {
 public:
  explicit Worker(const Shared& shared)
      : shared_(shared),
        sets_(shared.start_sets),
        listed_(shared.start_listed),
        weight_(shared.start_weight),
        times_(shared.srlgs.size()),
        stage_rates_(shared.srlgs.size()),
        settled_(shared.srlgs.size(), 0),
        tail_work_(3 * shared.srlgs.size() + 1) {}

  // O(S log S + L alpha(V) + c Lambda), as the header says; dropping the SRLGs that no
  // longer matter adds O(S + L alpha(V)) at each step that merged pieces.
  double play(std::uint64_t seed, std::int64_t sample, bool drop_settled) {
    const std::uint64_t key = sample_key(seed, kStream, sample);
    const std::size_t count = shared_.srlgs.size();
    for (std::size_t i = 0; i < count; ++i) {
      times_[i] = {-std::log(uniform_of(key, shared_.srlgs[i])) / shared_.rates[i],
                   static_cast<std::int32_t>(i)};
    }
    std::sort(times_.begin(), times_.end());
    // Each step's rate sum from the back, so that a small one is not the difference of
    // two large ones.
    double left = 0.0;
    for (std::size_t i = count; i-- > 0;) {
      left += shared_.rates[static_cast<std::size_t>(times_[i].second)];
      stage_rates_[i] = left;
    }
    sets_ = shared_.start_sets;
    listed_ = shared_.start_listed;
    weight_ = shared_.start_weight;
    std::fill(settled_.begin(), settled_.end(), 0);
    std::int64_t holding = shared_.start_holding;
    std::size_t stage = 0;
    bool dropped = false;  // some SRLG was left out: the sums from the back no longer hold
    for (std::size_t i = 0; i < count; ++i) {
      if (settled_[i] != 0) {
        continue;
      }
      if (dropped) {
        double rate_left = 0.0;
        for (std::size_t j = i; j < count; ++j) {
          rate_left +=
              settled_[j] != 0 ? 0.0 : shared_.rates[static_cast<std::size_t>(times_[j].second)];
        }
        stage_rates_[stage] = rate_left;
      } else {
        stage_rates_[stage] = stage_rates_[i];
      }
      ++stage;
      const bool merged = bring_up(shared_.rules, srlg_at(i), sets_, listed_, weight_, holding);
      if (holding == 1) {
        return hypoexponential_tail(stage_rates_.data(), static_cast<std::int32_t>(stage),
                                    tail_work_);
      }
      if (drop_settled && merged) {
        for (std::size_t j = i + 1; j < count; ++j) {
          if (settled_[j] == 0 && !still_matters(shared_.rules, srlg_at(j), sets_, listed_)) {
            settled_[j] = 1;
            dropped = true;
          }
        }
      }
    }
    return 1.0;  // every SRLG that can come up leaves the terminals apart
  }

 private:
  std::int32_t srlg_at(std::size_t position) const {
    return shared_.srlgs[static_cast<std::size_t>(times_[position].second)];
  }

  const Shared& shared_;
  DisjointSets sets_;
  std::vector<std::int32_t> listed_;
  std::vector<std::int64_t> weight_;
  std::vector<std::pair<double, std::int32_t>> times_;
  std::vector<double> stage_rates_;
  std::vector<std::uint8_t> settled_;  // by position in the order: can no longer matter
  std::vector<double> tail_work_;
};

}  // namespace

double hypoexponential_tail(const double* rates, std::int32_t count, std::vector<double>& work) {
  if (count <= 0) {
    return 0.0;  // an empty sum is 0, never past 1
  }
  const auto n = static_cast<std::size_t>(count);
  if (work.size() < 3 * n) {
    work.resize(3 * n);
  }
  const double top = *std::max_element(rates, rates + count);
  double* mass_at = work.data();  // chance of being in each stage after k steps
  double* stay = mass_at + n;
  double* leave = stay + n;
  for (std::size_t j = 0; j < n; ++j) {
    mass_at[j] = j == 0 ? 1.0 : 0.0;
    leave[j] = rates[j] / top;
    stay[j] = (top - rates[j]) / top;  // exact where the rate is top: no 1 - 1.0 rounding
  }
  const double log_top = std::log(top);
  double log_weight = -top;  // ln Poisson(k; top)
  double tail = std::exp(log_weight);
  // Mass only moves up the stages, so the first ones empty and stay empty: stages below
  // `low` hold none, and a stage whose mass falls below the smallest normal double is
  // emptied, which moves the tail by at most count 2^-1022 and spares the loop both the
  // empty stages and the slow arithmetic of subnormal numbers.
  std::size_t low = 0;
  for (std::int64_t k = 1;; ++k) {
    const std::size_t high = std::min<std::size_t>(static_cast<std::size_t>(k), n - 1);
    // Backwards, so each stage takes its predecessor's mass before that moves on.
    double mass = 0.0;
    for (std::size_t j = high; j > low; --j) {
      mass_at[j] = mass_at[j] * stay[j] + mass_at[j - 1] * leave[j - 1];
      mass += mass_at[j];
    }
    mass_at[low] *= stay[low];
    mass += mass_at[low];
    while (low < high && mass_at[low] < 0x1p-1022) {
      mass -= mass_at[low];
      mass_at[low++] = 0.0;
    }
    log_weight += log_top - std::log(static_cast<double>(k));
    const double term = std::exp(log_weight) * mass;
    tail += term;
    // Past the mode each weight is at most q = top / (k + 1) times the one before and the
    // masses never grow, so the terms left add up to at most term q / (1 - q).
    const double q = top / static_cast<double>(k + 1);
    if (mass == 0.0 || (q < 1.0 && term * q / (1.0 - q) <= 0x1p-60 * tail)) {
      break;
    }
  }
  return std::min(tail, 1.0);
}

bool estimate_srlg_unreliability(const EdgeRules& rules, const std::vector<double>& probabilities,
                                 const std::vector<std::int32_t>& terminals,
                                 const RareEventSampling& sampling, RareEventEstimate& estimate) {
  Shared shared{rules, {}, {}, DisjointSets(rules.vertex_count), {}, {}, 0};
  shared.start_listed.assign(rules.ends.size(), 0);
  shared.start_weight.assign(static_cast<std::size_t>(std::max(rules.vertex_count, 0)) + 1, 0);
  if (terminals.empty()) {
    for (std::int32_t vertex = 1; vertex <= rules.vertex_count; ++vertex) {
      shared.start_weight[static_cast<std::size_t>(vertex)] = 1;
    }
    shared.start_holding = std::max(rules.vertex_count, 0);
  } else {
    for (const std::int32_t vertex : terminals) {
      std::int64_t& weight = shared.start_weight[static_cast<std::size_t>(vertex)];
      shared.start_holding += weight == 0;
      weight = 1;
    }
  }
  for (const EdgeEnds& ends : rules.free_edges) {
    join(shared.start_sets, shared.start_weight, shared.start_holding, ends);
  }
  for (std::int32_t srlg = 1; srlg <= rules.srlg_count; ++srlg) {
    const double p = probabilities[static_cast<std::size_t>(srlg) - 1];
    const auto index = static_cast<std::size_t>(srlg);
    if (p <= 0.0 || rules.srlg_offsets[index - 1] == rules.srlg_offsets[index]) {
      continue;
    }
    if (p >= 1.0) {
      bring_up(rules, srlg, shared.start_sets, shared.start_listed, shared.start_weight,
               shared.start_holding);
    } else {
      shared.srlgs.push_back(srlg);
      shared.rates.push_back(-std::log1p(-p));
    }
  }

  const std::int64_t blocks = (sampling.sample_size + kBlock - 1) / kBlock;
  estimate = RareEventEstimate{};
  estimate.sample_size = sampling.sample_size;
  if (shared.start_holding == 1) {
    // Connected before any SRLG is drawn: every value is 0.
    return sampling.stop_requested == nullptr || !sampling.stop_requested->load();
  }
  std::vector<Moments> by_block(static_cast<std::size_t>(blocks));
  const int threads = static_cast<int>(
      std::clamp<std::int64_t>(std::min<std::int64_t>(sampling.thread_count, blocks), 1, 1024));
  std::atomic<std::int64_t> next_block{0};
  std::atomic<bool> stopped{false};
  const auto run = [&]() {
    Worker worker(shared);
    for (;;) {
      if (sampling.stop_requested != nullptr && sampling.stop_requested->load()) {
        stopped = true;
        return;
      }
      const std::int64_t block = next_block.fetch_add(1);
      if (block >= blocks) {
        return;
      }
      const std::int64_t first = block * kBlock;
      const std::int64_t end = std::min(first + kBlock, sampling.sample_size);
      Moments& moments = by_block[static_cast<std::size_t>(block)];
      for (std::int64_t sample = first; sample < end; ++sample) {
        moments.add(worker.play(sampling.seed, sample, sampling.drop_settled));
      }
      if (sampling.samples_done != nullptr) {
        sampling.samples_done->fetch_add(end - first, std::memory_order_relaxed);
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
  if (stopped) {
    return false;
  }
  Moments total;
  for (const Moments& moments : by_block) {
    total.merge(moments);
  }
  estimate.unreliability = std::clamp(total.mean, 0.0, 1.0);
  estimate.deviation =
      total.count > 1 ? std::sqrt(total.squares / static_cast<double>(total.count - 1)) : 0.0;
  return true;
}

}  // namespace varnak
