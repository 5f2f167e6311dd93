#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "instance/network_instance.hpp"

// Failure analysis seen from the other end of the spectrum: every SRLG up but a few. One
// enumeration of the small sets of SRLGs that fail serves both the minimal cut sets and
// the exact share of the d-sets whose failure disconnects the network.
namespace varnak {

// Sets checked per second on one core, as measured on the 400-SRLG network of bench/ (10.5
// million sets in 0.7 s): the time a refusal quotes for a network too large to time.
inline constexpr double kFailureSetsPerSecond = 1.5e7;

// More sets than this are refused, with an estimate of the work instead: about half a
// minute at the rate above.
inline constexpr double kMostFailureSetsChecked = 4e8;

// Sets of at most `max_size` of `srlg_count` SRLGs: the most the enumeration checks.
double failure_sets_to_check(std::int32_t srlg_count, std::int32_t max_size);

// A refusal times the search on the network itself, built for the moment, up to this many
// SRLGs; beyond, it quotes the rate above.
inline constexpr std::int32_t kMostSrlgsTimed = 1000000;

// What a search would take, estimated before it starts from random descents of its tree
// (Knuth's estimator) with the checks met on the way timed on the network: the sets it
// would check, fewer than failure_sets_to_check as it skips the supersets of every set that
// disconnects, and their seconds. Both are unbiased; their spread falls with the descents.
struct SearchEstimate {
  double sets = 0.0;
  double seconds = 0.0;
  std::uint64_t descents = 0;
};

// Seconds a refusal spends on its estimate, and a run on the one it shows before it starts.
inline constexpr double kEstimateSeconds = 0.2;

// Estimates search_minimal_cut_sets with these arguments (and count_failure_shares, which
// checks the same sets) in about `budget_seconds`, at least one descent. Returns 0, or 1
// with `failure` set when the network (the terminals) is not connected with every SRLG up,
// or when the search would be refused.
int estimate_cut_search(const NetworkInstance& instance, std::int32_t max_size,
                        const std::vector<std::int32_t>& terminals, double budget_seconds,
                        SearchEstimate& estimate, std::string& failure);

// Asked by a search every kSetsBetweenCheckpoints sets it checks, with the count so far,
// whether to go on: a front end's progress and stop. Returning false ends the search, which
// then fails with the reason "the search was stopped before it ended".
using SearchCheckpoint = std::function<bool(std::uint64_t sets_checked)>;
inline constexpr std::uint64_t kSetsBetweenCheckpoints = std::uint64_t{1} << 16;

// Sets that an exact tail chosen automatically checks at most: about a tenth of a second
// at the rate above.
inline constexpr double kQuickTailSets = 2e6;

// The most failed SRLGs whose sets number at most kQuickTailSets: 2 for 400 SRLGs, all of
// them for a small network. What reliability's exact tail counts when no depth is asked.
std::int32_t quick_tail_depth(std::int32_t srlg_count);

// A minimal cut set: its SRLGs failing disconnects the network, and no smaller part of
// them does.
struct MinimalCutSet {
  std::vector<std::int32_t> srlgs;  // ascending ids
  // The vertices cut off from the rest, the rest being the largest piece left (of equal
  // pieces, the one with the lowest vertex); ascending. With terminals: the terminals cut
  // off from the piece that holds most of them.
  std::vector<std::int32_t> cut_off;
};

// The minimal cut sets of one size that cut off as many vertices (terminals): what a
// reader of thousands of sets asks first, such as "46 single points of failure, each
// cutting off one vertex".
struct CutSetGroup {
  std::int32_t size = 0;
  std::int32_t cut_off_count = 0;
  std::uint64_t sets = 0;
};

struct MinimalCutSets {
  std::int32_t srlg_count = 0;
  std::int32_t vertex_count = 0;
  std::int32_t max_size = 0;
  std::vector<MinimalCutSet> sets;           // by size, then by their ids in order
  std::vector<std::uint64_t> count_by_size;  // entry d: minimal cut sets of d SRLGs, d = 0..K
  // By size, then by vertices cut off; each group holds a set. At most K x V of them, so
  // bounded by the network whatever the number of sets.
  std::vector<CutSetGroup> groups;
  std::uint64_t sets_checked = 0;
};

// Every minimal set of at most `max_size` SRLGs whose failure disconnects the network,
// edges coming up by the estimator's rules (compile_edge_rules). With `terminals` (vertex
// ids in 1..VNUM, checked by the caller), the sets whose failure separates the terminals;
// none: every vertex. Returns 0, or 1 with `failure` set when the network (the terminals)
// is not connected even with every SRLG up (then every set, the empty one included,
// disconnects it, and none is minimal but the empty one), or when more than
// kMostFailureSetsChecked sets would be checked.
int find_minimal_cut_sets(const NetworkInstance& instance, std::int32_t max_size,
                          MinimalCutSets& result, std::string& failure,
                          const std::vector<std::int32_t>& terminals = {},
                          const SearchCheckpoint& checkpoint = {});

// Takes each minimal cut set as the search finds it, in order of the ids of its SRLGs (so
// not by size): its SRLGs and the vertices (terminals) it cuts off, ascending. Returning
// false ends the search, which then returns 1 with `failure` as the taker left it.
using CutSetTaker = std::function<bool(const std::vector<std::int32_t>& srlgs,
                                       const std::vector<std::int32_t>& cut_off)>;

// The search above handing each set to `take` rather than keeping it: `result` gets the
// counts, the groups and the sets checked, its `sets` stay empty. Memory O(V + E + S); time as
// above.
int search_minimal_cut_sets(const NetworkInstance& instance, std::int32_t max_size,
                            MinimalCutSets& result, std::string& failure,
                            const std::vector<std::int32_t>& terminals,
                            const SearchCheckpoint& checkpoint, const CutSetTaker& take);

// For d = 0..max_size: the number of d-sets of SRLGs whose failure (all others up)
// disconnects the network, and the number C(S, d) of all d-sets. `disconnecting_with` at
// [(s-1) * (max_size + 1) + d]: those of them that hold SRLG s, from which each SRLG's
// Birnbaum importance follows as R(p) does from the totals.
struct FailureShares {
  std::int32_t srlg_count = 0;
  std::vector<std::uint64_t> disconnecting;
  std::vector<std::uint64_t> sets;
  std::vector<std::uint64_t> disconnecting_with;
  std::uint64_t sets_checked = 0;
};

// Counts exactly, by the enumeration above: a set that disconnects is not extended, its
// supersets by later SRLGs counted with binomials. A network that is not connected with
// every SRLG up gives disconnecting = sets. Returns 0, or 1 with `failure` set when more
// than kMostFailureSetsChecked sets would be checked.
int count_failure_shares(const NetworkInstance& instance, std::int32_t max_size,
                         FailureShares& result, std::string& failure,
                         const SearchCheckpoint& checkpoint = {});

}  // namespace varnak
