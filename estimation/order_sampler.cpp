/*
 * Shuffles SRLG orders a batch of engine outputs at a time. reshuffle_any takes the outputs the
 * source has waiting, works out each step's bounded draw with the portable or AVX2 kernel, makes
 * the accepted swaps and then advances the source past only the outputs it used. A step whose draw
 * is rejected redraws one output at a time, so the outputs used match a serial shuffle output for
 * output. The public overloads all forward to that template, and ScriptedOutputs serves fixed
 * outputs in pieces.
 */
#include "estimation/order_sampler.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace varnak {

std::span<const std::uint64_t> ScriptedOutputs::upcoming() const {
  if (next >= outputs.size()) {
    throw std::out_of_range("the scripted outputs are used up");
  }
  // The piece is cut at what remains: 700 outputs, piece 312 and next 624 give 76.
  return {outputs.data() + next, std::min(piece, outputs.size() - next)};
}

// A count of 0 or less becomes 0, so reshuffle_any then makes no draw.
OrderSampler::OrderSampler(std::int32_t srlg_count, std::uint64_t draw_limit, bool vectorised)
    : srlg_count_(srlg_count > 0 ? srlg_count : 0),
      avx2_(vectorised && machine_has_avx2()),
      table_(bounded_draw_table(srlg_count_, draw_limit)) {}

// A rejected draw leaves the batch: the step draws again from the engine one output at a
// time, as the serial shuffle does, and the batch starts again at the next step.
template <typename Source, typename Id>
std::uint64_t OrderSampler::reshuffle_any(Source& random, Id* ids) const {
  const std::size_t count = static_cast<std::size_t>(srlg_count_);
  const BoundedDrawSteps steps = table_.steps();
  std::uint64_t draws[Mt19937_64::kStateSize];
  std::uint64_t rejected = 0;
  std::size_t i = 1;
  while (i < count) {
    const std::span<const std::uint64_t> upcoming = random.upcoming();
    // With a fresh block of 312 outputs and 945 SRLGs, i = 1 gives a batch of 312, covering steps
    // 1 to 312.
    const std::size_t batch = std::min({upcoming.size(), count - i, std::size(draws)});
    const std::size_t accepted = avx2_ ? bounded_draws_avx2(steps, i, upcoming.data(), batch, draws)
                                       : bounded_draws(steps, i, upcoming.data(), batch, draws);
    for (std::size_t j = 0; j < accepted; ++j) {
      std::swap(ids[i + j], ids[draws[j]]);
    }
    // Only the accepted outputs are passed over, so next_u64 below first returns the very output
    // the kernel rejected, and the loop counts it.
    random.advance(accepted);
    i += accepted;
    if (accepted < batch) {
      std::uint64_t r = random.next_u64();
      while (r > table_.largest_accepted[i]) {
        r = random.next_u64();
        ++rejected;
      }
      // After this redrawn step, the loop takes a new batch from the output after the accepted
      // draw.
      std::swap(ids[i], ids[r % (i + 1)]);
      ++i;
    }
  }
  return rejected;
}

std::uint64_t OrderSampler::reshuffle(RandomSource& random, std::int32_t* ids) const {
  return reshuffle_any(random, ids);
}

std::uint64_t OrderSampler::reshuffle(RandomSource& random, std::uint16_t* ids) const {
  return reshuffle_any(random, ids);
}

std::uint64_t OrderSampler::reshuffle(RandomSource& random, std::uint32_t* ids) const {
  return reshuffle_any(random, ids);
}

std::uint64_t OrderSampler::reshuffle(ScriptedOutputs& random, std::int32_t* ids) const {
  return reshuffle_any(random, ids);
}

}  // namespace varnak
