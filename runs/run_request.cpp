/*
 * Turns the options of a run request into checked settings, loads the network and terminal set,
 * and gives the pieces that sampled and exact runs share. The check_ functions write into settings
 * or options and return kExitSuccess, or kExitUsage with a message naming the option as the caller
 * spells it. load_with_terminals comes first; sample_counts then agrees on the seed and input
 * digest across process ranks before counting. Progress and stopping reach the counting code only
 * through RunContext callbacks, which show_progress and watch_exact_count install. The run_info
 * builders and read_probability_file prepare what a report and a p-curve need.
 */
#include "runs/run_request.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

#include "common/elapsed.hpp"
#include "common/machine_cores.hpp"
#include "common/memory_budget.hpp"
#include "common/printable.hpp"
#include "estimation/process_group.hpp"
#include "estimation/spectra_estimator.hpp"
#include "instance/instance_digest.hpp"
#include "instance/instance_reader.hpp"
#include "instance/srlg_probabilities.hpp"
#include "instance/terminal_set.hpp"
#include "output/progress.hpp"

namespace varnak {
namespace {

// Sample sizes and seeds are stored as std::int32_t, so requests are bounded by this value before
// the narrowing casts.
constexpr std::int64_t kLargestInt32 = 2147483647;

// Called only after an open has failed, to say why. It checks a NUL byte first, then existence,
// then directory. The error_code overloads keep filesystem errors from throwing, and anything else
// ends in the general reason.
std::string why_cannot_open(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return "its name holds a NUL byte";
  }
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return "no such file";
  }
  if (std::filesystem::is_directory(path, error)) {
    return "it is a directory";
  }
  return "it cannot be read";
}

}  // namespace

// For example, "max-memory" becomes "--max-memory" on the command line and "max_memory" as a
// keyword, and "N" becomes "--N" or "n".
std::string option_name(OptionSpelling spelling, const std::string& name) {
  if (spelling == OptionSpelling::kCommandLine) {
    return "--" + name;
  }
  std::string keyword;
  for (const char c : name) {
    keyword += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return keyword;
}

// A missing count means machine_cores(). Out-of-range values, including 0 and negatives, are
// refused, and thread_count is left untouched then.
int check_threads(std::optional<std::int64_t> given, OptionSpelling spelling, int& thread_count,
                  std::string& message) {
  const std::int64_t threads = given.value_or(machine_cores());
  if (threads < 1 || threads > kMaxThreads) {
    message = option_name(spelling, "threads") + " is " + std::to_string(threads) +
              "; expected a count from 1 to " + std::to_string(kMaxThreads);
    return kExitUsage;
  }
  thread_count = static_cast<int>(threads);
  return kExitSuccess;
}

// A missing sample size counts as 0, so it is refused with "is 0". Fields are written as each
// check passes, so on a later refusal `settings` is partly filled.
int check_sampling(const SamplingRequest& request, OptionSpelling spelling,
                   EstimateSettings& settings, std::string& message) {
  const std::int64_t sample_size = request.sample_size.value_or(0);
  if (sample_size < 1 || sample_size > kLargestInt32) {
    message = option_name(spelling, "N") + " is " + std::to_string(sample_size) +
              "; expected a sample size from 1 to 2147483647";
    return kExitUsage;
  }
  settings.sample_size = static_cast<std::int32_t>(sample_size);
  if (const int code = check_threads(request.threads, spelling, settings.thread_count, message);
      code != kExitSuccess) {
    return code;
  }
  if (request.seed) {
    if (*request.seed < 1 || *request.seed > kLargestInt32) {
      message = option_name(spelling, "seed") + " is " + std::to_string(*request.seed) +
                "; expected a seed from 1 to 2147483647 (leave it out to draw one)";
      return kExitUsage;
    }
    settings.seed = static_cast<std::int32_t>(*request.seed);
    settings.seed_drawn = false;
  } else {
    // Drawn here rather than inside the estimator so that it can be reported.
    std::random_device device;
    // device() % 2147483647 lies in 0..2147483646, and adding 1 gives 1..2147483647, the same
    // range a given seed must meet.
    settings.seed = static_cast<std::int32_t>(1 + device() % 2147483647u);
    settings.seed_drawn = true;
  }
  return kExitSuccess;
}

// The method defaults to "auto" and must be one of three exact spellings. The memory size is
// parsed only when given, and threads are checked last.
int check_exact_options(const ExactRequestOptions& request, OptionSpelling spelling,
                        ExactOptions& options, std::string& message) {
  const std::string method = request.method.value_or("auto");
  if (method == "auto") {
    options.method = ExactMethod::kAuto;
  } else if (method == "subsets") {
    options.method = ExactMethod::kSubsets;
  } else if (method == "diagram") {
    options.method = ExactMethod::kDiagram;
  } else {
    message = option_name(spelling, "method") + " is \"" + method +
              "\"; expected auto, subsets or diagram";
    return kExitUsage;
  }
  if (request.max_memory && !read_memory_size(*request.max_memory, options.memory_budget)) {
    message = option_name(spelling, "max-memory") + " is \"" + *request.max_memory +
              "\"; expected a size in bytes, or with K, M, G or T (512M, 1.5G)";
    return kExitUsage;
  }
  return check_threads(request.threads, spelling, options.thread_count, message);
}

std::string instance_refusal_message(const std::string& path, int load_code,
                                     const InstanceRefusal& refusal) {
  if (load_code == kLoadCannotOpen) {
    return "cannot open instance file " + printable(path) + ": " + why_cannot_open(path);
  }
  if (refusal.reason.empty()) {
    return printable(path) + ": not enough memory to read the instance";
  }
  if (refusal.line == 0) {
    return printable(path) + ": " + refusal.reason;
  }
  return printable(path) + " line " + std::to_string(refusal.line) + ": " + refusal.reason;
}

// An instance the caller has already loaded wins, and `storage` stays unused. Otherwise `instance`
// points into `storage`, which must outlive every use of that pointer.
int load_instance(const InstanceSource& source, NetworkInstance& storage,
                  const NetworkInstance*& instance, std::string& message) {
  if (source.loaded != nullptr) {
    instance = source.loaded;
    return kExitSuccess;
  }
  InstanceRefusal refusal;
  const int code = read_instance(source.path, storage, refusal);
  if (code != kLoadOk) {
    message = instance_refusal_message(source.path, code, refusal);
    return kExitFailure;
  }
  instance = &storage;
  return kExitSuccess;
}

// Without a stop flag only progress is forwarded. With one, both the checkpoint and every progress
// call throw RunStopped once the flag is set. The lambdas hold `context` by reference, so it must
// outlive the exact count.
void watch_exact_count(const RunContext& context, ExactOptions& options) {
  if (context.stop_requested == nullptr) {
    options.progress = context.diagram_progress;
    return;
  }
  const auto check_stop = [&context] {
    if (context.stop_requested->load()) {
      throw RunStopped();
    }
  };
  options.checkpoint = check_stop;
  options.progress = [&context, check_stop](const DiagramProgress& progress) {
    check_stop();
    if (context.diagram_progress) {
      context.diagram_progress(progress);
    }
  };
}

std::string shown_source(const InstanceSource& source) {
  return source.path.empty() ? source.name : printable(source.path);
}

// Pre-split items and a text are alternatives, and items are checked first. With neither, the run
// has no terminal list.
int check_terminal_request(const TerminalRequest& request, const NetworkInstance& instance,
                           OptionSpelling spelling, std::vector<std::int32_t>& terminals,
                           std::string& message) {
  // Cleared first, so a refusal or the no-terminals case never leaves entries from an earlier
  // call.
  terminals.clear();
  if (request.items) {
    if (check_terminals(*request.items, instance.vertex_count, instance.vertex_names,
                        instance.vertex_roles, terminals, message) != 0) {
      // check_terminals' message gets the option name as a prefix; the text path's message is kept
      // as read_terminals wrote it.
      message = option_name(spelling, "terminals") + ": " + message;
      return kExitUsage;
    }
    return kExitSuccess;
  }
  if (!request.text) {
    return kExitSuccess;
  }
  const std::string& text = *request.text;
  if (read_terminals(text, instance.vertex_count, instance.vertex_names, instance.vertex_roles,
                     terminals, message) != 0) {
    // A text starting with '@' that is refused gives kExitFailure, and any other refused text
    // gives kExitUsage.
    return !text.empty() && text.front() == '@' ? kExitFailure : kExitUsage;
  }
  return kExitSuccess;
}

int load_with_terminals(const InstanceSource& source, const TerminalRequest& terminal_request,
                        OptionSpelling spelling, NetworkInstance& storage,
                        const NetworkInstance*& instance, std::vector<std::int32_t>& terminals,
                        std::string& message) {
  if (const int code = load_instance(source, storage, instance, message); code != kExitSuccess) {
    return code;
  }
  return check_terminal_request(terminal_request, *instance, spelling, terminals, message);
}

// A single process keeps its own seed. Across ranks, every rank must have started and read the
// same input before all of them take the group's first seed value.
std::int32_t agree_among_ranks(const RunContext& context, const InstanceSource& source,
                               std::uint64_t digest, std::int32_t seed) {
  if (context.processes == nullptr) {
    return seed;
  }
  ProcessGroup& processes = *context.processes;
  // This rank reports success; a non-negative result names the lowest rank that reported failure,
  // and sampling stops before it starts.
  const int lowest_failing = processes.lowest_failing_rank(true);
  if (lowest_failing >= 0) {
    throw std::runtime_error("rank " + std::to_string(lowest_failing) +
                             " could not start the estimate; its message says why");
  }
  // Ranks that read different contents at one path (a file changed meanwhile, another
  // machine's copy) would add up samples of different networks.
  const auto mine = static_cast<std::int64_t>(digest);
  // The digest is reinterpreted as int64 to travel through first_value, and each rank compares its
  // own digest with the shared one.
  const int lowest_different = processes.lowest_failing_rank(processes.first_value(mine) == mine);
  if (lowest_different >= 0) {
    throw std::runtime_error("rank " + std::to_string(lowest_different) + " read another " +
                             "network or terminal set from " + shown_source(source) +
                             " than rank 0; every rank must read the same files");
  }
  return static_cast<std::int32_t>(processes.first_value(seed));
}

// The seed is settled before counting, because estimate_counts reads settings.seed. `seconds`
// covers the whole sampling call, including any progress display run_sampling wraps around it.
SpectraCounts sample_counts(const RunContext& context, const InstanceSource& source,
                            const NetworkInstance& instance, EstimateSettings& settings,
                            double& seconds) {
  settings.seed = agree_among_ranks(context, source,
                                    input_digest(instance, settings.terminals, settings.pairwise),
                                    settings.seed);
  // The estimator advances this counter, and run_sampling reads it to draw progress against
  // sample_size.
  std::atomic<std::int64_t> samples_done{0};
  SpectraCounts counts;
  CountingOptions options;
  options.thread_count = settings.thread_count;
  options.processes = context.processes;
  options.stop_requested = context.stop_requested;
  options.terminals = settings.terminals;
  options.pairwise = settings.pairwise;
  options.critical = settings.critical;
  options.samples_done = &samples_done;
  const auto estimate = [&]() {
    counts = estimate_counts(settings.sample_size, settings.seed, instance, options);
  };
  const auto start = std::chrono::steady_clock::now();
  // Without a sampling wrapper the estimate runs directly on this thread.
  if (context.run_sampling) {
    context.run_sampling(estimate, samples_done, settings.sample_size);
  } else {
    estimate();
  }
  seconds = seconds_since(start);
  return counts;
}

int process_count(const RunContext& context) {
  return context.processes == nullptr ? 1 : context.processes->size();
}

// A single process always reports; in a group only rank 0 does, so results are not written once
// per rank.
bool reports_results(const RunContext& context) {
  return context.processes == nullptr || context.processes->rank() == 0;
}

// For example, "runs/net.txt" gives "net.txt", while "runs/" has an empty file name and gives back
// the path itself.
std::string file_name_of(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

namespace {

// A given name is kept. Only an unnamed source with a path falls back to the file name.
std::string report_name(const InstanceSource& source) {
  return source.name.empty() && !source.path.empty() ? file_name_of(source.path) : source.name;
}

}  // namespace

// The callbacks hold `terminal` by reference, so it must outlive every copy of `context` that uses
// them.
void show_progress(RunContext& context, std::ostream& terminal, int columns) {
  context.run_sampling = [&terminal, columns](const std::function<void()>& work,
                                              const std::atomic<std::int64_t>& samples_done,
                                              std::int64_t sample_size) {
    run_with_progress(work, samples_done, sample_size, terminal, columns);
  };
  // The line is shared by the copies of the context.
  const auto line = std::make_shared<DiagramProgressLine>(terminal, columns);
  context.diagram_progress = [line](const DiagramProgress& progress) { line->draw(progress); };
  context.diagram_done = [line]() { line->clear(); };
}

// Records everything a report needs to repeat the estimate: sample size, seed (and whether it was
// drawn), threads and terminals.
RunInfo sampled_run_info(const InstanceSource& source, const NetworkInstance& instance,
                         const EstimateSettings& settings, double elapsed_seconds) {
  RunInfo run;
  run.instance_name = report_name(source);
  run.method = "estimate";
  run.srlg_count = instance.srlg_count;
  run.sampled = true;
  run.sample_size = settings.sample_size;
  run.seed = settings.seed;
  run.seed_drawn = settings.seed_drawn;
  run.thread_count = settings.thread_count;
  run.terminals = settings.terminals;
  run.free_edges_connect = free_edges_connect_terminals(instance, settings.terminals);
  run.elapsed_seconds = elapsed_seconds;
  run.vertex_names = instance.vertex_names;
  run.srlg_names = instance.srlg_names;
  return run;
}

// Unlike sampled_run_info, this sets no sample size, seed, thread count or elapsed time; those
// fields keep RunInfo's defaults.
RunInfo exact_run_info(const InstanceSource& source, const NetworkInstance& instance,
                       const std::vector<std::int32_t>& terminals) {
  RunInfo run;
  run.instance_name = report_name(source);
  run.method = "exact";
  run.srlg_count = instance.srlg_count;
  run.terminals = terminals;
  run.free_edges_connect = free_edges_connect_terminals(instance, terminals);
  run.vertex_names = instance.vertex_names;
  run.srlg_names = instance.srlg_names;
  return run;
}

// A path with kEverySrlgPrefix gives every SRLG the same p (the all:P form). Any other path is
// read as a file of id,p lines.
int read_probability_file(const std::string& path, std::int32_t srlg_count,
                          std::vector<double>& probabilities, std::string& message) {
  if (path.starts_with(kEverySrlgPrefix)) {
    double p = 0.0;
    if (!read_probability(path.substr(kEverySrlgPrefix.size()), p)) {
      message = printable(path) + " gives no probability; expected all:P with P from 0 to 1";
      return kExitFailure;
    }
    // A file holds a line for each SRLG; all:P holds none, so an instance that merely
    // claims billions of SRLGs would make it fill gigabytes.
    constexpr std::int32_t kMostSrlgsForAll = std::int32_t{1} << 24;
    if (srlg_count > kMostSrlgsForAll) {
      message = printable(path) + " would give each of " + std::to_string(srlg_count) +
                " SRLGs a probability; all:P takes at most " + std::to_string(kMostSrlgsForAll) +
                ", a file of id,p lines any number";
      return kExitFailure;
    }
    // A negative srlg_count yields an empty list instead of a huge size_t.
    probabilities.assign(static_cast<std::size_t>(std::max(srlg_count, 0)), p);
    return kExitSuccess;
  }
  std::ifstream file(path);
  if (!file) {
    message = "cannot open SRLG probability file " + printable(path);
    return kExitFailure;
  }
  ProbabilityRefusal refusal;
  // Any result other than read or refused is reported as a read error, without a line.
  switch (read_srlg_probabilities(file, srlg_count, probabilities, refusal)) {
    case kProbabilitiesRead:
      return kExitSuccess;
    case kProbabilitiesRefused:
      // The line number is left out when the refusal does not give one.
      message = printable(path) +
                (refusal.line != 0 ? " line " + std::to_string(refusal.line) : "") + ": " +
                refusal.reason;
      return kExitFailure;
    default:
      message = "error reading SRLG probability file " + printable(path);
      return kExitFailure;
  }
}

}  // namespace varnak
