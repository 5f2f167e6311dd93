#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/exact_count.hpp"
#include "analysis/srlg_diagram.hpp"
#include "instance/terminal_plan.hpp"

namespace varnak {

// The terminal pairs joined, summed over the SRLG subsets of each size k = 0..S (entry k),
// by a forward frontier search over the narrowest edge order found.
//
// A state is the diagram's: the partition of the frontier vertices into pieces and the
// values of the active SRLGs; none is cut short, since every subset's pairs count. Beside
// it go polynomials in x (SRLGs up) with exact coefficients (fixed-width multiword
// integers, wide enough for 2^S C(T, 2)): the paths to the state, and over them the ways to
// mark one terminal in a piece, or two in two different pieces. Advancing a level is
// additions and small multiples only. Two marks that meet in one piece are joined in every
// completion of the SRLGs still undecided, so they are counted at once by level and weighed
// by those completions only at the end.
// O(states · (w + a + edges taken · w) + states · (w^2 + g^2) · L · words) at level L, for
// w frontier vertices, a active SRLGs, g pieces that terminals enter at the level and
// words = (L + log2 C(T, 2)) / 64 + 1; a state of level L takes its bytes plus
// 8 · words · (L + 1) · (1 + w + w(w - 1)/2), two levels at once. Returns 0, or 1 with
// `failure` set when the meter refuses a table or the frontier is too wide for a state.
int count_joined_pairs(const TerminalPlan& plan,
                       const std::function<void(const DiagramProgress&)>& progress,
                       MemoryMeter& meter, std::vector<ExactCount>& joined, std::string& failure);

// The expected share of terminal pairs joined (1 without pairs) when SRLG s is up
// independently with probability up_probability[s] (index 0 unused): the same search with
// one double a polynomial, each path weighed by its probability.
int expected_joined_share(const TerminalPlan& plan, const std::vector<double>& up_probability,
                          MemoryMeter& meter, double& share, std::string& failure);

}  // namespace varnak
