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
