/*
 * Implements the cuts command: it reads the graph, the size bound and the terminals, lets run_cuts
 * search the minimal SRLG cut sets, and writes the report through write_report. run_cuts fills the
 * CutsReport and the CutSetStore together, and writing the report needs both. With keep_in_files
 * the sets go to temporary files placed from report_path, as the help text tells the user.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "runs/cuts_run.hpp"
#include "tools/command_line.hpp"

namespace varnak {
namespace {

constexpr const char* kCutsHelp =
    "Usage: varnak-tools cuts --graph FILE --max-size K [--terminals LIST] [--format F]\n"
    "\n"
    "Lists every minimal SRLG cut set of at most K SRLGs: a set whose failure (every\n"
    "other SRLG up) disconnects the network while no smaller part of it does. Size 1\n"
    "gives the single points of failure, size 2 the dual failures. Each set comes with\n"
    "the vertices it cuts off from the rest, the rest being the largest piece left.\n"
    "Edges come up by the estimator's rules. The count is exact.\n"
    "\n"
    "The sets of at most K SRLGs are searched in order of their ids; a set that\n"
    "disconnects is not extended. A search expected to take a second or more says on\n"
    "standard error, before it starts, how many sets it will check and for about how\n"
    "long, as estimated on the network. A network that is not connected even with\n"
    "every SRLG up is refused, as is a K whose sets would take too long to check (the\n"
    "message gives their number and the time estimated).\n"
    "\n"
    "With --terminals, the sets whose failure separates those vertices, each with the\n"
    "terminals it cuts off from the piece that holds most of them.\n"
    "\n"
    "The sets wait for the counts that come before them in temporary files next to the\n"
    "--report file (for standard output: in $TMPDIR, else /tmp), about the report's size,\n"
    "removed when the run ends; memory stays bounded by the network.\n";

}  // namespace

int run_cuts_command(ToolsConsole& console, const std::vector<std::string>& args) {
  const std::string command = "cuts";
  po::options_description options("Options");
  options.add_options()("graph", po::value<std::string>()->required(), "instance file (required)")(
      "max-size", po::value<std::int32_t>()->required(),
      "largest number of SRLGs in a cut set (required)");
  // false: cuts takes --terminals but offers no --pairwise.
  add_terminal_options(options, false);
  add_report_options(options);
  po::variables_map given;
  if (const int code = parse_options(console, command, kCutsHelp, options, args, given);
      code >= 0) {
    return code;
  }
  ReportOptions report_options;
  if (const int code = read_report_options(console, command, given, report_options); code >= 0) {
    return code;
  }
  CutsRequest request;
  request.instance.path = given["graph"].as<std::string>();
  request.max_size = given["max-size"].as<std::int32_t>();
  request.terminals = terminal_request(given);
  // The run is told where the report goes so that the files keeping the sets can sit beside it.
  request.keep_in_files = true;
  request.report_path = report_options.path;
  // Notes go to standard error and are flushed at once, so the count and time estimate show before
  // a long search begins; the lambda holds console and command by reference and is valid only
  // while this function runs.
  request.note = [&console, &command](const std::string& note) {
    console.err << kProgram << ' ' << command << ": " << note << '\n' << std::flush;
  };
  CutsReport report;
  CutSetStore store;
  std::string message;
  // The run context is made here, so the progress display is set up only when standard error is a
  // terminal.
  if (const int code = run_cuts(request, run_context(console), report, store, message);
      code != kExitSuccess) {
    return report_refusal(console, command, code, message);
  }
  return write_report(console, command, report_options,
                      [&report, &store, &report_options](std::ostream& out) {
                        write_cuts_report(out, report, store, report_options.format);
                      });
}

}  // namespace varnak
