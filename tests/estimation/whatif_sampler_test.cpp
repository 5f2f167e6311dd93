#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "estimation/whatif_sampler.hpp"

namespace varnak {
namespace {

// An SRLG's draws over many samples come up as often as its p says, at the ends exactly
// never and always, and two SRLGs' draws in the same samples agree as independent ones
// would: a mixer that let the sample or the SRLG id through weakly would show here.
TEST(WhatIfDraws, EachSrlgIsUpAsOftenAsItsPSaysAndApartFromTheOthers) {
  constexpr std::int64_t kSamples = 200000;
  struct Case {
    std::uint64_t seed;
    std::int32_t srlg;
    double p;
  };
  for (const Case& c : {Case{1, 1, 0.5}, Case{7, 2, 0.9}, Case{7, 3, 0.01}, Case{99, 1000, 0.3},
                        Case{2147483647, 1, 0.999}}) {
    std::int64_t up = 0;
    std::int64_t both = 0;
    for (std::int64_t sample = 0; sample < kSamples; ++sample) {
      const bool this_up = srlg_up_in_sample(c.seed, sample, c.srlg, c.p);
      up += this_up;
      both += this_up && srlg_up_in_sample(c.seed, sample, c.srlg + 1, 0.5);
    }
    // Six standard deviations: a correct draw strays so far once in 5e8 runs.
    const double n = static_cast<double>(kSamples);
    const double deviation = std::sqrt(n * c.p * (1.0 - c.p));
    EXPECT_NEAR(static_cast<double>(up), n * c.p, 6.0 * deviation) << c.seed << " " << c.srlg;
    const double deviation_both = std::sqrt(n * c.p * 0.5 * (1.0 - c.p * 0.5));
    EXPECT_NEAR(static_cast<double>(both), n * c.p * 0.5, 6.0 * deviation_both)
        << c.seed << " " << c.srlg;
  }
  for (std::int64_t sample = 0; sample < 1000; ++sample) {
    EXPECT_FALSE(srlg_up_in_sample(3, sample, 5, 0.0));
    EXPECT_TRUE(srlg_up_in_sample(3, sample, 5, 1.0));
  }
}

}  // namespace
}  // namespace varnak
