#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "output/cut_set_store.hpp"
#include "output/result_formats.hpp"
#include "runs/run_request.hpp"

namespace varnak {

// `varnak-tools cuts` and `varnak.cuts`: the minimal SRLG cut sets of at most max_size SRLGs.
struct CutsRequest {
  InstanceSource instance;
  std::optional<std::int64_t> max_size;
  TerminalRequest terminals;  // pairwise does not apply
  // The sets wait for the report's totals in unnamed files rather than in memory
  // (cut_set_directory says where), for a report written to `report_path`, none: standard
  // output.
  bool keep_in_files = false;
  std::optional<std::string> report_path;
  // Told, before a search of a second or more starts, what it is expected to take:
  // "about 1.58e+08 of the 2.36e+08 sets of at most 4 SRLGs to check, about 8 s as
  // estimated on this network". None: the estimate is made only for a progress bar.
  std::function<void(const std::string& note)> note;
};

// Where the sets of a report written to `report_path` wait: next to the report file, where
// its own temporary file goes, so that one disk must take both; for standard output, a
// device, a FIFO or a directory that takes no file, $TMPDIR, else /tmp.
std::string cut_set_directory(const std::optional<std::string>& report_path);

// Returns kExitSuccess with `report` filled but for its sets, which went to `store` (by
// size, for read_cut_sets), or kExitUsage or kExitFailure with `message`.
int run_cuts(const CutsRequest& request, const RunContext& context, CutsReport& report,
             CutSetStore& store, std::string& message);

}  // namespace varnak
