#include "analysis/pairwise_search.hpp"

#include <algorithm>
#include <bit>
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
  const std::vector<std::pair<std::int32_t, std::int32_t>> listings = listings_by_edge(plan);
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
    append_edge_listings(listings, first, next, network);
  }
  for (std::size_t v = 0; v < renumbered.size(); ++v) {
    if (renumbered[v] < 0) {
      result.fixed_pairs += pairs_among(plan.terminal_weight[v]);
    }
  }
  return result;
}

// What taking one level's edges did to the pieces. Pieces are numbered as in the state
// taken from (0..pieces-1) and then as the level's edges meet new vertices; a group is a
// piece after the level's joins, named by one of its numbers.
struct PieceMoves {
  std::int32_t pieces = 0;              // of the state taken from
  std::vector<std::int32_t> group_of;   // by piece number below `pieces`: its group
  std::vector<std::int32_t> entered;    // groups that terminals entered, each once
  std::vector<std::int64_t> terminals;  // by group: the terminals that entered it
  std::vector<std::int32_t> child;      // by group: its piece in the child, -1 closed
};

// A state of level L: the piece of each frontier vertex in one byte (ascending vertex
// order, pieces numbered by first appearance), then one bit for each active SRLG
// (ascending id): 1 when up. What the paths to a state know of the terminals is carried
// beside it, not in it, so that states merge as the diagram's do.
class PairRules {
 public:
  PairRules(const PairNetwork& pairs, const FrontierPlan& plan)
      : network_(pairs.network),
        weight_(pairs.weight),
        plan_(plan),
        piece_(static_cast<std::size_t>(network_.vertex_count), -1),
        alias_(static_cast<std::size_t>(network_.vertex_count) + 1, 0),
        value_(static_cast<std::size_t>(network_.srlg_count) + 1, 0) {
    const std::size_t slots = static_cast<std::size_t>(network_.vertex_count) + 1;
    live_.reserve(slots);
    moves_.group_of.resize(slots);
    moves_.entered.reserve(slots);
    moves_.terminals.resize(slots);
    moves_.child.resize(slots);
  }

  std::size_t state_bytes(std::int32_t level) const {
    if (level >= plan_.level_count) {
      return 0;
    }
    return frontier_size(level) + (active_size(level) + 7) / 8;
  }
  std::size_t frontier_size(std::int32_t level) const {
    if (level >= plan_.level_count) {
      return 0;
    }
    const std::size_t l = static_cast<std::size_t>(level);
    return plan_.frontier_offsets[l + 1] - plan_.frontier_offsets[l];
  }

  // Takes the level's edges with its SRLG up or down from `state`, and writes the next
  // level's state to `child` unless this is the last level. The moves stay valid until the
  // next call. O(w + a + edges taken · w).
  const PieceMoves& child(std::int32_t level, const std::uint8_t* state, bool up,
                          std::uint8_t* child) {
    const std::size_t l = static_cast<std::size_t>(level);
    live_.clear();
    moves_.entered.clear();
    const std::size_t width = frontier_size(level);
    std::int32_t pieces = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::int32_t vertex = plan_.frontier[plan_.frontier_offsets[l] + i];
      piece_[static_cast<std::size_t>(vertex)] = state[i];
      live_.push_back(vertex);
      pieces = std::max<std::int32_t>(pieces, state[i] + 1);
    }
    for (std::int32_t piece = 0; piece < pieces; ++piece) {
      start_piece(piece, 0);
    }
    const std::uint8_t* bits = state + width;
    for (std::size_t i = 0; i < active_size(level); ++i) {
      value_[static_cast<std::size_t>(plan_.active[plan_.active_offsets[l] + i])] =
          (bits[i / 8] >> (i % 8)) & 1;
    }
    value_[static_cast<std::size_t>(plan_.srlg_of_level[l])] = up ? 1 : 0;

    std::int32_t next_piece = pieces;
    const std::int32_t from = plan_.first_position_of_level[l];
    const std::int32_t to = plan_.first_position_of_level[l + 1];
    for (std::int32_t position = from; position < to; ++position) {
      const std::size_t edge =
          static_cast<std::size_t>(plan_.edge_order[static_cast<std::size_t>(position)]);
      const std::int32_t u = network_.ends[edge].first;
      const std::int32_t v = network_.ends[edge].second;
      for (const std::int32_t end : {u, v}) {
        if (plan_.first_position[static_cast<std::size_t>(end)] == position) {
          start_piece(next_piece, weight_[static_cast<std::size_t>(end)]);
          piece_[static_cast<std::size_t>(end)] = next_piece++;
          live_.push_back(end);
        }
      }
      if (edge_is_up(edge)) {
        join(piece_[static_cast<std::size_t>(u)], piece_[static_cast<std::size_t>(v)]);
      }
      for (const std::int32_t end : {u, v}) {
        if (plan_.last_position[static_cast<std::size_t>(end)] == position) {
          leave(end);
        }
      }
    }

    moves_.pieces = pieces;
    for (std::int32_t piece = 0; piece < next_piece; ++piece) {
      std::int32_t group = piece;
      while (alias_[static_cast<std::size_t>(group)] != group) {
        group = alias_[static_cast<std::size_t>(group)];
      }
      if (piece < pieces) {
        moves_.group_of[static_cast<std::size_t>(piece)] = group;
      }
      if (group == piece) {
        moves_.child[static_cast<std::size_t>(group)] = -1;
        if (moves_.terminals[static_cast<std::size_t>(group)] > 0) {
          moves_.entered.push_back(group);
        }
      }
    }
    if (level + 1 < plan_.level_count) {
      encode(level + 1, child);
    }
    return moves_;
  }

 private:
  std::size_t active_size(std::int32_t level) const {
    const std::size_t l = static_cast<std::size_t>(level);
    return plan_.active_offsets[l + 1] - plan_.active_offsets[l];
  }

  void start_piece(std::int32_t piece, std::int64_t terminals) {
    const std::size_t p = static_cast<std::size_t>(piece);
    alias_[p] = piece;
    moves_.terminals[p] = terminals;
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
    alias_[static_cast<std::size_t>(merged)] = kept;
    moves_.terminals[static_cast<std::size_t>(kept)] +=
        moves_.terminals[static_cast<std::size_t>(merged)];
    moves_.terminals[static_cast<std::size_t>(merged)] = 0;
    for (const std::int32_t vertex : live_) {
      std::int32_t& piece = piece_[static_cast<std::size_t>(vertex)];
      piece = piece == merged ? kept : piece;
    }
  }

  // A piece none of whose vertices is left on the frontier is closed: the encoding of the
  // child gives it no number.
  void leave(std::int32_t vertex) {
    const auto found = std::find(live_.begin(), live_.end(), vertex);
    *found = live_.back();
    live_.pop_back();
  }

  void encode(std::int32_t level, std::uint8_t* state) {
    const std::size_t l = static_cast<std::size_t>(level);
    const std::size_t width = frontier_size(level);
    std::int32_t pieces = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::int32_t piece =
          piece_[static_cast<std::size_t>(plan_.frontier[plan_.frontier_offsets[l] + i])];
      std::int32_t& number = moves_.child[static_cast<std::size_t>(piece)];
      if (number < 0) {
        number = pieces++;
      }
      state[i] = static_cast<std::uint8_t>(number);
    }
    std::uint8_t* bits = state + width;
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
  std::vector<std::int32_t> piece_;  // by vertex, valid on the frontier
  std::vector<std::int32_t> alias_;  // by piece number: the piece it joined, or itself
  std::vector<std::uint8_t> value_;  // by SRLG id, valid for the decided ones
  std::vector<std::int32_t> live_;   // the frontier as the edges are taken
  PieceMoves moves_;
};

// The values the states of one level carry, `stride` words a state, numbered as the
// level's states; each new state's words start at zero. Two of them take turns level by
// level, keeping their room: fresh pages for every level cost a third of a run in page
// faults.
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
  // Empty, for states of `stride` words, keeping the room granted.
  void clear(std::size_t stride) {
    stride_ = stride;
    words_.clear();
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

// What the paths to a state of level L know of the terminals, as polynomials of
// `value_words(L)` words each: how many paths (F), and pairs of terminals marked on them.
// M1[i]: one terminal marked, in piece i (summed over the paths, the terminals of piece i);
// M2[i][j], i < j: one in each of pieces i and j. Two marks that meet in one piece stay
// joined whatever comes later, so they go at once to the level's joined pairs; marks in a
// piece that closes without meeting are dropped. The pieces of a level are at most its w
// frontier vertices, so a state carries 1 + w + w(w - 1)/2 polynomials.
std::size_t polynomials(std::size_t width) {
  return 1 + width + width * (width - 1) / 2;
}
std::size_t one_mark(std::size_t i) {
  return 1 + i;
}
std::size_t two_marks(std::size_t width, std::size_t i, std::size_t j) {
  if (i > j) {
    std::swap(i, j);
  }
  return 1 + width + j * (j - 1) / 2 + i;
}

// Adds to the child's polynomials (`to`, or none at the last level) and to the pairs joined
// what the moves make of the parent's (`from`), each term as algebra.add(target, source,
// factor) or algebra.add_joined(source, factor). O(w^2 + g^2) polynomial additions for the
// g groups that terminals entered.
template <typename Algebra>
void move_marks(Algebra& algebra, const PieceMoves& moves, std::size_t from_width,
                std::size_t to_width, std::size_t from_words, std::size_t to_words,
                const typename Algebra::Word* from, typename Algebra::Word* to) {
  const auto source = [&](std::size_t polynomial) { return from + polynomial * from_words; };
  const auto target = [&](std::size_t polynomial) { return to + polynomial * to_words; };
  const auto child = [&](std::int32_t group) {
    return to == nullptr ? -1 : moves.child[static_cast<std::size_t>(group)];
  };
  if (to != nullptr) {
    algebra.add(target(0), source(0), 1);
  }
  // Marks on terminals that entered: both in one group, or one in each of two.
  for (std::size_t a = 0; a < moves.entered.size(); ++a) {
    const std::int32_t group = moves.entered[a];
    const std::uint64_t count =
        static_cast<std::uint64_t>(moves.terminals[static_cast<std::size_t>(group)]);
    if (count >= 2) {
      algebra.add_joined(source(0), count * (count - 1) / 2);
    }
    const std::int32_t piece = child(group);
    if (piece < 0) {
      continue;
    }
    algebra.add(target(one_mark(static_cast<std::size_t>(piece))), source(0), count);
    for (std::size_t b = a + 1; b < moves.entered.size(); ++b) {
      const std::int32_t other = child(moves.entered[b]);
      if (other >= 0) {
        algebra.add(target(two_marks(to_width, static_cast<std::size_t>(piece),
                                     static_cast<std::size_t>(other))),
                    source(0),
                    count * static_cast<std::uint64_t>(
                                moves.terminals[static_cast<std::size_t>(moves.entered[b])]));
      }
    }
  }
  // Marks the parent holds, and a second one on a terminal that entered.
  const std::size_t pieces = static_cast<std::size_t>(moves.pieces);
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::int32_t group = moves.group_of[i];
    const std::int32_t piece = child(group);
    const std::size_t marked = one_mark(i);
    if (piece >= 0) {
      algebra.add(target(one_mark(static_cast<std::size_t>(piece))), source(marked), 1);
    }
    for (const std::int32_t other : moves.entered) {
      const std::uint64_t count =
          static_cast<std::uint64_t>(moves.terminals[static_cast<std::size_t>(other)]);
      if (other == group) {
        algebra.add_joined(source(marked), count);
      } else if (piece >= 0 && child(other) >= 0) {
        algebra.add(target(two_marks(to_width, static_cast<std::size_t>(piece),
                                     static_cast<std::size_t>(child(other)))),
                    source(marked), count);
      }
    }
    for (std::size_t j = i + 1; j < pieces; ++j) {
      const std::int32_t other = moves.group_of[j];
      const std::size_t pair = two_marks(from_width, i, j);
      if (other == group) {
        algebra.add_joined(source(pair), 1);
      } else if (piece >= 0 && child(other) >= 0) {
        algebra.add(target(two_marks(to_width, static_cast<std::size_t>(piece),
                                     static_cast<std::size_t>(child(other)))),
                    source(pair), 1);
      }
    }
  }
}

// The forward search, apart from the algebra of the values: `Algebra` gives the Word
// type, value_words(level) words a polynomial of that level, start(root) for F of the
// root, and add(to, from, factor) and add_joined(from, factor), adding factor times a
// polynomial of the level just taken along its up or down edge (set by at(level, up)) to
// one of the child's or to the pairs joined.
template <typename Algebra>
int search(const PairNetwork& pairs, const FrontierPlan& plan,
           const std::function<void(const DiagramProgress&)>& progress, MemoryMeter& meter,
           Algebra& algebra, std::string& failure) {
  using Word = typename Algebra::Word;
  const std::int32_t levels = plan.level_count;
  if (plan.frontier_width > kWidestFrontier) {
    failure = "the narrowest edge order found leaves " + std::to_string(plan.frontier_width) +
              " vertices on the frontier, more than the " + std::to_string(kWidestFrontier) +
              " a state of the pairwise search can hold; use estimate for this network";
    return 1;
  }
  if (levels == 0) {
    return 0;
  }
  PairRules rules(pairs, plan);
  const auto stride = [&](std::int32_t level) {
    return polynomials(rules.frontier_size(level)) * algebra.value_words(level);
  };
  std::vector<std::uint8_t> scratch(rules.state_bytes(0) + 1);
  for (std::int32_t level = 1; level < levels; ++level) {
    scratch.resize(std::max(scratch.size(), rules.state_bytes(level) + 1));
  }
  auto states = std::make_unique<LevelStates>(rules.state_bytes(0), meter);
  auto values = std::make_unique<LevelValues<Word>>(stride(0), meter);
  auto next_values = std::make_unique<LevelValues<Word>>(1, meter);
  if (states->intern(scratch.data()) == LevelStates::kRefused || !values->add_state()) {
    failure = budget_message(meter, 0, levels, 0, 0);
    return 1;
  }
  algebra.start(values->at(0));
  std::uint64_t all_states = 1;  // in the levels made so far
  for (std::int32_t level = 0; level < levels; ++level) {
    const bool last = level + 1 == levels;
    const std::size_t from_width = rules.frontier_size(level);
    const std::size_t to_width = rules.frontier_size(level + 1);
    const std::size_t from_words = algebra.value_words(level);
    const std::size_t to_words = algebra.value_words(level + 1);
    auto next_states = std::make_unique<LevelStates>(rules.state_bytes(level + 1), meter);
    next_values->clear(last ? 1 : stride(level + 1));
    for (std::size_t node = 0; node < states->size(); ++node) {
      for (const bool up : {false, true}) {
        const PieceMoves& moves = rules.child(level, states->state(node), up, scratch.data());
        Word* to = nullptr;
        if (!last) {
          const std::uint32_t id = next_states->intern(scratch.data());
          if (id == LevelStates::kRefused ||
              (id == next_values->size() && !next_values->add_state())) {
            failure = budget_message(meter, level + 1, levels, next_states->size(),
                                     all_states + next_states->size());
            return 1;
          }
          to = next_values->at(id);
        }
        algebra.at(level, up);
        move_marks(algebra, moves, from_width, to_width, from_words, to_words, values->at(node),
                   to);
      }
      if (progress && (node & 0xFFFF) == 0xFFFF) {
        progress({level + 1, levels, next_states->size(), all_states + next_states->size(),
                  meter.in_use(), 0, 0, true});
      }
    }
    all_states += next_states->size();
    states.reset();
    states = std::move(next_states);
    values.swap(next_values);
    if (progress) {
      progress({level + 1, levels, states->size(), all_states, meter.in_use(), 0, 0, true});
    }
  }
  return 0;
}

// to += from · factor, `from_words` and `to_words` 64-bit words (from_words <= to_words),
// least significant first; the sums never pass the width, as the caller sized it.
inline void add_product(std::uint64_t* to, std::size_t to_words, const std::uint64_t* from,
                        std::size_t from_words, std::uint64_t factor) {
  std::uint64_t carry = 0;
  std::size_t i = 0;
  for (; i < from_words; ++i) {
    const Wide sum = static_cast<Wide>(from[i]) * factor + to[i] + carry;
    to[i] = static_cast<std::uint64_t>(sum);
    carry = static_cast<std::uint64_t>(sum >> 64);
  }
  for (; carry != 0 && i < to_words; ++i) {
    const Wide sum = static_cast<Wide>(to[i]) + carry;
    to[i] = static_cast<std::uint64_t>(sum);
    carry = static_cast<std::uint64_t>(sum >> 64);
  }
}

// Polynomials in x, SRLGs up, with exact coefficients: a polynomial of level L has the
// L + 1 coefficients of 0..L SRLGs up, each of the words that 2^L C(T, 2) needs, so that
// the first levels, where the states are many, take one word a coefficient. An up edge
// moves a coefficient one place higher. The pairs joined at level L are gathered by SRLGs
// up into one row of that level, of the words of the final counts, and weighed by the
// completions of the SRLGs still undecided only at the end.
struct Polynomials {
  using Word = std::uint64_t;

  std::size_t words_at(std::int32_t level) const {
    return (static_cast<std::size_t>(level) + 1 + extra_bits) / 64 + 1;
  }
  std::size_t value_words(std::int32_t level) const {
    return (static_cast<std::size_t>(level) + 1) * words_at(level);
  }
  void start(Word* root) const { root[0] = 1; }
  void at(std::int32_t level, bool up) {
    taken = static_cast<std::size_t>(level) + 1;
    from_words = words_at(level);
    to_words = words_at(level + 1);
    shift = up ? 1 : 0;
    joined = closed.data() + static_cast<std::size_t>(level) * row_words;
  }
  void add(Word* to, const Word* from, std::uint64_t factor) const {
    add_shifted(to, to_words, from, factor);
  }
  void add_joined(const Word* from, std::uint64_t factor) const {
    add_shifted(joined, words, from, factor);
  }
  // Skips the zero coefficients at either end, as of the marks of most states.
  void add_shifted(Word* to, std::size_t width, const Word* from, std::uint64_t factor) const {
    std::size_t first = 0;
    std::size_t last = taken;
    const auto zero = [&](std::size_t c) {
      for (std::size_t i = 0; i < from_words; ++i) {
        if (from[c * from_words + i] != 0) {
          return false;
        }
      }
      return true;
    };
    while (first < last && zero(first)) {
      ++first;
    }
    while (last > first && zero(last - 1)) {
      --last;
    }
    if (factor == 0) {
      return;
    }
    for (std::size_t c = first; c < last; ++c) {
      add_product(to + (c + shift) * width, width, from + c * from_words, from_words, factor);
    }
  }

  std::size_t words;         // of the final counts
  std::size_t extra_bits;    // bits of C(T, 2) and T, beyond 2^L
  std::size_t row_words;     // (S + 1) · words
  std::vector<Word> closed;  // by level, a row of S + 1 counts
  std::size_t taken = 0;     // coefficients of the level just taken
  std::size_t from_words = 0;
  std::size_t to_words = 0;
  std::size_t shift = 0;
  Word* joined = nullptr;
};

// The probability of the paths, one double a polynomial, weighed along each edge.
struct Probabilities {
  using Word = double;

  static std::size_t value_words(std::int32_t) { return 1; }
  static void start(Word* root) { root[0] = 1.0; }
  void at(std::int32_t level, bool up) {
    const double p = (*up_probability)[static_cast<std::size_t>(
        plan->srlg_of_level[static_cast<std::size_t>(level)])];
    weight = up ? p : 1.0 - p;
  }
  void add(Word* to, const Word* from, std::uint64_t factor) const {
    to[0] += from[0] * static_cast<double>(factor) * weight;
  }
  void add_joined(const Word* from, std::uint64_t factor) {
    joined_pairs += from[0] * static_cast<double>(factor) * weight;
  }

  const std::vector<double>* up_probability;
  const FrontierPlan* plan;
  double weight = 0.0;
  double joined_pairs = 0.0;
};

}  // namespace

int count_joined_pairs(const TerminalPlan& plan,
                       const std::function<void(const DiagramProgress&)>& progress,
                       MemoryMeter& meter, std::vector<ExactCount>& joined, std::string& failure) {
  const std::size_t n = static_cast<std::size_t>(std::max(plan.srlg_count, 0));
  const PairNetwork pairs = pair_network_of(plan);
  const FrontierPlan order =
      pairs.network.ends.empty() ? FrontierPlan{} : plan_narrow_frontier(pairs.network);
  // Every count stays below 2^S C(T, 2): a subset joins at most C(T, 2) pairs.
  Polynomials carried;
  carried.extra_bits = static_cast<std::size_t>(
      std::bit_width(std::max(plan.pairs, static_cast<std::uint64_t>(plan.terminal_count))));
  carried.words = carried.words_at(static_cast<std::int32_t>(n));
  carried.row_words = (n + 1) * carried.words;
  const std::size_t levels = static_cast<std::size_t>(order.level_count);
  const std::uint64_t rows_bytes = levels * carried.row_words * sizeof(std::uint64_t);
  if (!meter.grant(rows_bytes)) {
    failure = budget_message(meter, 0, order.level_count, 0, 0);
    return 1;
  }
  carried.closed.assign(levels * carried.row_words, 0);
  const int status = search(pairs, order, progress, meter, carried, failure);
  if (status != 0) {
    meter.release(rows_bytes);
    return status;
  }

  // Pairs joined at level L stand for (1 + x)^(levels - 1 - L + free SRLGs) subsets
  // each: by Horner's rule, each level's row is the sum so far times (1 + x) plus its own.
  const std::size_t words = carried.words;
  std::vector<std::uint64_t> sum(carried.row_words, 0);
  const auto times_one_plus_x = [&]() {
    for (std::size_t k = n; k > 0; --k) {
      add_product(sum.data() + k * words, words, sum.data() + (k - 1) * words, words, 1);
    }
  };
  for (std::size_t level = 0; level < levels; ++level) {
    if (level > 0) {
      times_one_plus_x();
    }
    for (std::size_t k = 0; k <= n; ++k) {
      add_product(sum.data() + k * words, words,
                  carried.closed.data() + level * carried.row_words + k * words, words, 1);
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
  if (search(pairs, order, {}, meter, carried, failure) != 0) {
    return 1;
  }
  share = plan.pairs == 0 ? 1.0
                          : (carried.joined_pairs + static_cast<double>(pairs.fixed_pairs)) /
                                static_cast<double>(plan.pairs);
  return 0;
}

}  // namespace varnak
