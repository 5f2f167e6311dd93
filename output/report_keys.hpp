/*
 * Gives each JSON report key, each CSV `# key:` line, and each command and method value its own
 * constant, and lists them all in kByPythonName under the names the Python package uses. The
 * writers in result_formats.cpp take most of their keys from these constants through the alias
 * `key`. Some texts serve two roles: "reliability" is both a command and a key, and "estimate" and
 * "exact" are both a command and a method. kByPythonName's size is fixed at 95, one entry per
 * constant here. A new constant needs that number raised and an entry added. More entries than the
 * size do not compile, and fewer leave null pairs at the end.
 */
#pragma once

#include <array>
#include <utility>

// The key names of the JSON reports and the CSV reports' run lines and series, in one
// place: the writers use them, and the Python package reads them from its module, so a
// renamed key is changed here alone.
namespace varnak::report_keys {

inline constexpr const char* kCommand = "command";
inline constexpr const char* kInstance = "instance";
inline constexpr const char* kMethod = "method";
inline constexpr const char* kResultsFile = "results_file";
// Comes early in both formats: among the first JSON members, and as an early `#` line, ahead of
// any array or table row.
inline constexpr const char* kSrlgCount = "srlg_count";
// json_run_fields writes "N", "seed", "seed_drawn" and "threads" as literal text for an unsampled
// run, so changing one of these four means changing that list too.
inline constexpr const char* kSampleSize = "N";
inline constexpr const char* kSeed = "seed";
// Written as true or false in both formats; the CSV line uses the JSON literal as well.
inline constexpr const char* kSeedDrawn = "seed_drawn";
inline constexpr const char* kThreads = "threads";
// JSON holds null or an array of ids. The CSV line holds the ids separated by spaces, and is left
// out when every vertex is a terminal.
inline constexpr const char* kTerminals = "terminals";
inline constexpr const char* kFreeEdgesConnect = "free_edges_connect";
inline constexpr const char* kElapsedSeconds = "elapsed_seconds";
// The CSV line is always the text 0.95; the JSON value is computed as 1 - kBandAlpha.
inline constexpr const char* kConfidenceLevel = "confidence_level";
// Only JSON uses these two keys; the CSV gives each name its own `# vertex 3:` or `# srlg 3:` line
// instead.
inline constexpr const char* kVertexNames = "vertex_names";
inline constexpr const char* kSrlgNames = "srlg_names";
inline constexpr const char* kName = "name";
inline constexpr const char* kSpectrum = "spectrum";
inline constexpr const char* kBimSpectra = "bim_spectra";
// Per-k counts in the estimate and exact JSON; in the reliability JSON, the connected samples by
// k, or null.
inline constexpr const char* kConnected = "connected";
inline constexpr const char* kConnectedWith = "connected_with";
// critical and placed are left out of the estimate JSON when their tables are empty. The CSV
// series of the same names are written as literals.
inline constexpr const char* kCritical = "critical";
inline constexpr const char* kPlaced = "placed";
inline constexpr const char* kBandHalfWidth = "band_half_width";
inline constexpr const char* kWilsonLow = "wilson_low";
inline constexpr const char* kWilsonHigh = "wilson_high";
inline constexpr const char* kBandLow = "band_low";
inline constexpr const char* kBandHigh = "band_high";
inline constexpr const char* kSubsets = "subsets";
// Values tested by the writers are "diagram", "none" and "pairwise". The four diagram keys that
// follow are null unless it is "diagram".
inline constexpr const char* kExactMethod = "exact_method";
inline constexpr const char* kFrontierWidth = "frontier_width";
inline constexpr const char* kFrontierWidthLowerBound = "frontier_width_lower_bound";
inline constexpr const char* kRememberedSrlgs = "remembered_srlgs";
inline constexpr const char* kDiagramNodes = "diagram_nodes";
inline constexpr const char* kSrlgProbabilities = "srlg_probabilities";
inline constexpr const char* kRelError = "rel_error";
inline constexpr const char* kStopReason = "stop_reason";
inline constexpr const char* kExactTailDepth = "exact_tail_depth";
// Same text as kReliabilityCommand. It names the command, the reliability curve's array, and a
// what-if change's figure after the change.
inline constexpr const char* kReliability = "reliability";
inline constexpr const char* kImportance = "importance";
// Also names the what-if CSV `# p:` line, which is written only when every SRLG shares one p.
inline constexpr const char* kP = "p";
inline constexpr const char* kR = "R";
inline constexpr const char* kRLow = "R_low";
inline constexpr const char* kRHigh = "R_high";
inline constexpr const char* kUnreliability = "unreliability";
inline constexpr const char* kRanking = "ranking";
inline constexpr const char* kRank = "rank";
inline constexpr const char* kSrlg = "srlg";
inline constexpr const char* kImportanceLow = "importance_low";
inline constexpr const char* kImportanceHigh = "importance_high";
// resolved is null without intervals; tie_group is null for an SRLG whose group is 0 or less.
inline constexpr const char* kResolved = "resolved";
inline constexpr const char* kTieGroup = "tie_group";
inline constexpr const char* kRUp = "R_up";
inline constexpr const char* kRDown = "R_down";
inline constexpr const char* kMaxSize = "max_size";
inline constexpr const char* kSetsChecked = "sets_checked";
// The JSON array starts at size 0, while the text and CSV start at size 1.
inline constexpr const char* kCountBySize = "count_by_size";
inline constexpr const char* kCutSets = "cut_sets";
inline constexpr const char* kSrlgs = "srlgs";
inline constexpr const char* kCutOff = "cut_off";
inline constexpr const char* kGroups = "groups";
inline constexpr const char* kSize = "size";
inline constexpr const char* kCutOffCount = "cut_off_count";
inline constexpr const char* kSets = "sets";
inline constexpr const char* kEstimateCommand = "estimate";
inline constexpr const char* kExactCommand = "exact";
inline constexpr const char* kReliabilityCommand = "reliability";
inline constexpr const char* kCutsCommand = "cuts";
inline constexpr const char* kMethodEstimate = "estimate";
inline constexpr const char* kMethodExact = "exact";
inline constexpr const char* kMethodXml = "xml";
inline constexpr const char* kPairwise = "pairwise";
inline constexpr const char* kPairwiseLow = "pairwise_low";
inline constexpr const char* kPairwiseHigh = "pairwise_high";
inline constexpr const char* kPairwiseNoneUp = "pairwise_none_up";
inline constexpr const char* kTerminalPairs = "terminal_pairs";
// Sums that may pass 2^64, written in full as JSON integers.
inline constexpr const char* kConnectedPairs = "connected_pairs";
inline constexpr const char* kShare = "share";  // of a pairwise point, beside its p
inline constexpr const char* kWhatIfCommand = "whatif";
inline constexpr const char* kHardenTo = "harden_to";
// A NaN bound becomes null in JSON, and the CSV leaves its line out.
inline constexpr const char* kErrorBound = "error_bound";
inline constexpr const char* kCandidateCount = "candidate_count";
inline constexpr const char* kCandidates = "candidates";
// Holds the change's kind as text; the writers test it against harden, add_link, remove_link and
// move_out.
inline constexpr const char* kChange = "change";
inline constexpr const char* kLink = "link";
inline constexpr const char* kEnds = "ends";
// Set only for an add_link with no SRLGs, which makes a new SRLG; null otherwise.
inline constexpr const char* kNewSrlgP = "new_srlg_p";
inline constexpr const char* kGain = "gain";
inline constexpr const char* kGainLow = "gain_low";
inline constexpr const char* kGainHigh = "gain_high";
inline constexpr const char* kPlanSteps = "plan_steps";
inline constexpr const char* kPlan = "plan";
// First member of a plan object, counted from 1; a candidate object opens with kRank instead.
inline constexpr const char* kStep = "step";
inline constexpr const char* kObjective = "objective";  // what whatif weighs
inline constexpr const char* kReliabilityLow = "reliability_low";
inline constexpr const char* kReliabilityHigh = "reliability_high";

// Every key by the name the Python package gives it (names.SAMPLE_SIZE is "N").
inline constexpr std::array<std::pair<const char*, const char*>, 95> kByPythonName = {{
    {"COMMAND", kCommand},
    {"INSTANCE", kInstance},
    {"METHOD", kMethod},
    {"RESULTS_FILE", kResultsFile},
    {"SRLG_COUNT", kSrlgCount},
    {"SAMPLE_SIZE", kSampleSize},
    {"SEED", kSeed},
    {"SEED_DRAWN", kSeedDrawn},
    {"THREADS", kThreads},
    {"TERMINALS", kTerminals},
    {"FREE_EDGES_CONNECT", kFreeEdgesConnect},
    {"ELAPSED_SECONDS", kElapsedSeconds},
    {"CONFIDENCE_LEVEL", kConfidenceLevel},
    {"VERTEX_NAMES", kVertexNames},
    {"SRLG_NAMES", kSrlgNames},
    {"NAME", kName},
    {"SPECTRUM", kSpectrum},
    {"BIM_SPECTRA", kBimSpectra},
    {"CONNECTED", kConnected},
    {"CONNECTED_WITH", kConnectedWith},
    {"CRITICAL", kCritical},
    {"PLACED", kPlaced},
    {"BAND_HALF_WIDTH", kBandHalfWidth},
    {"WILSON_LOW", kWilsonLow},
    {"WILSON_HIGH", kWilsonHigh},
    {"BAND_LOW", kBandLow},
    {"BAND_HIGH", kBandHigh},
    {"SUBSETS", kSubsets},
    {"EXACT_METHOD", kExactMethod},
    {"FRONTIER_WIDTH", kFrontierWidth},
    {"FRONTIER_WIDTH_LOWER_BOUND", kFrontierWidthLowerBound},
    {"REMEMBERED_SRLGS", kRememberedSrlgs},
    {"DIAGRAM_NODES", kDiagramNodes},
    {"SRLG_PROBABILITIES", kSrlgProbabilities},
    {"REL_ERROR", kRelError},
    {"STOP_REASON", kStopReason},
    {"EXACT_TAIL_DEPTH", kExactTailDepth},
    {"RELIABILITY", kReliability},
    {"IMPORTANCE", kImportance},
    {"P", kP},
    {"R", kR},
    {"R_LOW", kRLow},
    {"R_HIGH", kRHigh},
    {"UNRELIABILITY", kUnreliability},
    {"RANKING", kRanking},
    {"RANK", kRank},
    {"SRLG", kSrlg},
    {"IMPORTANCE_LOW", kImportanceLow},
    {"IMPORTANCE_HIGH", kImportanceHigh},
    {"RESOLVED", kResolved},
    {"TIE_GROUP", kTieGroup},
    {"R_UP", kRUp},
    {"R_DOWN", kRDown},
    {"MAX_SIZE", kMaxSize},
    {"SETS_CHECKED", kSetsChecked},
    {"COUNT_BY_SIZE", kCountBySize},
    {"CUT_SETS", kCutSets},
    {"SRLGS", kSrlgs},
    {"CUT_OFF", kCutOff},
    {"GROUPS", kGroups},
    {"SIZE", kSize},
    {"CUT_OFF_COUNT", kCutOffCount},
    {"SETS", kSets},
    {"ESTIMATE_COMMAND", kEstimateCommand},
    {"EXACT_COMMAND", kExactCommand},
    {"RELIABILITY_COMMAND", kReliabilityCommand},
    {"CUTS_COMMAND", kCutsCommand},
    {"METHOD_ESTIMATE", kMethodEstimate},
    {"METHOD_EXACT", kMethodExact},
    {"METHOD_XML", kMethodXml},
    {"PAIRWISE", kPairwise},
    {"PAIRWISE_LOW", kPairwiseLow},
    {"PAIRWISE_HIGH", kPairwiseHigh},
    {"PAIRWISE_NONE_UP", kPairwiseNoneUp},
    {"TERMINAL_PAIRS", kTerminalPairs},
    {"CONNECTED_PAIRS", kConnectedPairs},
    {"SHARE", kShare},
    {"WHATIF_COMMAND", kWhatIfCommand},
    {"HARDEN_TO", kHardenTo},
    {"ERROR_BOUND", kErrorBound},
    {"CANDIDATE_COUNT", kCandidateCount},
    {"CANDIDATES", kCandidates},
    {"CHANGE", kChange},
    {"LINK", kLink},
    {"ENDS", kEnds},
    {"NEW_SRLG_P", kNewSrlgP},
    {"GAIN", kGain},
    {"GAIN_LOW", kGainLow},
    {"GAIN_HIGH", kGainHigh},
    {"PLAN_STEPS", kPlanSteps},
    {"PLAN", kPlan},
    {"STEP", kStep},
    {"OBJECTIVE", kObjective},
    {"RELIABILITY_LOW", kReliabilityLow},
    {"RELIABILITY_HIGH", kReliabilityHigh},
}};

}  // namespace varnak::report_keys
