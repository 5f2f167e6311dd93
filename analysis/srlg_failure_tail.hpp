#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instance/network_instance.hpp"

namespace varnak {

// The exact part of 1 - R when each SRLG has its own p: the chance that the network (the
// `terminals`, none: every vertex) is apart while at most `depth` of the uncertain SRLGs
// (0 < p < 1, at least one edge) are down, the others of them up, the SRLGs of p 1 up and
// those of p 0 down. Each set D of at most `depth` uncertain SRLGs that leaves the network
// apart adds prod over D of (1 - p) times prod over the other uncertain SRLGs of p, taken
// as one exponential of a sum of logarithms so that neither product underflows on its own.
struct SrlgFailureTail {
  double probability = 0.0;
  std::int32_t depth = 0;  // as asked, or the depth chosen for -1
  std::uint64_t sets_checked = 0;
};

// The sets of at most `depth` of `count` uncertain SRLGs.
double uncertain_sets(std::int32_t count, std::int32_t depth);

// O(sets L alpha(V)) for L listings: each set rebuilds the pieces. `depth` -1 chooses the
// largest whose sets times listings stay within about a tenth of a second. Returns 0, or
// 1 with `failure` set when more than kMostFailureSetsChecked sets would be checked.
int srlg_failure_tail(const NetworkInstance& instance, const std::vector<double>& probabilities,
                      const std::vector<std::int32_t>& terminals, std::int32_t depth,
                      SrlgFailureTail& tail, std::string& failure);

}  // namespace varnak
