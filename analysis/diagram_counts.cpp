#include "analysis/diagram_counts.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

#include "analysis/diagram_pass.hpp"
#include "common/memory_budget.hpp"

namespace varnak {
namespace {

__extension__ using Wide = unsigned __int128;

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(static_cast<Wide>(a) * b % p);
}

std::uint64_t pow_mod(std::uint64_t base, std::uint64_t exponent, std::uint64_t p) {
  std::uint64_t result = 1 % p;
  for (base %= p; exponent != 0; exponent >>= 1) {
    if ((exponent & 1) != 0) {
      result = mul_mod(result, base, p);
    }
    base = mul_mod(base, base, p);
  }
  return result;
}

// Deterministic Miller-Rabin: these bases decide every number below 3.3 · 10^24.
bool is_prime(std::uint64_t n) {
  if (n < 2) {
    return false;
  }
  constexpr std::array<std::uint64_t, 12> kBases = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  for (const std::uint64_t base : kBases) {
    if (n % base == 0) {
      return n == base;
    }
  }
  std::uint64_t odd = n - 1;
  int twos = 0;
  for (; (odd & 1) == 0; odd >>= 1) {
    ++twos;
  }
  for (const std::uint64_t base : kBases) {
    std::uint64_t x = pow_mod(base, odd, n);
    if (x == 1 || x == n - 1) {
      continue;
    }
    bool composite = true;
    for (int i = 1; i < twos && composite; ++i) {
      x = mul_mod(x, x, n);
      composite = x != n - 1;
    }
    if (composite) {
      return false;
    }
  }
  return true;
}

// The largest primes below 2^62, enough of them that their product exceeds 2^bits.
std::vector<std::uint64_t> primes_for(std::int32_t bits) {
  std::vector<std::uint64_t> primes;
  const std::size_t wanted = static_cast<std::size_t>(bits / 61 + 1);  // each above 2^61
  for (std::uint64_t candidate = (std::uint64_t{1} << 62) - 1; primes.size() < wanted;
       candidate -= 2) {
    if (is_prime(candidate)) {
      primes.push_back(candidate);
    }
  }
  return primes;
}

// Arithmetic modulo an odd p in (2^61, 2^62) in Montgomery form (a held as a · 2^64 mod
// p): a product costs three multiplications and no division.
struct Montgomery {
  explicit Montgomery(std::uint64_t modulus) : p(modulus) {
    std::uint64_t inverse = p;  // p · p = 1 mod 8; each step doubles the good bits
    for (int i = 0; i < 5; ++i) {
      inverse *= 2 - p * inverse;
    }
    negated_inverse = 0 - inverse;
    const std::uint64_t r = static_cast<std::uint64_t>((static_cast<Wide>(1) << 64) % p);
    r_squared = mul_mod(r, r, p);
    one = r;
  }

  std::uint64_t reduce(Wide t) const {
    const std::uint64_t m = static_cast<std::uint64_t>(t) * negated_inverse;
    const std::uint64_t u = static_cast<std::uint64_t>((t + static_cast<Wide>(m) * p) >> 64);
    return u >= p ? u - p : u;
  }
  std::uint64_t mul(std::uint64_t a, std::uint64_t b) const {
    return reduce(static_cast<Wide>(a) * b);
  }
  std::uint64_t add(std::uint64_t a, std::uint64_t b) const {
    const std::uint64_t sum = a + b;
    return sum >= p ? sum - p : sum;
  }
  std::uint64_t sub(std::uint64_t a, std::uint64_t b) const { return a >= b ? a - b : a + p - b; }
  std::uint64_t to(std::uint64_t a) const { return mul(a % p, r_squared); }
  std::uint64_t from(std::uint64_t a) const { return reduce(a); }
  std::uint64_t power(std::uint64_t base, std::uint64_t exponent) const {
    std::uint64_t result = one;
    for (; exponent != 0; exponent >>= 1) {
      if ((exponent & 1) != 0) {
        result = mul(result, base);
      }
      base = mul(base, base);
    }
    return result;
  }
  std::uint64_t inverse(std::uint64_t a) const { return power(a, p - 2); }

  std::uint64_t p;
  std::uint64_t negated_inverse;
  std::uint64_t r_squared;
  std::uint64_t one;
};

// Lagrange interpolation at the points x = 1..n: basis[j * n + k] is coefficient k of the
// polynomial that is 1 at j + 1 and 0 at the other points, in Montgomery form. `master`
// holds n + 1 values and `quotient` n, so that nothing is allocated. O(n^2 + n log p).
void lagrange_basis(const Montgomery& mod, std::size_t n, std::uint64_t* basis,
                    std::vector<std::uint64_t>& master, std::vector<std::uint64_t>& quotient) {
  // master = (x - 1)(x - 2)...(x - n), coefficients from x^0 to x^n.
  std::fill(master.begin(), master.end(), 0);
  master[0] = mod.one;
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t point = mod.to(j + 1);
    for (std::size_t k = j + 1; k > 0; --k) {
      master[k] = mod.sub(master[k - 1], mod.mul(point, master[k]));
    }
    master[0] = mod.sub(0, mod.mul(point, master[0]));
  }
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t point = mod.to(j + 1);
    quotient[n - 1] = master[n];
    for (std::size_t k = n - 1; k > 0; --k) {
      quotient[k - 1] = mod.add(master[k], mod.mul(point, quotient[k]));
    }
    // The quotient's value at j + 1: the product of (j - i) over the other points.
    std::uint64_t weight = mod.one;
    for (std::size_t i = 0; i < n; ++i) {
      if (i != j) {
        weight = mod.mul(weight, mod.sub(point, mod.to(i + 1)));
      }
    }
    const std::uint64_t scale = mod.inverse(weight);
    for (std::size_t k = 0; k < n; ++k) {
      basis[j * n + k] = mod.mul(quotient[k], scale);
    }
  }
}

// Joins residues modulo the primes into the one integer below their product (Garner).
class RemainderJoiner {
 public:
  explicit RemainderJoiner(const std::vector<std::uint64_t>& primes) : primes_(primes) {
    const std::size_t count = primes.size();
    inverses_.assign(count * count, 0);
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t h = 0; h < i; ++h) {
        inverses_[i * count + h] = pow_mod(primes[h] % primes[i], primes[i] - 2, primes[i]);
      }
    }
    digits_.resize(count);
  }

  ExactCount join(const std::uint64_t* residues) {
    const std::size_t count = primes_.size();
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t p = primes_[i];
      std::uint64_t t = residues[i];
      for (std::size_t h = 0; h < i; ++h) {
        const std::uint64_t digit = digits_[h] % p;
        t = mul_mod(t >= digit ? t - digit : t + p - digit, inverses_[i * count + h], p);
      }
      digits_[i] = t;
    }
    ExactCount value = digits_[count - 1];
    for (std::size_t i = count - 1; i > 0; --i) {
      value *= primes_[i - 1];
      value += digits_[i - 1];
    }
    return value;
  }

 private:
  const std::vector<std::uint64_t>& primes_;
  std::vector<std::uint64_t> inverses_;  // [i][h]: primes[h]^-1 mod primes[i]
  std::vector<std::uint64_t> digits_;
};

std::string counting_refused(const MemoryMeter& meter, const SrlgDiagram& diagram) {
  return "counting the decision diagram's " + std::to_string(diagram.node_count) +
         " nodes needs more than the memory budget of " +
         describe_bytes(static_cast<double>(meter.budget())) +
         "; use estimate for this network, or give more memory with --max-memory";
}

// The polynomials' values at `lanes` points x modulo one prime, in Montgomery form: a
// down edge weighs 1 and an up edge x, so that a path to the terminal with u SRLGs up
// weighs x^u, and one that reaches it with e SRLGs undecided stands for (1 + x)^e
// completions.
struct ModularSemiring {
  using Value = std::uint64_t;
  static constexpr bool kSumsDown = false;

  std::size_t lanes() const { return lane_count; }
  Value one() const { return mod.one; }
  Value add(Value a, Value b) const { return mod.add(a, b); }
  Value mul(Value a, Value b) const { return mod.mul(a, b); }
  // Every level weighs its edges alike.
  const ModularSemiring& at(std::size_t) const { return *this; }
  Value down(std::size_t, Value v) const { return v; }
  Value up(std::size_t lane, Value v) const { return mod.mul(x[lane], v); }
  const Value* terminal(std::size_t level) const { return power(levels - 1 - level); }

  // (1 + x)^e for every lane.
  const Value* power(std::size_t e) const { return powers + e * lane_count; }

  Montgomery mod;
  std::size_t lane_count;
  std::size_t levels;
  const Value* x;       // by lane
  const Value* powers;  // (1 + x)^e by e and lane, e = 0..S
};

// One pass over the diagram for `lanes` evaluation points first_point, first_point + 1, ...
// (point j is x = j + 1) modulo one prime. Writes the value of polynomial q (0: spectrum,
// s: SRLG s) at point first_point + l to values[q * points + first_point + l]. Each worker
// thread has its own, its tables allocated once and reused by every pass it runs.
class EvaluationPass {
 public:
  EvaluationPass(const FrontierPlan& plan, const SrlgDiagram& diagram, std::int32_t srlg_count,
                 MemoryMeter& meter)
      : plan_(plan),
        diagram_(diagram),
        srlg_count_(srlg_count),
        walk_(diagram, meter),
        powers_(meter) {}

  // Tables for up to `most_lanes` points a pass.
  bool allocate(std::size_t most_lanes) {
    x_.resize(most_lanes);
    earlier_.resize(most_lanes);
    return walk_.allocate(most_lanes) &&
           powers_.allocate((static_cast<std::size_t>(srlg_count_) + 1) * most_lanes);
  }

  // One backward and one forward pass over the diagram. At the level that decides SRLG s,
  // its value is the sum over the level's nodes of F · x · B(up child), plus the paths that
  // connected at an earlier level i, which hold s up in x · (1 + x)^(the other SRLGs still
  // to decide) of their completions. O(nodes · lanes).
  void run(const Montgomery& mod, std::size_t first_point, std::size_t lanes, std::size_t points,
           std::uint64_t* values) {
    for (std::size_t l = 0; l < lanes; ++l) {
      x_[l] = mod.to(first_point + l + 1);
      powers_[l] = mod.one;
      earlier_[l] = 0;
    }
    for (std::size_t e = 1; e <= static_cast<std::size_t>(srlg_count_); ++e) {
      for (std::size_t l = 0; l < lanes; ++l) {
        powers_[e * lanes + l] = mod.mul(powers_[(e - 1) * lanes + l], mod.add(x_[l], mod.one));
      }
    }
    const std::size_t levels = diagram_.children.size();
    const ModularSemiring ring{mod, lanes, levels, x_.data(), powers_.data()};
    walk_.backward(ring);

    const std::size_t free_count = plan_.free_srlgs.size();
    const std::uint64_t* free_power = ring.power(free_count);
    std::uint64_t* earlier = earlier_.data();  // connected before this level, weighted
    walk_.forward(ring, [&](std::size_t level, const LevelSums<std::uint64_t>& sums) {
      const std::size_t srlg = static_cast<std::size_t>(plan_.srlg_of_level[level]);
      for (std::size_t l = 0; l < lanes; ++l) {
        const std::uint64_t value = mod.mul(x_[l], mod.add(sums.through_up[l], earlier[l]));
        values[srlg * points + first_point + l] = mod.mul(value, free_power[l]);
      }
      if (level + 2 <= levels) {
        const std::uint64_t* weight = ring.power(levels - 2 - level);
        for (std::size_t l = 0; l < lanes; ++l) {
          earlier[l] = mod.add(earlier[l], mod.mul(sums.connected_here[l], weight[l]));
        }
      }
    });
    // The whole polynomial is the root's; each SRLG that lists no edge is up in
    // x · (1 + x)^(free - 1) of it.
    const std::uint64_t* root = walk_.root();
    for (std::size_t l = 0; l < lanes; ++l) {
      values[first_point + l] = mod.mul(root[l], free_power[l]);
      if (free_count > 0) {
        const std::uint64_t with_free =
            mod.mul(mod.mul(x_[l], root[l]), ring.power(free_count - 1)[l]);
        for (const std::int32_t srlg : plan_.free_srlgs) {
          values[static_cast<std::size_t>(srlg) * points + first_point + l] = with_free;
        }
      }
    }
  }

 private:
  const FrontierPlan& plan_;
  const SrlgDiagram& diagram_;
  std::int32_t srlg_count_;
  DiagramPass<ModularSemiring> walk_;
  std::vector<std::uint64_t> x_;  // the lanes' points, in Montgomery form
  std::vector<std::uint64_t> earlier_;
  MeteredTable<std::uint64_t> powers_;
};

// Probabilities in doubles, one lane: a level's down edge weighs 1 - p and its up edge p,
// p the probability that its SRLG is up, and a path that reaches the terminal early weighs
// 1 (its undecided SRLGs may be anything).
struct ProbabilitySemiring {
  using Value = double;
  static constexpr bool kSumsDown = true;
  static constexpr double kCertain = 1.0;

  struct Weights {
    double down(std::size_t, double v) const { return (1.0 - p) * v; }
    double up(std::size_t, double v) const { return p * v; }
    double p;
  };

  static constexpr std::size_t lanes() { return 1; }
  double one() const { return 1.0; }
  double add(double a, double b) const { return a + b; }
  double mul(double a, double b) const { return a * b; }
  // A p of -0 is taken as +0: the pass leaves out the term of a kToZero child, and
  // p · B(up) = -0 with nothing added to it would carry a negative zero up to R.
  Weights at(std::size_t level) const {
    return {(*up_probability)[static_cast<std::size_t>(plan->srlg_of_level[level])] + 0.0};
  }
  const double* terminal(std::size_t) const { return &kCertain; }

  const std::vector<double>* up_probability;  // by SRLG id
  const FrontierPlan* plan;
};

// What one counting thread holds: its pass's tables and its interpolation's, allocated
// once and reused for every block of points and every prime it takes.
struct CountingWorker {
  CountingWorker(const FrontierPlan& plan, const SrlgDiagram& diagram, std::int32_t srlg_count,
                 std::size_t points, MemoryMeter& meter)
      : pass(plan, diagram, srlg_count, meter), points_(points), basis_(meter), scratch_(meter) {}

  bool allocate(std::size_t lanes) {
    master_.resize(points_ + 1);
    quotient_.resize(points_);
    return pass.allocate(lanes) && basis_.allocate(points_ * points_) &&
           scratch_.allocate(2 * points_);
  }

  // Turns the values of polynomials [from, to) of one prime, each x^lowest · Q(x) at
  // x = 1..points, into Q's coefficients, residues out of Montgomery form, in place.
  // O(points^2 · (to - from) + points · log p).
  void interpolate(const Montgomery& mod, std::uint64_t lowest, std::uint64_t* values,
                   std::size_t from, std::size_t to) {
    const std::size_t n = points_;
    lagrange_basis(mod, n, basis_.data(), master_, quotient_);
    std::uint64_t* shift = scratch_.data();  // x^-lowest by point
    std::uint64_t* coefficients = scratch_.data() + n;
    for (std::size_t j = 0; j < n; ++j) {
      shift[j] = mod.power(mod.inverse(mod.to(j + 1)), lowest);
    }
    for (std::size_t poly = from; poly < to; ++poly) {
      std::uint64_t* row = values + poly * n;
      std::fill(coefficients, coefficients + n, 0);
      for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t value = mod.mul(row[j], shift[j]);
        if (value == 0) {
          continue;
        }
        const std::uint64_t* basis_row = basis_.data() + j * n;
        for (std::size_t k = 0; k < n; ++k) {
          coefficients[k] = mod.add(coefficients[k], mod.mul(value, basis_row[k]));
        }
      }
      for (std::size_t k = 0; k < n; ++k) {
        row[k] = mod.from(coefficients[k]);
      }
    }
  }

  EvaluationPass pass;

 private:
  std::size_t points_;
  MeteredTable<std::uint64_t> basis_;
  MeteredTable<std::uint64_t> scratch_;
  std::vector<std::uint64_t> master_;
  std::vector<std::uint64_t> quotient_;
};

// Runs work(worker, unit) once for every unit 0..units-1 on `threads` threads, each taking
// the next unit as it finishes one. The calling thread is worker 0, takes unit 0 before the
// others start, and alone calls `starting(unit)` before each of its units; that may throw (a
// stop), and then the other threads take no new unit and the exception goes on once they
// are done. The units must write apart, so that the result is the same whichever thread
// ran which.
template <typename Work>
void share_units(std::size_t threads, std::size_t units,
                 const std::function<void(std::size_t)>& starting, const Work& work) {
  if (units == 0) {
    return;
  }
  if (starting) {
    starting(0);
  }
  std::atomic<std::size_t> next{1};
  std::atomic<bool> stopped{false};
  std::exception_ptr failure;
  {
    std::vector<std::jthread> helpers;
    for (std::size_t worker = 1; worker < threads; ++worker) {
      helpers.emplace_back([&, worker] {
        for (std::size_t unit = next++; unit < units && !stopped.load(); unit = next++) {
          work(worker, unit);
        }
      });
    }
    try {
      work(0, 0);
      for (std::size_t unit = next++; unit < units; unit = next++) {
        if (starting) {
          starting(unit);
        }
        work(0, unit);
      }
    } catch (...) {
      failure = std::current_exception();
      stopped = true;
    }
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// Bits that hold every count: none exceeds P(1), the number of connected subsets, which is
// R(1/2) · 2^U for the U SRLGs not forced. R(1/2) comes from one backward pass in doubles: sums of
// positive terms and halvings, so its relative error stays near levels · 2^-53, far inside the
// spare bit. A network so large that R(1/2) leaves the normal doubles takes the plain bound 2^S.
// Most networks need far fewer bits than S (Kdl's 899 links: a third), and each 61 bits saved is a
// prime, a whole round of passes, saved. Returns 0, or 1 when the pass's table does not fit the
// budget.
int bits_for_counts(const FrontierPlan& plan, const SrlgDiagram& diagram, std::int32_t srlg_count,
                    std::int32_t unforced, MemoryMeter& meter, std::int32_t& bits) {
  bits = srlg_count;
  DiagramPass<ProbabilitySemiring> walk(diagram, meter);
  if (!walk.allocate(1)) {
    return 1;
  }
  const std::vector<double> halves(static_cast<std::size_t>(srlg_count) + 1, 0.5);
  walk.backward(ProbabilitySemiring{&halves, &plan});
  const double half_reliability = walk.root()[0];
  if (half_reliability >= std::numeric_limits<double>::min()) {
    int exponent = 0;  // R(1/2) < 2^exponent
    std::frexp(half_reliability, &exponent);
    bits = std::clamp(unforced + exponent + 1, 1, srlg_count);
  }
  return 0;
}

}  // namespace

std::int32_t smallest_connected_size(const SrlgDiagram& diagram) {
  constexpr std::uint32_t kUnreached = 0xFFFFFFFFu;
  const std::size_t levels = diagram.children.size();
  if (levels == 0) {
    return -1;
  }
  const std::size_t widest = static_cast<std::size_t>(diagram.largest_level);
  std::vector<std::uint32_t> here(widest, kUnreached);
  std::vector<std::uint32_t> next(widest, kUnreached);
  here[0] = 0;
  std::uint32_t best = kUnreached;
  for (std::size_t level = 0; level < levels; ++level) {
    const std::vector<std::uint32_t>& children = diagram.children[level];
    const std::size_t next_count = level + 1 < levels ? diagram.children[level + 1].size() / 2 : 0;
    std::fill(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(next_count), kUnreached);
    for (std::size_t node = 0; node < children.size() / 2; ++node) {
      if (here[node] == kUnreached) {
        continue;
      }
      for (const std::uint32_t side : {0u, 1u}) {
        const std::uint32_t child = children[2 * node + side];
        const std::uint32_t up = here[node] + side;
        if (child == kToOne) {
          best = std::min(best, up);
        } else if (child != kToZero) {
          next[child] = std::min(next[child], up);
        }
      }
    }
    here.swap(next);
  }
  return best == kUnreached ? -1 : static_cast<std::int32_t>(best);
}

int count_diagram_subsets(const DiagramNetwork& network, const FrontierPlan& plan,
                          const SrlgDiagram& diagram, const DiagramCounting& counting,
                          MemoryMeter& meter, SubsetCountsBySize& counts, std::string& failure) {
  const std::int32_t srlg_count = network.srlg_count;
  const std::size_t polynomials = static_cast<std::size_t>(srlg_count) + 1;  // spectrum, 1..S
  counts.connected.assign(polynomials, ExactCount());
  counts.connected_with.assign(static_cast<std::size_t>(srlg_count),
                               std::vector<ExactCount>(polynomials));
  counts.threads = 0;
  const std::int32_t lowest_in_diagram = smallest_connected_size(diagram);
  if (lowest_in_diagram < 0) {
    return 0;
  }
  // Supersets of a connected set connect, so the full set does and every polynomial is
  // x^lowest times one of degree S - lowest: that many points and one more tell it. The
  // passes leave out the factor x^forced, which only moves the coefficients.
  const std::int32_t forced = static_cast<std::int32_t>(network.forced_srlgs.size());
  const std::int32_t lowest = lowest_in_diagram + forced;
  const std::size_t points = static_cast<std::size_t>(srlg_count - lowest) + 1;
  std::int32_t bits = 0;
  if (bits_for_counts(plan, diagram, srlg_count, srlg_count - forced, meter, bits) != 0) {
    failure = counting_refused(meter, diagram);
    return 1;
  }
  const std::vector<std::uint64_t> primes = primes_for(bits);
  const std::vector<std::uint64_t> offsets = level_offsets(diagram);

  // Every prime's values at every point, interpolated in place into its residues.
  MeteredTable<std::uint64_t> values(meter);
  if (!values.allocate(primes.size() * polynomials * points)) {
    failure = counting_refused(meter, diagram);
    return 1;
  }
  // Each thread's tables: 8 bytes a lane per node, per node of two levels and per power,
  // and for the interpolation a basis, its two helpers, the shifts and the coefficients.
  // More points a pass than kPassBytes allows buy little, as each pass costs about the
  // same per point once it has a few, while every fresh page is cleared by the system first
  // (on Cogentco, 128 MiB a thread took a fifth of the memory of 1 GiB and no more time).
  // Threads that the budget cannot give one lane each are left out.
  constexpr std::uint64_t kPassBytes = std::uint64_t{1} << 27;
  const std::uint64_t per_lane = 8 * (offsets.back() + 2 * diagram.largest_level + polynomials);
  const std::uint64_t per_thread = 8 * (points * points + 4 * points + 1);
  const std::uint64_t room = meter.budget() - meter.in_use();
  // Nor are threads beyond one a point of each prime, which would find nothing to do.
  const std::size_t threads = static_cast<std::size_t>(
      std::min<std::uint64_t>({static_cast<std::uint64_t>(std::max(counting.threads, 1)),
                               room / (per_lane + per_thread), primes.size() * points}));
  if (threads == 0) {
    failure = counting_refused(meter, diagram);
    return 1;
  }
  const std::uint64_t lane_room =
      std::max<std::uint64_t>(std::min(room / threads - per_thread, kPassBytes) / per_lane, 1);
  // Blocks of points per prime: enough that a block fits, and more when the threads would
  // otherwise wait at the end for a share of the blocks.
  std::size_t blocks = (points + lane_room - 1) / lane_room;
  while ((primes.size() * blocks) % threads != 0 && blocks < points) {
    ++blocks;
  }
  const std::size_t lanes = (points + blocks - 1) / blocks;
  std::vector<std::unique_ptr<CountingWorker>> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.push_back(std::make_unique<CountingWorker>(plan, diagram, srlg_count, points, meter));
    if (!workers.back()->allocate(lanes)) {
      workers.clear();
      failure = counting_refused(meter, diagram);
      return 1;
    }
  }
  counts.threads = static_cast<std::int32_t>(threads);

  // Block b of a prime holds the points [b · points / blocks, (b + 1) · points / blocks).
  const std::size_t units = primes.size() * blocks;
  const auto first_of = [&](std::size_t block) { return block * points / blocks; };
  const auto report = [&](std::size_t unit) {
    if (!counting.progress) {
      return;
    }
    DiagramProgress progress;
    progress.level = plan.level_count - 1;
    progress.level_count = plan.level_count;
    progress.nodes = diagram.node_count;
    progress.bytes = meter.in_use();
    progress.pass = static_cast<std::int32_t>(unit + 1);
    progress.passes = static_cast<std::int32_t>(units);
    counting.progress(progress);
  };
  share_units(threads, units, report, [&](std::size_t worker, std::size_t unit) {
    const std::size_t q = unit / blocks;
    const std::size_t first = first_of(unit % blocks);
    const Montgomery mod(primes[q]);
    workers[worker]->pass.run(mod, first, first_of(unit % blocks + 1) - first, points,
                              values.data() + q * polynomials * points);
  });
  // Every connected set holds a forced SRLG: its polynomial is the spectrum's.
  for (std::size_t q = 0; q < primes.size(); ++q) {
    const std::uint64_t* whole = values.data() + q * polynomials * points;
    for (const std::int32_t srlg : network.forced_srlgs) {
      std::copy(whole, whole + points,
                values.data() + (q * polynomials + static_cast<std::size_t>(srlg)) * points);
    }
  }
  // The same blocks share out the polynomials for the interpolation.
  share_units(threads, units, nullptr, [&](std::size_t worker, std::size_t unit) {
    const std::size_t q = unit / blocks;
    workers[worker]->interpolate(
        Montgomery(primes[q]), static_cast<std::uint64_t>(lowest_in_diagram),
        values.data() + q * polynomials * points, unit % blocks * polynomials / blocks,
        (unit % blocks + 1) * polynomials / blocks);
  });
  workers.clear();

  RemainderJoiner joiner(primes);
  std::vector<std::uint64_t> residues(primes.size());
  for (std::size_t poly = 0; poly < polynomials; ++poly) {
    std::vector<ExactCount>& row = poly == 0 ? counts.connected : counts.connected_with[poly - 1];
    for (std::size_t k = 0; k < points; ++k) {
      for (std::size_t q = 0; q < primes.size(); ++q) {
        residues[q] = values[(q * polynomials + poly) * points + k];
      }
      row[static_cast<std::size_t>(lowest) + k] = joiner.join(residues.data());
    }
  }
  return 0;
}

void hold_forced_up(const std::vector<std::int32_t>& forced,
                    const std::vector<double>& up_probability, double& reliability,
                    std::vector<SrlgImportance>& importances) {
  for (const std::int32_t srlg : forced) {
    const double p = up_probability[static_cast<std::size_t>(srlg)] + 0.0;  // no -0 out
    for (SrlgImportance& importance : importances) {
      if (importance.srlg != srlg) {
        importance.reliability_up *= p;
        importance.reliability_down *= p;
        importance.importance *= p;
      }
    }
    reliability *= p;
  }
  for (const std::int32_t srlg : forced) {
    SrlgImportance& importance = importances[static_cast<std::size_t>(srlg) - 1];
    importance.reliability_down = 0.0;
    importance.importance = importance.reliability_up;
  }
}

int diagram_reliability(const DiagramNetwork& network, const FrontierPlan& plan,
                        const SrlgDiagram& diagram, const std::vector<double>& up_probability,
                        MemoryMeter& meter, double& reliability,
                        std::vector<SrlgImportance>& importances, std::string& failure) {
  DiagramPass<ProbabilitySemiring> walk(diagram, meter);
  if (!walk.allocate(1)) {
    failure = counting_refused(meter, diagram);
    return 1;
  }
  const ProbabilitySemiring ring{&up_probability, &plan};
  walk.backward(ring);
  reliability = diagram.children.empty() ? 0.0 : walk.root()[0];

  importances.clear();
  for (std::int32_t srlg = 1; srlg <= network.srlg_count; ++srlg) {
    SrlgImportance importance;
    importance.srlg = srlg;
    importance.reliability_up = reliability;
    importance.reliability_down = reliability;
    importances.push_back(importance);
  }
  // With SRLG s held up (down), R is the paths through the up (down) edges of its level
  // and those that connected before it was decided.
  double earlier = 0.0;
  walk.forward(ring, [&](std::size_t level, const LevelSums<double>& sums) {
    SrlgImportance& importance =
        importances[static_cast<std::size_t>(plan.srlg_of_level[level]) - 1];
    importance.reliability_up = sums.through_up[0] + earlier;
    importance.reliability_down = sums.through_down[0] + earlier;
    importance.importance = sums.through_up[0] - sums.through_down[0];
    earlier += sums.connected_here[0];
  });
  hold_forced_up(network.forced_srlgs, up_probability, reliability, importances);
  return 0;
}

}  // namespace varnak
