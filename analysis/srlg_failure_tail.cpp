#include "analysis/srlg_failure_tail.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/cut_sets.hpp"
#include "common/disjoint_sets.hpp"
#include "instance/edge_rules.hpp"

namespace varnak {
namespace {

// Listings times sets that the automatic depth checks at most: about a tenth of a second.
constexpr double kQuickTailWork = 1e8;

// Whether the terminals lie in one piece with the uncertain SRLGs of `down` (ascending
// entries of `uncertain`) down and the rest of them, the free edges and the sure SRLGs up.
bool apart_without(const EdgeRules& rules, const std::vector<std::int32_t>& always_up,
                   const std::vector<std::int32_t>& uncertain, const std::vector<std::size_t>& down,
                   const std::vector<std::int32_t>& terminals, DisjointSets& sets,
                   std::vector<std::int32_t>& listed) {
  sets.reset_all();
  std::fill(listed.begin(), listed.end(), 0);
  for (const EdgeEnds& ends : rules.free_edges) {
    sets.unite(ends.first, ends.second);
  }
  const auto bring_up = [&](std::int32_t srlg) {
    const auto index = static_cast<std::size_t>(srlg);
    for (std::uint32_t at = rules.srlg_offsets[index - 1]; at < rules.srlg_offsets[index]; ++at) {
      const auto e = static_cast<std::size_t>(rules.edges_of_srlg[at]);
      if (++listed[e] == rules.needed[e]) {
        sets.unite(rules.ends[e].first, rules.ends[e].second);
      }
    }
  };
  for (const std::int32_t srlg : always_up) {
    bring_up(srlg);
  }
  std::size_t next_down = 0;
  for (std::size_t i = 0; i < uncertain.size(); ++i) {
    if (next_down < down.size() && down[next_down] == i) {
      ++next_down;
    } else {
      bring_up(uncertain[i]);
    }
  }
  if (terminals.empty()) {
    return rules.vertex_count > 1 && !sets.is_connected();
  }
  const std::int32_t root = sets.find(terminals.front());
  return std::any_of(terminals.begin(), terminals.end(),
                     [&](std::int32_t t) { return sets.find(t) != root; });
}

}  // namespace

double uncertain_sets(std::int32_t count, std::int32_t depth) {
  double total = 1.0;
  double term = 1.0;
  for (std::int32_t d = 1; d <= std::min(depth, count); ++d) {
    term = term * static_cast<double>(count - d + 1) / d;
    total += term;
  }
  return total;
}

int srlg_failure_tail(const NetworkInstance& instance, const std::vector<double>& probabilities,
                      const std::vector<std::int32_t>& terminals, std::int32_t depth,
                      SrlgFailureTail& tail, std::string& failure) {
  const EdgeRules rules = compile_edge_rules(instance);
  std::vector<std::int32_t> always_up;
  std::vector<std::int32_t> uncertain;
  double log_all_up = 0.0;            // ln of prod of p over the uncertain SRLGs
  std::vector<double> log_odds_down;  // ln((1 - p) / p), by entry of uncertain
  for (std::int32_t srlg = 1; srlg <= rules.srlg_count; ++srlg) {
    const auto index = static_cast<std::size_t>(srlg);
    const double p = probabilities[index - 1];
    if (rules.srlg_offsets[index - 1] == rules.srlg_offsets[index] || p <= 0.0) {
      continue;
    }
    if (p >= 1.0) {
      always_up.push_back(srlg);
    } else {
      uncertain.push_back(srlg);
      log_all_up += std::log(p);
      log_odds_down.push_back(std::log1p(-p) - std::log(p));
    }
  }
  const auto count = static_cast<std::int32_t>(uncertain.size());
  const double listings = std::max<double>(static_cast<double>(rules.edges_of_srlg.size()), 1.0);
  if (depth < 0) {
    depth = 0;
    while (depth < count && uncertain_sets(count, depth + 1) * listings <= kQuickTailWork) {
      ++depth;
    }
  }
  tail = SrlgFailureTail{};
  tail.depth = depth;
  if (uncertain_sets(count, depth) > kMostFailureSetsChecked) {
    failure = "the exact tail of " + std::to_string(depth) +
              " failed SRLGs would check more than " +
              std::to_string(static_cast<std::uint64_t>(kMostFailureSetsChecked)) + " sets";
    return 1;
  }
  DisjointSets sets(rules.vertex_count);
  std::vector<std::int32_t> listed(rules.ends.size(), 0);
  // Every set of at most `depth` entries, by growing the last entry and carrying into the
  // ones before, as an odometer whose digits rise left to right.
  std::vector<std::size_t> down;
  double sum = 0.0;
  for (;;) {
    ++tail.sets_checked;
    if (apart_without(rules, always_up, uncertain, down, terminals, sets, listed)) {
      double log_weight = log_all_up;
      for (const std::size_t i : down) {
        log_weight += log_odds_down[i];
      }
      sum += std::exp(log_weight);
    }
    if (static_cast<std::int32_t>(down.size()) < depth &&
        (down.empty() ? 0 : down.back() + 1) < uncertain.size()) {
      down.push_back(down.empty() ? 0 : down.back() + 1);
      continue;
    }
    while (!down.empty() && down.back() + 1 >= uncertain.size()) {
      down.pop_back();
    }
    if (down.empty()) {
      break;
    }
    ++down.back();
  }
  tail.probability = std::min(sum, 1.0);
  return 0;
}

}  // namespace varnak
