#include "runs/whatif_run.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>

#include "common/elapsed.hpp"
#include "common/printable.hpp"
#include "common/wide_count.hpp"
#include "estimation/whatif_sampler.hpp"
#include "instance/edge_rules.hpp"
#include "instance/srlg_probabilities.hpp"
#include "instance/terminal_set.hpp"

namespace varnak {
namespace {

constexpr std::int64_t kMostPlanSteps = 1000000;

// The request's options, checked, and its candidates in the order given.
struct Plan {
  ExactOptions options;
  std::vector<double> probabilities;  // SRLG s's at s - 1
  double harden_to = 1.0;
  std::int32_t steps = 0;
  std::int32_t top = 0;  // 0: every candidate
  std::vector<WhatIfChange> changes;
};

// A whole number filling `text` but for spaces around it, as "1, 5" is written by hand.
bool read_whole(const std::string& text, std::int64_t& value) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return false;
  }
  const char* end = text.data() + text.find_last_not_of(" \t") + 1;
  const auto [stop, error] = std::from_chars(text.data() + first, end, value);
  return error == std::errc() && stop == end;
}

// The pieces of `text` between `separator`s; one empty piece for empty text.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at - start));
    if (at == std::string::npos) {
      return pieces;
    }
    start = at + 1;
  }
}

std::string expected_ids(std::int32_t count) {
  return count < 1 ? "the network has none" : "expected an id from 1.." + std::to_string(count);
}

// Why `id` names no SRLG of `instance`, or "" when it does.
std::string srlg_refusal(const NetworkInstance& instance, std::int64_t id) {
  if (id >= 1 && id <= instance.srlg_count) {
    return "";
  }
  return "SRLG " + std::to_string(id) + " is not in the network; " +
         expected_ids(instance.srlg_count);
}

// Why `id` names no link of `instance` that joins two vertices, or "".
std::string link_refusal(const NetworkInstance& instance, std::int64_t id) {
  if (id < 1 || id > instance.edge_count) {
    return "link " + std::to_string(id) + " is not in the network; " +
           expected_ids(instance.edge_count);
  }
  const EdgeEnds ends = edge_ends(instance, static_cast<std::int32_t>(id));
  if (!is_vertex(ends.first, instance.vertex_count) ||
      !is_vertex(ends.second, instance.vertex_count)) {
    return "link " + std::to_string(id) +
           " joins no two vertices (the instance has no E line for it)";
  }
  return "";
}

bool lists(const NetworkInstance& instance, std::int32_t srlg, std::int32_t link) {
  const auto found = instance.srlgs.find(srlg);
  return found != instance.srlgs.end() &&
         std::find(found->second.begin(), found->second.end(), link) != found->second.end();
}

// A comma list of ids, each checked by `refusal`; kExitUsage names the option.
template <typename Refusal>
int read_id_list(const std::string& text, const std::string& option, Refusal refusal,
                 std::vector<std::int32_t>& ids, std::string& message) {
  for (const std::string& piece : split(text, ',')) {
    std::int64_t id = 0;
    if (!read_whole(piece, id)) {
      message = option + " holds \"" + printable(piece) + "\"; expected a comma list of ids";
      return kExitUsage;
    }
    if (const std::string why = refusal(id); !why.empty()) {
      message = option + ": " + why;
      return kExitUsage;
    }
    ids.push_back(static_cast<std::int32_t>(id));
  }
  return kExitSuccess;
}

// A link to add, checked against `instance`; "" when it can be added, else why not.
// `own_p`: the probability a link in an SRLG of its own takes when none is given (NaN when
// each SRLG has its own, and then one must be given).
std::string check_link(const NetworkInstance& instance, const LinkToAdd& link, double own_p,
                       const char* where_p_goes, WhatIfChange& change) {
  for (const std::int64_t end : {link.from, link.to}) {
    if (end < 1 || end > instance.vertex_count) {
      return "vertex " + std::to_string(end) + " is not in the network; " +
             expected_ids(instance.vertex_count);
    }
  }
  if (link.from == link.to) {
    return "a link joins two different vertices, not " + std::to_string(link.from) + " to itself";
  }
  change.kind = "add_link";
  change.ends = {static_cast<std::int32_t>(link.from), static_cast<std::int32_t>(link.to)};
  for (const std::int64_t srlg : link.srlgs) {
    if (const std::string why = srlg_refusal(instance, srlg); !why.empty()) {
      return why;
    }
    if (std::find(change.srlgs.begin(), change.srlgs.end(), srlg) != change.srlgs.end()) {
      return "SRLG " + std::to_string(srlg) + " is named twice";
    }
    change.srlgs.push_back(static_cast<std::int32_t>(srlg));
  }
  if (!change.srlgs.empty()) {
    if (link.p) {
      return "a p goes with a link in an SRLG of its own; this link shares SRLGs";
    }
    return "";
  }
  if (link.p) {
    if (!(*link.p >= 0.0 && *link.p <= 1.0)) {
      return "p " + std::to_string(*link.p) +
             " is not a probability; expected a number from 0 to 1";
    }
    change.new_srlg_p = *link.p;
    return "";
  }
  if (std::isnan(own_p)) {
    return std::string(
               "a link in an SRLG of its own needs that SRLG's p when each SRLG has its "
               "own; give it ") +
           where_p_goes;
  }
  change.new_srlg_p = own_p;
  return "";
}

// Why `link` cannot move out of `srlg`, or "".
std::string move_refusal(const NetworkInstance& instance, std::int64_t link, std::int64_t srlg) {
  if (std::string why = link_refusal(instance, link); !why.empty()) {
    return why;
  }
  if (std::string why = srlg_refusal(instance, srlg); !why.empty()) {
    return why;
  }
  if (!lists(instance, static_cast<std::int32_t>(srlg), static_cast<std::int32_t>(link))) {
    return "link " + std::to_string(link) + " is not in SRLG " + std::to_string(srlg);
  }
  return "";
}

// The lines of a candidate file that hold one, each as (line number, text): empty lines
// and lines starting with '#' are passed over.
int read_lines(const std::string& path, const char* what,
               std::vector<std::pair<std::uint64_t, std::string>>& lines, std::string& message) {
  std::ifstream file(path);
  if (!file) {
    message = std::string("cannot open ") + what + " file " + printable(path);
    return kExitFailure;
  }
  std::string line;
  for (std::uint64_t number = 1; std::getline(file, line); ++number) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty() && line.front() != '#') {
      lines.emplace_back(number, line);
    }
  }
  if (file.bad()) {
    message = std::string("error reading ") + what + " file " + printable(path);
    return kExitFailure;
  }
  return kExitSuccess;
}

std::string at_line(const std::string& path, std::uint64_t line) {
  return printable(path) + " line " + std::to_string(line) + ": ";
}

// Lines "u,v", "u,v,SRLGS" (ids separated by ';') or "u,v,,P" (a new SRLG of its own, up
// with probability P).
// The vertex an end of an added link names: its id, or else its name among the instance's
// vertex names, blanks at either end dropped ("Chicago,Houston"). `by_name` holds each
// name's vertex, 0 for a name that several share. Returns "" or why it names none.
std::string read_vertex(const std::string& text, const VertexNameIndex& by_name,
                        std::int64_t& vertex) {
  if (read_whole(text, vertex)) {
    return "";
  }
  const std::size_t first = text.find_first_not_of(" \t");
  const std::string name = first == std::string::npos
                               ? ""
                               : text.substr(first, text.find_last_not_of(" \t") - first + 1);
  const auto found = by_name.find(name);
  if (found == by_name.end()) {
    return "\"" + printable(text) + "\" is neither a vertex id nor a vertex name";
  }
  if (found->second == 0) {
    return "\"" + printable(text) + "\" names more than one vertex; expected its id";
  }
  vertex = found->second;
  return "";
}

int read_add_links(const std::string& path, const NetworkInstance& instance, double own_p,
                   std::vector<WhatIfChange>& changes, std::string& message) {
  std::vector<std::pair<std::uint64_t, std::string>> lines;
  if (const int code = read_lines(path, "add-links", lines, message); code != kExitSuccess) {
    return code;
  }
  const VertexNameIndex by_name = index_vertex_names(instance.vertex_names);
  for (const auto& numbered : lines) {
    const std::string where = at_line(path, numbered.first);
    const std::vector<std::string> fields = split(numbered.second, ',');
    if (fields.size() < 2 || fields.size() > 4) {
      message = where + "\"" + printable(numbered.second) +
                "\" is not a link; expected u,v or u,v,SRLG;SRLG... or u,v,,P";
      return kExitFailure;
    }
    LinkToAdd link;
    for (std::size_t i = 0; i < 2; ++i) {
      if (const std::string why = read_vertex(fields[i], by_name, i == 0 ? link.from : link.to);
          !why.empty()) {
        message = where + why;
        return kExitFailure;
      }
    }
    if (fields.size() > 2 && !fields[2].empty()) {
      for (const std::string& piece : split(fields[2], ';')) {
        std::int64_t srlg = 0;
        if (!read_whole(piece, srlg)) {
          message = where + "\"" + printable(piece) + "\" is not an SRLG id";
          return kExitFailure;
        }
        link.srlgs.push_back(srlg);
      }
    }
    if (fields.size() > 3) {
      double p = 0.0;
      if (!read_probability(fields[3], p)) {
        message = where + "\"" + printable(fields[3]) +
                  "\" is not a probability; expected a number from 0 to 1";
        return kExitFailure;
      }
      link.p = p;
    }
    WhatIfChange change;
    if (const std::string why = check_link(instance, link, own_p, "as u,v,,P", change);
        !why.empty()) {
      message = where + why;
      return kExitFailure;
    }
    changes.push_back(change);
  }
  return kExitSuccess;
}

// Lines "link,srlg".
int read_move_out(const std::string& path, const NetworkInstance& instance,
                  std::vector<WhatIfChange>& changes, std::string& message) {
  std::vector<std::pair<std::uint64_t, std::string>> lines;
  if (const int code = read_lines(path, "move-out", lines, message); code != kExitSuccess) {
    return code;
  }
  for (const auto& numbered : lines) {
    const std::vector<std::string> fields = split(numbered.second, ',');
    std::int64_t link = 0;
    std::int64_t srlg = 0;
    if (fields.size() != 2 || !read_whole(fields[0], link) || !read_whole(fields[1], srlg)) {
      message = at_line(path, numbered.first) + "\"" + printable(numbered.second) +
                "\" is not a move; expected link,srlg";
      return kExitFailure;
    }
    if (const std::string why = move_refusal(instance, link, srlg); !why.empty()) {
      message = at_line(path, numbered.first) + why;
      return kExitFailure;
    }
    WhatIfChange change;
    change.kind = "move_out";
    change.link = static_cast<std::int32_t>(link);
    change.srlg = static_cast<std::int32_t>(srlg);
    change.ends = edge_ends(instance, change.link);
    changes.push_back(change);
  }
  return kExitSuccess;
}

// Every candidate of the request, in order: hardenings, links added, links removed, moves.
int read_changes(const WhatIfRequest& request, OptionSpelling spelling,
                 const NetworkInstance& instance, double own_p, Plan& plan, std::string& message) {
  std::vector<WhatIfChange>& changes = plan.changes;
  if (request.harden) {
    std::vector<std::int32_t> srlgs;
    if (*request.harden == "all") {
      srlgs.resize(static_cast<std::size_t>(std::max(instance.srlg_count, 0)));
      std::iota(srlgs.begin(), srlgs.end(), 1);
    } else if (const int code = read_id_list(
                   *request.harden, option_name(spelling, "harden"),
                   [&instance](std::int64_t id) { return srlg_refusal(instance, id); }, srlgs,
                   message);
               code != kExitSuccess) {
      return code;
    }
    for (const std::int32_t srlg : srlgs) {
      WhatIfChange change;
      change.kind = "harden";
      change.srlg = srlg;
      changes.push_back(change);
    }
  }
  if (request.add_links_path) {
    if (const int code = read_add_links(*request.add_links_path, instance, own_p, changes, message);
        code != kExitSuccess) {
      return code;
    }
  }
  if (request.add_links) {
    for (std::size_t i = 0; i < request.add_links->size(); ++i) {
      WhatIfChange change;
      if (const std::string why =
              check_link(instance, (*request.add_links)[i], own_p, "as the fourth value", change);
          !why.empty()) {
        message =
            option_name(spelling, "add-links") + " item " + std::to_string(i + 1) + ": " + why;
        return kExitUsage;
      }
      changes.push_back(change);
    }
  }
  if (request.remove_links) {
    std::vector<std::int32_t> links;
    if (const int code = read_id_list(
            *request.remove_links, option_name(spelling, "remove-links"),
            [&instance](std::int64_t id) { return link_refusal(instance, id); }, links, message);
        code != kExitSuccess) {
      return code;
    }
    for (const std::int32_t link : links) {
      WhatIfChange change;
      change.kind = "remove_link";
      change.link = link;
      change.ends = edge_ends(instance, link);
      changes.push_back(change);
    }
  }
  if (request.move_out_path) {
    if (const int code = read_move_out(*request.move_out_path, instance, changes, message);
        code != kExitSuccess) {
      return code;
    }
  }
  if (request.move_out) {
    for (std::size_t i = 0; i < request.move_out->size(); ++i) {
      const auto& move = (*request.move_out)[i];
      if (const std::string why = move_refusal(instance, move.first, move.second); !why.empty()) {
        message = option_name(spelling, "move-out") + " item " + std::to_string(i + 1) + ": " + why;
        return kExitUsage;
      }
      WhatIfChange change;
      change.kind = "move_out";
      change.link = static_cast<std::int32_t>(move.first);
      change.srlg = static_cast<std::int32_t>(move.second);
      change.ends = edge_ends(instance, change.link);
      changes.push_back(change);
    }
  }
  if (changes.empty()) {
    message = "no change to weigh: give " + option_name(spelling, "harden") + ", " +
              option_name(spelling, "add-links") + ", " + option_name(spelling, "remove-links") +
              " or " + option_name(spelling, "move-out");
    return kExitUsage;
  }
  return kExitSuccess;
}

// The options that need no instance.
int check_options(const WhatIfRequest& request, OptionSpelling spelling, Plan& plan,
                  std::string& message) {
  const auto name = [spelling](const char* option) { return option_name(spelling, option); };
  if (!request.graph) {
    message = "give " + name("graph");
    return kExitUsage;
  }
  if (request.p.has_value() == request.srlg_probabilities.has_value()) {
    message = "give " + name("p") + " (every SRLG's probability of being up) or " + name("srlg-p") +
              " (a file of each SRLG's own), one of them";
    return kExitUsage;
  }
  if (request.exact_options.method) {
    message = "whatif chooses its own method (sampled with " + name("N") + "): leave out " +
              name("method");
    return kExitUsage;
  }
  if (request.harden_to) {
    if (!request.harden) {
      message = name("harden-to") + " goes with " + name("harden");
      return kExitUsage;
    }
    if (!read_probability(*request.harden_to, plan.harden_to)) {
      message = name("harden-to") + " is \"" + printable(*request.harden_to) +
                "\"; expected a number from 0 to 1";
      return kExitUsage;
    }
  }
  const std::int64_t steps = request.plan.value_or(0);
  if (request.plan && (steps < 1 || steps > kMostPlanSteps)) {
    message = name("plan") + " is " + std::to_string(steps) +
              "; expected a number of steps from 1 to " + std::to_string(kMostPlanSteps);
    return kExitUsage;
  }
  plan.steps = static_cast<std::int32_t>(steps);
  const std::int64_t top = request.top.value_or(0);
  if (top < 0 || top > 2147483647) {
    message = name("top") + " is " + std::to_string(top) + "; expected 0 (all) or more";
    return kExitUsage;
  }
  plan.top = static_cast<std::int32_t>(top);
  return check_exact_options(request.exact_options, spelling, plan.options, message);
}

// What a run needs to weigh changes: its terminals, the objective, how, and where to say so.
struct Computation {
  const RunContext& context;
  const ExactOptions& options;
  std::atomic<std::int64_t>& runs_done;  // diagrams computed, or samples played, for a bar
  bool pairwise = false;
  bool sampled = false;
  EstimateSettings settings;  // when sampled: N, seed and threads
  bool outgrown = false;      // an exact computation did not fit in the memory budget
};

// The objective on a network before any change: its value, the interval around it, and how
// it was found.
struct Weighed {
  double value = 0.0;
  Interval interval;
  double error_bound = 0.0;  // NaN when sampled
  ExactMethod method = ExactMethod::kNone;
  DiagramSummary diagram;
};

// One exact computation, compute(options), with the run's options, progress and count of
// runs done. One that fails outgrew the memory budget, and the changes are weighed on
// samples instead, unless the run was asked to stop.
template <typename Compute>
int run_exact(Computation& computation, Compute compute) {
  ExactOptions options = computation.options;
  watch_exact_count(computation.context, options);
  const int computed = compute(options);
  if (computation.context.diagram_done) {
    computation.context.diagram_done();
  }
  computation.runs_done.fetch_add(1, std::memory_order_relaxed);
  if (computed == 0) {
    return kExitSuccess;
  }
  const std::atomic<bool>* stop = computation.context.stop_requested;
  computation.outgrown = stop == nullptr || !stop->load();
  return kExitFailure;
}

int exact_reliability(Computation& computation, const NetworkInstance& instance,
                      const std::vector<double>& probabilities, SrlgReliability& result,
                      std::string& message) {
  return run_exact(computation, [&](const ExactOptions& options) {
    return compute_srlg_reliability(instance, probabilities, options, result, message);
  });
}

// The expected share of terminal pairs joined, by the pairwise search in doubles. Its sums
// add non-negative terms only, each a product of at most S probabilities, so each carries
// a relative error below (S + E + 2) ulp for E edges (a rounding per factor, per level's
// sum, and the last division): so much of the share, itself at most 1, is its bound.
int exact_pairwise(Computation& computation, const NetworkInstance& instance,
                   const std::vector<double>& probabilities, Weighed& result,
                   std::string& message) {
  double share = 0.0;
  if (const int code = run_exact(computation,
                                 [&](const ExactOptions& options) {
                                   return compute_pairwise_share(instance, probabilities, options,
                                                                 share, message);
                                 });
      code != kExitSuccess) {
    return code;
  }
  result.value = share;
  result.error_bound = static_cast<double>(std::max(instance.srlg_count, 0)) +
                       static_cast<double>(std::max(instance.edge_count, 0)) + 2.0;
  result.error_bound *= std::numeric_limits<double>::epsilon();
  result.interval = {share - result.error_bound, share + result.error_bound};
  result.method = ExactMethod::kNone;
  return kExitSuccess;
}

// An added link's ids as it takes them in `instance`: the next edge id, and the next SRLG
// id when it is in one of its own.
WhatIfChange placed(WhatIfChange change, const NetworkInstance& instance) {
  if (change.kind == "add_link") {
    change.link = instance.edge_count + 1;
    change.srlg = change.srlgs.empty() ? instance.srlg_count + 1 : 0;
  }
  return change;
}

// Each change's outcome on `instance` with `probabilities`, exactly, in the order of
// `changes`, and the objective before them. R: one diagram, and one more per change that
// is not a hardening; pairwise: one search per change and one before.
int weigh_exactly(Computation& computation, const NetworkInstance& instance,
                  const std::vector<double>& probabilities, double harden_to,
                  const std::vector<WhatIfChange>& changes, Weighed& before,
                  std::vector<WhatIfOutcome>& outcomes, std::string& message) {
  SrlgReliability reliability;
  if (computation.pairwise) {
    if (const int code = exact_pairwise(computation, instance, probabilities, before, message);
        code != kExitSuccess) {
      return code;
    }
  } else {
    if (const int code =
            exact_reliability(computation, instance, probabilities, reliability, message);
        code != kExitSuccess) {
      return code;
    }
    before.value = reliability.reliability;
    before.error_bound = reliability.error_bound;
    before.interval = {before.value - before.error_bound, before.value + before.error_bound};
    before.method = reliability.method;
    before.diagram = reliability.diagram;
  }
  outcomes.clear();
  for (const WhatIfChange& change : changes) {
    WhatIfOutcome outcome;
    outcome.change = placed(change, instance);
    double bound = before.error_bound;
    if (change.kind == "harden" && !computation.pairwise) {
      const std::size_t index = static_cast<std::size_t>(change.srlg) - 1;
      outcome.gain = (harden_to - probabilities[index]) * reliability.importances[index].importance;
      outcome.reliability = before.value + outcome.gain;
    } else {
      std::vector<double> changed_probabilities = probabilities;
      const NetworkInstance changed =
          with_change(instance, outcome.change, harden_to, changed_probabilities);
      Weighed after;
      if (computation.pairwise) {
        if (const int code =
                exact_pairwise(computation, changed, changed_probabilities, after, message);
            code != kExitSuccess) {
          return code;
        }
      } else {
        SrlgReliability changed_reliability;
        if (const int code = exact_reliability(computation, changed, changed_probabilities,
                                               changed_reliability, message);
            code != kExitSuccess) {
          return code;
        }
        after.value = changed_reliability.reliability;
        after.error_bound = changed_reliability.error_bound;
      }
      outcome.reliability = after.value;
      outcome.gain = after.value - before.value;
      bound += after.error_bound;
    }
    outcome.gain_interval = {outcome.gain - bound, outcome.gain + bound};
    const double own_bound = bound - before.error_bound;
    outcome.reliability_interval = {outcome.reliability - own_bound,
                                    outcome.reliability + own_bound};
    outcomes.push_back(outcome);
  }
  return kExitSuccess;
}

// The listings of `link` in `instance` by SRLGs 1..S, but for those of `without`.
std::vector<std::int32_t> listings_of(const NetworkInstance& instance, std::int32_t link,
                                      std::int32_t without) {
  std::vector<std::int32_t> listings;
  for (auto it = instance.srlgs.lower_bound(1);
       it != instance.srlgs.end() && it->first <= instance.srlg_count; ++it) {
    if (it->first != without) {
      for (const std::int32_t member : it->second) {
        if (member == link) {
          listings.push_back(it->first);
        }
      }
    }
  }
  return listings;
}

// A change as the sampler plays it on `instance` (with its edge rules `rules`), as
// with_change would make it: a link moved out of an SRLG is up whenever it was and more
// often, so it is played as a second edge beside it, up by its new rule.
SampledChange sampled_change(const WhatIfChange& change, const NetworkInstance& instance,
                             const EdgeRules& rules, const std::vector<double>& probabilities,
                             double harden_to) {
  SampledChange played;
  if (change.kind == "harden") {
    const double p = probabilities[static_cast<std::size_t>(change.srlg) - 1];
    played.kind = harden_to >= p ? SampledChangeKind::kSrlgUpMore : SampledChangeKind::kSrlgUpLess;
    played.srlg = change.srlg;
    played.probability = harden_to;
  } else if (change.kind == "add_link") {
    played.kind = SampledChangeKind::kExtraEdge;
    played.ends = change.ends;
    played.listings = change.srlgs;
    if (played.listings.empty()) {
      played.listings.push_back(instance.srlg_count + 1);
      played.probability = change.new_srlg_p;
    }
    played.needed = static_cast<std::int32_t>(played.listings.size());
  } else if (change.kind == "remove_link") {
    played.kind = SampledChangeKind::kMissingEdge;
    played.edge = -1;  // none: a link that never comes up, whose loss changes nothing
    // Both id lists ascend.
    const auto dense = std::lower_bound(rules.ids.begin(), rules.ids.end(), change.link);
    const auto free = std::lower_bound(rules.free_ids.begin(), rules.free_ids.end(), change.link);
    if (dense != rules.ids.end() && *dense == change.link) {
      played.edge = static_cast<std::int32_t>(dense - rules.ids.begin());
    } else if (free != rules.free_ids.end() && *free == change.link) {
      played.edge = static_cast<std::int32_t>(free - rules.free_ids.begin());
      played.free_edge = true;
    }
  } else {
    played.kind = SampledChangeKind::kExtraEdge;
    played.ends = edge_ends(instance, change.link);
    played.listings = listings_of(instance, change.link, change.srlg);
    const std::vector<std::int32_t> moved = listings_of(instance, change.link, 0);
    played.needed = srlg_memberships(instance, change.link) -
                    static_cast<std::int32_t>(moved.size() - played.listings.size());
    // The rules take a link left with no membership as free, but only with an id up to
    // ENUM, and one with fewer than none (listed more often than its count said) never up.
    if (played.needed < 0 || (played.needed == 0 && change.link > instance.edge_count)) {
      played.listings.clear();
      played.needed = 1;
    }
  }
  return played;
}

// The 95% interval of a mean of differences that all have one sign, each of size at most 1:
// a proportion's exact interval for `count` of the samples (`whole`), or that of a mean
// `size` of values in [0, 1], mirrored for a change that splits pieces.
Interval one_signed_interval(bool mirrored, bool whole, std::int64_t count, double size,
                             std::int64_t samples) {
  const Interval interval =
      whole ? clopper_pearson_interval(count, samples) : share_interval(size, samples);
  return mirrored ? Interval{-interval.high, -interval.low} : interval;
}

bool splits(const SampledChange& change) {
  return change.kind == SampledChangeKind::kSrlgUpLess ||
         change.kind == SampledChangeKind::kMissingEdge;
}

// Each change's outcome estimated on the run's samples, all changes on the same ones. A
// change only adds up edges or only takes them away, so its differences on the samples
// all have one sign: its gain is a proportion of samples (R), or the mean of values in
// [0, 1] (the pairs), with that one-sided proportion's interval.
int weigh_on_samples(Computation& computation, const NetworkInstance& instance,
                     const std::vector<double>& probabilities, double harden_to,
                     const std::vector<WhatIfChange>& changes, Weighed& before,
                     std::vector<WhatIfOutcome>& outcomes) {
  const EdgeRules rules = compile_edge_rules(instance);
  std::vector<SampledChange> played;
  outcomes.clear();
  for (const WhatIfChange& change : changes) {
    WhatIfOutcome outcome;
    outcome.change = placed(change, instance);
    played.push_back(sampled_change(outcome.change, instance, rules, probabilities, harden_to));
    outcomes.push_back(outcome);
  }
  WhatIfSampling sampling;
  sampling.seed = static_cast<std::uint64_t>(computation.settings.seed);
  sampling.sample_size = computation.settings.sample_size;
  sampling.thread_count = computation.settings.thread_count;
  sampling.pairs = computation.pairwise;
  sampling.stop_requested = computation.context.stop_requested;
  sampling.samples_done = &computation.runs_done;
  SampledTally tally_before;
  std::vector<SampledTally> tallies;
  if (!sample_whatif(rules, probabilities, computation.settings.terminals, played, sampling,
                     tally_before, tallies)) {
    throw RunStopped();
  }
  const std::int64_t n = sampling.sample_size;
  const std::int64_t terminal_count =
      computation.settings.terminals.empty()
          ? std::max(instance.vertex_count, 0)
          : static_cast<std::int64_t>(computation.settings.terminals.size());
  const WideCount pair_sums = static_cast<WideCount>(terminal_count) *
                              static_cast<WideCount>(terminal_count - 1) / 2 *
                              static_cast<WideCount>(n);
  // No pairs: every pair is joined, as the exact share has it.
  const auto share_of = [pair_sums](WideCount pairs) {
    return pair_sums == 0 ? 1.0 : wide_ratio(pairs, pair_sums);
  };
  before.error_bound = std::numeric_limits<double>::quiet_NaN();
  before.method = ExactMethod::kNone;
  if (computation.pairwise) {
    before.value = share_of(tally_before.pairs);
    before.interval = share_interval(before.value, n);
  } else {
    before.value = proportion_of(tally_before.connected, n);
    before.interval = clopper_pearson_interval(tally_before.connected, n);
  }
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const SampledTally& tally = tallies[i];
    WhatIfOutcome& outcome = outcomes[i];
    if (computation.pairwise) {
      outcome.reliability = share_of(tally.pairs);
      outcome.reliability_interval = share_interval(outcome.reliability, n);
      const double size =
          pair_sums == 0
              ? 0.0
              : wide_ratio(splits(played[i]) ? tally.pairs_lost : tally.pairs_gained, pair_sums);
      outcome.gain = splits(played[i]) ? -size : size;
      outcome.gain_interval = one_signed_interval(splits(played[i]), false, 0, size, n);
    } else {
      outcome.reliability = proportion_of(tally.connected, n);
      outcome.reliability_interval = clopper_pearson_interval(tally.connected, n);
      outcome.gain = static_cast<double>(tally.gained - tally.lost) / static_cast<double>(n);
      outcome.gain_interval =
          one_signed_interval(splits(played[i]), true, tally.gained + tally.lost, 0.0, n);
    }
  }
  return kExitSuccess;
}

int weigh(Computation& computation, const NetworkInstance& instance,
          const std::vector<double>& probabilities, double harden_to,
          const std::vector<WhatIfChange>& changes, Weighed& before,
          std::vector<WhatIfOutcome>& outcomes, std::string& message) {
  if (computation.sampled) {
    return weigh_on_samples(computation, instance, probabilities, harden_to, changes, before,
                            outcomes);
  }
  return weigh_exactly(computation, instance, probabilities, harden_to, changes, before, outcomes,
                       message);
}

// The positions of `outcomes` (in the order given) by gain, largest first, each with its
// rank. Changes whose gain intervals overlap, one after another, tie: they share the rank
// of the first. Exact ones keep the order given, as the rounding cannot tell their gains
// apart; sampled ones stay by their estimates, the best guess there is. Costs a sort.
std::vector<std::pair<std::size_t, std::int32_t>> ranking(
    const std::vector<WhatIfOutcome>& outcomes, bool sampled) {
  std::vector<std::size_t> order(outcomes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&outcomes](std::size_t a, std::size_t b) {
    return outcomes[a].gain > outcomes[b].gain;
  });
  std::vector<std::pair<std::size_t, std::int32_t>> ranked;
  for (std::size_t first = 0; first < order.size();) {
    std::size_t end = first + 1;
    while (end < order.size() &&
           outcomes[order[end]].gain_interval.high >= outcomes[order[end - 1]].gain_interval.low) {
      ++end;
    }
    if (!sampled) {
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(first),
                order.begin() + static_cast<std::ptrdiff_t>(end));
    }
    for (std::size_t i = first; i < end; ++i) {
      ranked.emplace_back(order[i], static_cast<std::int32_t>(first) + 1);
    }
    first = end;
  }
  return ranked;
}

// The greedy plan: each step makes the best change on the network the steps before made,
// and weighs the rest again there (sampled: on the same samples). Stops early when no
// change gains.
int greedy_plan(Computation& computation, const NetworkInstance& instance, const Plan& plan,
                const std::vector<WhatIfOutcome>& first_outcomes, std::vector<WhatIfOutcome>& steps,
                std::string& message) {
  NetworkInstance current = instance;
  std::vector<double> probabilities = plan.probabilities;
  std::vector<WhatIfChange> remaining = plan.changes;
  std::vector<WhatIfOutcome> outcomes = first_outcomes;
  for (std::int32_t step = 0; step < plan.steps && !remaining.empty(); ++step) {
    if (step > 0) {
      Weighed before;
      if (const int code = weigh(computation, current, probabilities, plan.harden_to, remaining,
                                 before, outcomes, message);
          code != kExitSuccess) {
        return code;
      }
    }
    const std::size_t best = ranking(outcomes, computation.sampled).front().first;
    if (!(outcomes[best].gain > 0.0)) {
      break;
    }
    WhatIfOutcome chosen = outcomes[best];
    chosen.rank = 0;
    current = with_change(current, chosen.change, plan.harden_to, probabilities);
    steps.push_back(chosen);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
  }
  return kExitSuccess;
}

}  // namespace

NetworkInstance with_change(const NetworkInstance& instance, const WhatIfChange& change,
                            double harden_to, std::vector<double>& probabilities) {
  NetworkInstance changed = instance;
  if (change.kind == "harden") {
    probabilities[static_cast<std::size_t>(change.srlg) - 1] = harden_to;
  } else if (change.kind == "add_link") {
    const std::int32_t link = changed.edge_count + 1;
    changed.edge_count = link;
    changed.edges[link] = change.ends;
    if (change.srlgs.empty()) {
      const std::int32_t srlg = changed.srlg_count + 1;
      changed.srlg_count = srlg;
      changed.srlgs[srlg] = {link};
      changed.edge_srlg_count[link] = 1;
      probabilities.resize(static_cast<std::size_t>(srlg), 0.0);
      probabilities.back() = change.new_srlg_p;
    } else {
      for (const std::int32_t srlg : change.srlgs) {
        changed.srlgs[srlg].push_back(link);
      }
      changed.edge_srlg_count[link] = static_cast<std::int32_t>(change.srlgs.size());
    }
  } else if (change.kind == "remove_link") {
    // The id stays, so that the other candidates' ids keep naming the same links.
    changed.edges[change.link] = {0, 0};
    for (auto& listing : changed.srlgs) {
      std::vector<std::int32_t>& members = listing.second;
      members.erase(std::remove(members.begin(), members.end(), change.link), members.end());
    }
    changed.edge_srlg_count[change.link] = 0;
  } else if (change.kind == "move_out") {
    const auto found = changed.srlgs.find(change.srlg);
    if (found != changed.srlgs.end()) {
      std::vector<std::int32_t>& members = found->second;
      const auto kept = std::remove(members.begin(), members.end(), change.link);
      const auto moved = static_cast<std::int32_t>(members.end() - kept);
      members.erase(kept, members.end());
      if (moved > 0) {
        changed.edge_srlg_count[change.link] -= moved;
      }
    }
  }
  return changed;
}

int run_whatif(const WhatIfRequest& request, const RunContext& context, WhatIfReport& report,
               std::string& message) {
  Plan plan;
  if (const int code = check_options(request, context.spelling, plan, message);
      code != kExitSuccess) {
    return code;
  }
  double own_p = std::numeric_limits<double>::quiet_NaN();
  if (request.p && !read_probability(*request.p, own_p)) {
    message = option_name(context.spelling, "p") + " is \"" + printable(*request.p) +
              "\"; expected a number from 0 to 1";
    return kExitUsage;
  }
  // Checked before the network is read, so that a bad N or seed is told at once; without N,
  // it and the seed serve when the diagram does not fit.
  EstimateSettings settings;
  SamplingRequest sampling{request.sample_size.value_or(kDefaultWhatIfSamples), request.seed,
                           request.exact_options.threads};
  if (const int code = check_sampling(sampling, context.spelling, settings, message);
      code != kExitSuccess) {
    return code;
  }
  const auto start = std::chrono::steady_clock::now();
  const InstanceSource& source = *request.graph;
  NetworkInstance storage;
  const NetworkInstance* instance = nullptr;
  if (const int code = load_with_terminals(source, request.terminals, context.spelling, storage,
                                           instance, plan.options.terminals, message);
      code != kExitSuccess) {
    return code;
  }
  plan.options.pairwise = request.terminals.pairwise;
  settings.terminals = plan.options.terminals;
  settings.pairwise = request.terminals.pairwise;
  if (request.srlg_probabilities) {
    if (const int code = read_probability_file(*request.srlg_probabilities, instance->srlg_count,
                                               plan.probabilities, message);
        code != kExitSuccess) {
      return code;
    }
    report.srlg_probabilities = file_name_of(*request.srlg_probabilities);
  } else {
    plan.probabilities.assign(static_cast<std::size_t>(std::max(instance->srlg_count, 0)), own_p);
  }
  if (const int code = read_changes(request, context.spelling, *instance, own_p, plan, message);
      code != kExitSuccess) {
    return code;
  }
  RunContext under_bar = context;
  under_bar.diagram_progress = nullptr;
  under_bar.diagram_done = nullptr;
  std::atomic<std::int64_t> runs_done{0};
  const bool bar = static_cast<bool>(context.run_sampling);
  Computation computation{
      bar ? under_bar : context,       plan.options, runs_done, request.terminals.pairwise,
      request.sample_size.has_value(), settings,     false};
  Weighed before;
  std::vector<WhatIfOutcome> outcomes;
  int code = kExitSuccess;
  const auto work = [&] {
    code = weigh(computation, *instance, plan.probabilities, plan.harden_to, plan.changes, before,
                 outcomes, message);
    if (code == kExitSuccess) {
      code = greedy_plan(computation, *instance, plan, outcomes, report.plan, message);
    }
  };
  const auto run = [&](std::int64_t most) {
    runs_done = 0;
    if (bar) {
      context.run_sampling(work, runs_done, most);
    } else {
      work();
    }
  };
  const std::int64_t steps = std::max<std::int64_t>(plan.steps, 1);
  if (!computation.sampled) {
    // Many quick diagrams show no line of their own, so a front end's bar counts them
    // instead: toward one before and one per change (but a hardening of R), each step.
    const auto rebuilt = std::count_if(plan.changes.begin(), plan.changes.end(),
                                       [&computation](const WhatIfChange& change) {
                                         return computation.pairwise || change.kind != "harden";
                                       });
    run((1 + static_cast<std::int64_t>(rebuilt)) * steps);
    if (code != kExitSuccess && computation.outgrown) {
      // Beyond the memory for exact figures: the same questions on samples.
      computation.sampled = true;
      report.plan.clear();
      code = kExitSuccess;
    }
  }
  if (computation.sampled) {
    run(static_cast<std::int64_t>(settings.sample_size) * steps);
  }
  if (code != kExitSuccess) {
    return code;
  }
  if (computation.sampled) {
    report.run = sampled_run_info(source, *instance, settings, 0.0);
  } else {
    report.run = exact_run_info(source, *instance, plan.options.terminals);
    report.run.exact_method = computation.pairwise ? "pairwise" : method_name(before.method);
    report.run.diagram = before.diagram;
  }
  report.objective = computation.pairwise ? "pairwise" : "reliability";
  report.p = own_p;
  report.harden_to = plan.harden_to;
  report.reliability = before.value;
  report.error_bound = before.error_bound;
  report.reliability_interval = before.interval;
  report.candidate_count = static_cast<std::int32_t>(outcomes.size());
  for (const auto& [position, rank] : ranking(outcomes, computation.sampled)) {
    report.candidates.push_back(outcomes[position]);
    report.candidates.back().rank = rank;
  }
  if (plan.top > 0 && report.candidates.size() > static_cast<std::size_t>(plan.top)) {
    report.candidates.resize(static_cast<std::size_t>(plan.top));
  }
  report.plan_steps_asked = plan.steps;
  report.run.elapsed_seconds = seconds_since(start);
  return kExitSuccess;
}

}  // namespace varnak
