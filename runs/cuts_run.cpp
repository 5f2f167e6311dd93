#include "runs/cuts_run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "common/elapsed.hpp"

namespace varnak {

int run_cuts(const CutsRequest& request, const RunContext& context, CutsReport& report,
             std::string& message) {
  const std::int64_t max_size = request.max_size.value_or(0);
  if (max_size < 1 || max_size > 2147483647) {
    message = option_name(context.spelling, "max-size") + " is " + std::to_string(max_size) +
              "; expected a number of SRLGs from 1 up";
    return kExitUsage;
  }
  const auto start = std::chrono::steady_clock::now();
  NetworkInstance storage;
  const NetworkInstance* instance = nullptr;
  std::vector<std::int32_t> terminals;
  if (const int code = load_with_terminals(request.instance, request.terminals, context.spelling,
                                           storage, instance, terminals, message);
      code != kExitSuccess) {
    return code;
  }
  report.run = exact_run_info(request.instance, *instance, terminals);
  // The sets checked drive the front end's bar, toward the most the search could check
  // (it skips the supersets of every set that disconnects, so it often ends early).
  std::atomic<std::int64_t> checked{0};
  const SearchCheckpoint checkpoint = [&context, &checked](std::uint64_t sets_checked) {
    checked.store(static_cast<std::int64_t>(sets_checked), std::memory_order_relaxed);
    if (context.stop_requested != nullptr && context.stop_requested->load()) {
      throw RunStopped();
    }
    return true;
  };
  const auto search = [&] {
    return find_minimal_cut_sets(*instance, static_cast<std::int32_t>(max_size), report.cuts,
                                 message, terminals, checkpoint);
  };
  int code = 0;
  const double most_sets = failure_sets_to_check(std::max<std::int32_t>(instance->srlg_count, 0),
                                                 static_cast<std::int32_t>(std::min<std::int64_t>(
                                                     max_size, instance->srlg_count)));
  if (context.run_sampling && most_sets <= kMostFailureSetsChecked) {
    context.run_sampling([&] { code = search(); }, checked, static_cast<std::int64_t>(most_sets));
  } else {
    code = search();
  }
  if (code != 0) {
    message = shown_source(request.instance) + ": " + message;
    return kExitFailure;
  }
  report.run.elapsed_seconds = seconds_since(start);
  return kExitSuccess;
}

}  // namespace varnak
