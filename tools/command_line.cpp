/*
 * Dispatches varnak-tools to one of its commands and gives those commands shared helpers: option
 * parsing, turning parsed options into run requests, and reporting errors with their exit codes.
 * run_tools picks the command by the first word and runs it with the remaining words. It turns
 * exceptions that escape the command into failures, then checks that standard output was written.
 * Each command here registers its options and calls parse_options and read_report_options, each of
 * which returns -1 to go on or else an exit code. It then builds its request with the *_request
 * helpers, runs it, and ends in report_refusal or write_report. out_holds on the console names
 * what standard output holds, for the final write error.
 */
#include "tools/command_line.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "analysis/exact_spectra.hpp"
#include "common/machine_cores.hpp"
#include "common/memory_budget.hpp"
#include "estimation/process_group.hpp"
#include "output/progress.hpp"
#include "output/result_file.hpp"

namespace varnak {
namespace {

// Goes to standard output for help and to standard error when no command is given; its command
// list, like the unknown-command message, mirrors kCommands by hand.
constexpr const char* kOverview =
    "Usage: varnak-tools COMMAND [options]\n"
    "\n"
    "Companion commands of Varnak for networks whose links fail in Shared Risk Link\n"
    "Groups (SRLGs). Results go to standard output, messages to standard error.\n"
    "\n"
    "Commands:\n"
    "  estimate     Monte Carlo spectra as Varnak computes them, on several threads,\n"
    "               with confidence intervals, as text, CSV or JSON\n"
    "  exact        the exact spectra, by enumerating SRLG subsets or by a decision\n"
    "               diagram over the SRLGs\n"
    "  reliability  R(p) when every SRLG is up with probability p, and the SRLGs\n"
    "               ranked by Birnbaum importance, from a graph or a result file\n"
    "  cuts         the minimal sets of SRLGs whose failure disconnects the network\n"
    "  whatif       how much R gains from hardening an SRLG, adding or removing a link,\n"
    "               or moving a link out of an SRLG, exactly, and a greedy plan\n"
    "\n"
    "'varnak-tools COMMAND --help' explains a command.\n"
    "Exit codes: 0 success, 1 failure (input or files), 2 wrong command line.\n";

}  // namespace

// Appends a pointer to the command's own --help, for wrong command lines; returns kExitUsage so
// callers can return its result directly.
int usage_error(ToolsConsole& console, const std::string& command, const std::string& message) {
  console.err << kProgram << ' ' << command << ": " << message << "\nTry '" << kProgram << ' '
              << command << " --help'.\n";
  return kExitUsage;
}

// std::endl flushes standard error, so the message is out even if the process ends right after.
int failure(ToolsConsole& console, const std::string& command, const std::string& message) {
  console.err << kProgram << ' ' << command << ": " << message << std::endl;
  return kExitFailure;
}

// Any code other than kExitSuccess and kExitUsage is reported as a failure and becomes
// kExitFailure, so every other code a run returns reaches the shell as 1.
int report_refusal(ToolsConsole& console, const std::string& command, int code,
                   const std::string& message) {
  if (code == kExitSuccess) {
    return kExitSuccess;
  }
  return code == kExitUsage ? usage_error(console, command, message)
                            : failure(console, command, message);
}

// Parses the options of one command. Returns -1 when the command goes on, or the exit
// code: 0 after --help, 2 after a command line that the option library rejects.
namespace {

po::parsed_options parse_words(const po::options_description& options,
                               const std::vector<std::string>& args) {
  // The library's default style, as Varnak's: an unambiguous start of an option's name
  // stands for the option, an ambiguous one is refused. An empty positional description
  // makes any stray word an error instead of ignored.
  const po::positional_options_description no_positionals;
  return po::command_line_parser(args).options(options).positional(no_positionals).run();
}

// The option library makes its messages by replacing %name% placeholders until none is
// left, so a word that holds one ("--%canonical_option%") would make what() loop for ever.
// When a word holds a '%', the message is made again from the words with each '%' shown
// as \x25, as messages show the bytes they do not print as they are.
std::string option_error_message(const po::options_description& options,
                                 const std::vector<std::string>& args, const po::error& error) {
  // The common case: no '%' in any word, so the library's own message can be built as it is.
  if (std::none_of(args.begin(), args.end(),
                   [](const std::string& arg) { return arg.find('%') != std::string::npos; })) {
    return error.what();
  }
  // Example: the word "--a%b" is shown as "--a\x25b", four characters in place of the one '%'.
  std::vector<std::string> shown;
  for (const std::string& arg : args) {
    std::string escaped;
    for (const char c : arg) {
      escaped += c == '%' ? std::string("\\x25") : std::string(1, c);
    }
    shown.push_back(escaped);
  }
  // The escaped words are parsed again against the same options, to get the same rejection with a
  // printable message; notify runs too, so a missing required option is found again.
  try {
    po::variables_map unused;
    po::store(parse_words(options, shown), unused);
    po::notify(unused);
  } catch (const po::error& again) {
    return again.what();
  }
  // Reached only when the escaped words parse cleanly, so no library message applies.
  return "the command line could not be read";
}

}  // namespace

int parse_options(ToolsConsole& console, const std::string& command, const char* help,
                  po::options_description& options, const std::vector<std::string>& args,
                  po::variables_map& given) {
  // Added here, after the command's own options, so every command gets -h and --help, listed last
  // in its help.
  options.add_options()("help,h", "explain this command");
  try {
    po::store(parse_words(options, args), given);
    // Help is checked between store and notify: notify is what enforces required options, so
    // --help works without --graph or --N.
    if (given.count("help") != 0) {
      console.out_holds = "help";
      console.out << help << '\n' << options;
      return kExitSuccess;
    }
    po::notify(given);
  } catch (const po::error& error) {
    // Both store and notify throw po::error; any of them, a missing required option included,
    // becomes exit code 2.
    return usage_error(console, command, option_error_message(options, args, error));
  }
  // -1 is no exit code, so callers go on unless the result is >= 0.
  return -1;
}

void add_estimate_options(po::options_description& options) {
  // --N is required; the --threads default shows in help as the text "the machine's cores" rather
  // than as a number.
  options.add_options()("N", po::value<std::int32_t>()->required(), "sample size (required)")(
      "seed", po::value<std::int32_t>(), "seed from 1 to 2147483647 (default: drawn and shown)")(
      "threads", po::value<int>()->default_value(machine_cores(), "the machine's cores"),
      "threads that share the samples");
}

void add_terminal_options(po::options_description& options, bool with_pairwise) {
  options.add_options()("terminals", po::value<std::string>(),
                        "vertices that must be connected: a comma list of ids, vertex "
                        "names and roles (role:city, not-role:junction), or @FILE with one a "
                        "line (default: every vertex)");
  if (with_pairwise) {
    options.add_options()("pairwise",
                          "also the share of terminal pairs (all vertex pairs without "
                          "--terminals) that are connected");
  }
}

SamplingRequest sampling_request(const po::variables_map& given) {
  SamplingRequest request;
  if (const auto sample_size = given_value<std::int32_t>(given, "N")) {
    request.sample_size = *sample_size;
  }
  if (const auto seed = given_value<std::int32_t>(given, "seed")) {
    request.seed = *seed;
  }
  if (const auto threads = given_value<int>(given, "threads")) {
    request.threads = *threads;
  }
  return request;
}

TerminalRequest terminal_request(const po::variables_map& given) {
  TerminalRequest request;
  request.text = given_value<std::string>(given, "terminals");
  // --pairwise is a bare switch; counting it also gives false for commands that never registered
  // it.
  request.pairwise = given.count("pairwise") != 0;
  return request;
}

void add_exact_options(po::options_description& options) {
  options.add_options()("method", po::value<std::string>()->default_value("auto"),
                        "auto, subsets or diagram")(
      "max-memory", po::value<std::string>(),
      "memory for the decision diagram (default: half of this machine's, or of the "
      "address-space limit)");
}

// given_value drops the default "auto" of --method, so the request holds nullopt unless --method
// was typed; threads is set only from a typed --threads, and only for commands that register that
// option.
ExactRequestOptions exact_request_options(const po::variables_map& given) {
  ExactRequestOptions request{given_value<std::string>(given, "method"),
                              given_value<std::string>(given, "max-memory"), std::nullopt};
  if (const auto threads = given_value<int>(given, "threads")) {
    request.threads = *threads;
  }
  return request;
}

RunContext run_context(ToolsConsole& console) {
  RunContext context;
  context.processes = console.processes;
  // The progress display goes to standard error, and only when that is a terminal, so redirected
  // error output gets no progress lines.
  if (console.err_is_terminal) {
    show_progress(context, console.err, console.err_columns);
  }
  return context;
}

void add_report_options(po::options_description& options) {
  options.add_options()("format", po::value<std::string>()->default_value("text"),
                        "text, csv or json")(
      "report", po::value<std::string>(),
      "write the report to this file instead of standard output (needed under mpirun)");
}

int read_report_options(ToolsConsole& console, const std::string& command,
                        const po::variables_map& given, ReportOptions& report) {
  // --format always holds a value through its default, so as<> cannot miss provided
  // add_report_options was called.
  const std::string name = given["format"].as<std::string>();
  if (!parse_output_format(name, report.format)) {
    return usage_error(console, command,
                       "--format is \"" + name + "\"; expected text, csv or json");
  }
  report.path = given_value<std::string>(given, "report");
  // A non-null processes means MPI ranks; then a report with no --report file is refused as a
  // usage error before any run starts.
  if (console.processes != nullptr && !report.path) {
    return usage_error(console, command,
                       "under mpirun give --report FILE: mpirun passes standard output on "
                       "without saying whether it arrived");
  }
  return -1;
}

int write_report(ToolsConsole& console, const std::string& command, const ReportOptions& report,
                 const std::function<void(std::ostream&)>& write) {
  // Only rank 0 writes; every other rank returns success without writing.
  if (console.processes != nullptr && console.processes->rank() != 0) {
    return kExitSuccess;
  }
  if (!report.path) {
    write(console.out);
    return kExitSuccess;
  }
  std::string message;
  // write_result_file fills message when it returns non-zero, and that message becomes the
  // failure.
  if (write_result_file(*report.path, write, message) != 0) {
    return failure(console, command, message);
  }
  return kExitSuccess;
}

namespace {

struct Command {
  const char* name;
  int (*run)(ToolsConsole&, const std::vector<std::string>&);
};

// Searched by exact name in run_tools; a name not listed is a usage error.
constexpr Command kCommands[] = {
    {"estimate", run_estimate_command},       {"exact", run_exact_command},
    {"reliability", run_reliability_command}, {"cuts", run_cuts_command},
    {"whatif", run_whatif_command},
};

// A full disk or a closed pipe loses the results without a word unless someone looks:
// checked here once for every command, after it has written all it had. `who` is
// "varnak-tools" or "varnak-tools COMMAND".
int check_output_written(ToolsConsole& console, const std::string& who, int code) {
  // flush pushes out buffered output and reports the stream's state, so a write that failed on the
  // last bytes is caught too.
  if (console.out.flush()) {
    return code;
  }
  console.err << who << ": error writing the " << console.out_holds << " to standard output"
              << std::endl;
  // A failed write turns success into 1 but keeps an earlier non-zero code, e.g. a usage error's 2
  // stays 2.
  return code == kExitSuccess ? kExitFailure : code;
}

int run_command(ToolsConsole& console, const Command& command,
                const std::vector<std::string>& args) {
  try {
    return command.run(console, args);
  } catch (const std::bad_alloc&) {
    return failure(console, command.name, "not enough memory");
  } catch (const std::exception& error) {
    return failure(console, command.name, error.what());
  }
}

}  // namespace

int run_tools(int argc, const char* const* argv, ToolsConsole console) {
  // No command word: the overview goes to standard error as a usage error.
  if (argc < 2) {
    console.err << kOverview;
    return kExitUsage;
  }
  const std::string name = argv[1];
  // Asked-for help goes to standard output and exits 0, unlike the no-argument case.
  if (name == "--help" || name == "-h" || name == "help") {
    console.out_holds = "help";
    console.out << kOverview;
    return check_output_written(console, kProgram, kExitSuccess);
  }
  // The command sees only the words after its name.
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& command : kCommands) {
    if (name == command.name) {
      return check_output_written(console, std::string(kProgram) + ' ' + name,
                                  run_command(console, command, args));
    }
  }
  // An unknown command returns without the output check, since nothing was written to standard
  // output.
  console.err << kProgram << ": unknown command \"" << name
              << "\"; expected estimate, exact, reliability, cuts or whatif\nTry '" << kProgram
              << " --help'.\n";
  return kExitUsage;
}

}  // namespace varnak
