#include "runs/cuts_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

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
  const double most_sets = failure_sets_to_check(
      std::max<std::int32_t>(instance->srlg_count, 0),
      static_cast<std::int32_t>(std::min<std::int64_t>(max_size, instance->srlg_count)));
  if (context.run_sampling && most_sets <= kMostFailureSetsChecked) {
    context.run_sampling([&] { code = search(); }, checked, static_cast<std::int64_t>(most_sets));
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
