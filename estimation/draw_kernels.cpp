#include "estimation/draw_kernels.hpp"

#include <immintrin.h>
#include <libdivide.h>

#include <algorithm>
#include <limits>

namespace varnak {
namespace {

constexpr int kStateSize = 312;
constexpr int kShift = 156;
constexpr std::uint64_t kTwist = 0xB5026F5AA96619E9ULL;
constexpr std::uint64_t kUpperBits = ~std::uint64_t{0} << 31;
constexpr std::uint64_t kLowerBits = (std::uint64_t{1} << 31) - 1;

std::uint64_t twist(std::uint64_t word, std::uint64_t next_word, std::uint64_t shifted_word) {
  const std::uint64_t joined = (word & kUpperBits) | (next_word & kLowerBits);
  return shifted_word ^ (joined >> 1) ^ ((0 - (joined & 1)) & kTwist);
}

// Plain loops, so that each build vectorises them as wide as its instructions allow. At -O2
// GCC vectorises only loops that need no scalar remainder and no overlap checks, hence the
// middle loop split to a trip count divisible by 4 and the restrict pointers.
[[gnu::always_inline]] inline void twist_and_temper_any(std::uint64_t* __restrict state,
                                                        std::uint64_t* __restrict tempered) {
  constexpr int kEvenEnd = kStateSize - 4;
  for (int i = 0; i < kStateSize - kShift; ++i) {
    state[i] = twist(state[i], state[i + 1], state[i + kShift]);
  }
  // From here the shifted word is one this block has already replaced.
  for (int i = kStateSize - kShift; i < kEvenEnd; ++i) {
    state[i] = twist(state[i], state[i + 1], state[i + kShift - kStateSize]);
  }
  for (int i = kEvenEnd; i < kStateSize - 1; ++i) {
    state[i] = twist(state[i], state[i + 1], state[i + kShift - kStateSize]);
  }
  state[kStateSize - 1] = twist(state[kStateSize - 1], state[0], state[kShift - 1]);
  for (int k = 0; k < kStateSize; ++k) {
    std::uint64_t y = state[k];
    y ^= (y >> 29) & 0x5555555555555555ULL;
    y ^= (y << 17) & 0x71D67FFFEDA60000ULL;
    y ^= (y << 37) & 0xFFF7EEE000000000ULL;
    y ^= y >> 43;
    tempered[k] = y;
  }
}

std::uint64_t high_product(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  return static_cast<std::uint64_t>((static_cast<Wide>(a) * b) >> 64);
}

std::size_t bounded_draws_serially(const BoundedDrawSteps& steps, std::size_t first,
                                   const std::uint64_t* outputs, std::size_t count,
                                   std::uint64_t* draws) {
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t step = first + j;
    const std::uint64_t r = outputs[j];
    if (r > steps.largest_accepted[step]) {
      return j;
    }
    const std::uint64_t q = high_product(r, steps.magic[step]);
    const std::uint64_t quotient = (((r - q) >> 1) + q) >> steps.shift[step];
    draws[j] = r - quotient * (step + 1);
  }
  return count;
}

// The high 64 bits of each lane's 64 x 64-bit product a b, from four 32 x 32-bit products
// (AVX2 multiplies no wider), as in Hacker's Delight: neither partial sum can overflow, as
// (2^32 - 1)^2 + 2 (2^32 - 1) < 2^64. The high halves of a and b come ready.
[[gnu::target("avx2")]] __m256i high_products(__m256i a, __m256i a_high, __m256i b,
                                              __m256i b_high) {
  const __m256i low_half = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i low_low = _mm256_mul_epu32(a, b);
  const __m256i high_low =
      _mm256_add_epi64(_mm256_mul_epu32(a_high, b), _mm256_srli_epi64(low_low, 32));
  const __m256i middle =
      _mm256_add_epi64(_mm256_mul_epu32(a, b_high), _mm256_and_si256(high_low, low_half));
  return _mm256_add_epi64(
      _mm256_add_epi64(_mm256_mul_epu32(a_high, b_high), _mm256_srli_epi64(high_low, 32)),
      _mm256_srli_epi64(middle, 32));
}

[[gnu::target("avx2")]] __m256i load(const std::uint64_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

}  // namespace

BoundedDrawTable bounded_draw_table(std::int32_t srlg_count, std::uint64_t draw_limit) {
  const std::size_t size = static_cast<std::size_t>(std::max(srlg_count, 1));
  BoundedDrawTable table;
  for (std::vector<std::uint64_t>* column :
       {&table.bound, &table.magic, &table.magic_high, &table.shift, &table.largest_accepted}) {
    column->assign(size, 0);
  }
  table.suspect_above.assign(size, 0);
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint64_t bound = i + 1;
    table.bound[i] = bound;
    const std::uint64_t excess = (0 - bound) % bound;  // 2^64 mod bound
    // r <= largest_accepted is r < 2^64 - (2^64 mod bound).
    table.largest_accepted[i] = std::numeric_limits<std::uint64_t>::max() - excess;
    if (draw_limit < table.largest_accepted[i]) {
      table.largest_accepted[i] = (draw_limit + 1) / bound * bound - 1;
    }
    table.suspect_above[i] = static_cast<std::int64_t>(table.largest_accepted[i] >> 32) - 1;
    const libdivide::libdivide_u64_branchfree_t divisor =
        libdivide::libdivide_u64_branchfree_gen(bound);
    table.magic[i] = divisor.magic;
    table.magic_high[i] = divisor.magic >> 32;
    table.shift[i] = divisor.more;
  }
  return table;
}

bool machine_has_avx2() {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2;
}

void twist_and_temper(std::uint64_t* state, std::uint64_t* tempered) {
  twist_and_temper_any(state, tempered);
}

[[gnu::target("avx2")]] void twist_and_temper_avx2(std::uint64_t* state, std::uint64_t* tempered) {
  twist_and_temper_any(state, tempered);
}

std::size_t bounded_draws(const BoundedDrawSteps& steps, std::size_t first,
                          const std::uint64_t* outputs, std::size_t count, std::uint64_t* draws) {
  return bounded_draws_serially(steps, first, outputs, count, draws);
}

// Four steps a lane each, eight an iteration. A draw may be rejected only when its high
// half exceeds the step's suspect_above, a test of two instructions on values below 2^63
// that any signed comparison makes; where some draw of the batch passes it (about one in
// 2^32 draws), the batch is drawn again exactly, one step at a time, to find the first
// rejected step. The remainder needs only its low 32 bits (it is below the bound, itself
// below 2^32), so the quotient's low 32 bits times the bound give them.
[[gnu::target("avx2")]] std::size_t bounded_draws_avx2(const BoundedDrawSteps& steps,
                                                       std::size_t first,
                                                       const std::uint64_t* outputs,
                                                       std::size_t count, std::uint64_t* draws) {
  // Locals, so that the stores of the draws do not make the compiler reload the pointers.
  const std::uint64_t* const bound = steps.bound + first;
  const std::uint64_t* const magic = steps.magic + first;
  const std::uint64_t* const magic_high = steps.magic_high + first;
  const std::uint64_t* const shift = steps.shift + first;
  const std::uint64_t* const suspect_above =
      reinterpret_cast<const std::uint64_t*>(steps.suspect_above + first);
  const __m256i low_half = _mm256_set1_epi64x(0xFFFFFFFF);
  __m256i suspect = _mm256_setzero_si256();
  std::size_t j = 0;
#pragma GCC unroll 2
  for (; j + 4 <= count; j += 4) {
    const __m256i r = load(outputs + j);
    const __m256i r_high = _mm256_srli_epi64(r, 32);
    suspect = _mm256_or_si256(suspect, _mm256_cmpgt_epi64(r_high, load(suspect_above + j)));
    const __m256i q = high_products(r, r_high, load(magic + j), load(magic_high + j));
    const __m256i halfway = _mm256_add_epi64(_mm256_srli_epi64(_mm256_sub_epi64(r, q), 1), q);
    const __m256i quotient = _mm256_srlv_epi64(halfway, load(shift + j));
    const __m256i remainder = _mm256_sub_epi64(r, _mm256_mul_epu32(quotient, load(bound + j)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(draws + j),
                        _mm256_and_si256(remainder, low_half));
  }
  if (!_mm256_testz_si256(suspect, suspect)) {
    return bounded_draws_serially(steps, first, outputs, count, draws);
  }
  return j + bounded_draws_serially(steps, first + j, outputs + j, count - j, draws + j);
}

}  // namespace varnak
