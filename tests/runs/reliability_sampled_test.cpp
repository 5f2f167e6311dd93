#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runs/reliability_run.hpp"
#include "tests/support/instance_generator.hpp"

namespace varnak {
namespace {

// Each SRLG's p drawn from 0.9 to 0.9999, as --srlg-p's file in the test's temporary folder.
std::string probability_file(std::int32_t srlg_count, std::uint32_t seed) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string path = testing::TempDir() + test->test_suite_name() + "_" + test->name() + "_" +
                           std::to_string(seed) + "_p.csv";
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> p(0.9, 0.9999);
  std::FILE* file = std::fopen(path.c_str(), "w");
  EXPECT_NE(file, nullptr);
  for (std::int32_t s = 1; s <= srlg_count; ++s) {
    std::fprintf(file, "%d,%.17g\n", s, p(generator));
  }
  std::fclose(file);
  return path;
}

ReliabilityRequest sampled_request(const NetworkInstance& instance, const std::string& p_file,
                                   std::int64_t threads) {
  ReliabilityRequest request;
  request.graph = InstanceSource{"", &instance, "ring"};
  request.sampling = {12000, 9, threads};  // six blocks, so five threads share them
  request.srlg_probabilities = p_file;
  request.terminals.text = "1,5,9";
  return request;
}

std::string written(ReliabilityReport report, OutputFormat format) {
  report.run.elapsed_seconds = 0.0;
  report.run.thread_count = 1;
  std::ostringstream out;
  write_reliability_report(out, report, format);
  return out.str();
}

// The same seed gives the same report, to the last digit, on 1, 2 or 5 threads, in every
// format, with and without the ranking and the pairwise share; and the report is one point
// with no p and an interval of R that holds R, ranked only when asked.
TEST(RunReliabilitySampledSrlgP, ThreadsChangeNoDigitOfTheReport) {
  const NetworkInstance ring = test_networks::make_ring_network(test_networks::small_shape(), 3);
  const std::string p_file = probability_file(ring.srlg_count, 1);
  for (const bool ranked : {false, true}) {
    SCOPED_TRACE(ranked ? "ranked, pairwise" : "R alone");
    const auto request = [&](std::int64_t threads) {
      ReliabilityRequest r = sampled_request(ring, p_file, threads);
      r.importance = ranked;
      r.terminals.pairwise = ranked;
      if (ranked) {
        r.sampling.sample_size = 4100;  // three blocks, the last short: still shared out
      }
      return r;
    };
    ReliabilityReport one;
    std::string message;
    ASSERT_EQ(run_reliability(request(1), RunContext{}, one, message), kExitSuccess) << message;
    ASSERT_EQ(one.curve.size(), 1u);
    const ReliabilityPoint& point = one.curve.front();
    EXPECT_TRUE(std::isnan(point.p));
    EXPECT_GT(point.unreliability, 0.0);
    EXPECT_EQ(point.reliability, 1.0 - point.unreliability);
    EXPECT_LE(point.interval.low, point.reliability);
    EXPECT_GE(point.interval.high, point.reliability);
    EXPECT_EQ(one.ranked, ranked);
    EXPECT_EQ(one.ranking.empty(), !ranked);
    EXPECT_EQ(one.pairwise.size(), ranked ? 1u : 0u);
    EXPECT_EQ(one.run.method, "estimate");
    for (const std::int64_t threads : {2, 5}) {
      ReliabilityReport many;
      ASSERT_EQ(run_reliability(request(threads), RunContext{}, many, message), kExitSuccess)
          << message;
      for (const OutputFormat format :
           {OutputFormat::kText, OutputFormat::kCsv, OutputFormat::kJson}) {
        EXPECT_EQ(written(many, format), written(one, format)) << threads;
      }
    }
  }
}

// The sampled ranking and pairwise share against the exact ones of the decision diagram:
// every importance, by SRLG, within six of its half-widths of the exact value (a miss that
// chance alone makes about once in a billion), and the pairwise share near the exact one.
// An SRLG's figures filed under another id,
// or up and down swapped, show here.
TEST(RunReliabilitySampledSrlgP, RankingAndPairwiseMeetTheExactOnes) {
  const NetworkInstance ring = test_networks::make_ring_network(test_networks::small_shape(), 3);
  const std::string p_file = probability_file(ring.srlg_count, 4);
  ReliabilityRequest sampled = sampled_request(ring, p_file, 2);
  sampled.importance = true;
  sampled.terminals.pairwise = true;
  sampled.top = 0;
  ReliabilityRequest exact = sampled;
  exact.sampling = {};
  exact.exact = true;
  ReliabilityReport by_samples;
  ReliabilityReport by_diagram;
  std::string message;
  ASSERT_EQ(run_reliability(sampled, RunContext{}, by_samples, message), kExitSuccess) << message;
  ASSERT_EQ(run_reliability(exact, RunContext{}, by_diagram, message), kExitSuccess) << message;
  ASSERT_EQ(by_samples.ranking.size(), static_cast<std::size_t>(ring.srlg_count));
  std::vector<SrlgImportance> truth(by_diagram.ranking.size() + 1);
  for (const SrlgImportance& entry : by_diagram.ranking) {
    truth.at(static_cast<std::size_t>(entry.srlg)) = entry;
  }
  for (const SrlgImportance& entry : by_samples.ranking) {
    const SrlgImportance& exact_entry = truth.at(static_cast<std::size_t>(entry.srlg));
    const double half_width = (entry.interval.high - entry.interval.low) / 2.0;
    EXPECT_NEAR(entry.importance, exact_entry.importance, 6.0 * half_width + 1e-12)
        << "SRLG " << entry.srlg;
    EXPECT_NEAR(entry.reliability_up - entry.reliability_down, entry.importance, 1e-12);
  }
  ASSERT_EQ(by_samples.pairwise.size(), 1u);
  // The share's own coverage is measured in the estimator's tests; here a share read from
  // the wrong field or turned upside down is far off.
  const double apart = 1.0 - by_diagram.pairwise.at(0);
  EXPECT_NEAR(by_samples.pairwise[0], by_diagram.pairwise.at(0), 0.05 * apart);
}

// --rel-error reports the fixed-N run with the run's own seed at the N its pilot chose, and
// that N meets the goal on the pilot's samples, so the reported half-width is near it.
TEST(RunReliabilitySampledSrlgP, RelativeErrorReportsTheFixedRunAtTheNChosen) {
  const NetworkInstance ring = test_networks::make_ring_network(test_networks::small_shape(), 3);
  const std::string p_file = probability_file(ring.srlg_count, 2);
  ReliabilityRequest request = sampled_request(ring, p_file, 2);
  request.sampling.sample_size = 1000;
  request.rel_error = 0.02;
  request.max_sample_size = 1000000;
  ReliabilityReport chosen;
  std::string message;
  ASSERT_EQ(run_reliability(request, RunContext{}, chosen, message), kExitSuccess) << message;
  EXPECT_EQ(chosen.stop_reason, "relative error reached");
  EXPECT_GT(chosen.run.sample_size, 1000);
  request.rel_error.reset();
  request.max_sample_size.reset();
  request.sampling.sample_size = chosen.run.sample_size;
  ReliabilityReport fixed;
  ASSERT_EQ(run_reliability(request, RunContext{}, fixed, message), kExitSuccess) << message;
  EXPECT_EQ(fixed.curve.front().unreliability, chosen.curve.front().unreliability);
  EXPECT_EQ(fixed.curve.front().interval.low, chosen.curve.front().interval.low);
}

// With --tail-exact the failures of few SRLGs are counted and the samples give the rest:
// counting every SRLG leaves nothing to sample, and 1 - R is the diagram's, its interval a
// point; counting one keeps the exact value inside the interval, and the report says how
// deep the count went.
TEST(RunReliabilitySampledSrlgP, AnExactTailLeavesTheSamplesTheRest) {
  const NetworkInstance ring = test_networks::make_ring_network(test_networks::small_shape(), 3);
  const std::string p_file = probability_file(ring.srlg_count, 5);
  ReliabilityRequest exact = sampled_request(ring, p_file, 1);
  exact.sampling = {};
  exact.exact = true;
  ReliabilityReport by_diagram;
  std::string message;
  ASSERT_EQ(run_reliability(exact, RunContext{}, by_diagram, message), kExitSuccess) << message;
  const double truth = by_diagram.curve.at(0).unreliability;
  ReliabilityRequest all = sampled_request(ring, p_file, 2);
  all.tail_exact = std::to_string(ring.srlg_count);
  ReliabilityReport counted;
  ASSERT_EQ(run_reliability(all, RunContext{}, counted, message), kExitSuccess) << message;
  EXPECT_NEAR(counted.curve.at(0).unreliability, truth, 1e-12);
  EXPECT_EQ(counted.curve.at(0).interval.low, counted.curve.at(0).interval.high);
  EXPECT_EQ(counted.exact_tail_depth, ring.srlg_count);
  ReliabilityRequest one = all;
  one.tail_exact = "1";
  ReliabilityReport partly;
  ASSERT_EQ(run_reliability(one, RunContext{}, partly, message), kExitSuccess) << message;
  EXPECT_EQ(partly.exact_tail_depth, 1);
  EXPECT_GT(partly.exact_tail_sets_checked, 1u);
  // Six half-widths: a miss that chance alone makes about once in a billion.
  const Interval interval = partly.curve.at(0).interval;
  EXPECT_NEAR(1.0 - partly.curve.at(0).reliability, truth,
              3.0 * (interval.high - interval.low) + 1e-15);
}

// "all:P" is the file that gives every SRLG P, to the last digit, sampled and exact; a P
// that is no probability, or an instance of more SRLGs than all:P may fill, is refused.
TEST(RunReliabilitySampledSrlgP, AllPIsTheFileOfOnePForEverySrlg) {
  const NetworkInstance ring = test_networks::make_ring_network(test_networks::small_shape(), 3);
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string p_file = testing::TempDir() + test->name() + "_one_p.csv";
  std::FILE* file = std::fopen(p_file.c_str(), "w");
  ASSERT_NE(file, nullptr);
  for (std::int32_t s = 1; s <= ring.srlg_count; ++s) {
    std::fprintf(file, "%d,0.97\n", s);
  }
  std::fclose(file);
  for (const bool exact : {false, true}) {
    ReliabilityRequest by_file = sampled_request(ring, p_file, 2);
    by_file.sampling.sample_size = 2000;
    by_file.importance = !exact;
    if (exact) {
      by_file.sampling = {};
      by_file.exact = true;
    }
    ReliabilityRequest by_all = by_file;
    by_all.srlg_probabilities = "all:0.97";
    ReliabilityReport from_file;
    ReliabilityReport from_all;
    std::string message;
    ASSERT_EQ(run_reliability(by_file, RunContext{}, from_file, message), kExitSuccess) << message;
    ASSERT_EQ(run_reliability(by_all, RunContext{}, from_all, message), kExitSuccess) << message;
    EXPECT_EQ(from_all.curve.at(0).unreliability, from_file.curve.at(0).unreliability) << exact;
    EXPECT_EQ(from_all.curve.at(0).interval.low, from_file.curve.at(0).interval.low) << exact;
    ASSERT_EQ(from_all.ranking.size(), from_file.ranking.size()) << exact;
    for (std::size_t i = 0; i < from_all.ranking.size(); ++i) {
      EXPECT_EQ(from_all.ranking[i].srlg, from_file.ranking[i].srlg) << exact;
      EXPECT_EQ(from_all.ranking[i].importance, from_file.ranking[i].importance) << exact;
    }
  }
  std::remove(p_file.c_str());
  for (const char* text : {"all:", "all:1.5", "all:x"}) {
    ReliabilityRequest request = sampled_request(ring, "", 1);
    request.srlg_probabilities = text;
    ReliabilityReport report;
    std::string message;
    EXPECT_EQ(run_reliability(request, RunContext{}, report, message), kExitFailure) << text;
    EXPECT_EQ(message,
              std::string(text) + " gives no probability; expected all:P with P from 0 to 1");
  }
  // An instance that claims more SRLGs than it lists: all:P would fill memory that no line
  // of either file accounts for.
  NetworkInstance claims_many = ring;
  claims_many.srlg_count = (1 << 24) + 1;
  ReliabilityRequest request = sampled_request(claims_many, "all:0.9", 1);
  ReliabilityReport report;
  std::string message;
  EXPECT_EQ(run_reliability(request, RunContext{}, report, message), kExitFailure);
  EXPECT_EQ(message,
            "all:0.9 would give each of 16777217 SRLGs a probability; all:P takes at most "
            "16777216, a file of id,p lines any number");
  // Nor would the ranking's moments of a million SRLGs and more.
  claims_many.srlg_count = (1 << 20) + 1;
  request = sampled_request(claims_many, "all:0.9", 1);
  request.importance = true;
  EXPECT_EQ(run_reliability(request, RunContext{}, report, message), kExitUsage);
  EXPECT_EQ(message, "ring: --importance ranks at most 1048576 SRLGs; this network has 1048577");
}

// Each option that a sampled R with its own p per SRLG cannot honour is refused before any
// sample is drawn, with its own message.
// With one p for every SRLG, the rare-event estimate and the spectrum's estimate of R(p)
// measure the same thing: their 95% intervals meet, on a ring with terminals and without.
TEST(RunReliabilitySampledSrlgP, OneEqualPAgreesWithTheSpectrumsEstimate) {
  const NetworkInstance ring = test_networks::make_ring_network(test_networks::small_shape(), 3);
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string p_file = testing::TempDir() + test->name() + "_equal_p.csv";
  std::FILE* file = std::fopen(p_file.c_str(), "w");
  ASSERT_NE(file, nullptr);
  for (std::int32_t s = 1; s <= ring.srlg_count; ++s) {
    std::fprintf(file, "%d,0.95\n", s);
  }
  std::fclose(file);
  for (const char* terminals : {"", "1,5,9"}) {
    SCOPED_TRACE(terminals);
    ReliabilityRequest rare = sampled_request(ring, p_file, 2);
    ReliabilityRequest spectrum;
    spectrum.graph = rare.graph;
    spectrum.sampling = {200000, 3, 2};
    spectrum.p = std::vector<std::string>{"0.95"};
    for (ReliabilityRequest* request : {&rare, &spectrum}) {
      if (*terminals == '\0') {
        request->terminals.text.reset();
      } else {
        request->terminals.text = terminals;
      }
    }
    ReliabilityReport by_orders;
    ReliabilityReport by_spectrum;
    std::string message;
    ASSERT_EQ(run_reliability(rare, RunContext{}, by_orders, message), kExitSuccess) << message;
    ASSERT_EQ(run_reliability(spectrum, RunContext{}, by_spectrum, message), kExitSuccess)
        << message;
    const Interval a = by_orders.curve.at(0).interval;
    const Interval b = by_spectrum.curve.at(0).interval;
    EXPECT_LE(std::max(a.low, b.low), std::min(a.high, b.high))
        << "[" << a.low << ", " << a.high << "] and [" << b.low << ", " << b.high << "]";
    EXPECT_LT(a.high - a.low, 0.05);  // narrow enough that meeting says something
  }
  std::remove(p_file.c_str());
}

TEST(RunReliabilitySampledSrlgP, RefusesWhatItCannotGive) {
  const NetworkInstance ring = test_networks::make_ring_network(test_networks::small_shape(), 3);
  const std::string p_file = probability_file(ring.srlg_count, 3);
  struct Case {
    std::string name;
    void (*change)(ReliabilityRequest&);
    std::string message;
  };
  const std::vector<Case> cases = {
      {"N of 0", [](ReliabilityRequest& r) { r.sampling.sample_size = 0; },
       "--N is 0; expected a sample size from 1 to 2147483647"},
      {"N of 999", [](ReliabilityRequest& r) { r.sampling.sample_size = 999; },
       "--N is 999; --srlg-p samples need at least 1000 for their interval"},
      {"a ranking at one p", [](ReliabilityRequest& r) { r.rank_at = "0.9"; },
       "--srlg-p gives each SRLG its own p: leave out --p, --grid and --rank-at (--importance "
       "ranks "
       "the SRLGs at their own p)"},
      {"an exact tail with the ranking",
       [](ReliabilityRequest& r) {
         r.tail_exact = "auto";
         r.importance = true;
       },
       "--tail-exact goes with R alone: leave out --importance and --pairwise"},
      {"an exact tail of no depth", [](ReliabilityRequest& r) { r.tail_exact = "0"; },
       "--tail-exact is \"0\"; expected auto or a number of failed SRLGs from 1 up"},
      {"--importance without --srlg-p",
       [](ReliabilityRequest& r) {
         r.srlg_probabilities.reset();
         r.importance = true;
       },
       "--importance goes with --srlg-p; at one p, rank with --rank-at"},
      {"rel-error above 1",
       [](ReliabilityRequest& r) {
         r.rel_error = 1.5;
         r.max_sample_size = 100000;
       },
       "--rel-error is 1.500000; expected a share of 1 - R between 0 and 1"},
      {"rel-error without max-N", [](ReliabilityRequest& r) { r.rel_error = 0.1; },
       "--rel-error needs --max-N, the most samples to draw"},
      {"max-N below N",
       [](ReliabilityRequest& r) {
         r.rel_error = 0.1;
         r.max_sample_size = 10;
       },
       "--max-N is 10; expected at least --N, 12000"},
      {"max-N alone", [](ReliabilityRequest& r) { r.max_sample_size = 100000; },
       "--max-N goes with --rel-error"},
  };
  for (const Case& c : cases) {
    ReliabilityRequest request = sampled_request(ring, p_file, 1);
    c.change(request);
    ReliabilityReport report;
    std::string message;
    EXPECT_EQ(run_reliability(request, RunContext{}, report, message), kExitUsage) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace varnak
