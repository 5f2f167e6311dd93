#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnak {

// The loops that drawing the orders spends its time in, each built twice: portable (SSE2
// on x86-64) and for AVX2, which takes 4 words at a time. The engine and the order sampler
// pick the AVX2 build at run time where the machine has it, as the jump ahead does; both
// builds give the same outputs to the last bit, and the tests run both.
bool machine_has_avx2();

// One block of MT19937-64: the 312 state words twisted in place, and the 312 outputs they
// give, tempered, into `tempered`.
void twist_and_temper(std::uint64_t* state, std::uint64_t* tempered);
void twist_and_temper_avx2(std::uint64_t* state, std::uint64_t* tempered);

// What a shuffle step needs to draw below its bound, indexed by step: bound = step + 1;
// r / bound = libdivide's branch-free quotient ((r - h) / 2 + h) >> shift with h the high
// half of r magic; a draw r is accepted when r <= largest_accepted. The AVX2 build
// multiplies 32 bits at a time, so the magic's high 32 bits are kept apart too, and it
// looks for rejections by r's high 32 bits alone: they exceed suspect_above, which is
// (largest_accepted >> 32) - 1 and so -1 where that is 0, for every rejected draw.
struct BoundedDrawSteps {
  const std::uint64_t* bound = nullptr;
  const std::uint64_t* magic = nullptr;
  const std::uint64_t* magic_high = nullptr;
  const std::uint64_t* shift = nullptr;
  const std::uint64_t* largest_accepted = nullptr;
  const std::int64_t* suspect_above = nullptr;
};

// The steps of shuffles of `srlg_count` SRLGs, 1 .. srlg_count - 1 (entry 0 unused). A
// `draw_limit` below the largest 64-bit value rejects, in each step, the draws above the
// last whole run of `bound` values up to it, as well as those each step rejects anyway.
struct BoundedDrawTable {
  std::vector<std::uint64_t> bound;
  std::vector<std::uint64_t> magic;
  std::vector<std::uint64_t> magic_high;
  std::vector<std::uint64_t> shift;
  std::vector<std::uint64_t> largest_accepted;
  std::vector<std::int64_t> suspect_above;

  BoundedDrawSteps steps() const {
    return {.bound = bound.data(),
            .magic = magic.data(),
            .magic_high = magic_high.data(),
            .shift = shift.data(),
            .largest_accepted = largest_accepted.data(),
            .suspect_above = suspect_above.data()};
  }
};

BoundedDrawTable bounded_draw_table(std::int32_t srlg_count, std::uint64_t draw_limit);

// The draws of steps first .. first + count - 1, step first + j from outputs[j]:
// draws[j] = outputs[j] mod (first + j + 1). Returns how many steps from the first are
// accepted; the draws from the first rejected step on are left unspecified, as that step
// must draw again and the later ones then draw from later outputs. `first` >= 1.
// O(count), no allocation: here about 1.2 ns a step portable, 0.6 ns with AVX2.
std::size_t bounded_draws(const BoundedDrawSteps& steps, std::size_t first,
                          const std::uint64_t* outputs, std::size_t count, std::uint64_t* draws);
std::size_t bounded_draws_avx2(const BoundedDrawSteps& steps, std::size_t first,
                               const std::uint64_t* outputs, std::size_t count,
                               std::uint64_t* draws);

}  // namespace varnak
