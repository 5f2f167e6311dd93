#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/wide_count.hpp"
#include "instance/edge_rules.hpp"

namespace varnak {

// How one candidate change alters the up graph of a sample. Every change either only adds
// up edges or only takes them away, so the connected pieces of the sample before it are
// either merged or split.
enum class SampledChangeKind {
  kSrlgUpMore,   // SRLG `srlg` up with the larger probability `probability`
  kSrlgUpLess,   // SRLG `srlg` up with the smaller probability `probability`
  kExtraEdge,    // an edge joining `ends`, up once `needed` of `listings` are up
  kMissingEdge,  // the edge `edge` of the rules taken out
};

struct SampledChange {
  SampledChangeKind kind = SampledChangeKind::kExtraEdge;
  std::int32_t srlg = 0;
  // kSrlgUp*: the SRLG's new probability; kExtraEdge: that of SRLG srlg_count + 1, the new
  // SRLG of its own an added link may list.
  double probability = 0.0;
  EdgeEnds ends{0, 0};
  std::vector<std::int32_t> listings;  // SRLG ids, 1..srlg_count + 1, once per listing
  std::int32_t needed = 0;             // 0: up in every sample
  // kMissingEdge: its index in rules.ends, or with `free_edge` in rules.free_edges; -1 for
  // an edge that never comes up, whose loss changes nothing.
  std::int32_t edge = 0;
  bool free_edge = false;
};

// What the samples add up to, after one change or before any.
struct SampledTally {
  std::int64_t connected = 0;  // samples with the terminals in one piece
  std::int64_t gained = 0;     // of them, those not connected before the change
  std::int64_t lost = 0;       // samples connected before and not after
  WideCount pairs = 0;         // terminal pairs joined, summed over the samples
  WideCount pairs_gained = 0;  // pairs the change joined, summed
  WideCount pairs_lost = 0;    // pairs the change split, summed
};

struct WhatIfSampling {
  std::uint64_t seed = 0;
  std::int64_t sample_size = 0;
  int thread_count = 1;
  bool pairs = false;  // count pairs joined too (the pairwise objective)
  // Checked between blocks of samples; once set the run ends early and says so.
  const std::atomic<bool>* stop_requested = nullptr;
  std::atomic<std::int64_t>* samples_done = nullptr;  // advanced as blocks finish
};

// Whether SRLG `srlg` (1..) is up in sample `sample` of the run seeded `seed` when it is up
// with probability `p`. The draw depends on those three numbers alone, so a network with
// one SRLG more, or with one SRLG's p changed, sees the same states of every other SRLG.
bool srlg_up_in_sample(std::uint64_t seed, std::int64_t sample, std::int32_t srlg, double p);

// Plays the samples 0..sample_size-1 of the network `rules` (each SRLG s up with
// probabilities[s - 1]) with the terminals `terminals` (none: every vertex), and weighs
// every change on the same samples: `before` gets the network's tally, `after[i]` that of
// changes[i]. Per sample: the SRLG draws, O(S); one union-find of the up edges, O(V + L)
// for L listings; each adding change O(its edges and their listings), merging the pieces;
// the removals together one search for the bridges of the up graph, O(V + E), then O(1)
// each, in the samples where one takes an edge that is up (and, for R alone, the terminals
// were connected); a lowered SRLG another union-find where it takes an edge that is up.
// Nothing is allocated per sample. Threads take fixed blocks of samples and the tallies
// are whole numbers, so a seed gives the same tallies whatever the threads. Returns false
// when stopped.
bool sample_whatif(const EdgeRules& rules, const std::vector<double>& probabilities,
                   const std::vector<std::int32_t>& terminals,
                   const std::vector<SampledChange>& changes, const WhatIfSampling& sampling,
                   SampledTally& before, std::vector<SampledTally>& after);

}  // namespace varnak
