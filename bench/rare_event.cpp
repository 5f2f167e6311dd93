// 1 - R with each SRLG its own small unavailability, two ways in the same time on one
// thread: permutation Monte Carlo (estimate_srlg_unreliability) with N samples, and crude
// sampling (the what-if sampler with no change, counting the samples not connected) with
// as many samples as the same time allows. Prints 1 - R, the 95% relative half-width and
// the seconds of each, and the exact 1 - R from the decision diagram when it solves the
// network, in one run.
//
// Usage: varnak_rare_event INSTANCE [N] [SEED]
// Each SRLG's unavailability is drawn log-uniformly from 1e-5 to 1e-3 (from SEED).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analysis/confidence.hpp"
#include "analysis/exact_spectra.hpp"
#include "estimation/srlg_rare_event.hpp"
#include "estimation/whatif_sampler.hpp"
#include "instance/edge_rules.hpp"
#include "instance/instance_reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double relative_half_width(double value, const varnak::Interval& interval) {
  return std::max(value - interval.low, interval.high - value) / value;
}

// Crude sampling of `samples` samples: the count of those whose network is not connected.
std::int64_t crude_failures(const varnak::EdgeRules& rules, const std::vector<double>& p,
                            std::int64_t samples) {
  varnak::WhatIfSampling sampling;
  sampling.seed = 7;
  sampling.sample_size = samples;
  varnak::SampledTally before;
  std::vector<varnak::SampledTally> after;
  varnak::sample_whatif(rules, p, {}, {}, sampling, before, after);
  return samples - before.connected;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varnak;
  if (argc < 2) {
    std::fprintf(stderr, "usage: varnak_rare_event INSTANCE [N] [SEED]\n");
    return 2;
  }
  const std::int64_t samples = argc > 2 ? std::atoll(argv[2]) : 20000;
  const std::uint32_t seed = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 1;
  NetworkInstance instance;
  InstanceRefusal refusal;
  if (read_instance(argv[1], instance, refusal) != 0) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], refusal.reason.c_str());
    return 1;
  }
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> exponent(-5.0, -3.0);
  std::vector<double> p(static_cast<std::size_t>(instance.srlg_count));
  for (double& value : p) {
    value = 1.0 - std::pow(10.0, exponent(generator));
  }
  const EdgeRules rules = compile_edge_rules(instance);
  std::printf("%s: %d vertices, %zu SRLG edges, %d SRLGs, unavailability 1e-5..1e-3\n", argv[1],
              instance.vertex_count, rules.ends.size(), instance.srlg_count);

  auto start = Clock::now();
  SrlgReliability exact;
  std::string failure;
  ExactOptions options;
  const bool solved = compute_srlg_reliability(instance, p, options, exact, failure) == 0;
  const double exact_seconds = seconds_since(start);

  start = Clock::now();
  RareEventSampling sampling;
  sampling.seed = 1;
  sampling.sample_size = samples;
  RareEventEstimate pmc;
  estimate_srlg_unreliability(rules, p, {}, sampling, pmc);
  const double pmc_seconds = seconds_since(start);
  const Interval pmc_interval = bounded_mean_interval(pmc.unreliability, pmc.deviation, samples, 1);

  // A pilot sets the crude sample size that fills the same time.
  start = Clock::now();
  constexpr std::int64_t kPilot = 100000;
  crude_failures(rules, p, kPilot);
  const double per_sample = seconds_since(start) / kPilot;
  const auto crude_samples =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(pmc_seconds / per_sample));
  start = Clock::now();
  const std::int64_t failed = crude_failures(rules, p, crude_samples);
  const double crude_seconds = seconds_since(start);
  const double crude = proportion_of(failed, crude_samples);
  const Interval crude_interval = clopper_pearson_interval(failed, crude_samples);

  std::printf("%-8s %12s %12s %14s %9s\n", "method", "samples", "1 - R", "rel. half-width",
              "seconds");
  std::printf("%-8s %12lld %12.5g %14.4g %9.2f\n", "pmc", static_cast<long long>(samples),
              pmc.unreliability, relative_half_width(pmc.unreliability, pmc_interval), pmc_seconds);
  std::printf("%-8s %12lld %12.5g %14.4g %9.2f\n", "crude", static_cast<long long>(crude_samples),
              crude, crude > 0 ? relative_half_width(crude, crude_interval) : INFINITY,
              crude_seconds);
  if (solved) {
    std::printf("%-8s %12s %12.5g %14s %9.2f\n", "exact", "-", 1.0 - exact.reliability, "-",
                exact_seconds);
  } else {
    std::printf("exact: %s\n", failure.c_str());
  }
  return 0;
}
