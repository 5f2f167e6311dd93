// The Python module _varnak: the runs of varnak-tools' commands, called with the package's
// arguments gathered into the same requests, and their reports handed back as NumPy arrays.
// Every check, refusal and figure is the run layer's, so that Python and varnak-tools
// refuse the same things in the same words and agree to the bit; the package only
// converts its arguments and wraps the values in result objects.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/confidence.hpp"
#include "analysis/cut_sets.hpp"
#include "analysis/exact_spectra.hpp"
#include "analysis/reliability.hpp"
#include "common/machine_cores.hpp"
#include "common/memory_budget.hpp"
#include "common/printable.hpp"
#include "estimation/memory_check.hpp"
#include "estimation/spectra_estimator.hpp"
#include "instance/instance_reader.hpp"
#include "instance/network_instance.hpp"
#include "instance/terminal_set.hpp"
#include "output/estimate_results.hpp"
#include "output/progress.hpp"
#include "output/report_keys.hpp"
#include "output/result_formats.hpp"
#include "output/spectra_report.hpp"
#include "output/xml_results.hpp"
#include "runs/cuts_run.hpp"
#include "runs/estimate_run.hpp"
#include "runs/exact_run.hpp"
#include "runs/reliability_run.hpp"
#include "runs/whatif_run.hpp"

namespace py = pybind11;

namespace varnak {
namespace {

// How often a long run looks for Ctrl-C while it works with the interpreter released.
constexpr auto kSignalPoll = std::chrono::milliseconds(50);

// With no base object given, pybind11 copies the values into a new one-dimensional array, so the
// array outlives the vector it came from.
py::array_t<double> to_array(const std::vector<double>& values) {
  return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

// Shapes a flat, row-major vector as a rows by columns C-order array. The vector must hold at
// least rows times columns values: with srlg_count 3, a table such as connected_with has 9
// entries, row r being entries 3r to 3r+2.
template <typename Integer>
py::array_t<Integer> to_array(const std::vector<Integer>& values, py::ssize_t rows,
                              py::ssize_t columns) {
  return py::array_t<Integer>({rows, columns}, values.data());
}

// Takes only the first `count` entries of each of the `count` rows, so each row must be at least
// as long as the table is tall. No rows gives a 0 by 0 array.
py::array_t<double> rows_to_array(const std::vector<std::vector<double>>& rows) {
  const auto count = static_cast<py::ssize_t>(rows.size());
  py::array_t<double> table({count, count});
  auto cells = table.mutable_unchecked<2>();
  for (py::ssize_t r = 0; r < count; ++r) {
    for (py::ssize_t c = 0; c < count; ++c) {
      cells(r, c) = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    }
  }
  return table;
}

// With forcecast, any numeric dtype the caller gives becomes double, and c_style makes the data
// contiguous, so the unchecked reads below see a plain row-major table.
std::vector<std::vector<double>> array_to_rows(
    const py::array_t<double, py::array::c_style | py::array::forcecast>& table,
    std::size_t count) {
  // Both sides must equal `count`: a spectrum of 4 entries needs a 4 by 4 table, and a 4 by 5 or a
  // one-dimensional array is refused before anything is read.
  if (table.ndim() != 2 || static_cast<std::size_t>(table.shape(0)) != count ||
      static_cast<std::size_t>(table.shape(1)) != count) {
    throw py::value_error("bim_spectra must be a square table with one row per spectrum entry");
  }
  std::vector<std::vector<double>> rows(count, std::vector<double>(count));
  const auto cells = table.unchecked<2>();
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t c = 0; c < count; ++c) {
      rows[r][c] = cells(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(c));
    }
  }
  return rows;
}

// Runs `work` on a thread of its own while this thread, without the interpreter lock, looks
// for signals every kSignalPoll. When a handler raises (Ctrl-C gives KeyboardInterrupt),
// `stop` is set so that work that watches it ends early, the thread is joined and the
// exception goes on to the caller. Work that cannot be stopped is waited for.
void run_interruptibly(const std::function<void()>& work, std::atomic<bool>& stop) {
  // The worker's exception is caught on its own thread and kept here, because an exception cannot
  // cross threads by itself; it is rethrown on the caller's thread once the worker is joined.
  std::exception_ptr failure;
  bool finished = false;
  bool interrupted = false;
  std::mutex mutex;
  std::condition_variable done;
  {
    // The interpreter lock is released for the whole run so that other Python threads go on; the
    // work therefore must not touch Python objects, and every Python value is built after this
    // scope ends.
    py::gil_scoped_release release;
    // Captures the locals by reference; that is sound only because the thread is joined before
    // this scope closes.
    std::thread worker([&]() {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      // `finished` is set under the mutex, so the waiting thread's predicate cannot miss it
      // between its check and its wait, and the notification is not lost.
      const std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      done.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns true once the predicate holds and false on each timeout, so every
    // kSignalPoll without an end brings one look for signals.
    while (!done.wait_for(lock, kSignalPoll, [&]() { return finished; })) {
      // After a handler has raised, no more polling: the exception it left pending stays set for
      // the raise below, and the loop only waits for the work to end.
      if (interrupted) {
        continue;
      }
      // The mutex is let go before taking the interpreter lock, so that the worker can still
      // report its end while this thread waits for the interpreter.
      lock.unlock();
      {
        py::gil_scoped_acquire acquire;
        // PyErr_CheckSignals runs any pending Python signal handlers; a nonzero result means one
        // raised and left its exception set.
        interrupted = PyErr_CheckSignals() != 0;
      }
      if (interrupted) {
        // Work that watches `stop` ends early; work that does not is simply waited for by the
        // loop, which goes on until `finished`.
        stop.store(true);
      }
      lock.lock();
    }
    lock.unlock();
    // Joined outside the mutex, after `finished` was seen, so the worker has only its lock guard
    // left to release.
    worker.join();
  }
  // The interpreter lock is held again here, as error_already_set needs. An interrupt wins over a
  // failure from the work: the work's exception, if any, is dropped and the handler's exception is
  // raised instead.
  if (interrupted) {
    throw py::error_already_set();
  }
  // Reached only without an interrupt: a failure of the work leaves as the same C++ exception,
  // which pybind11 then translates for Python.
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// Fills the membership counts from the final lists, as the reader does.
NetworkInstance make_instance(std::int32_t vertex_count, std::int32_t edge_count,
                              std::int32_t srlg_count, std::map<std::int32_t, EdgeEnds> edges,
                              std::map<std::int32_t, std::vector<std::int32_t>> srlgs,
                              std::map<std::int32_t, std::string> vertex_names,
                              std::map<std::int32_t, std::string> srlg_names,
                              VertexRoles vertex_roles) {
  // Names, roles, counts and lists are moved in as given; nothing here checks that SRLG members
  // name edges in `edges`.
  NetworkInstance instance;
  instance.vertex_names = std::move(vertex_names);
  instance.srlg_names = std::move(srlg_names);
  instance.vertex_roles = std::move(vertex_roles);
  instance.vertex_count = vertex_count;
  instance.edge_count = edge_count;
  instance.srlg_count = srlg_count;
  instance.edges = std::move(edges);
  instance.srlgs = std::move(srlgs);
  // For each edge, counts the SRLG lists that name it: an edge named by SRLGs 1 and 4 gets 2. A
  // member named twice in one list is counted twice, as nothing here removes repeats.
  for (const auto& [srlg, members] : instance.srlgs) {
    for (const std::int32_t member : members) {
      ++instance.edge_srlg_count[member];
    }
  }
  return instance;
}

// The reader's verdict as a tuple (code, line, message, instance), the message worded as
// varnak-tools words it.
py::tuple read_instance_file(const std::string& path) {
  // The tuple comes back even on a refusal, so the Python side decides how to raise; the message
  // is empty exactly when the code is kLoadOk.
  NetworkInstance instance;
  InstanceRefusal refusal;
  const int code = read_instance(path, instance, refusal);
  const std::string message =
      code == kLoadOk ? std::string() : instance_refusal_message(path, code, refusal);
  // The line is the refusal's, whatever the code, and the instance, filled or not, is moved into a
  // Python object of the bound NetworkInstance class.
  return py::make_tuple(code, refusal.line, message, std::move(instance));
}

// A varnak.VarnakError naming `path` and, when one is to blame, its `line`.
// A path or a name made from one, as Python names files: bytes that are not UTF-8 become
// the surrogates os.fsencode turns back into them, where py::str would raise.
py::object file_system_text(const std::string& text) {
  // Decodes with the file system encoding and its error handler, and reinterpret_steal takes
  // ownership of the new reference the call returns.
  return py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

[[noreturn]] void raise_varnak_error(const std::string& message, const std::string& path,
                                     std::size_t line = 0) {
  const py::object error_type = py::module_::import("varnak.instance").attr("VarnakError");
  const py::object error =
      error_type(message, path.empty() ? py::object(py::none()) : file_system_text(path), line);
  // Setting the instance as the current Python exception and throwing error_already_set hands that
  // very object, with its path and line, back to the Python caller.
  PyErr_SetObject(error_type.ptr(), error.ptr());
  throw py::error_already_set();
}

// A run's refusal as Python raises it: a request that cannot run is a ValueError, an input
// that lets the run down a varnak.VarnakError naming `path`.
[[noreturn]] void raise_refusal(int code, const std::string& message, const std::string& path) {
  // kExitUsage, a request that cannot run, is a ValueError; every other code that reaches here, as
  // run_for_python passes only failures, is a VarnakError naming `path`.
  if (code == kExitUsage) {
    throw py::value_error(message);
  }
  raise_varnak_error(message, path);
}

// The instance a run reads: the package's own (`instance`, built from a file at `path` or
// from NetworkX) named `name` in reports.
InstanceSource instance_source(const NetworkInstance& instance, const std::string& path,
                               const std::string& name) {
  // The source holds a pointer to `instance`, not a copy, so the instance must live until the run
  // ends; the Python-owned instance passed in by the caller does.
  return InstanceSource{path, &instance, name};
}

// The optional list goes through as it stands, so the run can tell no terminals given (nullopt)
// from a list the caller gave.
TerminalRequest terminal_request(const std::optional<std::vector<TerminalItem>>& terminals,
                                 bool pairwise) {
  TerminalRequest request;
  request.items = terminals;
  request.pairwise = pairwise;
  return request;
}

// Runs `run` with the interpreter released, Ctrl-C stopping what can stop, and raises its
// refusal. `path` is the file a failure blames.
void run_for_python(const std::function<int(const RunContext&, std::string&)>& run,
                    const std::string& path) {
  // Lives on this frame for the whole run; the context points at it, and run_interruptibly sets it
  // on Ctrl-C.
  std::atomic<bool> stop{false};
  RunContext context;
  context.spelling = OptionSpelling::kKeyword;
  context.stop_requested = &stop;
  // A long run shows on a terminal what varnak-tools shows; a notebook or a pipe sees none.
  if (isatty(STDERR_FILENO) == 1) {
    show_progress(context, std::cerr, terminal_columns(STDERR_FILENO));
  }
  std::string message;
  int code = kExitSuccess;
  // `code` is written on the worker thread and read only after run_interruptibly has joined it.
  run_interruptibly([&]() { code = run(context, message); }, stop);
  // A success returns with the report filled by `run`; any other code raises, and the caller's
  // report is never read.
  if (code != kExitSuccess) {
    raise_refusal(code, message, path);
  }
}

// Shares of pairs as doubles, and their exact sums as Python integers (they pass 2^64).
py::list wide_counts(const std::vector<WideCount>& counts) {
  // Each count goes through its decimal text, so a value past 64 bits, such as 2^64 =
  // 18446744073709551616, reaches Python whole instead of wrapping.
  py::list values;
  for (const WideCount count : counts) {
    values.append(py::int_(py::str(wide_count_text(count))));
  }
  return values;
}

// Empty text stands for not known and becomes None; any other text is decoded as a file name would
// be.
py::object text_or_none(const std::string& text) {
  return text.empty() ? py::object(py::none()) : file_system_text(text);
}

// The facts of a run under the report's keys; those that do not apply are None.
py::dict run_fields(const RunInfo& run) {
  namespace key = report_keys;
  // Keys come from report_keys, so the dict uses the report's own names for every field.
  py::dict fields;
  fields[key::kInstance] = text_or_none(run.instance_name);
  fields[key::kMethod] = run.method;
  fields[key::kResultsFile] = text_or_none(run.results_file);
  fields[key::kSrlgCount] = run.srlg_count;
  // Every sampling key is present, and None unless the run sampled, so every dict has the same
  // keys whatever the method.
  for (const char* name : {key::kSampleSize, key::kSeed, key::kSeedDrawn, key::kThreads}) {
    fields[name] = py::none();
  }
  if (run.sampled) {
    fields[key::kSampleSize] = run.sample_size;
    fields[key::kSeed] = run.seed;
    fields[key::kSeedDrawn] = run.seed_drawn;
    fields[key::kThreads] = run.thread_count;
  }
  // The terminal list goes through as a list, an empty one staying an empty list rather than None.
  fields[key::kTerminals] = run.terminals;
  fields[key::kFreeEdgesConnect] = run.free_edges_connect;
  // An empty name map means the run named nothing, shown as None, not as an empty dict.
  fields[key::kVertexNames] =
      run.vertex_names.empty() ? py::object(py::none()) : py::cast(run.vertex_names);
  fields[key::kSrlgNames] =
      run.srlg_names.empty() ? py::object(py::none()) : py::cast(run.srlg_names);
  // NaN: a report read back that does not tell its time.
  fields[key::kElapsedSeconds] = std::isnan(run.elapsed_seconds)
                                     ? py::object(py::none())
                                     : py::object(py::float_(run.elapsed_seconds));
  fields[key::kExactMethod] = text_or_none(run.exact_method);
  // The diagram's figures are None unless the exact method was "diagram", just as RunInfo::diagram
  // holds only then.
  for (const char* name : {key::kFrontierWidth, key::kFrontierWidthLowerBound,
                           key::kRememberedSrlgs, key::kDiagramNodes}) {
    fields[name] = py::none();
  }
  if (run.exact_method == "diagram") {
    fields[key::kFrontierWidth] = run.diagram.frontier_width;
    fields[key::kFrontierWidthLowerBound] = run.diagram.frontier_width_lower_bound;
    fields[key::kRememberedSrlgs] = run.diagram.most_remembered;
    fields[key::kDiagramNodes] = run.diagram.nodes;
  }
  return fields;
}

// An estimate's counts and pair counts under the report's keys.
void add_counts(const SpectraCounts& counts, py::dict& values) {
  namespace key = report_keys;
  // Every table is srlg_count wide: connected must hold at least that many entries and each square
  // table its square, e.g. 16 for 4 SRLGs.
  const auto width = static_cast<py::ssize_t>(counts.srlg_count);
  values[key::kConnected] = py::array_t<std::int64_t>(width, counts.connected.data());
  values[key::kConnectedWith] = to_array(counts.connected_with, width, width);
  // Unlike run_fields, an absent table leaves its key out of the dict rather than setting it to
  // None.
  if (!counts.critical.empty()) {
    values[key::kCritical] = to_array(counts.critical, width, width);
  }
  if (!counts.placed.empty()) {
    values[key::kPlaced] = to_array(counts.placed, width, width);
  }
  // The pairwise keys appear only when the counts hold pair counts; the shares are worked out from
  // those counts by pairwise_of.
  if (!counts.connected_pairs.empty()) {
    SpectraVector shares;
    pairwise_of(counts, shares);
    values[key::kPairwise] = to_array(shares);
    values[key::kConnectedPairs] = wide_counts(counts.connected_pairs);
    values[key::kTerminalPairs] = counts.terminal_pairs;
  }
}

py::dict estimate_from_python(const NetworkInstance& instance, const std::string& path,
                              const std::string& name, std::optional<std::int64_t> sample_size,
                              std::optional<std::int64_t> seed, std::optional<std::int64_t> threads,
                              const std::optional<std::vector<TerminalItem>>& terminals,
                              bool pairwise, const std::optional<std::string>& outpath) {
  EstimateRequest request;
  request.instance = instance_source(instance, path, name);
  // The brace order is N, seed, threads, as the request's sampling fields take them.
  request.sampling = {sample_size, seed, threads};
  request.terminals = terminal_request(terminals, pairwise);
  request.outpath = outpath;
  EstimateReport report;
  std::string unwritten;
  run_for_python(
      [&](const RunContext& context, std::string& message) {
        // Runs on the worker thread with the interpreter released; `report` and `unwritten` are
        // only read after run_for_python returns.
        const int code = run_estimate(request, context, report, message);
        // A result file that could not be written loses nothing: the results are handed
        // back with the message.
        if (code == kExitFailure && report.counts.sample_size > 0) {
          unwritten = message;
          return kExitSuccess;
        }
        return code;
      },
      path);
  py::dict values = run_fields(report.run);
  add_counts(report.counts, values);
  // The none-up share is added only when pairwise connectivity was asked for.
  if (pairwise) {
    values[report_keys::kPairwiseNoneUp] = report.pairwise_none_up;
  }
  // None when the result file was written or none was asked for; otherwise the run's message about
  // it.
  values["unwritten"] = text_or_none(unwritten);
  return values;
}

// Exact counts outgrow 64 bits (C(243, 121) is about 10^72), so they become Python ints, in
// a NumPy array of objects that indexes and slices like the other results.
py::object counts_to_array(const std::vector<ExactCount>& counts) {
  // Each count's decimal text becomes a Python int; numpy.array with dtype "object" then holds
  // those ints as they are, with no fixed width to overflow.
  py::list values;
  for (const ExactCount& count : counts) {
    values.append(py::int_(py::str(count.str())));
  }
  return py::module_::import("numpy").attr("array")(values, "object");
}

// An exact report's run and spectra under the report's keys.
py::dict exact_values(const ExactReport& report) {
  namespace key = report_keys;
  const ExactSpectra& spectra = report.exact;
  // The table is srlg_count wide, so connected_subsets_with needs that many rows.
  const auto width = static_cast<py::ssize_t>(spectra.srlg_count);
  const py::object numpy = py::module_::import("numpy");
  // An empty object array of the full shape is made first and filled row by row, so each cell
  // holds a Python int exactly as counts_to_array gives it.
  py::object with = numpy.attr("empty")(py::make_tuple(width, width), "object");
  for (py::ssize_t s = 0; s < width; ++s) {
    with[py::int_(s)] =
        counts_to_array(spectra.connected_subsets_with[static_cast<std::size_t>(s)]);
  }
  py::dict values = run_fields(report.run);
  values[key::kSpectrum] = to_array(spectra.spectrum);
  values[key::kBimSpectra] = rows_to_array(spectra.bim_spectra);
  values[key::kConnected] = counts_to_array(spectra.connected_subsets);
  values[key::kSubsets] = counts_to_array(spectra.subsets);
  values[key::kConnectedWith] = std::move(with);
  // Pair counts go out as a plain list of Python ints, with no array around them.
  if (spectra.pairwise) {
    values[key::kPairwise] = to_array(spectra.pairwise_shares);
    values[key::kPairwiseNoneUp] = spectra.pairwise_none_up;
    py::list pairs;
    for (const ExactCount& count : spectra.connected_pairs) {
      pairs.append(py::int_(py::str(count.str())));
    }
    values[key::kConnectedPairs] = std::move(pairs);
    values[key::kTerminalPairs] = spectra.terminal_pairs;
  }
  return values;
}

py::dict exact_from_python(const NetworkInstance& instance, const std::string& path,
                           const std::string& name, const std::optional<std::string>& method,
                           const std::optional<std::string>& max_memory,
                           std::optional<std::int64_t> threads,
                           const std::optional<std::vector<TerminalItem>>& terminals,
                           bool pairwise) {
  ExactRequest request;
  request.instance = instance_source(instance, path, name);
  // Method, memory limit and threads, in the order the exact options take them.
  request.options = {method, max_memory, threads};
  request.terminals = terminal_request(terminals, pairwise);
  ExactReport report;
  run_for_python([&](const RunContext& context,
                     std::string& message) { return run_exact(request, context, report, message); },
                 path);
  return exact_values(report);
}

py::dict cuts_from_python(const NetworkInstance& instance, const std::string& path,
                          const std::string& name, std::optional<std::int64_t> max_size,
                          const std::optional<std::vector<TerminalItem>>& terminals) {
  namespace key = report_keys;
  // Cut sets take no pairwise objective, so the terminals are passed with pairwise false.
  CutsRequest request;
  request.instance = instance_source(instance, path, name);
  request.max_size = max_size;
  request.terminals = terminal_request(terminals, false);
  CutsReport report;
  // The sets wait in memory at 4 bytes an id, freed piece by piece as they become Python
  // lists, so that the lists are about all the memory the call needs.
  CutSetStore store;
  // The run writes the sets into `store` and the counts and groups into `report`; the sets are
  // read only after it returns, as building Python lists needs the interpreter lock.
  run_for_python(
      [&](const RunContext& context, std::string& message) {
        return run_cuts(request, context, report, store, message);
      },
      path);
  py::list sets;
  std::string failure;
  // read_cut_sets calls back once for each set in the store, with its SRLG ids and its cut_off
  // list; each becomes a dict appended to `sets`, in the store's order.
  if (read_cut_sets(
          store,
          [&sets](const std::vector<std::int32_t>& srlgs,
                  const std::vector<std::int32_t>& cut_off) {
            py::dict entry;
            entry[key::kSrlgs] = srlgs;
            entry[key::kCutOff] = cut_off;
            sets.append(std::move(entry));
          },
          failure) != 0) {
    // A store that cannot be read back is raised as a RuntimeError with the reader's reason, after
    // the run itself succeeded.
    throw std::runtime_error(failure);
  }
  py::dict values = run_fields(report.run);
  values[key::kMaxSize] = report.cuts.max_size;
  values[key::kSetsChecked] = report.cuts.sets_checked;
  // One count of sets for each size, copied into an array of unsigned 64-bit values.
  values[key::kCountBySize] = py::array_t<std::uint64_t>(
      static_cast<py::ssize_t>(report.cuts.count_by_size.size()), report.cuts.count_by_size.data());
  py::list groups;
  for (const CutSetGroup& group : report.cuts.groups) {
    py::dict entry;
    entry[key::kSize] = group.size;
    entry[key::kCutOffCount] = group.cut_off_count;
    // Each group's sets go through the STL caster, becoming a list of lists.
    entry[key::kSets] = group.sets;
    groups.append(std::move(entry));
  }
  values[key::kGroups] = std::move(groups);
  values[key::kCutSets] = std::move(sets);
  return values;
}

// A change with what it buys, under the keys of whatif's JSON report, in their order;
// `first` is the rank or the step.
py::dict whatif_outcome(const char* first_key, std::int64_t first, const WhatIfOutcome& outcome,
                        const RunInfo& run) {
  namespace key = report_keys;
  const WhatIfChange& change = outcome.change;
  // An add_link that names no SRLG gets one of its own; only then are its id and its probability
  // of being up part of the change.
  const bool own_srlg = change.kind == "add_link" && change.srlgs.empty();
  py::dict entry;
  entry[first_key] = first;
  entry[key::kChange] = change.kind;
  entry[key::kName] = text_or_none(name_of_change(change, run));
  // The SRLG is shown for harden, move_out and an add_link with its own SRLG; remove_link and an
  // add_link into named SRLGs show None.
  entry[key::kSrlg] = change.kind == "harden" || change.kind == "move_out" || own_srlg
                          ? py::object(py::int_(change.srlg))
                          : py::object(py::none());
  // Only harden has no link; every other kind shows its link and ends as the change holds them, so
  // ids a kind does not use come out as 0.
  if (change.kind == "harden") {
    entry[key::kLink] = py::none();
    entry[key::kEnds] = py::none();
  } else {
    entry[key::kLink] = change.link;
    py::list ends;
    ends.append(change.ends.first);
    ends.append(change.ends.second);
    entry[key::kEnds] = std::move(ends);
  }
  // Only add_link shows its SRLG list, which is empty when the link has an SRLG of its own.
  entry[key::kSrlgs] =
      change.kind == "add_link" ? py::object(py::cast(change.srlgs)) : py::object(py::none());
  entry[key::kNewSrlgP] =
      own_srlg ? py::object(py::float_(change.new_srlg_p)) : py::object(py::none());
  // The gain is R after minus R before, with its interval; the reliability fields that follow are
  // R after the change.
  entry[key::kGain] = outcome.gain;
  entry[key::kGainLow] = outcome.gain_interval.low;
  entry[key::kGainHigh] = outcome.gain_interval.high;
  entry[key::kReliability] = outcome.reliability;
  entry[key::kReliabilityLow] = outcome.reliability_interval.low;
  entry[key::kReliabilityHigh] = outcome.reliability_interval.high;
  return entry;
}

using LinkItem =
    std::tuple<std::int64_t, std::int64_t, std::vector<std::int64_t>, std::optional<double>>;

py::dict whatif_from_python(
    const NetworkInstance& instance, const std::string& path, const std::string& name,
    const std::optional<std::string>& p, const std::optional<std::string>& srlg_p,
    const std::optional<std::vector<TerminalItem>>& terminals,
    const std::optional<std::string>& harden, const std::optional<std::string>& harden_to,
    const std::optional<std::string>& add_links_path,
    const std::optional<std::vector<LinkItem>>& add_links,
    const std::optional<std::string>& remove_links, const std::optional<std::string>& move_out_path,
    const std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>>& move_out,
    std::optional<std::int64_t> plan, std::optional<std::int64_t> top,
    const std::optional<std::string>& max_memory, std::optional<std::int64_t> threads,
    std::optional<std::int64_t> n, std::optional<std::int64_t> seed, bool pairwise) {
  namespace key = report_keys;
  WhatIfRequest request;
  request.graph = instance_source(instance, path, name);
  request.p = p;
  request.srlg_probabilities = srlg_p;
  request.terminals = terminal_request(terminals, pairwise);
  request.sample_size = n;
  request.seed = seed;
  request.harden = harden;
  request.harden_to = harden_to;
  request.add_links_path = add_links_path;
  // Each tuple (end, end, SRLGs, p) becomes one request item, in order; an empty list still
  // engages the optional, whereas None leaves it unset.
  if (add_links) {
    request.add_links.emplace();
    for (const LinkItem& item : *add_links) {
      request.add_links->push_back(
          {std::get<0>(item), std::get<1>(item), std::get<2>(item), std::get<3>(item)});
    }
  }
  request.remove_links = remove_links;
  request.move_out_path = move_out_path;
  request.move_out = move_out;
  request.plan = plan;
  request.top = top;
  // No method is taken from Python here: the exact options keep nullopt for it and pass the memory
  // limit and threads.
  request.exact_options = {std::nullopt, max_memory, threads};
  WhatIfReport report;
  run_for_python(
      [&](const RunContext& context, std::string& message) {
        return run_whatif(request, context, report, message);
      },
      path);
  py::dict values = run_fields(report.run);
  // p is None when each SRLG has its own probability from a file, as there is then no one p.
  values[key::kP] =
      report.srlg_probabilities.empty() ? py::object(py::float_(report.p)) : py::object(py::none());
  values[key::kSrlgProbabilities] = text_or_none(report.srlg_probabilities);
  values[key::kHardenTo] = report.harden_to;
  values[key::kObjective] = report.objective;
  values[key::kReliability] = report.reliability;
  // The error bound is NaN when R was sampled, shown as None.
  values[key::kErrorBound] = std::isnan(report.error_bound)
                                 ? py::object(py::none())
                                 : py::object(py::float_(report.error_bound));
  values[key::kReliabilityLow] = report.reliability_interval.low;
  values[key::kReliabilityHigh] = report.reliability_interval.high;
  values[key::kCandidateCount] = report.candidate_count;
  py::list candidates;
  for (const WhatIfOutcome& outcome : report.candidates) {
    // Candidates carry their rank, which changes whose gain intervals overlap share.
    candidates.append(whatif_outcome(key::kRank, outcome.rank, outcome, report.run));
  }
  values[key::kCandidates] = std::move(candidates);
  values[key::kPlanSteps] = report.plan_steps_asked;
  py::list steps;
  // Plan steps are numbered from 1: the third change in the plan gets step 3.
  for (std::size_t i = 0; i < report.plan.size(); ++i) {
    steps.append(
        whatif_outcome(key::kStep, static_cast<std::int64_t>(i) + 1, report.plan[i], report.run));
  }
  values[key::kPlan] = std::move(steps);
  return values;
}

// The facts of held spectra, as a result object of the package keeps them.
RunInfo held_run(const std::string& method, const std::string& instance_name,
                 const std::string& results_file, const std::vector<std::int32_t>& terminals,
                 bool free_edges_connect) {
  RunInfo run;
  run.method = method;
  run.instance_name = instance_name;
  run.results_file = results_file;
  run.terminals = terminals;
  run.free_edges_connect = free_edges_connect;
  return run;
}

// An estimate's counts, held for a reliability run; checked there as a report's counts are.
HeldSpectra held_estimate(
    const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>& connected,
    const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>& connected_with,
    std::int64_t sample_size, std::int64_t seed, bool seed_drawn, std::int64_t threads,
    bool free_edges_connect, const std::string& instance_name, const std::string& results_file,
    const std::vector<std::int32_t>& terminals, const std::vector<std::string>& connected_pairs,
    std::uint64_t terminal_pairs, double pairwise_none_up,
    const std::optional<py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>>&
        critical,
    const std::optional<py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>>&
        placed) {
  // A `connected` that is not one-dimensional gives width -1, which no shape can match, so the
  // square check below refuses it too. A `connected` of 3 entries needs a 3 by 3 connected_with.
  const py::ssize_t width = connected.ndim() == 1 ? connected.shape(0) : -1;
  if (width < 0 || connected_with.ndim() != 2 || connected_with.shape(0) != width ||
      connected_with.shape(1) != width) {
    throw py::value_error(
        "connected_with must be a square table with one row per entry of connected");
  }
  // N must fit the report's 32-bit sample size: 1 to 2147483647.
  if (sample_size < 1 || sample_size > 2147483647) {
    throw py::value_error("N is " + std::to_string(sample_size) +
                          "; expected a sample size from 1 to 2147483647");
  }
  HeldSpectra held;
  held.run = held_run("estimate", instance_name, results_file, terminals, free_edges_connect);
  held.run.sampled = true;
  held.run.sample_size = static_cast<std::int32_t>(sample_size);
  held.run.seed = static_cast<std::int32_t>(seed);
  held.run.seed_drawn = seed_drawn;
  held.run.thread_count = static_cast<int>(threads);
  held.run.srlg_count = static_cast<std::int32_t>(width);
  SpectraCounts& counts = held.counts;
  counts.srlg_count = static_cast<std::int32_t>(width);
  counts.sample_size = static_cast<std::int32_t>(sample_size);
  // The entries of `connected` are copied as they are; their range is checked later, by
  // check_estimate_counts in estimate_figures or by the reliability run.
  counts.connected.assign(connected.data(), connected.data() + width);
  // Each cell is checked against 0..N before it is narrowed to 32 bits, so the cast cannot lose
  // it: with N = 1000, a cell of 1001 or -1 is refused.
  for (py::ssize_t i = 0; i < width * width; ++i) {
    const std::int64_t count = connected_with.data()[i];
    if (count < 0 || count > sample_size) {
      throw py::value_error("connected_with holds " + std::to_string(count) +
                            "; expected counts from 0 to N");
    }
    counts.connected_with.push_back(static_cast<std::int32_t>(count));
  }
  // Both optional tables share one check; each tuple holds the table's name for messages, the
  // argument, and the vector it fills.
  for (const auto& [name, given, table] : {std::tuple{"critical", &critical, &counts.critical},
                                           std::tuple{"placed", &placed, &counts.placed}}) {
    // An absent table leaves its vector empty, which add_counts and the counts' readers take as
    // not given.
    if (!*given) {
      continue;
    }
    const auto& array = **given;
    if (array.ndim() != 2 || array.shape(0) != width || array.shape(1) != width) {
      throw py::value_error(std::string(name) +
                            " must be a square table with one row per entry of connected");
    }
    for (py::ssize_t i = 0; i < width * width; ++i) {
      const std::int64_t count = array.data()[i];
      if (count < 0 || count > sample_size) {
        throw py::value_error(std::string(name) + " holds " + std::to_string(count) +
                              "; expected counts from 0 to N");
      }
      table->push_back(static_cast<std::int32_t>(count));
    }
  }
  // Pair counts arrive as decimal text, as they can pass 64 bits; read_wide_count refuses anything
  // that is not a whole number.
  for (const std::string& text : connected_pairs) {
    WideCount count = 0;
    if (!read_wide_count(text, count)) {
      throw py::value_error("connected_pairs holds " + text + "; expected whole numbers");
    }
    counts.connected_pairs.push_back(count);
  }
  // terminal_pairs counts only with pair counts: without any, it is 0 whatever was passed, and the
  // held spectra are not pairwise.
  counts.terminal_pairs = connected_pairs.empty() ? 0 : terminal_pairs;
  held.pairwise = !connected_pairs.empty();
  held.pairwise_none_up = pairwise_none_up;
  return held;
}

// Spectra known by their values alone: exact ones, or an XML file's (method "xml"). Exact
// ones found by the decision diagram keep its figures, for the report.
HeldSpectra held_values(
    const std::string& method, const std::vector<double>& spectrum,
    const py::array_t<double, py::array::c_style | py::array::forcecast>& bim_spectra,
    bool free_edges_connect, const std::string& instance_name, const std::string& results_file,
    const std::vector<std::int32_t>& terminals, const std::optional<std::vector<double>>& pairwise,
    double pairwise_none_up, const std::string& exact_method, std::int32_t frontier_width,
    std::int32_t frontier_width_lower_bound, std::int32_t remembered_srlgs,
    std::uint64_t diagram_nodes, const std::optional<std::vector<std::string>>& connected,
    const std::optional<std::vector<std::vector<std::string>>>& connected_with) {
  HeldSpectra held;
  // Python's whole numbers of any size arrive as their decimal digits.
  const auto count_of = [](const std::string& digits) {
    if (digits.empty() || digits.size() > 4096 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      throw py::value_error("a subset count is \"" + printable(digits) +
                            "\"; expected a whole number");
    }
    return ExactCount(digits);
  };
  // Exact counts are kept only when both lists are given; one without the other leaves both empty.
  if (connected && connected_with) {
    for (const std::string& digits : *connected) {
      held.exact_connected.push_back(count_of(digits));
    }
    for (const std::vector<std::string>& row : *connected_with) {
      std::vector<ExactCount>& counts = held.exact_connected_with.emplace_back();
      for (const std::string& digits : row) {
        counts.push_back(count_of(digits));
      }
    }
  }
  held.run = held_run(method, instance_name, results_file, terminals, free_edges_connect);
  held.run.exact_method = exact_method;
  held.run.diagram.frontier_width = frontier_width;
  held.run.diagram.frontier_width_lower_bound = frontier_width_lower_bound;
  held.run.diagram.most_remembered = remembered_srlgs;
  held.run.diagram.nodes = diagram_nodes;
  held.spectrum = spectrum;
  // The BIM table must be square with one row per spectrum entry: a spectrum of 5 entries needs a
  // 5 by 5 table, or a ValueError is raised.
  held.bim_spectra = array_to_rows(bim_spectra, spectrum.size());
  held.pairwise = pairwise.has_value();
  // Without pairwise shares, the held spectra are not pairwise and keep an empty share list.
  held.pairwise_shares = pairwise.value_or(std::vector<double>{});
  held.pairwise_none_up = pairwise_none_up;
  return held;
}

// The points of a curve as columns: p, R, R_low, R_high, unreliability.
py::dict point_columns(const std::vector<ReliabilityPoint>& points) {
  namespace key = report_keys;
  // One column for each field and one row for each point, in the points' order.
  std::vector<double> p;
  std::vector<double> reliability;
  std::vector<double> low;
  std::vector<double> high;
  std::vector<double> unreliability;
  for (const ReliabilityPoint& point : points) {
    p.push_back(point.p);
    reliability.push_back(point.reliability);
    low.push_back(point.interval.low);
    high.push_back(point.interval.high);
    unreliability.push_back(point.unreliability);
  }
  py::dict columns;
  columns[key::kP] = to_array(p);
  columns[key::kR] = to_array(reliability);
  columns[key::kRLow] = to_array(low);
  columns[key::kRHigh] = to_array(high);
  columns[key::kUnreliability] = to_array(unreliability);
  return columns;
}

// The ranking as columns, most important first.
py::dict ranking_columns(const std::vector<SrlgImportance>& ranking,
                         const std::map<std::int32_t, std::string>& srlg_names) {
  namespace key = report_keys;
  std::vector<std::int32_t> ranks;
  std::vector<std::int32_t> ids;
  std::vector<double> importance;
  std::vector<double> low;
  std::vector<double> high;
  std::vector<double> up;
  std::vector<double> down;
  const auto count = static_cast<py::ssize_t>(ranking.size());
  // The resolved flags go straight into a bool array, written cell by cell in the loop.
  py::array_t<bool> resolved(count);
  py::list tie_groups;
  py::list names;
  for (std::size_t i = 0; i < ranking.size(); ++i) {
    const SrlgImportance& entry = ranking[i];
    // The rank is the position plus 1, so the ranking must already come most important first.
    ranks.push_back(static_cast<std::int32_t>(i + 1));
    ids.push_back(entry.srlg);
    const auto name = srlg_names.find(entry.srlg);
    // An SRLG with no name gets None, which is why names are gathered in a Python list.
    names.append(name == srlg_names.end() ? py::object(py::none()) : py::str(name->second));
    importance.push_back(entry.importance);
    low.push_back(entry.interval.low);
    high.push_back(entry.interval.high);
    resolved.mutable_at(static_cast<py::ssize_t>(i)) = entry.resolved;
    // A tie group of 0 or less means the SRLG ties with none, shown as None.
    tie_groups.append(entry.tie_group > 0 ? py::object(py::int_(entry.tie_group))
                                          : py::object(py::none()));
    up.push_back(entry.reliability_up);
    down.push_back(entry.reliability_down);
  }
  py::dict columns;
  columns[key::kRank] = py::array_t<std::int32_t>(count, ranks.data());
  columns[key::kSrlg] = py::array_t<std::int32_t>(count, ids.data());
  // None where an SRLG has no name, as JSON's null.
  columns[key::kName] = py::module_::import("numpy").attr("array")(names, "object");
  columns[key::kImportance] = to_array(importance);
  columns[key::kImportanceLow] = to_array(low);
  columns[key::kImportanceHigh] = to_array(high);
  columns[key::kResolved] = std::move(resolved);
  // None where an SRLG ties with none, as JSON's null.
  columns[key::kTieGroup] = py::module_::import("numpy").attr("array")(tie_groups, "object");
  columns[key::kRUp] = to_array(up);
  columns[key::kRDown] = to_array(down);
  return columns;
}

// The source of a reliability run: an instance (with `instance`), a held result, or a
// Varnak XML file or an estimate's report at `path`.
py::dict reliability_from_python(
    const NetworkInstance* instance, const HeldSpectra* held, const std::string& path,
    const std::string& name, const std::string& file_kind, bool exact,
    std::optional<std::int64_t> sample_size, std::optional<std::int64_t> seed,
    std::optional<std::int64_t> threads, const std::optional<std::string>& free_connected,
    const std::optional<std::string>& method, const std::optional<std::string>& max_memory,
    const std::optional<std::vector<TerminalItem>>& terminals, bool pairwise,
    const std::optional<std::vector<std::string>>& p, std::optional<std::int64_t> grid,
    const std::optional<std::string>& rank_at, std::optional<std::int64_t> top,
    const std::optional<std::string>& tail_exact, std::optional<double> rel_error,
    std::optional<std::int64_t> max_sample_size,
    const std::optional<std::string>& srlg_probabilities, bool importance) {
  namespace key = report_keys;
  ReliabilityRequest request;
  // The first source given wins: an instance, then held spectra, then an XML file, and a results
  // report otherwise.
  if (instance != nullptr) {
    request.graph = instance_source(*instance, path, name);
  } else if (held != nullptr) {
    request.held = held;
  } else if (file_kind == "xml") {
    request.xml_path = path;
  } else {
    request.results_path = path;
  }
  request.exact = exact;
  request.sampling = {sample_size, seed, threads};
  request.free_connected = free_connected;
  // The same thread count goes to sampling and to the exact options, so either method uses it.
  request.exact_options = {method, max_memory, threads};
  request.terminals = terminal_request(terminals, pairwise);
  request.p = p;
  request.grid = grid;
  request.rank_at = rank_at;
  request.top = top;
  request.tail_exact = tail_exact;
  request.rel_error = rel_error;
  request.max_sample_size = max_sample_size;
  request.srlg_probabilities = srlg_probabilities;
  request.importance = importance;
  ReliabilityReport report;
  run_for_python(
      [&](const RunContext& context, std::string& message) {
        return run_reliability(request, context, report, message);
      },
      path);
  py::dict values = run_fields(report.run);
  values[key::kSrlgProbabilities] = text_or_none(report.srlg_probabilities);
  // A goal of 0 means none was asked for, shown as None.
  values[key::kRelError] =
      report.relative_error > 0.0 ? py::object(py::float_(report.relative_error)) : py::none();
  values[key::kStopReason] = text_or_none(report.stop_reason);
  // -1 means no exact tail was asked for, shown as None.
  values[key::kExactTailDepth] =
      report.exact_tail_depth >= 0 ? py::object(py::int_(report.exact_tail_depth)) : py::none();
  // The spectrum counts are None when the run did not sample.
  values[key::kConnected] =
      report.connected.empty()
          ? py::object(py::none())
          : py::object(py::array_t<std::int64_t>(static_cast<py::ssize_t>(report.connected.size()),
                                                 report.connected.data()));
  // A key not in report_keys: the package's own flag for whether the curve's intervals mean
  // anything.
  values["has_intervals"] = report.has_intervals;
  values[key::kReliability] = point_columns(report.curve);
  if (!report.pairwise.empty()) {
    values[key::kPairwise] = to_array(report.pairwise);
  }
  if (report.ranked) {
    // The ranking dict starts with the single rank_at point's columns, each one value long, then
    // takes the ranking's columns, so any key both share keeps the ranking's value.
    py::dict ranking = point_columns({report.rank_at});
    for (auto item : ranking_columns(report.ranking, report.run.srlg_names)) {
      ranking[item.first] = item.second;
    }
    values[key::kImportance] = std::move(ranking);
  }
  return values;
}

// What an estimate's report gives beside its counts, made by varnak-tools' own
// add_confidence: values count / N, Wilson intervals from the counts, the DKW band. The
// counts are first checked as a report's counts are, so that counts no run can give are
// refused however they reach the package.
py::dict estimate_figures(const HeldSpectra& held) {
  // Counts no run could give are refused before any figure is made from them.
  std::string failure;
  if (check_estimate_counts(held.run, held.counts, failure) != 0) {
    throw py::value_error(failure);
  }
  EstimateReport report;
  report.counts = held.counts;
  add_confidence(report);
  // The BIM spectra come from the counts, with the free-edge flag of the run that made them.
  const SpectraSummary spectra = summary_of_counts(held.counts, held.run.free_edges_connect);
  std::vector<double> wilson_low;
  std::vector<double> wilson_high;
  std::vector<double> band_low;
  std::vector<double> band_high;
  for (std::size_t j = 0; j < report.spectrum.size(); ++j) {
    // The band has the same half-width around every entry of the spectrum.
    const Interval band = band_around(report.spectrum[j], report.band_half_width);
    wilson_low.push_back(report.wilson[j].low);
    wilson_high.push_back(report.wilson[j].high);
    band_low.push_back(band.low);
    band_high.push_back(band.high);
  }
  py::dict figures;
  figures[report_keys::kSpectrum] = to_array(report.spectrum);
  figures[report_keys::kBimSpectra] = rows_to_array(spectra.bim_spectra);
  figures[report_keys::kWilsonLow] = to_array(wilson_low);
  figures[report_keys::kWilsonHigh] = to_array(wilson_high);
  figures[report_keys::kBandHalfWidth] = report.band_half_width;
  figures[report_keys::kBandLow] = to_array(band_low);
  figures[report_keys::kBandHigh] = to_array(band_high);
  // Pairwise figures appear only when add_confidence filled them, from counts that hold pair
  // counts.
  if (!report.pairwise.empty()) {
    std::vector<double> pairwise_low;
    std::vector<double> pairwise_high;
    for (const Interval& interval : report.pairwise_wilson) {
      pairwise_low.push_back(interval.low);
      pairwise_high.push_back(interval.high);
    }
    figures[report_keys::kPairwise] = to_array(report.pairwise);
    figures[report_keys::kPairwiseLow] = to_array(pairwise_low);
    figures[report_keys::kPairwiseHigh] = to_array(pairwise_high);
  }
  return figures;
}

// A Varnak XML result file, checked as varnak-tools reliability --xml checks it.
py::tuple read_xml_file(const std::string& path) {
  XmlResults results;
  std::string failure;
  // A refused file is a RuntimeError carrying the reader's message, unlike read_spectra_file,
  // which raises VarnakError.
  if (read_xml_results(path, results, failure) != 0) {
    throw std::runtime_error(failure);
  }
  return py::make_tuple(to_array(results.spectrum), rows_to_array(results.bim_spectra));
}

// An estimate's or an exact JSON or CSV report, read and checked by varnak-tools
// reliability --results' own reader, so that both refuse the same files with the same
// messages; a refusal is a VarnakError. "command" tells which report it was.
py::dict read_spectra_file(const std::string& path) {
  namespace key = report_keys;
  SpectraReport read;
  std::string failure;
  if (read_spectra_report(path, read, failure) != 0) {
    // The reader's message starts "FILE line N: " when a line is to blame.
    const std::string head = printable(path) + " line ";
    std::size_t line = 0;
    // No match, or no digits after the head, leaves the line at 0, which the error takes as no
    // line to blame.
    if (failure.starts_with(head)) {
      std::from_chars(failure.data() + head.size(), failure.data() + failure.size(), line);
    }
    raise_varnak_error(failure, path, line);
  }
  // The command key is added so the Python side knows which kind of report it got.
  if (read.exact) {
    py::dict report = exact_values(read.exact_report);
    report[key::kCommand] = key::kExactCommand;
    return report;
  }
  const EstimateResults& results = read.estimate;
  py::dict report = run_fields(results.run);
  report[key::kCommand] = key::kEstimateCommand;
  add_counts(results.counts, report);
  // The none-up share is added only with pair counts, as estimate_from_python adds it only when
  // pairwise.
  if (!results.counts.connected_pairs.empty()) {
    report[key::kPairwiseNoneUp] = results.pairwise_none_up;
  }
  return report;
}

}  // namespace
}  // namespace varnak

PYBIND11_MODULE(_varnak, module) {
  using namespace varnak;
  module.doc() =
      "Varnak's C++ library: instance files and the runs of varnak-tools' commands, "
      "estimate, exact, reliability, cuts and whatif";

  // Every field is read-only from Python; with pybind11/stl.h, each read of a map converts it into
  // a new dict.
  py::class_<NetworkInstance>(module, "NetworkInstance")
      .def_readonly("vertex_count", &NetworkInstance::vertex_count)
      .def_readonly("edge_count", &NetworkInstance::edge_count)
      .def_readonly("srlg_count", &NetworkInstance::srlg_count)
      .def_readonly("edges", &NetworkInstance::edges)
      .def_readonly("srlgs", &NetworkInstance::srlgs)
      .def_readonly("vertex_names", &NetworkInstance::vertex_names)
      .def_readonly("srlg_names", &NetworkInstance::srlg_names)
      .def_readonly("vertex_roles", &NetworkInstance::vertex_roles);
  // Held spectra have no attributes on the Python side; the package only passes them back into
  // reliability, estimate_figures and name_held.
  py::class_<HeldSpectra>(module, "HeldSpectra",
                          "A result's spectra, held for a reliability run or for figures");

  module.attr("LOAD_OK") = kLoadOk;
  // The confidence level, as the complement of the band's alpha.
  module.attr("CONFIDENCE_LEVEL") = 1.0 - kBandAlpha;
  module.attr("MAX_EXACT_SRLGS") = kMaxExactSrlgs;
  py::dict keys;
  // Maps each Python-side name to the report key it stands for, so the package reads the dicts
  // above under the same keys.
  for (const auto& [python_name, key] : report_keys::kByPythonName) {
    keys[python_name] = key;
  }
  module.attr("REPORT_KEYS") = keys;

  module.def("read_instance", &read_instance_file, py::arg("path"));
  module.def("make_instance", &make_instance, py::arg("vertex_count"), py::arg("edge_count"),
             py::arg("srlg_count"), py::arg("edges"), py::arg("srlgs"), py::arg("vertex_names"),
             py::arg("srlg_names"), py::arg("vertex_roles"));
  module.def("printable", &printable, py::arg("text"));
  module.def("free_edges_connect", &free_edges_connect, py::arg("instance"));
  module.def("estimate", &estimate_from_python, py::arg("instance"), py::arg("path"),
             py::arg("name"), py::arg("n"), py::arg("seed"), py::arg("threads"),
             py::arg("terminals"), py::arg("pairwise"), py::arg("outpath"));
  module.def("exact", &exact_from_python, py::arg("instance"), py::arg("path"), py::arg("name"),
             py::arg("method"), py::arg("max_memory"), py::arg("threads"), py::arg("terminals"),
             py::arg("pairwise"));
  module.def("cuts", &cuts_from_python, py::arg("instance"), py::arg("path"), py::arg("name"),
             py::arg("max_size"), py::arg("terminals"));
  module.def("whatif", &whatif_from_python, py::arg("instance"), py::arg("path"), py::arg("name"),
             py::arg("p"), py::arg("srlg_p"), py::arg("terminals"), py::arg("harden"),
             py::arg("harden_to"), py::arg("add_links_path"), py::arg("add_links"),
             py::arg("remove_links"), py::arg("move_out_path"), py::arg("move_out"),
             py::arg("plan"), py::arg("top"), py::arg("max_memory"), py::arg("threads"),
             py::arg("n"), py::arg("seed"), py::arg("pairwise"));
  module.def("reliability", &reliability_from_python, py::arg("instance"), py::arg("held"),
             py::arg("path"), py::arg("name"), py::arg("file_kind"), py::arg("exact"), py::arg("n"),
             py::arg("seed"), py::arg("threads"), py::arg("free_connected"), py::arg("method"),
             py::arg("max_memory"), py::arg("terminals"), py::arg("pairwise"), py::arg("p"),
             py::arg("grid"), py::arg("rank_at"), py::arg("top"), py::arg("tail_exact"),
             py::arg("rel_error"), py::arg("max_n"), py::arg("srlg_p"), py::arg("importance"));
  module.def("held_estimate", &held_estimate, py::arg("connected"), py::arg("connected_with"),
             py::arg("n"), py::arg("seed"), py::arg("seed_drawn"), py::arg("threads"),
             py::arg("free_edges_connect"), py::arg("instance"), py::arg("results_file"),
             py::arg("terminals"), py::arg("connected_pairs"), py::arg("terminal_pairs"),
             py::arg("pairwise_none_up"), py::arg("critical") = py::none(),
             py::arg("placed") = py::none());
  module.def("held_values", &held_values, py::arg("method"), py::arg("spectrum"),
             py::arg("bim_spectra"), py::arg("free_edges_connect"), py::arg("instance"),
             py::arg("results_file"), py::arg("terminals"), py::arg("pairwise"),
             py::arg("pairwise_none_up"), py::arg("exact_method"), py::arg("frontier_width") = 0,
             py::arg("frontier_width_lower_bound") = 0, py::arg("remembered_srlgs") = 0,
             py::arg("diagram_nodes") = 0, py::arg("connected") = py::none(),
             py::arg("connected_with") = py::none());
  // Replaces both name maps of held spectra in place, so later reports of a reliability run show
  // the names beside the ids.
  module.def(
      "name_held",
      [](HeldSpectra& held, std::map<std::int32_t, std::string> vertex_names,
         std::map<std::int32_t, std::string> srlg_names) {
        held.run.vertex_names = std::move(vertex_names);
        held.run.srlg_names = std::move(srlg_names);
      },
      py::arg("held"), py::arg("vertex_names"), py::arg("srlg_names"));
  module.def("estimate_figures", &estimate_figures, py::arg("held"));
  module.def("read_xml_results", &read_xml_file, py::arg("path"));
  // Exported under the reader's name; a refused file raises VarnakError with its line.
  module.def("read_spectra_report", &read_spectra_file, py::arg("path"));
}
