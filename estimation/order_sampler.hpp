#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "estimation/draw_kernels.hpp"
#include "estimation/random_source.hpp"

namespace varnak {

// Outputs given in advance, standing in for the engine: tests use them to have a draw
// rejected in a chosen step, which the engine does with probability below SRLGNUM / 2^64.
// They come at most `piece` at a time, as the engine's come at most a block at a time.
struct ScriptedOutputs {
  std::vector<std::uint64_t> outputs;
  std::size_t piece = 312;
  std::size_t next = 0;

  std::uint64_t next_u64() { return outputs.at(next++); }
  std::span<const std::uint64_t> upcoming() const;
  void advance(std::size_t count) { next += count; }
};

// Reshuffles SRLG orders of one fixed length exactly as SrlgOrder::reshuffle does, draw
// for draw, but with the acceptance limit and the divisor of every step worked out once:
// position i always draws below i+1, in every sample. The draws are made a block of engine
// outputs at a time: first every step's bounded draw (bounded_draws, vectorised), then the
// swaps, so that no swap waits on a division. A step whose draw is rejected draws again one
// output at a time, and the block goes on from the output after.
class OrderSampler {
 public:
  // A `draw_limit` below the largest 64-bit value rejects the draws above it as well as
  // those each step rejects anyway; only tests lower it, to meet the rejections that a
  // real run almost never does. `vectorised` false keeps to the portable build of the
  // draws even where the machine has AVX2, for tests that compare the two.
  explicit OrderSampler(std::int32_t srlg_count,
                        std::uint64_t draw_limit = std::numeric_limits<std::uint64_t>::max(),
                        bool vectorised = true);

  // Permutes ids[0..srlg_count-1] in place and returns how many draws it rejected.
  // O(SRLGNUM) draws, no allocation: about 2 ns a step here with AVX2, engine included.
  std::uint64_t reshuffle(RandomSource& random, std::int32_t* ids) const;
  // The same draws and swaps on 16- and 32-bit entries, for orders kept as positions.
  std::uint64_t reshuffle(RandomSource& random, std::uint16_t* ids) const;
  std::uint64_t reshuffle(RandomSource& random, std::uint32_t* ids) const;
  std::uint64_t reshuffle(ScriptedOutputs& random, std::int32_t* ids) const;

 private:
  template <typename Source, typename Id>
  std::uint64_t reshuffle_any(Source& random, Id* ids) const;
  std::int32_t srlg_count_;
  bool avx2_;
  BoundedDrawTable table_;
};

}  // namespace varnak
