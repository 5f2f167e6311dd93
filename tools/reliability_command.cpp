/*
 * Implements the reliability command, which computes R(p), Birnbaum importances and rankings from
 * one of several sources: --xml, --results, or --graph with --exact or --N. This file only
 * registers the options and copies them into a ReliabilityRequest. Choosing among the sources and
 * checking that the options fit together are not done here; run_reliability receives every option,
 * whether or not it applies. Most fields are read with given_value, so an option left at its
 * default arrives as nullopt rather than as the default's value. Reporting follows the shared
 * steps of parse, report options, run and write_report.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "common/machine_cores.hpp"
#include "runs/reliability_run.hpp"
#include "tools/command_line.hpp"

namespace varnak {
namespace {

constexpr const char* kReliabilityHelp =
    "Usage: varnak-tools reliability (--xml FILE | --results FILE |\n"
    "                                 --graph FILE (--exact | --N SAMPLES))\n"
    "                                [--p LIST]... [--grid POINTS] [--rank-at P] [options]\n"
    "\n"
    "With every SRLG up independently with probability p, the network is connected\n"
    "with probability\n"
    "  R(p) = sum over k = 0..S of C(S,k) p^k (1-p)^(S-k) y_k,\n"
    "y_k being the spectrum entry for k SRLGs up. y_0 is 1 when the edges in no SRLG\n"
    "connect the network by themselves, else 0. A graph tells this; a Varnak XML file\n"
    "does not (its spectrum starts at k = 1), so for --xml it is taken from\n"
    "--free-connected, 'no' by default.\n"
    "\n"
    "The Birnbaum importance of SRLG s is I_s(p) = R(p | s up) - R(p | s down), found\n"
    "from the BIM spectra z: P(connected | s up, k up) = z_{s,k} S / k and\n"
    "P(connected | s down, k up) = (y_k - z_{s,k}) S / (S - k). Estimated values are\n"
    "held to [0, 1]. Values from an XML file carry its six decimals only.\n"
    "\n"
    "R(p) is given at the --p values, or else on a grid of evenly spaced p from 0 to 1\n"
    "(11 points unless --grid says otherwise). --rank-at adds the SRLGs ranked by\n"
    "importance at that p.\n"
    "\n"
    "Estimated figures come with 95% intervals made from the sample counts: with --N,\n"
    "or from the JSON or CSV report of varnak-tools estimate (--results), which keeps\n"
    "them. A rank is resolved when the intervals keep its SRLG apart from all others.\n"
    "The JSON or CSV report of varnak-tools exact (--results) gives the exact figures.\n"
    "An XML file keeps no counts, so its figures have no intervals.\n"
    "\n"
    "With --graph, --terminals makes connected mean those vertices in one piece, and\n"
    "--pairwise adds the expected share of terminal pairs (all vertex pairs without\n"
    "--terminals) connected at each p, from the pairwise shares pi_k as R(p) comes\n"
    "from y_k: sum over k of C(S,k) p^k (1-p)^(S-k) pi_k.\n"
    "\n"
    "With --graph, --exact and --srlg-p FILE, each SRLG s is up with its own\n"
    "probability p_s, read from FILE's lines 'id,p' (one for every SRLG; empty lines and\n"
    "lines starting with # are passed over), or all:P for P everywhere. R and every\n"
    "SRLG's importance are then computed exactly from the decision diagram over the\n"
    "SRLGs, without spectra, with --terminals if given; --pairwise adds the expected\n"
    "share of terminal pairs connected, exactly in doubles from the pairwise frontier\n"
    "search.\n"
    "\n"
    "With --graph, --N and --srlg-p FILE, 1 - R is estimated by permutation Monte Carlo\n"
    "over the SRLGs instead: each sample is the order in which the SRLGs come up, and\n"
    "its value the chance that the network is not yet connected at time 1 given that\n"
    "order, so rare failures keep their relative precision. R comes with a 95% normal\n"
    "interval from the values' spread; --rel-error and --max-N double N as for the\n"
    "spectra. --pairwise adds the expected share of terminal pairs connected.\n"
    "--importance adds every SRLG's importance, each sample weighed again with the SRLG\n"
    "never up and with it up from the start (about 2S times the work of R alone), and\n"
    "the ranking by it; --rel-error then also stops once the --top ranks are resolved.\n"
    "Threads and MPI ranks give the same figures for a seed.\n";

}  // namespace

int run_reliability_command(ToolsConsole& console, const std::vector<std::string>& args) {
  const std::string command = "reliability";
  po::options_description options("Options");
  // Registered first, so --terminals and --pairwise head this command's option list in help.
  add_terminal_options(options);
  // No source option is required by the option library, since which one is needed depends on the
  // others; --p is composing, so repeated --p options gather into one vector of strings, each of
  // which may still hold a comma list; --exact and --importance are bare switches.
  options.add_options()("xml", po::value<std::string>(), "a Varnak XML result file")(
      "results", po::value<std::string>(),
      "the JSON or CSV report of varnak-tools estimate or exact")(
      "free-connected", po::value<std::string>()->default_value("no"),
      "with --xml: yes when the edges in no SRLG connect the network alone")(
      "graph", po::value<std::string>(), "an instance file")(
      "exact", "with --graph: exact spectra")("N", po::value<std::int32_t>(),
                                              "with --graph: estimate with this sample size")(
      "seed", po::value<std::int32_t>(), "with --N: seed (default: drawn and shown)")(
      "threads", po::value<int>()->default_value(machine_cores(), "the machine's cores"),
      "with --N: threads that share the samples; with --exact: that count the decision "
      "diagram")("p", po::value<std::vector<std::string>>()->composing(),
                 "p values, repeatable or comma-separated")(
      "grid", po::value<std::int32_t>(), "R(p) at this many evenly spaced p from 0 to 1")(
      "rank-at", po::value<std::string>(), "rank the SRLGs by importance at this p")(
      "top", po::value<std::int32_t>()->default_value(kDefaultTop),
      "with --rank-at or --srlg-p: SRLGs shown, 0 for all")(
      "tail-exact", po::value<std::string>()->implicit_value("auto"),
      "with --N: count the failures of up to this many SRLGs exactly, for R(p) and the "
      "importances, or with --srlg-p for R (auto: as many as a fraction of a second allows)")(
      "rel-error", po::value<double>(),
      "with --N: double N until the 95% half-width of 1 - R(p) is at most this share of it, "
      "or the --top ranks are resolved; p is --rank-at's, or the one --p value")(
      "max-N", po::value<std::int32_t>(), "with --rel-error: the largest N tried (required)")(
      "srlg-p", po::value<std::string>(),
      "with --graph and --exact or --N: file of 'id,p' lines, each SRLG's own probability, "
      "or all:P for P everywhere")(
      "importance", "with --srlg-p and --N: sample each SRLG's importance too, and rank by it");
  // Adds --method and --max-memory for --graph with --exact; exact_request_options also reads the
  // --threads registered above.
  add_exact_options(options);
  add_report_options(options);
  po::variables_map given;
  if (const int code = parse_options(console, command, kReliabilityHelp, options, args, given);
      code >= 0) {
    return code;
  }
  ReportOptions report_options;
  if (const int code = read_report_options(console, command, given, report_options); code >= 0) {
    return code;
  }
  ReliabilityRequest request;
  // Each source stays nullopt unless typed, so the request records exactly which sources were
  // given.
  request.xml_path = given_value<std::string>(given, "xml");
  request.results_path = given_value<std::string>(given, "results");
  if (const auto graph = given_value<std::string>(given, "graph")) {
    // Only the path comes from the command line; the InstanceSource's other two members get a null
    // pointer and an empty string here.
    request.graph = InstanceSource{*graph, nullptr, ""};
  }
  request.exact = given.count("exact") != 0;
  // Reads --N, --seed and --threads; --N is optional here, since this command registers its own
  // --N rather than calling add_estimate_options.
  request.sampling = sampling_request(given);
  // given_value drops the default "no", so free_connected is nullopt unless --free-connected is
  // typed.
  request.free_connected = given_value<std::string>(given, "free-connected");
  // Reads --method, --max-memory and --threads whenever they were typed, even on a command line
  // without --exact.
  request.exact_options = exact_request_options(given);
  request.terminals = terminal_request(given);
  // All --p values, merged by composing, or nullopt when none was given.
  request.p = given_value<std::vector<std::string>>(given, "p");
  request.grid = given_value<std::int32_t>(given, "grid");
  request.rank_at = given_value<std::string>(given, "rank-at");
  // Read with as<> rather than given_value, so top always holds a value: kDefaultTop when --top is
  // not typed, and 0 when it is typed as 0.
  request.top = given["top"].as<std::int32_t>();
  // --tail-exact typed with no value carries its implicit "auto"; when it is not typed at all, the
  // field is nullopt.
  request.tail_exact = given_value<std::string>(given, "tail-exact");
  request.rel_error = given_value<double>(given, "rel-error");
  // --max-N is optional to the option library; its pairing with --rel-error, as stated in its
  // help, is not checked here.
  request.max_sample_size = given_value<std::int32_t>(given, "max-N");
  request.srlg_probabilities = given_value<std::string>(given, "srlg-p");
  // Bare switch: only its presence counts.
  request.importance = given.count("importance") != 0;
  ReliabilityReport report;
  std::string message;
  // A non-zero code and its message reach the shell as 2 or 1 through report_refusal.
  if (const int code = run_reliability(request, run_context(console), report, message);
      code != kExitSuccess) {
    return report_refusal(console, command, code, message);
  }
  return write_report(console, command, report_options,
                      [&report, &report_options](std::ostream& out) {
                        write_reliability_report(out, report, report_options.format);
                      });
}

}  // namespace varnak
