/*
 * Implements the exact command: it collects the graph, the method and memory limit, the thread
 * count, the terminals and the report format, runs run_exact and writes its report. It follows the
 * steps the other commands share. It parses and stops on any exit code, checks the report options
 * and builds the request. It then reports a refusal, or writes the report on the reporting rank.
 */
#include <string>
#include <vector>

#include "common/machine_cores.hpp"
#include "runs/exact_run.hpp"
#include "tools/command_line.hpp"

namespace varnak {
namespace {

constexpr const char* kExactHelp =
    "Usage: varnak-tools exact --graph FILE [--method auto|subsets|diagram]\n"
    "                          [--max-memory SIZE] [--threads T] [--terminals LIST]\n"
    "                          [--pairwise] [--format text|csv|json]\n"
    "\n"
    "Computes the spectrum and the BIM spectra exactly. The first k SRLGs of a\n"
    "uniformly random order are a uniformly random k-subset, so spectrum entry k is\n"
    "the share of k-subsets of SRLGs whose coming up connects the network, and BIM\n"
    "entry (s, k) the share of those that also hold SRLG s. Counts are exact integers\n"
    "of any size. Edges come up by the estimator's rules.\n"
    "\n"
    "Two methods: 'subsets' enumerates the SRLG subsets depth first (up to 30 SRLGs;\n"
    "a branch stops once it connects or can no longer connect); 'diagram' builds a\n"
    "decision diagram over the SRLGs edge by edge, whose size grows with the width\n"
    "of the network (the vertices and SRLGs it must remember between edges), not with\n"
    "2^S. 'auto' (the default) enumerates up to 16 SRLGs and builds the diagram above.\n"
    "A diagram that outgrows --max-memory (default: half of this machine's memory, or\n"
    "of the address-space limit if one is set; SIZE in bytes or with K, M, G or T) ends\n"
    "with a message: use estimate then. The diagram is counted on --threads T threads\n"
    "(default: the machine's cores), each with its own tables counted against\n"
    "--max-memory: fewer threads run when the budget cannot hold the tables of so\n"
    "many. The counts are the same for any T.\n"
    "On a terminal a progress line shows the level and its states.\n"
    "\n"
    "With --terminals, connected means those vertices in one piece. --pairwise adds\n"
    "the share of terminal pairs (all vertex pairs without --terminals) connected,\n"
    "over the k-subsets. --terminals takes either method (the diagram carries in its\n"
    "states which pieces hold a terminal). With --pairwise, the subset enumeration\n"
    "cuts no branch (a subset that cannot connect still counts its pairs) and refuses\n"
    "more than 24 SRLGs; the diagram adds a frontier search over its states that\n"
    "counts the pairs, for as many SRLGs as the diagram takes. 'auto' takes the\n"
    "enumeration up to 16 SRLGs, as without --pairwise.\n";

}  // namespace

int run_exact_command(ToolsConsole& console, const std::vector<std::string>& args) {
  const std::string command = "exact";
  po::options_description options("Options");
  options.add_options()("graph", po::value<std::string>()->required(), "instance file (required)");
  // add_exact_options gives only --method and --max-memory; --threads is registered just below
  // with this command's own wording, and exact_request_options takes it up only when typed.
  add_exact_options(options);
  // The machine_cores() default serves the help text only: an untyped --threads leaves the
  // request's threads empty.
  options.add_options()("threads",
                        po::value<int>()->default_value(machine_cores(), "the machine's cores"),
                        "threads that count the decision diagram");
  // with_pairwise defaults to true, so this command offers --pairwise.
  add_terminal_options(options);
  add_report_options(options);
  po::variables_map given;
  if (const int code = parse_options(console, command, kExactHelp, options, args, given);
      code >= 0) {
    return code;
  }
  ReportOptions report_options;
  // Checked before the run, so a bad --format, or no --report under mpirun, costs no computation.
  if (const int code = read_report_options(console, command, given, report_options); code >= 0) {
    return code;
  }
  ExactRequest request;
  request.instance.path = given["graph"].as<std::string>();
  request.options = exact_request_options(given);
  request.terminals = terminal_request(given);
  ExactReport report;
  std::string message;
  // A non-zero code from run_exact comes with message; report_refusal turns it into a usage error
  // (2) or a failure (1).
  if (const int code = run_exact(request, run_context(console), report, message);
      code != kExitSuccess) {
    return report_refusal(console, command, code, message);
  }
  return write_report(console, command, report_options,
                      [&report, &report_options](std::ostream& out) {
                        write_exact_report(out, report, report_options.format);
                      });
}

}  // namespace varnak
