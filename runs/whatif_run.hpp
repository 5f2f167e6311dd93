#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/result_formats.hpp"
#include "runs/run_request.hpp"

namespace varnak {

// A link to add as the Python package gives it: its ends, the SRLGs it would share, and
// for a link in a new SRLG of its own, that SRLG's probability (none: the run's p).
struct LinkToAdd {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::vector<std::int64_t> srlgs;
  std::optional<double> p;
};

// `varnak-tools whatif` and `varnak.whatif`: how much R (or with pairwise, the expected share
// of terminal pairs joined) gains from each candidate change, the changes ranked by gain,
// and a greedy plan of several. Exact where the decision diagram (the pairwise search)
// fits, else, or with a sample size, estimated on common samples.
struct WhatIfRequest {
  std::optional<InstanceSource> graph;
  std::optional<std::string> p;                   // every SRLG's probability of being up
  std::optional<std::string> srlg_probabilities;  // or the file of each SRLG's own
  TerminalRequest terminals;                      // and pairwise, the objective
  std::optional<std::string> harden;              // "all" or a comma list of SRLG ids
  std::optional<std::string> harden_to;           // none: 1, never failing
  std::optional<std::string> add_links_path;      // lines "u,v[,SRLGS[,P]]"
  std::optional<std::vector<LinkToAdd>> add_links;
  std::optional<std::string> remove_links;   // a comma list of link ids
  std::optional<std::string> move_out_path;  // lines "link,srlg"
  std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> move_out;
  std::optional<std::int64_t> plan;         // greedy steps; none: no plan
  std::optional<std::int64_t> top;          // none: every candidate
  ExactRequestOptions exact_options;        // max_memory and threads; method does not apply
  std::optional<std::int64_t> sample_size;  // sampled, on this many samples
  std::optional<std::int64_t> seed;         // of the samples; none: drawn
};

// Samples a what-if takes when the diagram does not fit and no sample size was given.
inline constexpr std::int64_t kDefaultWhatIfSamples = 100000;

// `instance` with `change` made, ids kept: a removed link stays as an edge that joins
// nothing, an added link takes the next edge id, and its new SRLG, if any, the next SRLG
// id, with its probability appended to `probabilities`. A change that no longer applies
// (the link is gone, or out of that SRLG already) leaves the instance as it is. Hardening
// sets the SRLG's probability to `harden_to`. Costs a copy of the instance.
NetworkInstance with_change(const NetworkInstance& instance, const WhatIfChange& change,
                            double harden_to, std::vector<double>& probabilities);

// Returns kExitSuccess with `report` filled, or kExitUsage or kExitFailure with `message`.
// Exact: one decision diagram for R before, and one per candidate that is not a hardening
// (R is linear in each SRLG's p, so a hardening's gain is its importance times the change
// of p); pairwise, one pairwise search per candidate and one before. Sampled: one pass over
// the samples for all candidates (see sample_whatif). With a plan, that again every step.
int run_whatif(const WhatIfRequest& request, const RunContext& context, WhatIfReport& report,
               std::string& message);

}  // namespace varnak
