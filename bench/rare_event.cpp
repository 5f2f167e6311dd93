// 1 - R with each SRLG its own small unavailability, side by side on one thread:
// permutation Monte Carlo (estimate_srlg_unreliability) with N samples, plain and with the
// SRLGs that no longer matter dropped (turnip), and crude sampling (the what-if sampler
// with no change, counting the samples not connected) with as many samples as the plain
// form's time allows. Prints 1 - R, the 95% relative half-width and the seconds of each,
// and the exact 1 - R from the decision diagram when it solves the network, in one run.
//
// Usage: varnak_rare_event INSTANCE [N] [SEED] [LOW HIGH]
// Each SRLG's unavailability is drawn log-uniformly from 10^LOW to 10^HIGH (from SEED),
// 1e-5 to 1e-3 unless given.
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
  const double low = argc > 5 ? std::atof(argv[4]) : -5.0;
  const double high = argc > 5 ? std::atof(argv[5]) : -3.0;
  std::uniform_real_distribution<double> exponent(low, high);
  std::vector<double> p(static_cast<std::size_t>(instance.srlg_count));
  for (double& value : p) {
    value = 1.0 - std::pow(10.0, exponent(generator));
  }
  const EdgeRules rules = compile_edge_rules(instance);
  std::printf("%s: %d vertices, %zu SRLG edges, %d SRLGs, unavailability 1e%g..1e%g\n", argv[1],
              instance.vertex_count, rules.ends.size(), instance.srlg_count, low, high);

  auto start = Clock::now();
  SrlgReliability exact;
  std::string failure;
  ExactOptions options;
  const bool solved = compute_srlg_reliability(instance, p, options, exact, failure) == 0;
  const double exact_seconds = seconds_since(start);

  // Both forms of permutation Monte Carlo on the same N and seed, then crude sampling for
  // the time of the first.
  struct Line {
    const char* name;
    std::int64_t samples;
    double unreliability;
    double relative_half_width;
    double seconds;
  };
  std::vector<Line> lines;
  for (const bool drop_settled : {false, true}) {
    start = Clock::now();
    RareEventSampling sampling;
    sampling.seed = 1;
    sampling.sample_size = samples;
    sampling.drop_settled = drop_settled;
    RareEventEstimate pmc;
    estimate_srlg_unreliability(rules, p, {}, sampling, pmc);
    const double seconds = seconds_since(start);
    // The run's interval: normal, from the values' spread.
    const double half_width = kNormalQuantile95 * pmc.deviation / std::sqrt(samples);
    const Interval interval{pmc.unreliability - half_width, pmc.unreliability + half_width};
    lines.push_back({drop_settled ? "turnip" : "pmc", samples, pmc.unreliability,
                     relative_half_width(pmc.unreliability, interval), seconds});
  }

  // A pilot sets the crude sample size that fills the time of the first.
  start = Clock::now();
  constexpr std::int64_t kPilot = 100000;
  crude_failures(rules, p, kPilot);
  const double per_sample = seconds_since(start) / kPilot;
  const auto crude_samples =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(lines.front().seconds / per_sample));
  start = Clock::now();
  const std::int64_t failed = crude_failures(rules, p, crude_samples);
  const double crude_seconds = seconds_since(start);
  const double crude = proportion_of(failed, crude_samples);
  const Interval crude_interval = clopper_pearson_interval(failed, crude_samples);
  lines.push_back({"crude", crude_samples, crude,
                   crude > 0 ? relative_half_width(crude, crude_interval) : INFINITY,
                   crude_seconds});

  // The half-width shrinks as 1 / sqrt(time): scaled to one second, the forms compare at
  // equal work.
  std::printf("%-8s %10s %12s %10s %9s %14s\n", "method", "samples", "1 - R", "rel. hw", "seconds",
              "rel. hw at 1 s");
  for (const Line& line : lines) {
    std::printf("%-8s %10lld %12.5g %10.4g %9.2f %14.4g\n", line.name,
                static_cast<long long>(line.samples), line.unreliability, line.relative_half_width,
                line.seconds, line.relative_half_width * std::sqrt(line.seconds));
  }
  if (solved) {
    std::printf("%-8s %10s %12.5g %10s %9.2f\n", "exact", "-", 1.0 - exact.reliability, "-",
                exact_seconds);
  } else {
    std::printf("exact: %s\n", failure.c_str());
  }
  return 0;
}
