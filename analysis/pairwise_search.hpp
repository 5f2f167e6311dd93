#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/exact_count.hpp"
#include "analysis/srlg_diagram.hpp"
#include "instance/terminal_plan.hpp"

namespace varnak {

// What the pairwise search took, for reports.
struct PairwiseSearchSummary {
  std::int32_t frontier_width = 0;
  std::int32_t levels = 0;
  std::uint64_t states = 0;         // in all levels
  std::uint64_t largest_level = 0;  // states
};

// The terminal pairs joined, summed over the SRLG subsets of each size k = 0..S (entry k),
// by a forward frontier search over the narrowest edge order found.
//
// A state is the partition of the frontier vertices into pieces, the terminals each piece
// holds and the values of the active SRLGs; no state is cut short, since every subset's
// pairs count. Each state carries its paths' count by SRLGs up as a polynomial whose
// coefficients are exact (fixed-width multiword integers, wide enough for C(S, k) C(T, 2)),
// so that advancing a level is additions only. A piece that leaves the frontier joins the
// C(t, 2) pairs of its t terminals in every completion of the SRLGs still undecided.
// O(states · (w + a + edges taken) + states · S · words) for w frontier vertices, a active
// SRLGs and words = (S + log2 C(T, 2)) / 64 + 1, and about the state's bytes plus
// 8 · words · (S + 1) bytes a state of two levels at once. Returns 0, or 1 with `failure`
// set when the meter refuses a table or the frontier is too wide for a state.
int count_joined_pairs(const TerminalPlan& plan,
                       const std::function<void(const DiagramProgress&)>& progress,
                       MemoryMeter& meter, std::vector<ExactCount>& joined,
                       PairwiseSearchSummary& summary, std::string& failure);

// The expected share of terminal pairs joined when SRLG s is up independently with
// probability up_probability[s] (index 0 unused): the same search with one double a state.
int expected_joined_share(const TerminalPlan& plan, const std::vector<double>& up_probability,
                          MemoryMeter& meter, double& share, std::string& failure);

}  // namespace varnak
