#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/binomials.hpp"
#include "analysis/confidence.hpp"
#include "analysis/exact_spectra.hpp"
#include "analysis/srlg_failure_tail.hpp"
#include "estimation/srlg_rare_event.hpp"
#include "instance/edge_rules.hpp"
#include "tests/analysis/grid_network.hpp"
#include "tests/support/thread_ranks.hpp"

namespace varnak {
namespace {

using Matrix = std::vector<std::vector<long double>>;

// The tail by another road, in long double: exp(Q) of the chain's bidiagonal generator by
// scaling and squaring (a Taylor series where the scaled generator is small, then squares
// of a matrix of probabilities, which cannot cancel), summed over the first row.
long double tail_by_matrix_exponential(const std::vector<double>& rates) {
  const std::size_t n = rates.size();
  const long double top = *std::max_element(rates.begin(), rates.end());
  int squarings = 0;
  while (std::ldexp(2.0L * top, -squarings) > 0.25L) {
    ++squarings;
  }
  const long double h = std::ldexp(1.0L, -squarings);
  Matrix result(n, std::vector<long double>(n, 0.0L));
  Matrix term = result;
  for (std::size_t i = 0; i < n; ++i) {
    result[i][i] = 1.0L;
    term[i][i] = 1.0L;
  }
  for (int k = 1; k <= 40; ++k) {
    // term <- term * (Q h) / k, Q with -rate on the diagonal and +rate just right of it.
    Matrix next(n, std::vector<long double>(n, 0.0L));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i; j < n; ++j) {
        long double value = -term[i][j] * rates[j] * h;
        if (j > 0) {
          value += term[i][j - 1] * rates[j - 1] * h;
        }
        next[i][j] = value / k;
      }
    }
    term = next;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i; j < n; ++j) {
        result[i][j] += term[i][j];
      }
    }
  }
  for (int s = 0; s < squarings; ++s) {
    Matrix squared(n, std::vector<long double>(n, 0.0L));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t m = i; m < n; ++m) {
        for (std::size_t j = m; j < n; ++j) {
          squared[i][j] += result[i][m] * result[m][j];
        }
      }
    }
    result = squared;
  }
  long double tail = 0.0L;
  for (std::size_t j = 0; j < n; ++j) {
    tail += result[0][j];
  }
  return tail;
}

// The Erlang tail e^-r sum_{k<c} r^k / k!, whose terms are all positive.
long double erlang_tail(double rate, std::int32_t count) {
  long double sum = 0.0L;
  long double log_term = -static_cast<long double>(rate);
  for (std::int32_t k = 0; k < count; ++k) {
    if (k > 0) {
      log_term += std::log(static_cast<long double>(rate)) - std::log(static_cast<long double>(k));
    }
    sum += std::exp(log_term);
  }
  return sum;
}

// The stage rates of a permutation Monte Carlo sample: the sums from each step to the last of
// `srlgs` rates drawn from [low, high], kept for the first `count` steps.
std::vector<double> stage_rates(std::int32_t srlgs, std::int32_t count, double low, double high,
                                std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> rate(low, high);
  std::vector<double> own(static_cast<std::size_t>(srlgs));
  for (double& value : own) {
    value = rate(generator);
  }
  std::vector<double> stages(own.size());
  double left = 0.0;
  for (std::size_t i = own.size(); i-- > 0;) {
    left += own[i];
    stages[i] = left;
  }
  stages.resize(static_cast<std::size_t>(count));
  return stages;
}

// Close rates are where the sum over distinct rates loses every digit; equal rates where
// it divides by zero; large ones where the tail is far below 1e-100 and the Poisson
// weights of the early steps underflow; long ones where the chain has hundreds of stages.
TEST(HypoexponentialTail, MatchesLongDoubleReferencesWhereTheClosedFormFails) {
  struct Case {
    std::string name;
    std::vector<double> rates;
  };
  std::vector<Case> cases;
  cases.push_back({"one stage", {3.0}});
  cases.push_back({"spread", {0.1, 2.0, 35.0, 7.5}});
  std::vector<double> close_1e9;
  std::vector<double> close_1e5;
  for (int i = 0; i < 20; ++i) {
    close_1e9.push_back(10.0 * (1.0 + 1e-9 * i));
  }
  for (int i = 0; i < 60; ++i) {
    close_1e5.push_back(30.0 * (1.0 - 1e-5 * i));
  }
  cases.push_back({"20 rates 1e-9 apart", close_1e9});
  cases.push_back({"60 rates 1e-5 apart", close_1e5});
  cases.push_back({"large rates", {640.0, 630.0, 621.0, 620.5, 600.0}});
  cases.push_back({"250 of 300 stages", stage_rates(300, 250, 7.0, 11.5, 3)});
  cases.push_back({"300 of 300 stages", stage_rates(300, 300, 0.5, 4.0, 5)});
  cases.push_back({"small sums", stage_rates(12, 12, 0.01, 0.2, 7)});
  std::vector<double> work;
  for (const Case& c : cases) {
    const long double reference = tail_by_matrix_exponential(c.rates);
    const double tail =
        hypoexponential_tail(c.rates.data(), static_cast<std::int32_t>(c.rates.size()), work);
    ASSERT_GT(reference, 0.0L) << c.name;
    EXPECT_NEAR(tail / static_cast<double>(reference), 1.0, 1e-10) << c.name << " " << tail;
  }
  struct ErlangCase {
    double rate;
    std::int32_t count;
  };
  for (const ErlangCase& c : {ErlangCase{40.0, 50}, ErlangCase{5.0, 1}, ErlangCase{300.0, 250},
                              ErlangCase{700.0, 3}, ErlangCase{0.5, 4}}) {
    const std::vector<double> rates(static_cast<std::size_t>(c.count), c.rate);
    const long double reference = erlang_tail(c.rate, c.count);
    const double tail = hypoexponential_tail(rates.data(), c.count, work);
    EXPECT_NEAR(tail / static_cast<double>(reference), 1.0, 1e-10) << c.rate << " " << c.count;
  }
  // Below the smallest double the tail is 0, not the NaN of an infinite sum of 0 weights.
  const std::vector<double> huge(3, 2000.0);
  EXPECT_EQ(hypoexponential_tail(huge.data(), 3, work), 0.0);
}

// A ring of 5 with an SRLG per edge, 1 and 2 also sharing a duct (SRLG 6) that a chord
// needs besides its own SRLG 7; an edge in no SRLG; with and without terminals.
NetworkInstance ducted_ring() {
  NetworkInstance ring;
  ring.vertex_count = 6;
  ring.edge_count = 8;
  ring.srlg_count = 8;
  ring.edges = {{1, {1, 2}}, {2, {2, 3}}, {3, {3, 4}}, {4, {4, 5}},
                {5, {5, 1}}, {6, {1, 3}}, {7, {5, 6}}, {8, {2, 4}}};
  for (std::int32_t i = 1; i <= 5; ++i) {
    ring.srlgs[i] = {i};
  }
  ring.srlgs[6] = {1, 2, 6};
  ring.srlgs[7] = {6};
  ring.srlgs[8] = {8};
  ring.edge_srlg_count = {{1, 2}, {2, 2}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {8, 1}};
  // Edge 7 is free: vertex 6 hangs on vertex 5 for good.
  return ring;
}

struct Network {
  std::string name;
  NetworkInstance instance;
  std::vector<std::int32_t> terminals;
};

std::vector<Network> small_networks() {
  return {{"ring", analysis_networks::worked_ring(), {}},
          {"grid", analysis_networks::grid_2x3(), {}},
          {"ducted ring", ducted_ring(), {}},
          {"ducted ring, terminals 3 and 6", ducted_ring(), {3, 6}}};
}

// How many of `trials` 95% intervals may miss before it is a fault: the count that a
// binomial with a 5% miss rate passes less than once in ten thousand.
std::int32_t allowed_misses(std::int32_t trials) {
  const std::vector<double> weights = binomial_weights(trials, 0.05);
  double above = 1.0;
  for (std::int32_t m = 0; m <= trials; ++m) {
    above -= weights[static_cast<std::size_t>(m)];
    if (above < 1e-4) {
      return m;
    }
  }
  return trials;
}

// On networks the diagram solves, with each SRLG up with its own p from 0.9 to 0.9999,
// sampled plainly, with settled SRLGs dropped, and as the rest of an exact tail of one SRLG
// down, the 95% interval covers the exact 1 - R for all but a binomially allowed share of 200
// seeds, and the mean over the seeds lies within 4 standard errors of it: an error in the orders'
// law, the stage rates, the tail or the edge rules shows as a bias much larger than that.
TEST(SrlgRareEvent, IntervalsCoverTheExactUnreliabilityOnSmallNetworks) {
  constexpr std::int32_t kSeeds = 200;
  constexpr std::int64_t kSamples = 1000;
  std::mt19937 generator(11);
  std::uniform_real_distribution<double> availability(0.9, 0.9999);
  for (const Network& network : small_networks()) {
    std::vector<double> p(static_cast<std::size_t>(network.instance.srlg_count));
    for (double& value : p) {
      value = availability(generator);
    }
    ExactOptions options;
    options.terminals = network.terminals;
    SrlgReliability exact;
    std::string failure;
    ASSERT_EQ(compute_srlg_reliability(network.instance, p, options, exact, failure), 0) << failure;
    const double truth = 1.0 - exact.reliability;
    ASSERT_GT(truth, 0.0) << network.name;
    const EdgeRules rules = compile_edge_rules(network.instance);
    SrlgFailureTail one_down;
    ASSERT_EQ(srlg_failure_tail(network.instance, p, network.terminals, 1, one_down, failure), 0);
    struct Form {
      std::string name;
      bool drop_settled;
      std::int32_t exact_tail_depth;
    };
    for (const Form& form : {Form{"plain", false, -1}, Form{"settled SRLGs dropped", true, -1},
                             Form{"one SRLG down counted exactly", false, 1}}) {
      SCOPED_TRACE(network.name + ", " + form.name);
      const double exact_part = form.exact_tail_depth < 0 ? 0.0 : one_down.probability;
      std::int32_t misses = 0;
      double sum = 0.0;
      double squares = 0.0;
      for (std::int32_t seed = 1; seed <= kSeeds; ++seed) {
        RareEventSampling sampling;
        sampling.seed = static_cast<std::uint64_t>(seed);
        sampling.sample_size = kSamples;
        sampling.drop_settled = form.drop_settled;
        sampling.exact_tail_depth = form.exact_tail_depth;
        RareEventEstimate estimate;
        ASSERT_TRUE(estimate_srlg_unreliability(rules, p, network.terminals, sampling, estimate));
        estimate.unreliability += exact_part;
        // The run's interval: normal, from the values' spread.
        const double half_width = kNormalQuantile95 * estimate.deviation / std::sqrt(kSamples);
        const Interval interval{estimate.unreliability - half_width,
                                estimate.unreliability + half_width};
        misses += truth < interval.low || truth > interval.high;
        sum += estimate.unreliability;
        squares += estimate.unreliability * estimate.unreliability;
      }
      EXPECT_LE(misses, allowed_misses(kSeeds));
      const double mean = sum / kSeeds;
      const double spread = std::sqrt((squares - kSeeds * mean * mean) / (kSeeds - 1));
      EXPECT_NEAR(mean, truth, 4.0 * spread / std::sqrt(kSeeds));
    }
  }
}

// The same seed gives the same bits for any thread count, a network connected by its free
// edges and sure SRLGs gives 0, and one that can never connect gives 1.
TEST(SrlgRareEvent, ThreadsDoNotChangeTheBitsAndTheEndsAreExact) {
  const NetworkInstance grid = analysis_networks::grid_2x3();
  const EdgeRules rules = compile_edge_rules(grid);
  const std::vector<double> p = {0.99, 0.999, 0.95, 0.9999, 0.98, 0.97, 0.995};
  RareEventSampling sampling;
  sampling.seed = 42;
  sampling.sample_size = 20000;  // ten blocks, so five threads share them
  RareEventEstimate one;
  ASSERT_TRUE(estimate_srlg_unreliability(rules, p, {}, sampling, one));
  for (const int threads : {2, 5}) {
    sampling.thread_count = threads;
    RareEventEstimate many;
    ASSERT_TRUE(estimate_srlg_unreliability(rules, p, {}, sampling, many));
    EXPECT_EQ(many.unreliability, one.unreliability) << threads;
    EXPECT_EQ(many.deviation, one.deviation) << threads;
  }
  sampling.drop_settled = true;
  sampling.thread_count = 1;
  RareEventEstimate dropped_one;
  ASSERT_TRUE(estimate_srlg_unreliability(rules, p, {}, sampling, dropped_one));
  sampling.thread_count = 5;
  RareEventEstimate dropped_many;
  ASSERT_TRUE(estimate_srlg_unreliability(rules, p, {}, sampling, dropped_many));
  EXPECT_EQ(dropped_many.unreliability, dropped_one.unreliability);
  sampling.drop_settled = false;

  struct EndCase {
    std::string name;
    std::vector<double> p;
    double unreliability;
  };
  // Edges 1..5 (SRLGs 1..5) span the grid, so with them sure it is connected from the start;
  // with SRLGs 1, 2 and 3 never up vertex 1 is cut off.
  for (const EndCase& c : {EndCase{"spanning SRLGs sure", {1, 1, 1, 1, 1, 0.5, 0.5}, 0.0},
                           EndCase{"vertex 1 cut off", {0, 0, 0, 0.9, 0.9, 0.9, 0.9}, 1.0}}) {
    RareEventEstimate estimate;
    sampling.thread_count = 2;
    ASSERT_TRUE(estimate_srlg_unreliability(rules, c.p, {}, sampling, estimate));
    EXPECT_EQ(estimate.unreliability, c.unreliability) << c.name;
    EXPECT_EQ(estimate.deviation, 0.0) << c.name;
  }
}

// The figure, its standard deviation and the exact value of one quantity of a run.
struct Checked {
  std::string name;
  double estimate;
  double deviation;
  double truth;
};

// Counts, over many seeds, how often each quantity's 95% normal interval misses its exact
// value, and sums the estimates to look for a bias.
class CoverageTally {
 public:
  void add(const std::vector<Checked>& checked, std::int64_t samples) {
    for (const Checked& c : checked) {
      Tally& tally = tallies_[c.name];
      // A quantity that no sample moves, such as the importance of an SRLG that can never
      // matter, has a point interval; it covers a truth equal to it up to rounding.
      const double half_width = kNormalQuantile95 * c.deviation / std::sqrt(samples) + 1e-12;
      tally.misses += std::abs(c.estimate - c.truth) > half_width;
      tally.sum += c.estimate;
      tally.squares += c.estimate * c.estimate;
      tally.truth = c.truth;
      ++tally.runs;
    }
  }

  void expect_covered() const {
    for (const auto& [name, tally] : tallies_) {
      EXPECT_LE(tally.misses, allowed_misses(tally.runs)) << name;
      const double mean = tally.sum / tally.runs;
      const double spread =
          std::sqrt(std::max(0.0, (tally.squares - tally.runs * mean * mean) / (tally.runs - 1)));
      EXPECT_NEAR(mean, tally.truth, 4.0 * spread / std::sqrt(tally.runs) + 1e-12) << name;
    }
  }

 private:
  struct Tally {
    std::int32_t runs = 0;
    std::int32_t misses = 0;
    double sum = 0.0;
    double squares = 0.0;
    double truth = 0.0;
  };
  std::map<std::string, Tally> tallies_;
};

// Each SRLG's importance and the share of pairs apart, against the decision diagram, with
// SRLGs that are sure, never up and empty among them: each quantity's interval covers its
// exact value for all but a binomially allowed share of 100 seeds, and their means show no
// bias. Taking an SRLG out of the order or putting it first with the wrong rates, or a
// pair count off by one, shows here.
TEST(SrlgRareEvent, ImportanceAndPairsApartCoverTheExactValues) {
  constexpr std::int32_t kSeeds = 100;
  constexpr std::int64_t kSamples = 1000;
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> availability(0.8, 0.999);
  struct Case {
    Network network;
    std::vector<std::pair<std::int32_t, double>> fixed;  // SRLG, p
  };
  NetworkInstance with_empty = ducted_ring();
  with_empty.srlg_count = 9;  // SRLG 9 lists no edge
  const std::vector<Case> cases = {
      {{"ring", analysis_networks::worked_ring(), {}}, {}},
      {{"grid", analysis_networks::grid_2x3(), {}}, {}},
      {{"ducted ring, a sure duct, SRLG 4 never up, SRLG 9 empty", with_empty, {}},
       {{6, 1.0}, {4, 0.0}}},
      {{"ducted ring, terminals 3 and 6", ducted_ring(), {3, 6}}, {{2, 1.0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network.name);
    const NetworkInstance& instance = c.network.instance;
    std::vector<double> p(static_cast<std::size_t>(instance.srlg_count));
    for (double& value : p) {
      value = availability(generator);
    }
    for (const auto& [srlg, fixed] : c.fixed) {
      p[static_cast<std::size_t>(srlg) - 1] = fixed;
    }
    ExactOptions options;
    options.terminals = c.network.terminals;
    SrlgReliability exact;
    double joined = 0.0;
    std::string failure;
    ASSERT_EQ(compute_srlg_reliability(instance, p, options, exact, failure), 0) << failure;
    ASSERT_EQ(compute_pairwise_share(instance, p, options, joined, failure), 0) << failure;
    const EdgeRules rules = compile_edge_rules(instance);
    CoverageTally tally;
    for (std::int32_t seed = 1; seed <= kSeeds; ++seed) {
      RareEventSampling sampling;
      sampling.seed = static_cast<std::uint64_t>(seed);
      sampling.sample_size = kSamples;
      sampling.drop_settled = seed % 2 == 0;
      sampling.importance = true;
      sampling.pairwise = true;
      RareEventEstimate estimate;
      ASSERT_TRUE(estimate_srlg_unreliability(rules, p, c.network.terminals, sampling, estimate));
      ASSERT_EQ(estimate.importance.size(), p.size());
      std::vector<Checked> checked = {
          {"1 - R", estimate.unreliability, estimate.deviation, 1.0 - exact.reliability},
          {"pairs apart", estimate.pairs_apart, estimate.pairs_apart_deviation, 1.0 - joined}};
      for (const SrlgImportance& importance : exact.importances) {
        const auto at = static_cast<std::size_t>(importance.srlg) - 1;
        checked.push_back({"SRLG " + std::to_string(importance.srlg), estimate.importance[at],
                           estimate.importance_deviation[at], importance.importance});
      }
      tally.add(checked, kSamples);
    }
    tally.expect_covered();
  }
}

// Ranks that share a run, each with its own thread count, give rank 0 the bits of one
// process alone, importance and pairs apart included.
TEST(SrlgRareEvent, RanksAndThreadsGiveTheBitsOfOneProcess) {
  const NetworkInstance ring = ducted_ring();
  const EdgeRules rules = compile_edge_rules(ring);
  const std::vector<double> p = {0.99, 0.999, 0.95, 0.9999, 0.98, 0.97, 0.995, 0.9};
  RareEventSampling sampling;
  sampling.seed = 9;
  sampling.sample_size = 9000;  // five blocks, one of them short
  sampling.importance = true;
  sampling.pairwise = true;
  sampling.drop_settled = true;
  RareEventEstimate alone;
  ASSERT_TRUE(estimate_srlg_unreliability(rules, p, {}, sampling, alone));
  const std::vector<int> threads_per_rank = {2, 1, 3};
  ThreadRanks ranks(static_cast<int>(threads_per_rank.size()));
  RareEventEstimate first;
  {
    std::vector<std::jthread> processes;
    for (int rank = 0; rank < static_cast<int>(threads_per_rank.size()); ++rank) {
      processes.emplace_back([&, rank] {
        ThreadRanks::Rank group(ranks, rank);
        RareEventSampling shared = sampling;
        shared.processes = &group;
        shared.thread_count = threads_per_rank[static_cast<std::size_t>(rank)];
        RareEventEstimate estimate;
        EXPECT_TRUE(estimate_srlg_unreliability(rules, p, {}, shared, estimate));
        if (rank == 0) {
          first = estimate;
        }
      });
    }
  }
  EXPECT_EQ(first.unreliability, alone.unreliability);
  EXPECT_EQ(first.deviation, alone.deviation);
  EXPECT_EQ(first.pairs_apart, alone.pairs_apart);
  EXPECT_EQ(first.importance, alone.importance);
  EXPECT_EQ(first.importance_deviation, alone.importance_deviation);
}

}  // namespace
}  // namespace varnak
