#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/cut_sets.hpp"
#include "output/cut_set_store.hpp"
#include "output/result_formats.hpp"
#include "runs/cuts_run.hpp"
#include "tests/support/instance_generator.hpp"

namespace varnak {
namespace {

namespace fs = std::filesystem;

class CutsStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "varnak-cuts-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

struct StreamCase {
  std::string name;
  NetworkInstance instance;
  std::int32_t max_size;
  std::vector<std::int64_t> terminals;  // none: every vertex
};

// Random networks of a few sizes, with and without terminals.
std::vector<StreamCase> stream_cases() {
  std::vector<StreamCase> cases;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    cases.push_back({"9-vertex ring network " + std::to_string(seed),
                     test_networks::make_ring_network({9, 16, 8, 0.15, 0.4, 3, 1}, seed),
                     8,
                     {}});
    cases.push_back({"awkward network " + std::to_string(seed),
                     test_networks::make_awkward_network(seed),
                     3,
                     {}});
  }
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    cases.push_back({"small ring network " + std::to_string(seed),
                     test_networks::make_ring_network(test_networks::small_shape(), seed),
                     3,
                     {}});
    cases.push_back({"small ring network with terminals " + std::to_string(seed),
                     test_networks::make_ring_network(test_networks::small_shape(), seed),
                     3,
                     {1, 7, 14}});
  }
  // Every edge free: no set cuts, and the text leaves out the table of sets.
  cases.push_back({"ring network of free edges",
                   test_networks::make_ring_network({9, 16, 8, 1.0, 0.0, 3, 1}, 1),
                   2,
                   {}});
  cases.push_back({"medium ring network",
                   test_networks::make_ring_network(test_networks::medium_shape(), 5),
                   2,
                   {}});
  cases.push_back({"medium ring network with terminals",
                   test_networks::make_ring_network(test_networks::medium_shape(), 5),
                   2,
                   {3, 40, 77, 99}});
  return cases;
}

constexpr OutputFormat kFormats[] = {OutputFormat::kText, OutputFormat::kCsv, OutputFormat::kJson};

// The sets kept in files next to a report, or in memory, and written after the totals give
// the report that holding every set in memory gives, byte for byte.
TEST_F(CutsStreamTest, StoredSetsGiveTheReportOfSetsHeldInMemory) {
  const std::string report_path = (folder_ / "report.txt").string();
  std::uint64_t sets_seen = 0;
  int reordered_cases = 0;
  int cases_without_sets = 0;
  for (const StreamCase& test : stream_cases()) {
    SCOPED_TRACE(test.name);
    for (const bool in_files : {true, false}) {
      SCOPED_TRACE(in_files ? "in files" : "in memory");
      for (const OutputFormat format : kFormats) {
        SCOPED_TRACE(static_cast<int>(format));
        CutsRequest request;
        request.instance.loaded = &test.instance;
        request.instance.name = "net.txt";
        request.max_size = test.max_size;
        if (!test.terminals.empty()) {
          request.terminals.items.emplace(test.terminals.begin(), test.terminals.end());
        }
        request.keep_in_files = in_files;
        request.report_path = report_path;
        CutsReport streamed;
        CutSetStore store;
        std::string message;
        const int code = run_cuts(request, RunContext{}, streamed, store, message);
        if (code != kExitSuccess) {
          // Networks not connected with every SRLG up are refused by both paths alike.
          MinimalCutSets held;
          std::string failure;
          EXPECT_EQ(find_minimal_cut_sets(test.instance, test.max_size, held, failure,
                                          streamed.run.terminals),
                    1);
          EXPECT_NE(message.find(failure), std::string::npos) << message;
          break;
        }
        CutsReport held;
        held.run = streamed.run;
        std::string failure;
        ASSERT_EQ(find_minimal_cut_sets(test.instance, test.max_size, held.cuts, failure,
                                        streamed.run.terminals),
                  0)
            << failure;
        std::ostringstream expected;
        write_cuts_report(expected, held, format);
        std::ostringstream written;
        write_cuts_report(written, streamed, store, format);
        ASSERT_EQ(written.str(), expected.str());
        sets_seen += held.cuts.sets.size();
        cases_without_sets += held.cuts.sets.empty() ? 1 : 0;
      }
    }
    // Whether the search found a smaller set after a larger one, which only the order by
    // size puts back in place.
    MinimalCutSets counts;
    std::string failure;
    std::size_t largest_yet = 0;
    bool reordered = false;
    search_minimal_cut_sets(
        test.instance, test.max_size, counts, failure, {}, {},
        [&](const std::vector<std::int32_t>& srlgs, const std::vector<std::int32_t>&) {
          reordered = reordered || srlgs.size() < largest_yet;
          largest_yet = std::max(largest_yet, srlgs.size());
          return true;
        });
    reordered_cases += reordered ? 1 : 0;
    // The store leaves nothing in the report's directory, however many sizes it held.
    EXPECT_TRUE(fs::is_empty(folder_));
  }
  EXPECT_GT(sets_seen, 1000u);
  EXPECT_GT(reordered_cases, 3);
  EXPECT_GT(cases_without_sets, 0);
}

// Names change no set: the text of a named ring is the unnamed ring's with a last column
// of names, an unnamed vertex or SRLG by its id; CSV and JSON keep their rows and name the
// ids in their run lines.
TEST_F(CutsStreamTest, ANamedInstanceNamesEachSetsSrlgsAndVertices) {
  NetworkInstance plain;
  plain.vertex_count = 4;
  plain.edge_count = 4;
  plain.srlg_count = 4;
  for (std::int32_t link = 1; link <= 4; ++link) {
    plain.edges[link] = {link, link % 4 + 1};
    plain.srlgs[link] = {link};
    plain.edge_srlg_count[link] = 1;
  }
  NetworkInstance named = plain;
  named.vertex_names = {{1, "Rolla"}, {2, "Sedalia"}};
  named.srlg_names = {{1, "link Rolla-Sedalia"}};
  const auto text_of = [this](const NetworkInstance& instance, OutputFormat format) {
    CutsRequest request;
    request.instance.loaded = &instance;
    request.instance.name = "ring.txt";
    request.max_size = 2;
    request.keep_in_files = true;
    request.report_path = (folder_ / "report.txt").string();
    CutsReport report;
    CutSetStore store;
    std::string message;
    EXPECT_EQ(run_cuts(request, RunContext{}, report, store, message), kExitSuccess) << message;
    report.run.elapsed_seconds = 0.0;
    std::ostringstream written;
    write_cuts_report(written, report, store, format);
    return written.str();
  };
  std::string text = text_of(named, OutputFormat::kText);
  for (const std::string row : {"  |  names\n", "  |  link Rolla-Sedalia, 2 | Sedalia\n",
                                "  |  2, 3 | 3\n", "  |  link Rolla-Sedalia, 4 | Rolla\n"}) {
    const std::size_t at = text.find(row);
    ASSERT_NE(at, std::string::npos) << row << " in\n" << text;
    text.replace(at, row.size(), "\n");
  }
  // The other sets' names follow their second bar.
  std::string unnamed;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find("  |  ");
    const std::size_t second = first == std::string::npos ? first : line.find("  |  ", first + 5);
    unnamed += line.substr(0, second) + '\n';
  }
  EXPECT_NE(unnamed, text);
  text = unnamed;
  EXPECT_EQ(text, text_of(plain, OutputFormat::kText));
  std::string csv = text_of(named, OutputFormat::kCsv);
  const std::string name_lines =
      "# vertex 1: Rolla\n# vertex 2: Sedalia\n# srlg 1: link Rolla-Sedalia\n";
  ASSERT_NE(csv.find(name_lines), std::string::npos) << csv;
  csv.erase(csv.find(name_lines), name_lines.size());
  EXPECT_EQ(csv, text_of(plain, OutputFormat::kCsv));
}

// Where the sets wait: next to the file the report replaces, else in the temporary directory.
TEST_F(CutsStreamTest, SetsWaitNextToTheReportFile) {
  const std::string temporary = [] {
    const char* given = std::getenv("TMPDIR");
    return std::string(given != nullptr && given[0] != '\0' ? given : "/tmp");
  }();
  const std::string folder = folder_.string();
  fs::create_directory(folder_ / "sub");
  fs::create_symlink(folder_ / "sub" / "target.txt", folder_ / "link.txt");
  { std::ofstream(folder_ / "sub" / "target.txt") << "earlier\n"; }
  const struct {
    std::optional<std::string> report;
    std::string directory;
  } cases[] = {
      {std::nullopt, temporary},
      {folder + "/new.txt", folder},
      {folder + "/sub/target.txt", folder + "/sub"},
      {folder + "/link.txt", folder + "/sub"},
      {"/dev/full", temporary},
      {folder + "/missing/report.txt", temporary},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.report.value_or("standard output"));
    EXPECT_EQ(cut_set_directory(test.report), test.directory);
  }
}

TEST_F(CutsStreamTest, AStoreWhereNoFileCanBeMadeIsRefusedBeforeTheSearch) {
  CutSetStore store;
  std::string failure;
  EXPECT_EQ(open_cut_set_files(store, "/dev/full", failure), 1);
  EXPECT_EQ(failure, "Error creating a temporary file in /dev/full: Not a directory");
}

}  // namespace
}  // namespace varnak
