#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/diagram_network.hpp"
#include "analysis/exact_count.hpp"
#include "analysis/reliability.hpp"
#include "analysis/srlg_diagram.hpp"

namespace varnak {

// The SRLG subsets that connect the network, counted by size k = 0..S (entry k), and
// those among them that hold SRLG s (row s-1).
struct SubsetCountsBySize {
  std::vector<ExactCount> connected;
  std::vector<std::vector<ExactCount>> connected_with;
  std::int32_t threads = 0;  // that counted the diagram (0: none needed)
};

// How to count: on up to `threads` threads, fewer when the memory budget cannot hold the
// tables of each; `progress`, when not empty, hears of each block of points the calling
// thread starts, and may throw to stop the count.
struct DiagramCounting {
  int threads = 1;
  std::function<void(const DiagramProgress&)> progress;
};

// The fewest SRLGs up on a path from the root to kToOne, which is the size of the smallest
// SRLG set that connects the network (SRLGs that list no edge can stay down); -1 when no
// path reaches kToOne. One pass, O(nodes), 8 bytes per node of the largest level.
std::int32_t smallest_connected_size(const SrlgDiagram& diagram);

// Counts the paths of the diagram by the number of SRLGs up, exactly.
//
// Each count is a coefficient of a polynomial of degree at most S: the spectrum's
// P(x) = sum over connected subsets A of x^|A|, and SRLG s's x_s dP/dx_s at x_i = x, the
// same sum over the connected subsets that hold s. No connected set has fewer than
// m = smallest_connected_size SRLGs, so each polynomial is x^m Q(x), Q of degree S - m:
// Q is evaluated at x = 1..S-m+1 (Cogentco's 275 SRLGs take 60 points, not 276) modulo
// primes below 2^62 (as many as C(S, k) < 2^S needs). A backward pass gives each node's
// polynomial to the terminal, a forward pass each node's polynomial from the root, and
// SRLG s's value is, at the level that decides it, the sum over its nodes of (from the
// root) · x · (up child to the terminal), plus the paths that connected before s was
// decided; the value divided by x^m is Q's. The values are then interpolated and the
// residues joined by the Chinese remainder theorem. SRLGs that list no edge multiply by
// (1 + x). The primes and blocks of points are shared out among the threads, each with its
// own tables, allocated once (8 bytes per node and point of a pass, and (S-m+1)^2 for the
// interpolation); the results do not depend on the thread count.
// O(nodes · (S-m+1) · primes) modular steps, and O(S · (S-m+1)^2 · primes) for the
// interpolation. Returns 0, or 1 with `failure` set when not even one value per node fits
// the budget.
int count_diagram_subsets(const DiagramNetwork& network, const FrontierPlan& plan,
                          const SrlgDiagram& diagram, const DiagramCounting& counting,
                          MemoryMeter& meter, SubsetCountsBySize& counts, std::string& failure);

// R when each SRLG s is up independently with probability up_probability[s] (index 0
// unused), and, for each SRLG, R with s held up and held down and their difference, its
// Birnbaum importance. One backward and one forward pass in doubles, 8 bytes per node. The
// network may be reduced for connection (its forced SRLGs held up).
int diagram_reliability(const DiagramNetwork& network, const FrontierPlan& plan,
                        const SrlgDiagram& diagram, const std::vector<double>& up_probability,
                        MemoryMeter& meter, double& reliability,
                        std::vector<SrlgImportance>& importances, std::string& failure);

// The figures of a network reduced for connection made the whole network's: each forced
// SRLG multiplies every R by its chance of being up, except its own R held up; held down,
// it disconnects the network. `importances` holds every SRLG, by id. O(forced · S).
void hold_forced_up(const std::vector<std::int32_t>& forced,
                    const std::vector<double>& up_probability, double& reliability,
                    std::vector<SrlgImportance>& importances);

}  // namespace varnak
