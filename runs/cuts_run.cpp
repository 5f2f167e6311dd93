#include "runs/cuts_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/elapsed.hpp"

namespace varnak {

namespace {

std::string temporary_directory() {
  const char* given = std::getenv("TMPDIR");
  return given != nullptr && given[0] != '\0' ? given : "/tmp";
}

// Whether `directory` takes a file, tried by making one (write permission alone misleads on
// a read-only mount).
bool takes_files(const std::string& directory) {
  CutSetStore probe;
  std::string failure;
  return open_cut_set_files(probe, directory, failure) == 0;
}

// Searches shorter than this go without a note.
constexpr double kNotedSeconds = 1.0;

// The estimate of a search worth one: a first rough one in a moment, refined when it
// shows a search of a second or more; none for a search of at most kQuickTailSets sets,
// over in a moment, or one that will be refused.
std::optional<SearchEstimate> estimate_search(const NetworkInstance& instance,
                                              std::int32_t max_size,
                                              const std::vector<std::int32_t>& terminals) {
  const double most_sets =
      failure_sets_to_check(std::max<std::int32_t>(instance.srlg_count, 0), max_size);
  if (most_sets <= kQuickTailSets) {
    return std::nullopt;
  }
  SearchEstimate estimate;
  std::string failure;
  for (const double budget : {kEstimateSeconds / 10, kEstimateSeconds}) {
    if (estimate_cut_search(instance, max_size, terminals, budget, estimate, failure) != 0) {
      return std::nullopt;
    }
    if (estimate.seconds < kNotedSeconds) {
      return std::nullopt;
    }
  }
  return estimate;
}

std::string estimate_note(const SearchEstimate& estimate, double most_sets, std::int32_t max_size) {
  // Tenths of a second while they matter.
  char text[200];
  std::snprintf(text, sizeof text,
                "about %.3g of the %.3g sets of at most %d SRLGs to check, about %.*f s as "
                "estimated on this network",
                std::min(estimate.sets, most_sets), most_sets, max_size,
                estimate.seconds < 10 ? 1 : 0, estimate.seconds);
  return text;
}

}  // namespace

std::string cut_set_directory(const std::optional<std::string>& report_path) {
  if (!report_path || report_path->empty()) {
    return temporary_directory();
  }
  struct stat info {};
  std::string target = *report_path;
  if (::stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      return temporary_directory();
    }
    // A symbolic link's target is the file replaced, and its directory the one written.
    if (char* resolved = ::realpath(target.c_str(), nullptr); resolved != nullptr) {
      target = resolved;
      std::free(resolved);
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : target.substr(0, slash);
  return takes_files(directory) ? directory : temporary_directory();
}

int run_cuts(const CutsRequest& request, const RunContext& context, CutsReport& report,
             CutSetStore& store, std::string& message) {
  const std::int64_t max_size = request.max_size.value_or(0);
  if (max_size < 1 || max_size > 2147483647) {
    message = option_name(context.spelling, "max-size") + " is " + std::to_string(max_size) +
              "; expected a number of SRLGs from 1 up";
    return kExitUsage;
  }
  if (request.keep_in_files &&
      open_cut_set_files(store, cut_set_directory(request.report_path), message) != 0) {
    return kExitFailure;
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
  bool store_failed = false;
  const CutSetTaker take = [&store, &message, &store_failed](
                               const std::vector<std::int32_t>& srlgs,
                               const std::vector<std::int32_t>& cut_off) {
    store_failed = !store_cut_set(store, srlgs, cut_off, message);
    return !store_failed;
  };
  const auto search = [&] {
    return search_minimal_cut_sets(*instance, static_cast<std::int32_t>(max_size), report.cuts,
                                   message, terminals, checkpoint, take);
  };
  int code = 0;
  const std::int32_t srlg_count = std::max<std::int32_t>(instance->srlg_count, 0);
  const auto largest = static_cast<std::int32_t>(std::min<std::int64_t>(max_size, srlg_count));
  const double most_sets = failure_sets_to_check(srlg_count, largest);
  const std::optional<SearchEstimate> estimate =
      (context.run_sampling || request.note) ? estimate_search(*instance, largest, terminals)
                                             : std::nullopt;
  if (estimate && request.note) {
    request.note(estimate_note(*estimate, most_sets, largest));
  }
  if (context.run_sampling && most_sets <= kMostFailureSetsChecked) {
    // The bar runs toward the sets the search is expected to check, so that its time left,
    // scaled from the rate so far, holds for a search that skips most of them.
    const double total = estimate ? std::min(std::max(estimate->sets, 1.0), most_sets) : most_sets;
    context.run_sampling([&] { code = search(); }, checked, static_cast<std::int64_t>(total));
  } else {
    code = search();
  }
  if (code != 0) {
    if (!store_failed) {
      message = shown_source(request.instance) + ": " + message;
    }
    return kExitFailure;
  }
  report.run.elapsed_seconds = seconds_since(start);
  return kExitSuccess;
}

}  // namespace varnak
