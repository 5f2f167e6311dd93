/*
 * Gives the run's random outputs and its shuffles. Mt19937_64 twists and tempers its 312 state
 * words a block at a time, only when a call finds the block used up. RandomSource seeds it and
 * draws bounded values by rejection, and SrlgOrder holds an order and Fisher-Yates shuffles it in
 * place with those draws.
 */
#include "estimation/random_source.hpp"

#include "estimation/draw_kernels.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace varnak {

void Mt19937_64::start_at(const MtWindow& window) {
  std::copy(window.words.begin(), window.words.end(), state_);
  // Marking the block used up makes the first output twist the loaded words first.
  next_ = kStateSize;
}

void Mt19937_64::refill() {
  if (machine_has_avx2()) {
    twist_and_temper_avx2(state_, tempered_);
  } else {
    twist_and_temper(state_, tempered_);
  }
  next_ = 0;
}

RandomSource::RandomSource(std::int32_t seed) {
  std::random_device device;
  // The device is read even when a seed replaces its value.
  engine_seed_ = static_cast<std::uint64_t>(device());
  if (seed > 0) {
    engine_seed_ = static_cast<std::uint64_t>(seed);
  }
  engine_.seed(engine_seed_);
}

std::uint64_t RandomSource::draw_below(std::uint64_t n) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (;;) {
    const std::uint64_t r = next_u64();
    // With n = 3, kMax / 3 = q and 3q = kMax, so only r = kMax is rejected. With n = 2, kMax % 2 =
    // 1 = n - 1, so every r is accepted.
    if (r / n < kMax / n || kMax % n == n - 1) {
      return r % n;
    }
  }
}

void SrlgOrder::fill(std::int32_t count) {
  ids_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (std::size_t position = 0; position < ids_.size(); ++position) {
    ids_[position] = static_cast<std::int32_t>(position + 1);
  }
}

void SrlgOrder::reshuffle(RandomSource& random) {
  for (std::size_t i = 1; i < ids_.size(); ++i) {
    const std::size_t k = random.draw_below(i + 1);
    // When k equals i the swap would change nothing.
    if (k != i) {
      std::swap(ids_[i], ids_[k]);
    }
  }
}

}  // namespace varnak
