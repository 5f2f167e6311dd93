#pragma once

#include <cstdint>

// Random bits as a function of (seed, sample, SRLG) rather than the next output of one
// stream: a sample's draws do not depend on which thread plays it or on what it played
// before, and each SRLG keeps its draw in a sample however many SRLGs come before it, so
// that two networks that differ in one SRLG are weighed on the same samples.
namespace varnak {

inline constexpr std::uint64_t kCounterGamma = 0x9e3779b97f4a7c15u;

// SplitMix64's finaliser: a bijection of 64-bit words whose every output bit depends on
// every input bit.
inline std::uint64_t mixed_bits(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  x ^= x >> 31;
  return x;
}

// The key of one sample of the stream `salt` (one salt a sampler, so that two samplers with
// the same seed draw apart).
inline std::uint64_t sample_key(std::uint64_t seed, std::uint64_t salt, std::int64_t sample) {
  return mixed_bits(mixed_bits(seed ^ salt) + static_cast<std::uint64_t>(sample) * kCounterGamma);
}

// 53 random bits for SRLG `srlg` in the sample of `key`, as a double holds them exactly.
inline std::uint64_t draw_bits(std::uint64_t key, std::int64_t srlg) {
  return mixed_bits(key + static_cast<std::uint64_t>(srlg) * kCounterGamma) >> 11;
}

}  // namespace varnak
