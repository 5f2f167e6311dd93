// Samples per second of the estimators and of drawing the orders alone, on generated
// ring networks of four sizes. bench/bench_ratios.py turns one run into the ratios.
#include <benchmark/benchmark.h>
#include <libdivide.h>

#include <limits>
#include <utility>
#include <vector>

#include "estimation/order_sampler.hpp"
#include "estimation/random_source.hpp"
#include "estimation/spectra_estimator.hpp"
#include "tests/support/instance_generator.hpp"
#include "tests/support/reference_estimator.hpp"
#include "tests/support/spectra_accumulation.hpp"

namespace varnak {
namespace {

test_networks::RingNetworkShape shape_of(std::int64_t index) {
  switch (index) {
    case 0:
      return test_networks::small_shape();
    case 1:
      return test_networks::medium_shape();
    case 2:
      return test_networks::large_shape();
    default:
      return test_networks::dense_shape();
  }
}

void name_instance(benchmark::State& state, const test_networks::RingNetworkShape& shape) {
  state.SetLabel(std::to_string(shape.vertices) + " vertices, " + std::to_string(shape.edges) +
                 " edges, " + std::to_string(shape.srlgs) + " srlgs");
}

// Runs `estimate` for `samples` samples per iteration and reports samples per second.
template <typename Estimate>
void run_estimator(benchmark::State& state, std::int32_t samples, Estimate estimate) {
  const test_networks::RingNetworkShape shape = shape_of(state.range(0));
  const NetworkInstance instance = test_networks::make_ring_network(shape, 1);
  const std::size_t n = static_cast<std::size_t>(shape.srlgs);
  for (auto _ : state) {
    SpectraVector spectrum(n, 0.0);
    BimSpectraMatrix bim_spectra(n, std::vector<double>(n, 0.0));
    estimate(spectrum, bim_spectra, samples, instance);
    benchmark::DoNotOptimize(spectrum.data());
  }
  state.SetItemsProcessed(state.iterations() * samples);
  name_instance(state, shape);
}

void BM_Reference(benchmark::State& state) {
  run_estimator(state, 200, [](auto& spectrum, auto& bim, std::int32_t samples, auto& instance) {
    reference::estimate_spectra(spectrum, bim, samples, 1, instance);
  });
}

void BM_Fast(benchmark::State& state) {
  run_estimator(state, 20000, [](auto& spectrum, auto& bim, std::int32_t samples, auto& instance) {
    estimate_spectra(spectrum, bim, samples, 1, instance);
  });
}

void BM_FastTwoThreads(benchmark::State& state) {
  run_estimator(state, 20000, [](auto& spectrum, auto& bim, std::int32_t samples, auto& instance) {
    estimate_spectra_threaded(spectrum, bim, samples, 1, instance, 2);
  });
}

// The same run counting the importance's tables too (the SRLG that connected each sample,
// and every SRLG's position), as varnak-tools' estimate and ranking runs do.
void BM_FastWithImportance(benchmark::State& state) {
  const test_networks::RingNetworkShape shape = shape_of(state.range(0));
  const NetworkInstance instance = test_networks::make_ring_network(shape, 1);
  constexpr std::int32_t kSamples = 20000;
  CountingOptions options;
  options.critical = true;
  for (auto _ : state) {
    const SpectraCounts counts = estimate_counts(kSamples, 1, instance, options);
    benchmark::DoNotOptimize(counts.placed.data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  name_instance(state, shape);
}

// The estimator shared out over range(1) threads, with the process's CPU time measured,
// and the share of the run in which one thread worked alone.
void shared_out(benchmark::State& state, std::int32_t samples) {
  const test_networks::RingNetworkShape shape = shape_of(state.range(0));
  const NetworkInstance instance = test_networks::make_ring_network(shape, 1);
  CountingStats stats;
  CountingOptions options;
  options.thread_count = static_cast<int>(state.range(1));
  options.stats = &stats;
  double serial = 0.0;
  double whole = 0.0;
  double jumps = 0.0;
  for (auto _ : state) {
    const SpectraCounts counts = estimate_counts(samples, 1, instance, options);
    benchmark::DoNotOptimize(counts.connected.data());
    serial += stats.serial_seconds;
    whole += stats.seconds;
    jumps += stats.jump_seconds;
  }
  state.counters["serial_share"] = whole > 0.0 ? serial / whole : 0.0;
  state.counters["jump_share"] =
      whole > 0.0 ? jumps / whole / static_cast<double>(state.range(1)) : 0.0;
  state.SetItemsProcessed(state.iterations() * samples);
  name_instance(state, shape);
}

// A million samples, as a run after tight intervals takes: what a run pays once (the
// plans, the jump polynomials, fresh pages for the orders) weighs as much as there.
void BM_SharedOut(benchmark::State& state) {
  shared_out(state, 1000000);
}

// A run of under a second on one thread, where what a run pays once weighs more.
void BM_SharedOutShort(benchmark::State& state) {
  shared_out(state, 400000);
}

// Drawing the same orders and nothing else: the floor under any estimator.
void BM_OrdersAlone(benchmark::State& state) {
  const test_networks::RingNetworkShape shape = shape_of(state.range(0));
  constexpr std::int32_t kSamples = 20000;
  for (auto _ : state) {
    RandomSource random(1);
    SrlgOrder order;
    order.fill(shape.srlgs);
    for (std::int32_t sample = 0; sample < kSamples; ++sample) {
      order.reshuffle(random);
    }
    benchmark::DoNotOptimize(order.ids().data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  name_instance(state, shape);
}

// Times `samples` orders of the shape's SRLGs drawn by `shuffler` from seed 1.
template <typename Shuffler>
void time_shuffles(benchmark::State& state, const test_networks::RingNetworkShape& shape,
                   const Shuffler& shuffler, std::int32_t samples) {
  for (auto _ : state) {
    RandomSource random(1);
    SrlgOrder order;
    order.fill(shape.srlgs);
    std::vector<std::int32_t> ids = order.ids();
    for (std::int32_t sample = 0; sample < samples; ++sample) {
      shuffler.reshuffle(random, ids.data());
    }
    benchmark::DoNotOptimize(ids.data());
  }
  state.SetItemsProcessed(state.iterations() * samples);
  name_instance(state, shape);
}

void BM_OrdersAloneFast(benchmark::State& state) {
  const test_networks::RingNetworkShape shape = shape_of(state.range(0));
  constexpr std::int32_t kSamples = 20000;
  const OrderSampler sampler(shape.srlgs);
  time_shuffles(state, shape, sampler, kSamples);
}

// The draw floor: the same orders drawn by the plainest fast loop, one step after the other:
// the engine a block of 312 outputs at a time, each step's acceptance limit and reciprocal
// made once, the remainder from the reciprocal, the swap. Its orders are checked against
// SrlgOrder::reshuffle's, whose remainder is `%`, before the timing.
class PlainShuffle {
 public:
  explicit PlainShuffle(std::int32_t srlg_count) : steps_(static_cast<std::size_t>(srlg_count)) {
    for (std::size_t i = 1; i < steps_.size(); ++i) {
      const std::uint64_t bound = i + 1;
      steps_[i].largest_accepted = std::numeric_limits<std::uint64_t>::max() - (0 - bound) % bound;
      steps_[i].divisor = libdivide::libdivide_u64_branchfree_gen(bound);
    }
  }

  void reshuffle(RandomSource& random, std::int32_t* ids) const {
    for (std::size_t i = 1; i < steps_.size(); ++i) {
      std::uint64_t r = random.next_u64();
      while (r > steps_[i].largest_accepted) {
        r = random.next_u64();
      }
      const std::uint64_t k =
          r - libdivide::libdivide_u64_branchfree_do(r, &steps_[i].divisor) * (i + 1);
      std::swap(ids[i], ids[k]);
    }
  }

 private:
  struct Step {
    std::uint64_t largest_accepted = 0;
    libdivide::libdivide_u64_branchfree_t divisor{};
  };
  std::vector<Step> steps_;
};

void BM_PlainShuffle(benchmark::State& state) {
  const test_networks::RingNetworkShape shape = shape_of(state.range(0));
  constexpr std::int32_t kSamples = 20000;
  const PlainShuffle plain(shape.srlgs);
  {
    RandomSource plain_random(1);
    RandomSource checked_random(1);
    SrlgOrder checked;
    checked.fill(shape.srlgs);
    std::vector<std::int32_t> ids = checked.ids();
    for (int sample = 0; sample < 100; ++sample) {
      plain.reshuffle(plain_random, ids.data());
      checked.reshuffle(checked_random);
      if (ids != checked.ids()) {
        state.SkipWithError("the plain loop draws other orders than SrlgOrder::reshuffle");
        return;
      }
    }
  }
  time_shuffles(state, shape, plain, kSamples);
}

BENCHMARK(BM_Reference)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fast)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastWithImportance)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastTwoThreads)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharedOut)
    ->ArgsProduct({{2, 3}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_SharedOutShort)
    ->ArgsProduct({{3}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_OrdersAlone)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdersAloneFast)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainShuffle)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnak

BENCHMARK_MAIN();
