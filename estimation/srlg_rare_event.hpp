#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "instance/edge_rules.hpp"

namespace varnak {

// P(X_1 + ... + X_count > 1) for independent X_i ~ Exp(rates[i]), each rate positive and
// finite, in any order and equal or not. The closed form over distinct rates cancels to
// nothing when rates are close, so this uniformizes the pure-birth chain of the sum at the
// largest rate L instead: the tail is sum_k Poisson(k; L) m_k, m_k the chance that k steps
// of the uniformized chain have not passed every stage, and every term is a sum of
// products of probabilities, so nothing cancels and the result keeps its relative
// precision down to the smallest doubles. O(count (L + 40 sqrt(L) + 40)). `work` holds the
// chain's state; it is grown only when shorter than `count`.
//
// With `stage_weights` (count values in [0, 1]) it is sum_j w_j P(exactly j of the sum's
// terms end by 1), j < count, instead: the tail is that sum with every weight 1.
double hypoexponential_tail(const double* rates, std::int32_t count, std::vector<double>& work,
                            const double* stage_weights = nullptr);

class ProcessGroup;

struct RareEventSampling {
  std::uint64_t seed = 0;
  std::int64_t sample_size = 0;
  int thread_count = 1;
  // Leave out, after each step that merges pieces, the SRLGs that can no longer matter
  // (every edge they bring up has its ends in one piece already), which lowers the rate
  // sums of the steps after: the turnip of Gertsbakh and Shpungin.
  bool drop_settled = false;
  // Checked between blocks of samples; once set the run ends early and says so.
  const std::atomic<bool>* stop_requested = nullptr;
  std::atomic<std::int64_t>* samples_done = nullptr;  // advanced as samples finish
  // Each SRLG's Birnbaum importance as well, at about 2S times the cost of 1 - R alone.
  bool importance = false;
  // The expected share of terminal pairs still apart at time 1 as well.
  bool pairwise = false;
  // With d of 0 or more: the values count only the failures with more than d of the
  // drawn SRLGs (0 < p < 1, at least one edge) down, for srlg_failure_tail to add the
  // rest exactly. Settled SRLGs are then never dropped, as the count needs them all; not
  // with importance or pairwise.
  std::int32_t exact_tail_depth = -1;
  // The ranks sharing the run, each playing its own blocks; none: this process alone.
  // Rank 0 receives the estimate of the whole run, which is the same for any count of
  // ranks and threads. `stop_requested` is for a process alone.
  ProcessGroup* processes = nullptr;
};

// The mean of the per-sample values P(not connected at time 1 | order) and their spread.
struct RareEventEstimate {
  double unreliability = 0.0;  // 1 - R estimated
  double deviation = 0.0;      // the sample standard deviation of the values
  std::int64_t sample_size = 0;
  // With `pairwise`: the mean of P(a terminal pair is apart at time 1 | order), over the
  // pairs, and its standard deviation.
  double pairs_apart = 0.0;
  double pairs_apart_deviation = 0.0;
  // With `importance`, by SRLG id - 1: I_s = R(s up) - R(s down), the mean of the
  // per-sample differences of the values with s never up and with s up from the start,
  // and their standard deviation.
  std::vector<double> importance;
  std::vector<double> importance_deviation;
  std::vector<double> unreliability_down;  // 1 - R with s never up
  std::vector<double> unreliability_up;    // 1 - R with s up from the start
};

// Permutation Monte Carlo over SRLGs (Elperin, Gertsbakh and Lomonosov): SRLG s comes up
// at an exponential time of rate -ln(1 - p_s), so it is up at time 1 with probability p_s;
// a sample is the order in which they come up. Given the order, the network (the
// `terminals`, none: every vertex) connects at the step c when the union of the SRLGs so
// far joins it, and it is up at time 1 unless the c holding times, exponential with the
// rates left before each step, add up past 1: that chance, hypoexponential_tail, is the
// sample's value, and its mean is 1 - R without bias. Unlike counting failed samples it
// stays precise however rare failure is, as long as failure needs some SRLGs to stay
// down, because each value carries the probability rather than a 0 or 1.
//
// An SRLG with p 1 is up from the start and one with p 0 never comes up; SRLGs that bring
// up no edge are left out, which leaves R as it is and lowers every rate sum.
//
// Importance: the other SRLGs' times are independent of s's, so the order with s taken
// out is a sample of the network with s never up, and the same order with s up from the
// start one of the network with s always up; the difference of their two values is an
// unbiased value of I_s, and sharing the order makes the two values move together, so the
// difference varies far less than either. Pairwise: given the order, the pairs apart
// after j SRLGs are known for every j, so the sample's value is their share weighted by
// the chance that j are up at time 1, from the same chain as the tail.
//
// Per sample: S exponential draws and their sort, O(S log S); the union-find of the edges
// of the SRLGs up to step c, O(L alpha(V)) for L listings; the tail, O(c Lambda) for the
// total rate Lambda; with importance, that again for each of 2S variants. Nothing is
// allocated per sample. Threads and ranks take fixed blocks of samples, and each block's
// means and squared deviations are merged in block order, so a seed gives the same bits
// whatever the threads and ranks. Returns false when stopped.
bool estimate_srlg_unreliability(const EdgeRules& rules, const std::vector<double>& probabilities,
                                 const std::vector<std::int32_t>& terminals,
                                 const RareEventSampling& sampling, RareEventEstimate& estimate);

}  // namespace varnak
