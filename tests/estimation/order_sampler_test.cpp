/*
 * Checks that OrderSampler::reshuffle gives the same orders as a plain front-to-back Fisher-Yates
 * with a rejection rule, reports the same number of rejected draws, and takes exactly as many
 * outputs from its source. Two kinds of source drive both sides in step: seeded RandomSource
 * engines, and ScriptedOutputs that plant rejected values in chosen steps and hand outputs out a
 * few at a time. Each case runs both the portable and the vectorised sampler, and the first test
 * also shuffles 16-bit and 32-bit id arrays.
 */
#include "estimation/order_sampler.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace varnak {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The rule written out plainly: r is accepted when it lies in a whole run of `bound`
// values at or below the limit, so that every remainder is as likely.
bool accepted(std::uint64_t r, std::uint64_t bound, std::uint64_t limit) {
  // With limit kMax and bound 3, kMax % 3 is 0 rather than 2, so only r = kMax fails the first
  // test and is rejected; for a power-of-two bound, kMax % bound is always bound - 1, so nothing
  // is rejected.
  return r <= limit && (r / bound < limit / bound || limit % bound == bound - 1);
}

// Fisher-Yates from the front, one draw after the other, with `%`.
template <typename Source>
std::uint64_t plain_reshuffle(Source& random, std::vector<std::int32_t>& ids,
                              std::uint64_t limit = kMax) {
  std::uint64_t rejected = 0;
  // Step i draws a slot in [0, i], so there is no step 0; with zero or one ids no output is drawn
  // at all.
  for (std::size_t i = 1; i < ids.size(); ++i) {
    std::uint64_t r = random.next_u64();
    // A rejected output is dropped and the same step draws again; only these redraws are counted.
    while (!accepted(r, i + 1, limit)) {
      r = random.next_u64();
      ++rejected;
    }
    // A remainder of i swaps the element with itself, leaving it where it is.
    std::swap(ids[i], ids[r % (i + 1)]);
  }
  return rejected;
}

TEST(OrderSampler, DrawsTheSameOrdersAsThePlainShuffleForEveryLength) {
  // Counts 0 and 1 are included: neither side draws anything for them.
  for (std::int32_t count = 0; count <= 1000; ++count) {
    for (const std::int32_t seed : {1, 123, 2026}) {
      for (const bool vectorised : {false, true}) {
        SCOPED_TRACE("SRLGs " + std::to_string(count) + ", seed " + std::to_string(seed) +
                     (vectorised ? ", vectorised" : ", portable"));
        RandomSource plain_random(seed);
        RandomSource fast_random(seed);
        RandomSource narrow_random(seed);
        RandomSource wide_random(seed);
        SrlgOrder plain;
        plain.fill(count);
        std::vector<std::int32_t> fast = plain.ids();
        std::vector<std::uint16_t> narrow(fast.begin(), fast.end());
        std::vector<std::uint32_t> wide(fast.begin(), fast.end());
        const OrderSampler sampler(count, kMax, vectorised);
        for (int sample = 0; sample < 3; ++sample) {
          plain.reshuffle(plain_random);
          // At the full limit the engine's own outputs are expected to meet no rejection in these
          // runs.
          ASSERT_EQ(sampler.reshuffle(fast_random, fast.data()), 0u);
          // The narrow and wide copies come from the same seed and must end in the same order as
          // the 32-bit one.
          sampler.reshuffle(narrow_random, narrow.data());
          sampler.reshuffle(wide_random, wide.data());
          ASSERT_EQ(fast, plain.ids()) << "sample " << sample;
          ASSERT_EQ(std::vector<std::int32_t>(narrow.begin(), narrow.end()), fast);
          ASSERT_EQ(std::vector<std::int32_t>(wide.begin(), wide.end()), fast);
        }
        // After three shuffles every source must stand at the same next output, which holds only
        // if each sampler consumed as many draws as the plain shuffle.
        const std::uint64_t plain_next = plain_random.next_u64();
        ASSERT_EQ(fast_random.next_u64(), plain_next);
        ASSERT_EQ(narrow_random.next_u64(), plain_next);
        ASSERT_EQ(wide_random.next_u64(), plain_next);
      }
    }
  }
}

// Outputs for `samples` shuffles of `count` SRLGs in which step s of every shuffle first
// meets rejections[s] draws that its bound rejects: the largest 64-bit value, which every
// bound but a power of two rejects. Some accepted draws have an all-ones high half, which
// the vectorised draws look at twice.
std::vector<std::uint64_t> outputs_rejecting_at(std::mt19937_64& random, std::int32_t count,
                                                int samples, const std::vector<int>& rejections) {
  std::vector<std::uint64_t> outputs;
  for (int sample = 0; sample < samples; ++sample) {
    for (std::size_t step = 1; step < static_cast<std::size_t>(count); ++step) {
      // The planted kMax values come before the step's own draw, and step 0 gets none because the
      // loop starts at 1.
      outputs.insert(outputs.end(), static_cast<std::size_t>(rejections[step]), kMax);
      const std::uint64_t r = random();
      // About one draw in eight gets an all-ones high half with at most 24 low bits; that value
      // stays far below kMax minus any bound here, so it is still accepted.
      outputs.push_back(r % 8 == 0 ? 0xFFFFFFFF00000000ULL | (r >> 40) : r);
    }
  }
  outputs.push_back(random());
  return outputs;
}

bool is_power_of_two(std::size_t n) {
  // Zero also passes this test, but the steps checked here start at 1, so n is at least 2.
  return (n & (n - 1)) == 0;
}

TEST(OrderSampler, RejectedDrawsInChosenStepsGiveThePlainOrders) {
  struct Case {
    std::int32_t count;
    std::size_t piece;  // outputs at most at a time, as the engine's blocks
    std::set<std::size_t> rejecting_steps;
  };
  const std::vector<Case> cases = {
      {3, 312, {2}},
      {10, 312, {2, 4, 5, 6, 8, 9}},
      {10, 1, {9}},
      {400, 312, {2, 5, 6, 310, 311, 312, 313, 398}},
      {400, 7, {4, 5, 6, 12, 13, 14}},
      {1000, 312, {2, 9, 10, 11, 12, 500, 999}},
      {1000, 1000, {998}},
  };
  std::mt19937_64 random(5);
  for (const Case& c : cases) {
    for (const int times : {1, 3}) {
      std::vector<int> rejections(static_cast<std::size_t>(c.count), 0);
      for (const std::size_t step : c.rejecting_steps) {
        // A power-of-two bound accepts kMax, so a planted rejection there would be taken as a draw
        // and the script would fall out of step.
        ASSERT_FALSE(is_power_of_two(step + 1)) << "a power of two never rejects";
        rejections[step] = times;
      }
      for (const bool vectorised : {false, true}) {
        SCOPED_TRACE("SRLGs " + std::to_string(c.count) + ", pieces of " + std::to_string(c.piece) +
                     ", rejections a step " + std::to_string(times) +
                     (vectorised ? ", vectorised" : ", portable"));
        ScriptedOutputs script{outputs_rejecting_at(random, c.count, 3, rejections), c.piece};
        // The copy lets the plain shuffle read the same outputs from its own position.
        ScriptedOutputs plain_script = script;
        std::vector<std::int32_t> plain(static_cast<std::size_t>(c.count));
        std::iota(plain.begin(), plain.end(), 1);
        std::vector<std::int32_t> fast = plain;
        const OrderSampler sampler(c.count, kMax, vectorised);
        for (int sample = 0; sample < 3; ++sample) {
          const std::uint64_t expected_rejections = plain_reshuffle(plain_script, plain);
          EXPECT_EQ(expected_rejections,
                    c.rejecting_steps.size() * static_cast<std::size_t>(times));
          ASSERT_EQ(sampler.reshuffle(script, fast.data()), expected_rejections);
          ASSERT_EQ(fast, plain) << "sample " << sample;
          // Equal positions show both sides read the same number of outputs, rejected ones
          // included.
          ASSERT_EQ(script.next, plain_script.next);
        }
      }
    }
  }
}

TEST(OrderSampler, RejectedDrawsAnywhereGiveThePlainOrdersForEveryLength) {
  std::mt19937_64 random(6);
  for (std::int32_t count = 2; count <= 1000; ++count) {
    std::vector<int> rejections(static_cast<std::size_t>(count), 0);
    for (std::size_t step = 1; step < rejections.size(); ++step) {
      // About one step in fifty gets one or two planted rejections.
      if (!is_power_of_two(step + 1) && random() % 50 == 0) {
        rejections[step] = 1 + static_cast<int>(random() % 2);
      }
    }
    // Piece sizes from 1 to 400 put the hand-out boundaries at many different steps.
    const std::size_t piece = 1 + random() % 400;
    for (const bool vectorised : {false, true}) {
      SCOPED_TRACE("SRLGs " + std::to_string(count) + ", pieces of " + std::to_string(piece) +
                   (vectorised ? ", vectorised" : ", portable"));
      ScriptedOutputs script{outputs_rejecting_at(random, count, 2, rejections), piece};
      ScriptedOutputs plain_script = script;
      std::vector<std::int32_t> plain(static_cast<std::size_t>(count));
      std::iota(plain.begin(), plain.end(), 1);
      std::vector<std::int32_t> fast = plain;
      const OrderSampler sampler(count, kMax, vectorised);
      for (int sample = 0; sample < 2; ++sample) {
        const std::uint64_t expected_rejections = plain_reshuffle(plain_script, plain);
        ASSERT_EQ(sampler.reshuffle(script, fast.data()), expected_rejections);
        ASSERT_EQ(fast, plain) << "sample " << sample;
      }
      ASSERT_EQ(script.next, plain_script.next);
    }
  }
}

// A lowered limit makes the engine's own draws rejected often, in every step.
TEST(OrderSampler, LoweredLimitRejectsAsThePlainShuffle) {
  // The limit kMax / 2 rejects about half of all outputs and 2^62 about three quarters, so every
  // step meets rejections, not just chosen ones.
  for (const std::uint64_t limit : {kMax / 2, kMax / 3 * 2, std::uint64_t{1} << 62}) {
    for (const std::int32_t count : {2, 3, 5, 64, 311, 313, 400, 1000}) {
      for (const bool vectorised : {false, true}) {
        SCOPED_TRACE("limit " + std::to_string(limit) + ", SRLGs " + std::to_string(count) +
                     (vectorised ? ", vectorised" : ", portable"));
        RandomSource plain_random(17);
        RandomSource fast_random(17);
        std::vector<std::int32_t> plain(static_cast<std::size_t>(count));
        std::iota(plain.begin(), plain.end(), 1);
        std::vector<std::int32_t> fast = plain;
        const OrderSampler sampler(count, limit, vectorised);
        std::uint64_t rejections = 0;
        for (int sample = 0; sample < 20; ++sample) {
          const std::uint64_t expected_rejections = plain_reshuffle(plain_random, plain, limit);
          rejections += expected_rejections;
          ASSERT_EQ(sampler.reshuffle(fast_random, fast.data()), expected_rejections);
          ASSERT_EQ(fast, plain) << "sample " << sample;
        }
        // A nonzero total shows the lowered limit really made the comparison cover rejections.
        EXPECT_GT(rejections, 0u);
        ASSERT_EQ(fast_random.next_u64(), plain_random.next_u64());
      }
    }
  }
}

}  // namespace
}  // namespace varnak
