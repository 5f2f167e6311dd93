#include "estimation/draw_kernels.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "estimation/jump_ahead.hpp"

namespace varnak {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Both builds where the machine runs both: the portable one everywhere, AVX2 where it can.
struct Build {
  const char* name;
  void (*twist_and_temper)(std::uint64_t*, std::uint64_t*);
  std::size_t (*bounded_draws)(const BoundedDrawSteps&, std::size_t, const std::uint64_t*,
                               std::size_t, std::uint64_t*);
};

std::vector<Build> builds() {
  std::vector<Build> all = {{"portable", twist_and_temper, bounded_draws}};
  if (machine_has_avx2()) {
    all.push_back({"avx2", twist_and_temper_avx2, bounded_draws_avx2});
  }
  return all;
}

TEST(DrawKernels, EveryBuildTwistsAsTheStandardEngine) {
  for (const Build& build : builds()) {
    for (const std::uint64_t seed : {1ULL, 5489ULL, 18446744073709551615ULL}) {
      SCOPED_TRACE(std::string(build.name) + ", seed " + std::to_string(seed));
      MtWindow state = seeded_window(seed);
      std::uint64_t tempered[312];
      std::mt19937_64 standard(seed);
      for (int block = 0; block < 4; ++block) {
        build.twist_and_temper(state.words.data(), tempered);
        for (int k = 0; k < 312; ++k) {
          ASSERT_EQ(tempered[k], standard()) << "block " << block << ", output " << k;
        }
      }
    }
  }
}

// The rule written out plainly: r is accepted when it lies in a whole run of `bound`
// values at or below the limit, so that every remainder is as likely.
bool accepted(std::uint64_t r, std::uint64_t bound, std::uint64_t limit) {
  return r <= limit && (r / bound < limit / bound || limit % bound == bound - 1);
}

// Random outputs up to the limit, and on average one in `edge_every` (none for 0) of those
// the engine meets about never: at the top of the limit or of all values, which most bounds
// reject, and values whose high half is all ones that only some limits reject, which the
// AVX2 build must tell from rejections.
std::vector<std::uint64_t> outputs_with_edges(std::mt19937_64& random, std::size_t count,
                                              std::uint64_t limit, std::uint64_t edge_every) {
  std::vector<std::uint64_t> outputs(count);
  for (std::uint64_t& r : outputs) {
    r = limit == kMax ? random() : random() % (limit + 1);
    if (edge_every == 0 || random() % edge_every != 0) {
      continue;
    }
    switch (random() % 4) {
      case 0:
        r = limit - random() % 4;
        break;
      case 1:
        r = kMax - random() % 4;
        break;
      case 2:
        r = 0xFFFFFFFF00000000ULL | (r & 0xFFFF);
        break;
      default:
        r = 0xFFFFFFFF00000000ULL | (r >> 32);
        break;
    }
  }
  return outputs;
}

TEST(DrawKernels, BoundedDrawsAreTheRemaindersUpToTheFirstRejection) {
  std::mt19937_64 random(77);
  for (const std::uint64_t limit : {kMax, kMax - 12345, kMax / 3, std::uint64_t{1} << 40}) {
    for (const std::int32_t srlg_count : {2, 3, 9, 64, 400, 1000, 70000}) {
      const BoundedDrawTable table = bounded_draw_table(srlg_count, limit);
      for (const Build& build : builds()) {
        for (int trial = 0; trial < 40; ++trial) {
          const std::size_t first = 1 + random() % static_cast<std::uint64_t>(srlg_count - 1);
          const std::size_t count =
              random() %
              std::min<std::uint64_t>(313, static_cast<std::uint64_t>(srlg_count) - first + 1);
          SCOPED_TRACE(std::string(build.name) + ": limit " + std::to_string(limit) + ", SRLGs " +
                       std::to_string(srlg_count) + ", steps " + std::to_string(first) + " + " +
                       std::to_string(count));
          const std::vector<std::uint64_t> outputs =
              outputs_with_edges(random, count, limit, trial % 3 == 0 ? 0u : 40u);
          std::size_t expected_accepted = 0;
          while (expected_accepted < count &&
                 accepted(outputs[expected_accepted], first + expected_accepted + 1, limit)) {
            ++expected_accepted;
          }
          std::vector<std::uint64_t> draws(count + 1);
          const std::size_t got =
              build.bounded_draws(table.steps(), first, outputs.data(), count, draws.data());
          ASSERT_EQ(got, expected_accepted);
          for (std::size_t j = 0; j < got; ++j) {
            ASSERT_EQ(draws[j], outputs[j] % (first + j + 1)) << "step " << first + j;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace varnak
