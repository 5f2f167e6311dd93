#include "analysis/cut_sets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "tests/analysis/grid_network.hpp"
#include "tests/analysis/subset_brute_force.hpp"
#include "tests/support/instance_generator.hpp"

namespace varnak {
namespace {

struct NamedInstance {
  std::string name;
  NetworkInstance instance;
};

// Small instances with free edges, SRLGs that share edges, members listed twice, edges
// that never come up, and some networks that are not connected even with every SRLG up.
std::vector<NamedInstance> small_instances() {
  std::vector<NamedInstance> instances = {
      {"grid", analysis_networks::grid_2x3()},
      {"worked ring", analysis_networks::worked_ring()},
  };
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    instances.push_back({"ring network " + std::to_string(seed),
                         test_networks::make_ring_network({9, 16, 8, 0.15, 0.4, 3, 1}, seed)});
  }
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    instances.push_back(
        {"awkward network " + std::to_string(seed), test_networks::make_awkward_network(seed)});
  }
  return instances;
}

// The failed SRLGs as a bit set (bit s-1 for SRLG s).
std::size_t failed_bits(const std::vector<std::int32_t>& srlgs) {
  std::size_t bits = 0;
  for (const std::int32_t srlg : srlgs) {
    bits |= std::size_t{1} << (srlg - 1);
  }
  return bits;
}

TEST(CutSets, MatchBruteForceOverAllSmallSets) {
  int connected_instances = 0;
  int refused_instances = 0;
  for (const NamedInstance& named : small_instances()) {
    SCOPED_TRACE(named.name);
    const std::int32_t srlg_count = named.instance.srlg_count;
    const std::vector<bool> connected = brute_force::connected_subsets(named.instance);
    const std::size_t all = connected.size() - 1;
    const auto cuts = [&](std::size_t failed) { return !connected[all ^ failed]; };
    for (const std::int32_t max_size : {1, 2, 3, srlg_count}) {
      SCOPED_TRACE(max_size);
      MinimalCutSets result;
      std::string failure;
      const int code = find_minimal_cut_sets(named.instance, max_size, result, failure);
      if (cuts(0)) {
        EXPECT_EQ(code, 1);
        EXPECT_NE(failure.find("not connected even with every SRLG up"), std::string::npos);
        refused_instances += max_size == 1;
        continue;
      }
      connected_instances += max_size == 1;
      ASSERT_EQ(code, 0) << failure;
      std::vector<std::size_t> expected;
      for (std::size_t failed = 1; failed <= all; ++failed) {
        if (std::popcount(failed) > max_size || !cuts(failed)) {
          continue;
        }
        bool minimal = true;
        for (std::size_t bit = 1; bit <= failed; bit <<= 1) {
          minimal = minimal && ((failed & bit) == 0 || !cuts(failed ^ bit));
        }
        if (minimal) {
          expected.push_back(failed);
        }
      }
      std::vector<std::size_t> found;
      std::vector<std::uint64_t> by_size(static_cast<std::size_t>(result.max_size) + 1, 0);
      std::size_t previous_size = 0;
      for (const MinimalCutSet& set : result.sets) {
        found.push_back(failed_bits(set.srlgs));
        EXPECT_GE(set.srlgs.size(), previous_size) << "sets are listed by size";
        previous_size = set.srlgs.size();
        ++by_size[set.srlgs.size()];
        // The cut-off vertices are exactly those outside the largest piece.
        const std::vector<std::int32_t> pieces =
            brute_force::pieces_with(named.instance, all ^ failed_bits(set.srlgs));
        std::vector<std::int32_t> piece_size(pieces.size(), 0);
        for (std::size_t vertex = 1; vertex < pieces.size(); ++vertex) {
          ++piece_size[static_cast<std::size_t>(pieces[vertex])];
        }
        std::int32_t rest = 0;
        for (std::size_t vertex = 1; vertex < pieces.size(); ++vertex) {
          if (rest == 0 || piece_size[static_cast<std::size_t>(pieces[vertex])] >
                               piece_size[static_cast<std::size_t>(rest)]) {
            rest = pieces[vertex];
          }
        }
        std::vector<std::int32_t> cut_off;
        for (std::size_t vertex = 1; vertex < pieces.size(); ++vertex) {
          if (pieces[vertex] != rest) {
            cut_off.push_back(static_cast<std::int32_t>(vertex));
          }
        }
        EXPECT_EQ(set.cut_off, cut_off);
        EXPECT_FALSE(set.cut_off.empty());
      }
      std::sort(found.begin(), found.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(found, expected);
      EXPECT_EQ(result.count_by_size, by_size);
    }
  }
  // Both kinds were met, so neither branch above went untested.
  EXPECT_GE(connected_instances, 8);
  EXPECT_GE(refused_instances, 3);
}

// The search as a plain enumeration makes it, the network's pieces played out literally
// for each set: every set of at most K SRLGs in ascending ids that extends none that
// separates is checked, and kept when minimal, in the order met. The search may skip
// work, never change what it reports.
struct Enumeration {
  std::vector<MinimalCutSet> sets;
  std::vector<std::uint64_t> count_by_size;
  std::uint64_t sets_checked = 0;
};

class PlainEnumeration {
 public:
  PlainEnumeration(const NetworkInstance& instance, std::int32_t max_size,
                   const std::vector<std::int32_t>& terminals)
      : instance_(instance),
        max_size_(max_size),
        terminals_(terminals),
        all_((std::size_t{1} << instance.srlg_count) - 1) {}

  bool separates(std::size_t failed) {
    const auto known = separates_.find(failed);
    if (known != separates_.end()) {
      return known->second;
    }
    const std::vector<std::int32_t> pieces = brute_force::pieces_with(instance_, all_ ^ failed);
    bool apart = false;
    if (terminals_.empty()) {
      for (std::size_t vertex = 1; vertex < pieces.size(); ++vertex) {
        apart = apart || pieces[vertex] != pieces[1];
      }
    } else {
      for (const std::int32_t terminal : terminals_) {
        apart = apart || pieces[static_cast<std::size_t>(terminal)] !=
                             pieces[static_cast<std::size_t>(terminals_.front())];
      }
    }
    return separates_[failed] = apart;
  }

  Enumeration run() {
    result_.count_by_size.assign(static_cast<std::size_t>(max_size_) + 1, 0);
    visit(1, 0);
    return result_;
  }

 private:
  void visit(std::int32_t first, std::size_t failed) {
    for (std::int32_t srlg = first; srlg <= instance_.srlg_count; ++srlg) {
      ++result_.sets_checked;
      const std::size_t set = failed | std::size_t{1} << (srlg - 1);
      chosen_.push_back(srlg);
      if (separates(set)) {
        bool minimal = true;
        for (const std::int32_t member : chosen_) {
          minimal = minimal && !separates(set ^ std::size_t{1} << (member - 1));
        }
        if (minimal) {
          result_.sets.push_back({chosen_, cut_off(set)});
          ++result_.count_by_size[chosen_.size()];
        }
      } else if (static_cast<std::int32_t>(chosen_.size()) < max_size_) {
        visit(srlg + 1, set);
      }
      chosen_.pop_back();
    }
  }

  // The vertices off the largest piece (of equal ones, the lowest vertex's), or the
  // terminals off the piece holding most of them (of equal ones, the first terminal's).
  std::vector<std::int32_t> cut_off(std::size_t failed) const {
    const std::vector<std::int32_t> pieces = brute_force::pieces_with(instance_, all_ ^ failed);
    std::vector<std::int32_t> members = terminals_;
    if (members.empty()) {
      for (std::int32_t vertex = 1; vertex <= instance_.vertex_count; ++vertex) {
        members.push_back(vertex);
      }
    }
    std::vector<std::int32_t> held(pieces.size(), 0);
    for (const std::int32_t member : members) {
      ++held[static_cast<std::size_t>(pieces[static_cast<std::size_t>(member)])];
    }
    std::int32_t rest = 0;
    for (const std::int32_t member : members) {
      const std::int32_t piece = pieces[static_cast<std::size_t>(member)];
      if (rest == 0 ||
          held[static_cast<std::size_t>(piece)] > held[static_cast<std::size_t>(rest)]) {
        rest = piece;
      }
    }
    std::vector<std::int32_t> off;
    for (const std::int32_t member : members) {
      if (pieces[static_cast<std::size_t>(member)] != rest) {
        off.push_back(member);
      }
    }
    return off;
  }

  const NetworkInstance& instance_;
  std::int32_t max_size_;
  std::vector<std::int32_t> terminals_;
  std::size_t all_;
  std::vector<std::int32_t> chosen_;
  std::map<std::size_t, bool> separates_;
  Enumeration result_;
};

// Networks where most SRLGs take down one edge, whose last level the bridge pass decides,
// and duct-like ones where it decides some; terminals none, a pair, or a few.
TEST(CutSets, StreamTheSetsOfThePlainEnumerationInItsOrder) {
  std::vector<NamedInstance> instances = small_instances();
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    instances.push_back({"ring of single links " + std::to_string(seed),
                         test_networks::make_ring_network({12, 20, 20, 0.1, 0.0, 3, 0}, seed)});
    instances.push_back({"sparse ring of ducts " + std::to_string(seed),
                         test_networks::make_ring_network({16, 22, 14, 0.0, 0.2, 4, 1}, seed)});
  }
  int sets_found = 0;
  int terminal_runs = 0;
  for (const NamedInstance& named : instances) {
    SCOPED_TRACE(named.name);
    const std::int32_t vertices = named.instance.vertex_count;
    const std::vector<std::vector<std::int32_t>> terminal_sets = {
        {}, {1, vertices}, {1, (vertices + 1) / 2, vertices - 1, vertices}};
    for (const std::vector<std::int32_t>& terminals : terminal_sets) {
      SCOPED_TRACE(terminals.size());
      PlainEnumeration plain(named.instance, 4, terminals);
      if (plain.separates(0)) {
        continue;  // refused, as the test above checks
      }
      for (std::int32_t max_size = 1; max_size <= std::min(4, named.instance.srlg_count);
           ++max_size) {
        SCOPED_TRACE(max_size);
        const Enumeration expected = PlainEnumeration(named.instance, max_size, terminals).run();
        std::vector<MinimalCutSet> streamed;
        MinimalCutSets result;
        std::string failure;
        ASSERT_EQ(search_minimal_cut_sets(named.instance, max_size, result, failure, terminals, {},
                                          [&streamed](const std::vector<std::int32_t>& srlgs,
                                                      const std::vector<std::int32_t>& cut_off) {
                                            streamed.push_back({srlgs, cut_off});
                                            return true;
                                          }),
                  0)
            << failure;
        ASSERT_EQ(streamed.size(), expected.sets.size());
        for (std::size_t i = 0; i < streamed.size(); ++i) {
          EXPECT_EQ(streamed[i].srlgs, expected.sets[i].srlgs) << "set " << i;
          EXPECT_EQ(streamed[i].cut_off, expected.sets[i].cut_off) << "set " << i;
        }
        EXPECT_EQ(result.count_by_size, expected.count_by_size);
        EXPECT_EQ(result.sets_checked, expected.sets_checked);
        sets_found += static_cast<int>(streamed.size());
        terminal_runs += terminals.empty() ? 0 : 1;
      }
    }
  }
  EXPECT_GT(sets_found, 1500);
  EXPECT_GT(terminal_runs, 100);
}

// Knuth's estimate from random descents comes near the sets the search checks, and gives
// them a time; a network the search refuses has none.
TEST(CutSets, EstimateComesNearTheSetsChecked) {
  const struct {
    std::string name;
    NetworkInstance instance;
    std::int32_t max_size;
    std::vector<std::int32_t> terminals;
  } cases[] = {
      {"medium ring, 3", test_networks::make_ring_network(test_networks::medium_shape(), 5), 3, {}},
      {"medium ring with terminals, 3",
       test_networks::make_ring_network(test_networks::medium_shape(), 5),
       3,
       {3, 40, 77, 99}},
      {"ring of single links, 4",
       test_networks::make_ring_network({40, 60, 60, 0.0, 0.0, 3, 0}, 2),
       4,
       {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    MinimalCutSets result;
    std::string failure;
    ASSERT_EQ(find_minimal_cut_sets(test.instance, test.max_size, result, failure, test.terminals),
              0)
        << failure;
    SearchEstimate estimate;
    ASSERT_EQ(
        estimate_cut_search(test.instance, test.max_size, test.terminals, 0.1, estimate, failure),
        0)
        << failure;
    EXPECT_GT(estimate.descents, 100u);
    EXPECT_NEAR(estimate.sets / static_cast<double>(result.sets_checked), 1.0, 0.25);
    EXPECT_GT(estimate.seconds, 0.0);
  }
  // Vertex 3 is reached by no edge: there is no search to estimate.
  NetworkInstance apart;
  apart.vertex_count = 3;
  apart.edge_count = 1;
  apart.srlg_count = 1;
  apart.edges = {{1, {1, 2}}};
  apart.srlgs = {{1, {1}}};
  apart.edge_srlg_count = {{1, 1}};
  SearchEstimate estimate;
  std::string failure;
  EXPECT_EQ(estimate_cut_search(apart, 1, {}, 0.01, estimate, failure), 1);
  EXPECT_EQ(failure, "the network is not connected even with every SRLG up");
  EXPECT_EQ(estimate_cut_search(apart, 1, {1, 2}, 0.01, estimate, failure), 0) << failure;
}

TEST(FailureShares, MatchBruteForceOverAllSmallSets) {
  for (const NamedInstance& named : small_instances()) {
    SCOPED_TRACE(named.name);
    const std::int32_t srlg_count = named.instance.srlg_count;
    const std::vector<bool> connected = brute_force::connected_subsets(named.instance);
    const std::size_t all = connected.size() - 1;
    std::vector<std::uint64_t> disconnecting(static_cast<std::size_t>(srlg_count) + 1, 0);
    std::vector<std::uint64_t> sets(static_cast<std::size_t>(srlg_count) + 1, 0);
    // [s][d]: the disconnecting d-sets that hold SRLG s + 1.
    std::vector<std::vector<std::uint64_t>> disconnecting_with(
        static_cast<std::size_t>(srlg_count),
        std::vector<std::uint64_t>(static_cast<std::size_t>(srlg_count) + 1, 0));
    for (std::size_t failed = 0; failed <= all; ++failed) {
      const std::size_t size = static_cast<std::size_t>(std::popcount(failed));
      ++sets[size];
      const bool cut = !connected[all ^ failed];
      disconnecting[size] += cut ? 1 : 0;
      for (std::size_t s = 0; s < disconnecting_with.size(); ++s) {
        disconnecting_with[s][size] += cut && ((failed >> s) & 1u) != 0 ? 1 : 0;
      }
    }
    for (const std::int32_t max_size : {0, 2, srlg_count}) {
      SCOPED_TRACE(max_size);
      FailureShares shares;
      std::string failure;
      ASSERT_EQ(count_failure_shares(named.instance, max_size, shares, failure), 0) << failure;
      const std::size_t kept = static_cast<std::size_t>(std::min(max_size, srlg_count)) + 1;
      EXPECT_EQ(shares.disconnecting,
                std::vector<std::uint64_t>(disconnecting.begin(), disconnecting.begin() + kept));
      EXPECT_EQ(shares.sets, std::vector<std::uint64_t>(sets.begin(), sets.begin() + kept));
      ASSERT_EQ(shares.disconnecting_with.size(), disconnecting_with.size() * kept);
      for (std::size_t s = 0; s < disconnecting_with.size(); ++s) {
        SCOPED_TRACE(s + 1);
        EXPECT_EQ(std::vector<std::uint64_t>(shares.disconnecting_with.begin() + s * kept,
                                             shares.disconnecting_with.begin() + (s + 1) * kept),
                  std::vector<std::uint64_t>(disconnecting_with[s].begin(),
                                             disconnecting_with[s].begin() + kept));
      }
    }
  }
}

TEST(CutSets, RefuseWorkBeyondTheLimitWithAnEstimate) {
  const NetworkInstance large = test_networks::make_ring_network(test_networks::large_shape(), 1);
  EXPECT_LT(failure_sets_to_check(400, 3), kMostFailureSetsChecked);
  EXPECT_GT(failure_sets_to_check(400, 4), kMostFailureSetsChecked);
  MinimalCutSets cuts;
  std::string failure;
  EXPECT_EQ(find_minimal_cut_sets(large, 4, cuts, failure), 1);
  EXPECT_NE(failure.find("the sets of at most 4 of the 400 SRLGs number 1.06e+09"),
            std::string::npos)
      << failure;
  // The time quoted is at the rate the search reaches on this network, timed for a moment.
  EXPECT_NE(failure.find(" sets a second, as measured on this network)"), std::string::npos)
      << failure;
  FailureShares shares;
  EXPECT_EQ(count_failure_shares(large, 5, shares, failure), 1);
}

// A search asks its checkpoint every kSetsBetweenCheckpoints sets with the count so far,
// and ends with a failure, not a partial answer, when told to stop.
TEST(CutSets, CheckpointsSeeTheCountAndCanStopTheSearch) {
  const NetworkInstance ring = test_networks::make_ring_network(test_networks::large_shape(), 1);
  for (const bool go_on : {true, false}) {
    SCOPED_TRACE(go_on ? "going on" : "stopping");
    std::vector<std::uint64_t> seen;
    const SearchCheckpoint checkpoint = [&](std::uint64_t checked) {
      seen.push_back(checked);
      return go_on;
    };
    MinimalCutSets cuts;
    FailureShares shares;
    std::string failure;
    // 400 SRLGs and their pairs: 80,200 sets, one checkpoint each search.
    const int cut_code = find_minimal_cut_sets(ring, 2, cuts, failure, {}, checkpoint);
    const int share_code = count_failure_shares(ring, 2, shares, failure, checkpoint);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i] % kSetsBetweenCheckpoints, 0u);
    }
    if (go_on) {
      EXPECT_EQ(cut_code, 0) << failure;
      EXPECT_EQ(share_code, 0) << failure;
      EXPECT_EQ(seen.size(), cuts.sets_checked / kSetsBetweenCheckpoints +
                                 shares.sets_checked / kSetsBetweenCheckpoints);
    } else {
      EXPECT_EQ(cut_code, 1);
      EXPECT_EQ(share_code, 1);
      EXPECT_EQ(failure, "the search was stopped before it ended");
      EXPECT_EQ(seen,
                (std::vector<std::uint64_t>{kSetsBetweenCheckpoints, kSetsBetweenCheckpoints}));
    }
  }
}

// The automatic tail goes as deep as kQuickTailSets allows and never past the SRLG count;
// one level deeper would pass it.
TEST(CutSets, QuickTailDepthIsTheDeepestWithinItsBudget) {
  const struct {
    std::int32_t srlg_count;
    std::int32_t depth;
  } cases[] = {{1, 1}, {18, 18}, {72, 4}, {400, 2}, {3000, 1}, {2000001, 0}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.srlg_count);
    const std::int32_t depth = quick_tail_depth(entry.srlg_count);
    EXPECT_EQ(depth, entry.depth);
    EXPECT_LE(failure_sets_to_check(entry.srlg_count, depth), kQuickTailSets);
    if (depth < entry.srlg_count) {
      EXPECT_GT(failure_sets_to_check(entry.srlg_count, depth + 1), kQuickTailSets);
    }
  }
}

// 1 ---e1--- 2 ---e2--- 3 ---e3--- 4      SRLG 1 = {e1}, SRLG 2 = {e2, e3}
//
// A path: each SRLG alone cuts it, and neither pair is minimal.
TEST(CutSets, CutOffVerticesAreThoseOffTheLargestPiece) {
  NetworkInstance path;
  path.vertex_count = 4;
  path.edge_count = 3;
  path.srlg_count = 2;
  path.edges = {{1, {1, 2}}, {2, {2, 3}}, {3, {3, 4}}};
  path.srlgs = {{1, {1}}, {2, {2, 3}}};
  path.edge_srlg_count = {{1, 1}, {2, 1}, {3, 1}};
  MinimalCutSets cuts;
  std::string failure;
  ASSERT_EQ(find_minimal_cut_sets(path, 2, cuts, failure), 0) << failure;
  ASSERT_EQ(cuts.sets.size(), 2u);
  // SRLG 1 leaves {1} and {2, 3, 4}; SRLG 2 leaves {1, 2}, {3} and {4}.
  EXPECT_EQ(cuts.sets[0].srlgs, std::vector<std::int32_t>{1});
  EXPECT_EQ(cuts.sets[0].cut_off, std::vector<std::int32_t>{1});
  EXPECT_EQ(cuts.sets[1].srlgs, std::vector<std::int32_t>{2});
  EXPECT_EQ(cuts.sets[1].cut_off, (std::vector<std::int32_t>{3, 4}));
  EXPECT_EQ(cuts.count_by_size, (std::vector<std::uint64_t>{0, 2, 0}));
}

// `links` edges, each its own SRLG: from vertex 1 to each other vertex (a star), or from
// each vertex to the next (a ring).
NetworkInstance single_link_network(std::int32_t vertices, bool ring) {
  NetworkInstance network;
  network.vertex_count = vertices;
  const std::int32_t links = ring ? vertices : vertices - 1;
  network.edge_count = links;
  network.srlg_count = links;
  for (std::int32_t link = 1; link <= links; ++link) {
    network.edges[link] = ring ? EdgeEnds{link, link % vertices + 1} : EdgeEnds{1, link + 1};
    network.srlgs[link] = {link};
    network.edge_srlg_count[link] = 1;
  }
  return network;
}

// Counts one can check by hand. A star of 5 leaves: each link alone cuts off its leaf. A
// ring of 6: any two links part it into arcs; the smaller is cut off, 1 vertex for the 6
// pairs of links around a vertex, 2 for the 6 around two neighbours, 3 for the 3 opposite
// pairs. With terminals 1 and 4, each of the 3 links on one path between them with each of
// the 3 on the other. With the link from 6 to 1 always up, the 10 pairs of the other five:
// the 4 pairs of neighbouring links cut off 1 vertex, the 3 two apart 2 vertices, the 2
// three apart 3, and links 1 and 5 cut off vertices 6 and 1, the smaller piece.
TEST(CutSets, GroupByTheirSizeAndTheVerticesTheyCutOff) {
  const struct {
    std::string name;
    NetworkInstance network;
    std::int32_t max_size;
    std::vector<std::int32_t> terminals;
    std::vector<CutSetGroup> groups;
  } cases[] = {
      {"star", single_link_network(6, false), 2, {}, {{1, 1, 5}}},
      {"ring", single_link_network(6, true), 3, {}, {{2, 1, 6}, {2, 2, 6}, {2, 3, 3}}},
      {"ring with terminals", single_link_network(6, true), 3, {1, 4}, {{2, 1, 9}}},
      {"ring, one link a free edge",
       [] {
         NetworkInstance network = single_link_network(6, true);
         network.srlgs[6].clear();
         network.edge_srlg_count.erase(6);
         return network;
       }(),
       2,
       {},
       {{2, 1, 4}, {2, 2, 4}, {2, 3, 2}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    MinimalCutSets result;
    std::string failure;
    ASSERT_EQ(find_minimal_cut_sets(test.network, test.max_size, result, failure, test.terminals),
              0)
        << failure;
    ASSERT_EQ(result.groups.size(), test.groups.size());
    for (std::size_t i = 0; i < test.groups.size(); ++i) {
      EXPECT_EQ(result.groups[i].size, test.groups[i].size) << "group " << i;
      EXPECT_EQ(result.groups[i].cut_off_count, test.groups[i].cut_off_count) << "group " << i;
      EXPECT_EQ(result.groups[i].sets, test.groups[i].sets) << "group " << i;
    }
  }
}

}  // namespace
}  // namespace varnak
