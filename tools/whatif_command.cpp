/*
 * Turns the whatif subcommand's arguments into a WhatIfRequest, runs it, and writes the report.
 * Control passes through the option list, parse_options, read_report_options, the filling of the
 * request, run_whatif, and then either report_refusal or write_report. Each stage can end the
 * command early by returning its exit code. Values are copied into the request as optional strings
 * or integers, and no combination of them is checked in this file.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "common/machine_cores.hpp"
#include "runs/whatif_run.hpp"
#include "tools/command_line.hpp"

namespace varnak {
namespace {

// Passed to parse_options as this command's help text. The options described in it should match
// the option list built in run_whatif_command, or the help will name options that do not parse.
constexpr const char* kWhatIfHelp =
    "Usage: varnak-tools whatif --graph FILE (--p P | --srlg-p FILE) [--terminals LIST]\n"
    "                           [--pairwise] [--harden all|IDS] [--harden-to P2]\n"
    "                           [--add-links FILE] [--remove-links IDS] [--move-out FILE]\n"
    "                           [--plan K] [--top T] [--N SAMPLES] [--seed S] [options]\n"
    "\n"
    "How much does R, the probability that the network is connected (the --terminals in\n"
    "one piece), rise with each candidate change, and which single change buys most?\n"
    "Each SRLG is up independently, with probability --p, or with its own from --srlg-p's\n"
    "'id,p' lines. With --pairwise the changes are weighed by the expected share of\n"
    "terminal pairs (all vertex pairs without --terminals) that are connected instead.\n"
    "\n"
    "Candidates:\n"
    "  --harden all|IDS   each SRLG named (or all) made never to fail, or with\n"
    "                     --harden-to P2 to be up with probability P2. R is linear in\n"
    "                     each SRLG's p, so the exact gain is (P2 - p_s) times the SRLG's\n"
    "                     Birnbaum importance, with no diagram of its own.\n"
    "  --add-links FILE   each line a link to add: 'u,v' (in a new SRLG of its own, up\n"
    "                     with probability --p), 'u,v,S1;S2' (in the SRLGs S1 and S2 that\n"
    "                     are there), or 'u,v,,P' (in a new SRLG of its own up with\n"
    "                     probability P; needed with --srlg-p). The link takes the next\n"
    "                     link id, its own SRLG the next SRLG id.\n"
    "  --remove-links IDS each link named taken out (its id stays unused)\n"
    "  --move-out FILE    each line 'link,srlg': the link no longer in that SRLG\n"
    "In the files, empty lines and lines starting with # are passed over.\n"
    "\n"
    "Exact: every figure from the decision diagram over the SRLGs (with --pairwise, the\n"
    "pairwise frontier search), every change but a hardening of R by a fresh exact run on\n"
    "the changed network. Sampled, with --N, or on 100000 samples when the exact\n"
    "computation does not fit in --max-memory: every SRLG's state in sample i is drawn\n"
    "from (--seed, i, SRLG id) alone, and every change is weighed on the same samples,\n"
    "so R after a change is R before of a sampled run on the changed network with the\n"
    "same --seed and --N. The gain is the mean difference over the samples, with a 95%\n"
    "interval; R before and after have theirs.\n"
    "\n"
    "The changes are ranked by gain, R after minus R before, largest first; equal gains\n"
    "keep the order given, and changes whose gain intervals overlap (exact: the\n"
    "rounding's bound) share a rank ('=' in the text). --top shows the first T (default:\n"
    "all).\n"
    "\n"
    "--plan K adds a greedy plan: make the change of largest gain, weigh the remaining\n"
    "changes again on the changed network (on the same samples), and so on for K steps,\n"
    "or until no change left raises R. On a terminal a progress bar counts the diagrams\n"
    "or the samples.\n";

}  // namespace

int run_whatif_command(ToolsConsole& console, const std::vector<std::string>& args) {
  const std::string command = "whatif";
  po::options_description options("Options");
  // The terminal options added here are read back at the request stage through terminal_request,
  // so both calls must use the same options.
  add_terminal_options(options, false);
  // Options given without po::value, such as pairwise, are plain flags. The rest are read only if
  // present. The exception is threads: its default_value puts it in the map even when it is not
  // given.
  options.add_options()("pairwise",
                        "weigh the expected share of terminal pairs connected instead of R")(
      "graph", po::value<std::string>(), "an instance file")(
      "p", po::value<std::string>(), "every SRLG's probability of being up")(
      "srlg-p", po::value<std::string>(),
      "file of 'id,p' lines, each SRLG's own probability, or all:P for P everywhere")(
      "harden", po::value<std::string>(), "all, or a comma list of SRLG ids to harden")(
      "harden-to", po::value<std::string>(),
      "with --harden: the hardened SRLGs' probability (default 1, never failing)")(
      "add-links", po::value<std::string>(), "file of links to add, one a line")(
      "remove-links", po::value<std::string>(), "a comma list of link ids to remove")(
      "move-out", po::value<std::string>(), "file of 'link,srlg' lines")(
      "plan", po::value<std::int64_t>(), "a greedy plan of this many steps")(
      "top", po::value<std::int64_t>(), "changes shown, 0 for all (default: all)")(
      "max-memory", po::value<std::string>(),
      "memory for the decision diagram (default: half of this machine's, or of the "
      "address-space limit)")("N", po::value<std::int64_t>(), "estimate on this many samples")(
      "seed", po::value<std::int64_t>(), "seed of the samples (default: drawn and shown)")(
      "threads", po::value<int>()->default_value(machine_cores(), "the machine's cores"),
      "threads that count the decision diagram or play the samples");
  // The report options are added before parsing so that read_report_options can find them in the
  // same variables map.
  add_report_options(options);
  po::variables_map given;
  // A nonnegative code from parse_options means the command stops now, for example after showing
  // help or on a bad option. It is returned as the exit code. A negative code means carry on.
  if (const int code = parse_options(console, command, kWhatIfHelp, options, args, given);
      code >= 0) {
    return code;
  }
  ReportOptions report_options;
  // The same convention applies here: a nonnegative code ends the command before any request is
  // built.
  if (const int code = read_report_options(console, command, given, report_options); code >= 0) {
    return code;
  }
  WhatIfRequest request;
  // The graph source is set only when --graph is given. Otherwise request.graph keeps its default.
  if (const auto graph = given_value<std::string>(given, "graph")) {
    request.graph = InstanceSource{*graph, nullptr, ""};
  }
  // --p and --srlg-p are kept as unparsed strings. Both may be present, and choosing between them
  // is not done here.
  request.p = given_value<std::string>(given, "p");
  request.srlg_probabilities = given_value<std::string>(given, "srlg-p");
  request.terminals = terminal_request(given);
  request.harden = given_value<std::string>(given, "harden");
  request.harden_to = given_value<std::string>(given, "harden-to");
  request.add_links_path = given_value<std::string>(given, "add-links");
  request.remove_links = given_value<std::string>(given, "remove-links");
  request.move_out_path = given_value<std::string>(given, "move-out");
  // plan, top, N and seed are read as std::int64_t, matching the types declared in the option
  // list. A mismatch between the two would make given_value read the wrong type.
  request.plan = given_value<std::int64_t>(given, "plan");
  request.top = given_value<std::int64_t>(given, "top");
  // The exact-computation settings are built from the whole variables map rather than from single
  // options like the lines around it.
  request.exact_options = exact_request_options(given);
  request.sample_size = given_value<std::int64_t>(given, "N");
  request.seed = given_value<std::int64_t>(given, "seed");
  WhatIfReport report;
  std::string message;
  // run_whatif fills report on success and message on refusal. Any code other than kExitSuccess
  // goes to report_refusal together with that message.
  if (const int code = run_whatif(request, run_context(console), report, message);
      code != kExitSuccess) {
    return report_refusal(console, command, code, message);
  }
  // The lambda captures report and report_options by reference. This holds because both live in
  // this function until write_report returns.
  return write_report(console, command, report_options,
                      [&report, &report_options](std::ostream& out) {
                        // The report is written in the format read by read_report_options, so text
                        // and other formats share one path.
                        write_whatif_report(out, report, report_options.format);
                      });
}

}  // namespace varnak
