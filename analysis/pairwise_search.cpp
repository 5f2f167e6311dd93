#include "analysis/pairwise_search.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#include "analysis/binomials.hpp"
#include "analysis/diagram_network.hpp"
#include "analysis/frontier_order.hpp"
#include "analysis/level_states.hpp"
#include "common/memory_budget.hpp"

namespace varnak {
namespace {

__extension__ using Wide = unsigned __int128;

// A piece of the frontier is one byte of a state.
constexpr std::int32_t kWidestFrontier = 255;

// The plan's network as the frontier search takes it: only the vertices on an edge that
// some SRLG can bring up, each with its terminals; the others keep their own pairs.
struct PairNetwork {
  DiagramNetwork network;
  std::vector<std::int64_t> weight;  // by vertex of `network`: terminals it holds
  std::uint64_t fixed_pairs = 0;     // joined within vertices that no such edge reaches
};

// O(L log L + V) for L listings.
PairNetwork pair_network_of(const TerminalPlan& plan) {
  PairNetwork result;
  DiagramNetwork& network = result.network;
  network.srlg_count = plan.srlg_count;
  network.shape = DiagramNetwork::Shape::kNeedsDiagram;
  std::vector<std::pair<std::int32_t, std::int32_t>> listings;  // (edge, SRLG)
  for (std::int32_t srlg = 1; srlg <= plan.srlg_count; ++srlg) {
    for (std::uint32_t i = plan.srlg_offsets[static_cast<std::size_t>(srlg) - 1];
         i < plan.srlg_offsets[static_cast<std::size_t>(srlg)]; ++i) {
      listings.emplace_back(plan.edges_of_srlg[i], srlg);
    }
  }
  std::sort(listings.begin(), listings.end());
  std::vector<std::int32_t> renumbered(static_cast<std::size_t>(plan.vertex_count), -1);
  const auto vertex = [&](std::int32_t v) {
    std::int32_t& number = renumbered[static_cast<std::size_t>(v)];
    if (number < 0) {
      number = network.vertex_count++;
      result.weight.push_back(plan.terminal_weight[static_cast<std::size_t>(v)]);
      network.terminal.push_back(result.weight.back() > 0 ? 1 : 0);
    }
    return number;
  };
  network.listing_offsets.push_back(0);
  std::size_t next = 0;
  for (std::size_t e = 0; e < plan.first_end.size(); ++e) {
    const std::size_t first = next;
    while (next < listings.size() && listings[next].first == static_cast<std::int32_t>(e)) {
      ++next;
    }
    // An edge within one vertex joins nothing; one that no SRLG lists is never up.
    if (plan.first_end[e] == plan.second_end[e] || first == next) {
      continue;
    }
    network.ends.emplace_back(vertex(plan.first_end[e]), vertex(plan.second_end[e]));
    network.needed.push_back(plan.needed[e]);
    for (std::size_t i = first; i < next;) {
      std::size_t j = i;
      while (j < next && listings[j].second == listings[i].second) {
        ++j;
      }
      network.listing_srlg.push_back(listings[i].second);
      network.listing_times.push_back(static_cast<std::int32_t>(j - i));
      i = j;
    }
    network.listing_offsets.push_back(static_cast<std::uint32_t>(network.listing_srlg.size()));
  }
  for (std::size_t v = 0; v < renumbered.size(); ++v) {
    if (renumbered[v] < 0) {
      result.fixed_pairs += pairs_among(plan.terminal_weight[v]);
    }
  }
  return result;
}

// A state of level L: the piece of each frontier vertex in one byte (ascending vertex
// order, pieces numbered by first appearance), then the terminals of each piece by piece
// number in count_bytes each, then one bit for each active SRLG (ascending id): 1 when up.
class PairRules {
 public:
  PairRules(const PairNetwork& pairs, const FrontierPlan& plan, std::int64_t terminal_count)
      : network_(pairs.network),
        weight_(pairs.weight),
        plan_(plan),
        count_bytes_(terminal_count < 256       ? 1
                     : terminal_count < 65536   ? 2
                     : terminal_count < 1LL << 32 ? 4
                                                  : 8),
        piece_(static_cast<std::size_t>(network_.vertex_count), -1),
        renumbered_(static_cast<std::size_t>(network_.vertex_count) + 1, -1),
        count_(static_cast<std::size_t>(network_.vertex_count) + 1, 0),
        value_(static_cast<std::size_t>(network_.srlg_count) + 1, 0) {
    live_.reserve(piece_.size());
  }

  std::size_t state_bytes(std::int32_t level) const {
    if (level >= plan_.level_count) {
      return 0;
    }
    return frontier_size(level) * (1 + count_bytes_) + (active_size(level) + 7) / 8;
  }

  // Takes the level's edges with its SRLG up or down from `state`; returns the terminal
  // pairs of the pieces that left the frontier, and writes the next level's state to
  // `child` unless this is the last level. O(w + a + edges taken · w).
  std::uint64_t child(std::int32_t level, const std::uint8_t* state, bool up,
                      std::uint8_t* child) {
    const std::size_t l = static_cast<std::size_t>(level);
    live_.clear();
    const std::size_t width = frontier_size(level);
    const std::uint8_t* counts = state + width;
    for (std::size_t i = 0; i < width; ++i) {
      const std::int32_t vertex = plan_.frontier[plan_.frontier_offsets[l] + i];
      piece_[static_cast<std::size_t>(vertex)] = state[i];
      live_.push_back(vertex);
      count_[i] = read_count(counts + i * count_bytes_);
    }
    const std::uint8_t* bits = counts + width * count_bytes_;
    for (std::size_t i = 0; i < active_size(level); ++i) {
      value_[static_cast<std::size_t>(plan_.active[plan_.active_offsets[l] + i])] =
          (bits[i / 8] >> (i % 8)) & 1;
    }
    value_[static_cast<std::size_t>(plan_.srlg_of_level[l])] = up ? 1 : 0;

    std::uint64_t joined = 0;
    std::int32_t next_piece = static_cast<std::int32_t>(width);
    const std::int32_t from = plan_.first_position_of_level[l];
    const std::int32_t to = plan_.first_position_of_level[l + 1];
    for (std::int32_t position = from; position < to; ++position) {
      const std::size_t edge =
          static_cast<std::size_t>(plan_.edge_order[static_cast<std::size_t>(position)]);
      const std::int32_t u = network_.ends[edge].first;
      const std::int32_t v = network_.ends[edge].second;
      for (const std::int32_t end : {u, v}) {
        if (plan_.first_position[static_cast<std::size_t>(end)] == position) {
          count_[static_cast<std::size_t>(next_piece)] = weight_[static_cast<std::size_t>(end)];
          piece_[static_cast<std::size_t>(end)] = next_piece++;
          live_.push_back(end);
        }
      }
      if (edge_is_up(edge)) {
        join(piece_[static_cast<std::size_t>(u)], piece_[static_cast<std::size_t>(v)]);
      }
      for (const std::int32_t end : {u, v}) {
        if (plan_.last_position[static_cast<std::size_t>(end)] == position && !leave(end)) {
          joined += pairs_among(count_[static_cast<std::size_t>(piece_[static_cast<std::size_t>(end)])]);
        }
      }
    }
    if (level + 1 < plan_.level_count) {
      encode(level + 1, child);
    }
    return joined;
  }

 private:
  std::size_t frontier_size(std::int32_t level) const {
    const std::size_t l = static_cast<std::size_t>(level);
    return plan_.frontier_offsets[l + 1] - plan_.frontier_offsets[l];
  }
  std::size_t active_size(std::int32_t level) const {
    const std::size_t l = static_cast<std::size_t>(level);
    return plan_.active_offsets[l + 1] - plan_.active_offsets[l];
  }

  std::int64_t read_count(const std::uint8_t* bytes) const {
    std::uint64_t count = 0;
    std::memcpy(&count, bytes, count_bytes_);  // little-endian, as the writing
    return static_cast<std::int64_t>(count);
  }

  bool edge_is_up(std::size_t edge) const {
    std::int32_t listings_up = 0;
    for (std::uint32_t i = network_.listing_offsets[edge]; i < network_.listing_offsets[edge + 1];
         ++i) {
      listings_up +=
          value_[static_cast<std::size_t>(network_.listing_srlg[i])] * network_.listing_times[i];
    }
    return listings_up >= network_.needed[edge];
  }

  void join(std::int32_t kept, std::int32_t merged) {
    if (kept == merged) {
      return;
    }
    count_[static_cast<std::size_t>(kept)] += count_[static_cast<std::size_t>(merged)];
    for (const std::int32_t vertex : live_) {
      std::int32_t& piece = piece_[static_cast<std::size_t>(vertex)];
      piece = piece == merged ? kept : piece;
    }
  }

  // Takes `vertex` off the frontier; false when no frontier vertex shares its piece.
  bool leave(std::int32_t vertex) {
    const auto found = std::find(live_.begin(), live_.end(), vertex);
    *found = live_.back();
    live_.pop_back();
    const std::int32_t piece = piece_[static_cast<std::size_t>(vertex)];
    return std::any_of(live_.begin(), live_.end(), [&](std::int32_t other) {
      return piece_[static_cast<std::size_t>(other)] == piece;
    });
  }

  void encode(std::int32_t level, std::uint8_t* state) {
    const std::size_t l = static_cast<std::size_t>(level);
    const std::size_t width = frontier_size(level);
    std::uint8_t* counts = state + width;
    std::fill(counts, counts + width * count_bytes_, 0);
    std::int32_t pieces = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::int32_t piece =
          piece_[static_cast<std::size_t>(plan_.frontier[plan_.frontier_offsets[l] + i])];
      std::int32_t& number = renumbered_[static_cast<std::size_t>(piece)];
      if (number < 0) {
        number = pieces++;
        const std::uint64_t count =
            static_cast<std::uint64_t>(count_[static_cast<std::size_t>(piece)]);
        std::memcpy(counts + static_cast<std::size_t>(number) * count_bytes_, &count,
                    count_bytes_);
      }
      state[i] = static_cast<std::uint8_t>(number);
    }
    for (std::size_t i = 0; i < width; ++i) {
      const std::int32_t vertex = plan_.frontier[plan_.frontier_offsets[l] + i];
      renumbered_[static_cast<std::size_t>(piece_[static_cast<std::size_t>(vertex)])] = -1;
    }
    std::uint8_t* bits = counts + width * count_bytes_;
    std::fill(bits, bits + (active_size(level) + 7) / 8, 0);
    for (std::size_t i = 0; i < active_size(level); ++i) {
      bits[i / 8] = static_cast<std::uint8_t>(
          bits[i / 8] |
          (value_[static_cast<std::size_t>(plan_.active[plan_.active_offsets[l] + i])] << (i % 8)));
    }
  }

  const DiagramNetwork& network_;
  const std::vector<std::int64_t>& weight_;
  const FrontierPlan& plan_;
  std::size_t count_bytes_;
  std::vector<std::int32_t> piece_;       // by vertex, valid on the frontier
  std::vector<std::int32_t> renumbered_;  // by piece number: its number in the encoding
  std::vector<std::int64_t> count_;       // by piece number: its terminals
  std::vector<std::uint8_t> value_;       // by SRLG id, valid for the decided ones
  std::vector<std::int32_t> live_;        // the frontier as the edges are taken
};

// The values the states of one level carry, `stride` words a state, numbered as the
// level's states; each new state's words start at zero.
template <typename Word>
class LevelValues {
 public:
  LevelValues(std::size_t stride, MemoryMeter& meter) : stride_(stride), meter_(meter) {}
  LevelValues(const LevelValues&) = delete;
  LevelValues& operator=(const LevelValues&) = delete;
  ~LevelValues() { meter_.release(granted_); }

  // Room for one more state; false when the meter refuses it. Amortized O(stride).
  [[nodiscard]] bool add_state() {
    if (words_.size() + stride_ > words_.capacity()) {
      const std::size_t capacity = std::max<std::size_t>(1024 * stride_, 2 * words_.capacity());
      const std::uint64_t old_bytes = words_.capacity() * sizeof(Word);
      const std::uint64_t new_bytes = capacity * sizeof(Word);
      if (!meter_.grant(new_bytes)) {
        return false;
      }
      words_.reserve(capacity);
      meter_.release(old_bytes);
      granted_ += new_bytes - old_bytes;
    }
    words_.resize(words_.size() + stride_, Word{});
    return true;
  }
  Word* at(std::size_t state) { return words_.data() + state * stride_; }
  std::size_t size() const { return words_.size() / stride_; }

 private:
  std::size_t stride_;
  MemoryMeter& meter_;
  std::uint64_t granted_ = 0;
  std::vector<Word> words_;
};

std::string budget_message(const MemoryMeter& meter, std::int32_t level, std::int32_t levels,
                           std::uint64_t states, std::uint64_t all_states) {
  return "the pairwise search outgrew the memory budget of " +
         describe_bytes(static_cast<double>(meter.budget())) + " at level " +
         std::to_string(level + 1) + " of " + std::to_string(levels) + " (" +
         std::to_string(states) + " states in that level, " + std::to_string(all_states) +
         " in all); use estimate for this network, or give more memory with --max-memory";
}

// The forward search, apart from what the states carry. `Carried` gives the Word type,
// stride(level) words a state of that level, start(root), carry(level, from, up, to)
// adding the value along the level's up or down edge into a child's, and
// close(level, from, up, pairs) for pairs joined along it.
template <typename Carried>
int search(const PairNetwork& pairs, const FrontierPlan& plan, std::int64_t terminal_count,
           const std::function<void(const DiagramProgress&)>& progress, MemoryMeter& meter,
           Carried& carried, PairwiseSearchSummary& summary, std::string& failure) {
  using Word = typename Carried::Word;
  const std::int32_t levels = plan.level_count;
  summary.frontier_width = plan.frontier_width;
  summary.levels = levels;
  if (plan.frontier_width > kWidestFrontier) {
    failure = "the narrowest edge order found leaves " + std::to_string(plan.frontier_width) +
              " vertices on the frontier, more than the " + std::to_string(kWidestFrontier) +
              " a state of the pairwise search can hold; use estimate for this network";
    return 1;
  }
  if (levels == 0) {
    return 0;
  }
  PairRules rules(pairs, plan, terminal_count);
  std::vector<std::uint8_t> scratch(rules.state_bytes(0) + 1);
  for (std::int32_t level = 1; level < levels; ++level) {
    scratch.resize(std::max(scratch.size(), rules.state_bytes(level) + 1));
  }
  auto states = std::make_unique<LevelStates>(rules.state_bytes(0), meter);
  auto values = std::make_unique<LevelValues<Word>>(carried.stride(0), meter);
  if (states->intern(scratch.data()) == LevelStates::kRefused || !values->add_state()) {
    failure = budget_message(meter, 0, levels, 0, 0);
    return 1;
  }
  carried.start(values->at(0));
  summary.states = 1;
  summary.largest_level = 1;
  for (std::int32_t level = 0; level < levels; ++level) {
    const bool last = level + 1 == levels;
    auto next_states = std::make_unique<LevelStates>(rules.state_bytes(level + 1), meter);
    auto next_values = std::make_unique<LevelValues<Word>>(carried.stride(level + 1), meter);
    for (std::size_t node = 0; node < states->size(); ++node) {
      for (const bool up : {false, true}) {
        const std::uint64_t joined = rules.child(level, states->state(node), up, scratch.data());
        const Word* from = values->at(node);
        if (joined != 0) {
          carried.close(level, from, up, joined);
        }
        if (last) {
          continue;
        }
        const std::uint32_t id = next_states->intern(scratch.data());
        if (id == LevelStates::kRefused ||
            (id == next_values->size() && !next_values->add_state())) {
          failure = budget_message(meter, level + 1, levels, next_states->size(),
                                   summary.states + next_states->size());
          return 1;
        }
        carried.carry(level, from, up, next_values->at(id));
      }
      if (progress && (node & 0xFFFF) == 0xFFFF) {
        progress({level + 1, levels, next_states->size(), summary.states + next_states->size(),
                  meter.in_use(), 0, 0});
      }
    }
    summary.states += next_states->size();
    summary.largest_level = std::max<std::uint64_t>(summary.largest_level, next_states->size());
    values.reset();
    states.reset();
    states = std::move(next_states);
    values = std::move(next_values);
    if (progress) {
      progress({level + 1, levels, states->size(), summary.states, meter.in_use(), 0, 0});
    }
  }
  return 0;
}

// to += from, both `words` 64-bit words, least significant first; the sums never pass
// the width, as the caller sized it.
inline void add_words(std::uint64_t* to, const std::uint64_t* from, std::size_t words) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < words; ++i) {
    const Wide sum = static_cast<Wide>(to[i]) + from[i] + carry;
    to[i] = static_cast<std::uint64_t>(sum);
    carry = static_cast<std::uint64_t>(sum >> 64);
  }
}

// to += from · factor.
inline void add_product(std::uint64_t* to, const std::uint64_t* from, std::uint64_t factor,
                        std::size_t words) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < words; ++i) {
    const Wide sum = static_cast<Wide>(from[i]) * factor + to[i] + carry;
    to[i] = static_cast<std::uint64_t>(sum);
    carry = static_cast<std::uint64_t>(sum >> 64);
  }
}

// A state of level L carries, for each c = 0..L, the paths to it with c SRLGs up; the
// pairs that close at level L are gathered by SRLGs up into one row of that level, and
// weighed by the completions of the SRLGs still undecided only at the end.
struct Polynomials {
  using Word = std::uint64_t;

  std::size_t stride(std::int32_t level) const {
    return (static_cast<std::size_t>(level) + 1) * words;
  }
  void start(Word* root) const { root[0] = 1; }
  void carry(std::int32_t level, const Word* from, bool up, Word* to) const {
    Word* shifted = to + (up ? words : 0);
    for (std::size_t i = 0; i < stride(level); i += words) {
      add_words(shifted + i, from + i, words);
    }
  }
  void close(std::int32_t level, const Word* from, bool up, std::uint64_t pairs) {
    Word* row = closed.data() + static_cast<std::size_t>(level) * row_words + (up ? words : 0);
    for (std::size_t i = 0; i < stride(level); i += words) {
      add_product(row + i, from + i, pairs, words);
    }
  }

  std::size_t words;
  std::size_t row_words;      // (S + 1) · words
  std::vector<Word> closed;  // by level, a row of S + 1 counts
};

// The probability of each path to a state; pairs weighed by it as they close.
struct Probabilities {
  using Word = double;

  static std::size_t stride(std::int32_t) { return 1; }
  static void start(Word* root) { root[0] = 1.0; }
  double weight(std::int32_t level, bool up) const {
    const double p = (*up_probability)[static_cast<std::size_t>(
        plan->srlg_of_level[static_cast<std::size_t>(level)])];
    return up ? p : 1.0 - p;
  }
  void carry(std::int32_t level, const Word* from, bool up, Word* to) const {
    to[0] += from[0] * weight(level, up);
  }
  void close(std::int32_t level, const Word* from, bool up, std::uint64_t pairs) {
    joined += from[0] * weight(level, up) * static_cast<double>(pairs);
  }

  const std::vector<double>* up_probability;
  const FrontierPlan* plan;
  double joined = 0.0;
};

}  // namespace

int count_joined_pairs(const TerminalPlan& plan,
                       const std::function<void(const DiagramProgress&)>& progress,
                       MemoryMeter& meter, std::vector<ExactCount>& joined,
                       PairwiseSearchSummary& summary, std::string& failure) {
  summary = PairwiseSearchSummary{};
  const std::size_t n = static_cast<std::size_t>(std::max(plan.srlg_count, 0));
  const PairNetwork pairs = pair_network_of(plan);
  const FrontierPlan order =
      pairs.network.ends.empty() ? FrontierPlan{} : plan_narrow_frontier(pairs.network);
  // Every count stays below 2^S C(T, 2): a subset joins at most C(T, 2) pairs.
  Polynomials carried;
  carried.words = (n + 1 + static_cast<std::size_t>(std::bit_width(plan.pairs))) / 64 + 1;
  carried.row_words = (n + 1) * carried.words;
  const std::size_t levels = static_cast<std::size_t>(order.level_count);
  const std::uint64_t rows_bytes = levels * carried.row_words * sizeof(std::uint64_t);
  if (!meter.grant(rows_bytes)) {
    failure = budget_message(meter, 0, order.level_count, 0, 0);
    return 1;
  }
  carried.closed.assign(levels * carried.row_words, 0);
  const int status = search(pairs, order, plan.terminal_count, progress, meter, carried, summary,
                            failure);
  if (status != 0) {
    meter.release(rows_bytes);
    return status;
  }

  // Pairs that close at level L stand for (1 + x)^(levels - 1 - L + free SRLGs) subsets
  // each: by Horner's rule, each level's row is the sum so far times (1 + x) plus its own.
  const std::size_t words = carried.words;
  std::vector<std::uint64_t> sum(carried.row_words, 0);
  const auto times_one_plus_x = [&]() {
    for (std::size_t k = n; k > 0; --k) {
      add_words(sum.data() + k * words, sum.data() + (k - 1) * words, words);
    }
  };
  for (std::size_t level = 0; level < levels; ++level) {
    if (level > 0) {
      times_one_plus_x();
    }
    for (std::size_t k = 0; k <= n; ++k) {
      add_words(sum.data() + k * words, carried.closed.data() + level * carried.row_words +
                                            k * words, words);
    }
  }
  for (std::size_t free = levels; free < n; ++free) {
    times_one_plus_x();
  }
  meter.release(rows_bytes);

  const std::vector<ExactCount> choose = binomial_row(static_cast<std::int32_t>(n));
  joined.assign(n + 1, ExactCount());
  for (std::size_t k = 0; k <= n; ++k) {
    ExactCount value;
    for (std::size_t i = words; i-- > 0;) {
      value <<= 64;
      value += sum[k * words + i];
    }
    joined[k] = value + choose[k] * pairs.fixed_pairs;
  }
  return 0;
}

int expected_joined_share(const TerminalPlan& plan, const std::vector<double>& up_probability,
                          MemoryMeter& meter, double& share, std::string& failure) {
  const PairNetwork pairs = pair_network_of(plan);
  const FrontierPlan order =
      pairs.network.ends.empty() ? FrontierPlan{} : plan_narrow_frontier(pairs.network);
  Probabilities carried{&up_probability, &order};
  PairwiseSearchSummary summary;
  if (search(pairs, order, plan.terminal_count, {}, meter, carried, summary, failure) != 0) {
    return 1;
  }
  share = plan.pairs == 0 ? 1.0
                          : (carried.joined + static_cast<double>(pairs.fixed_pairs)) /
                                static_cast<double>(plan.pairs);
  return 0;
}

}  // namespace varnak
