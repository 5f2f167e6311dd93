/*
 * Checks split_fields and load_instance by writing instance text to a scratch file, loading it,
 * and comparing the result. load_text names each file with scratch_path and a counter. It captures
 * everything the loader writes to its stream, then deletes the file. describe flattens the counts,
 * edges, SRLG lists and per-edge counts into one string, so a single string comparison shows every
 * table when they differ. Accepted files are expected to give kLoadOk with no output. Refused
 * files are expected to give kLoadFailed and exactly the one message line given in the case.
 */
#include "instance/instance_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/memory_budget.hpp"

namespace varnak {
namespace {

// Gathers what one load produced: the return code, the filled instance, and the text the loader
// wrote. code stays -1 until load_instance returns.
struct LoadResult {
  int code = -1;
  NetworkInstance instance;
  std::string output;
};

// Prefixes the file name with the suite and test names, so each test writes its own files inside
// TempDir; tag "3.txt" in LoadInstance.StoresWhatTheLinesSay gives
// varnak_LoadInstance_StoresWhatTheLinesSay_3.txt.
std::filesystem::path scratch_path(const std::string& tag) {
  // current_test_info is only set while a test body runs, so scratch_path may only be called from
  // inside a TEST.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::path(::testing::TempDir()) /
         (std::string("varnak_") + test->test_suite_name() + "_" + test->name() + "_" + tag);
}

// Writes `text` byte for byte, so CRLF endings and a missing last line feed reach the
// reader as written, then loads it and removes the file again.
LoadResult load_text(const std::string& text) {
  // Never reset, so two calls within one test, such as the plain and named loads below, get
  // distinct paths even though they share the test's prefix.
  static int file_number = 0;
  // A name is reused only if a file number repeats, and removal after each load keeps stale files
  // from piling up.
  const std::filesystem::path path = scratch_path(std::to_string(++file_number) + ".txt");
  {
    // Binary mode stops the stream from translating line ends, so "\r\n" and a bare "\r" reach the
    // file unchanged.
    std::ofstream file(path, std::ios::binary);
    file << text;
  }
  // The closing brace above has already flushed and closed the file, so load_instance sees the
  // full text.
  LoadResult result;
  // The stream is captured rather than printed, so tests can demand an exact message or an empty
  // output.
  std::ostringstream out;
  result.code = load_instance(path.string(), result.instance, out);
  result.output = out.str();
  // The file is removed whatever the load returned; load_text itself never checks the code.
  std::filesystem::remove(path);
  return result;
}

// The whole instance on one line, so a mismatch shows every table side by side.
std::string describe(const NetworkInstance& instance) {
  // Prints the three counts first and then each table, always in the same order, so two instances
  // match exactly when their strings do.
  std::ostringstream text;
  text << "VNUM " << instance.vertex_count << ", ENUM " << instance.edge_count << ", SRLGNUM "
       << instance.srlg_count << "; edges";
  // Each edge prints as id:(first,second); a redefined edge shows only the ends that were kept.
  for (const auto& [edge, ends] : instance.edges) {
    text << ' ' << edge << ":(" << ends.first << ',' << ends.second << ')';
  }
  text << "; srlgs";
  for (const auto& [srlg, members] : instance.srlgs) {
    text << ' ' << srlg << ":[";
    // Commas go only between members, so {1, 0, 2} prints [1,0,2] and an empty list prints [],
    // which tells "SRLG:1:" apart from a missing SRLG.
    for (std::size_t index = 0; index < members.size(); ++index) {
      text << (index == 0 ? "" : ",") << members[index];
    }
    text << ']';
  }
  text << "; counts";
  // The per-edge SRLG counts print as edge:count, making a count taken from an earlier, replaced
  // list visible.
  for (const auto& [edge, count] : instance.edge_srlg_count) {
    text << ' ' << edge << ':' << count;
  }
  return text.str();
}

// Each result starts as {"kept"} so the test also proves that split_fields appends after what is
// already there. Text without the delimiter, including the empty string, adds nothing at all.
// Every delimiter cuts, so empty pieces appear at both ends and between doubled delimiters, and
// blanks around pieces are kept.
TEST(SplitFields, CutsAtEveryDelimiterAndAppends) {
  struct Case {
    std::string text;
    char delimiter;
    std::vector<std::string> added;
  };
  const std::vector<Case> cases = {
      {"", ':', {}},
      {"VNUM 5", ':', {}},
      {"VNUM:5", ':', {"VNUM", "5"}},
      {":", ':', {"", ""}},
      {"a::b", ':', {"a", "", "b"}},
      {":a:", ':', {"", "a", ""}},
      {"1,2,", ',', {"1", "2", ""}},
      {" 1 , 2 ", ',', {" 1 ", " 2 "}},
      {"E:7:1,2", ',', {"E:7:1", "2"}},
      {"E:7:1,2", ':', {"E", "7", "1,2"}},
  };
  for (const Case& test_case : cases) {
    // Labels a failure with the text and delimiter, because one TEST runs every case.
    SCOPED_TRACE("\"" + test_case.text + "\" at '" + test_case.delimiter + "'");
    std::vector<std::string> fields = {"kept"};
    // A limit of 16 is above the piece count of every case, so no case here is cut short.
    split_fields(test_case.text, test_case.delimiter, 16, fields);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), test_case.added.begin(), test_case.added.end());
    EXPECT_EQ(fields, expected);
  }
}

// Only the leading pieces are kept: a line of millions of ':' costs no more than the line.
TEST(SplitFields, KeepsOnlyTheLeadingPieces) {
  // With a limit of 3, the six pieces of "SRLG:1:2:3::" give only SRLG, 1 and 2, and a limit of 1
  // keeps only "a" from "a:b".
  std::vector<std::string> fields;
  split_fields("SRLG:1:2:3::", ':', 3, fields);
  EXPECT_EQ(fields, (std::vector<std::string>{"SRLG", "1", "2"}));
  fields.clear();
  split_fields("a:b", ':', 1, fields);
  EXPECT_EQ(fields, (std::vector<std::string>{"a"}));
}

// A ring of four vertices whose four edges form three overlapping SRLGs:
//
//   1 ---e1--- 2      SRLG 1 = {e1, e2}
//   |          |      SRLG 2 = {e2, e3}
//   e4         e2     SRLG 3 = {e3, e4}
//   |          |
//   4 ---e3--- 3
TEST(LoadInstance, ReadsTheRingExample) {
  // The comment line has a colon but is skipped, and the counts come before the E and SRLG lines
  // they bound.
  const LoadResult result = load_text(
      "# ring of four vertices, three overlapping SRLGs\n"
      "VNUM:4\nENUM:4\nSRLGNUM:3\n"
      "E:1:1,2\nE:2:2,3\nE:3:3,4\nE:4:4,1\n"
      "SRLG:1:1,2\nSRLG:2:2,3\nSRLG:3:3,4\n");
  // Fields in aggregate order: VNUM, ENUM, SRLGNUM, edges, SRLG member lists, then per-edge
  // counts. Edge 2 is in SRLGs 1 and 2 and edge 3 in SRLGs 2 and 3, so both count 2, while edges 1
  // and 4 count 1.
  const NetworkInstance expected = {4,
                                    4,
                                    3,
                                    {{1, {1, 2}}, {2, {2, 3}}, {3, {3, 4}}, {4, {4, 1}}},
                                    {{1, {1, 2}}, {2, {2, 3}}, {3, {3, 4}}},
                                    {{1, 1}, {2, 2}, {3, 2}, {4, 1}}};
  EXPECT_EQ(result.code, kLoadOk);
  EXPECT_EQ(result.output, "");
  // Comparing the describe strings prints both whole instances when they differ, instead of an
  // unreadable struct dump.
  EXPECT_EQ(describe(result.instance), describe(expected));
}

// Every file here is accepted; each case gives the whole instance the loader must store.
TEST(LoadInstance, StoresWhatTheLinesSay) {
  struct Case {
    std::string file;
    NetworkInstance expected;
  };
  // Less obvious outcomes in the cases below: an empty piece in a member list reads as 0, so
  // "SRLG:1:5," stores {5, 0} and counts edge 0. A repeated member counts twice, so "3,3" gives
  // edge 3 a count of 2. A second line for the same SRLG replaces the first list, and counts
  // follow only the final list. A VNUM that comes after an E line still decides whether that
  // edge's ends are in range.
  const std::vector<Case> cases = {
      // Numbers are read like atof and truncated toward zero.
      {"VNUM:5.7\nENUM:0\nSRLGNUM:1\n", {5, 0, 1, {}, {}, {}}},
      {"VNUM: 8\nENUM:0\nSRLGNUM:1\n", {8, 0, 1, {}, {}, {}}},
      {"VNUM:\nENUM:0\nSRLGNUM:1\n", {0, 0, 1, {}, {}, {}}},
      {"VNUM:abc\nENUM:0\nSRLGNUM:1\n", {0, 0, 1, {}, {}, {}}},
      {"VNUM:12abc\nENUM:0\nSRLGNUM:1\n", {12, 0, 1, {}, {}, {}}},
      {"VNUM:1e3\nENUM:0\nSRLGNUM:1\n", {1000, 0, 1, {}, {}, {}}},
      {"VNUM:2147483647.5\nENUM:0\nSRLGNUM:1\n", {2147483647, 0, 1, {}, {}, {}}},
      {"VNUM:4\nENUM:0\nSRLGNUM:1\nE:-2147483648.5:1,2\n",
       {4, 0, 1, {{-2147483648, {1, 2}}}, {}, {}}},
      // Lines that are no keyword line leave the earlier VNUM in place.
      {"VNUM:2\nVNUM :5\nENUM:0\nSRLGNUM:1\n", {2, 0, 1, {}, {}, {}}},
      {"VNUM:2\nvnum:5\nENUM:0\nSRLGNUM:1\n", {2, 0, 1, {}, {}, {}}},
      {"VNUM:2\nVNUM 5\nENUM:0\nSRLGNUM:1\n", {2, 0, 1, {}, {}, {}}},
      {"VNUM:2\nVNUMX:5\nENUM:0\nSRLGNUM:1\n", {2, 0, 1, {}, {}, {}}},
      {"VNUM:2\n #VNUM:5\nENUM:0\nSRLGNUM:1\n", {2, 0, 1, {}, {}, {}}},
      {"# a comment: with a colon\n\nVNUM:2\n\r\n#VNUM:5\nplain text\nENUM:0\nSRLGNUM:1\n",
       {2, 0, 1, {}, {}, {}}},
      // Later count lines override earlier ones; extra fields are ignored.
      {"VNUM:-3\nVNUM:4\nENUM:0\nSRLGNUM:1\n", {4, 0, 1, {}, {}, {}}},
      {"VNUM:4\nENUM:2:9\nSRLGNUM:1\n", {4, 2, 1, {}, {}, {}}},
      // Member lists, counts derived from the final lists.
      {"VNUM:9\nENUM:5\nSRLGNUM:1\nSRLG:1:5\n", {9, 5, 1, {}, {{1, {5}}}, {{5, 1}}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:1\nSRLG:1:\n", {9, 0, 1, {}, {{1, {}}}, {}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:1\nSRLG:1:5,\n", {9, 0, 1, {}, {{1, {5, 0}}}, {{0, 1}, {5, 1}}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:1\nSRLG:1:1,,2\n",
       {9, 0, 1, {}, {{1, {1, 0, 2}}}, {{0, 1}, {1, 1}, {2, 1}}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:2\nSRLG:2:3,3\n", {9, 0, 2, {}, {{2, {3, 3}}}, {{3, 2}}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:2\nSRLG:1:1,2\nSRLG:2:2\n",
       {9, 0, 2, {}, {{1, {1, 2}}, {2, {2}}}, {{1, 1}, {2, 2}}}},
      {"VNUM:9\nENUM:4\nSRLGNUM:1\nSRLG:1:1,2\nSRLG:1:3,4\n",
       {9, 4, 1, {}, {{1, {3, 4}}}, {{3, 1}, {4, 1}}}},
      {"VNUM:9\nSRLGNUM:1\nSRLG:1:1,2\nENUM:3\n", {9, 3, 1, {}, {{1, {1, 2}}}, {{1, 1}, {2, 1}}}},
      {"VNUM:9\nENUM:2\nSRLGNUM:1\nSRLG:4:99,98\n",
       {9, 2, 1, {}, {{4, {99, 98}}}, {{98, 1}, {99, 1}}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:1\nSRLG:1:1,2:9\n", {9, 0, 1, {}, {{1, {1, 2}}}, {{1, 1}, {2, 1}}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:1\nSRLG:1: 5, -2.5\n",
       {9, 0, 1, {}, {{1, {5, -2}}}, {{-2, 1}, {5, 1}}}},
      // End vertices, checked only against the final VNUM and the final E line.
      {"VNUM:9\nENUM:0\nSRLGNUM:1\nE:7:2,5,9\n", {9, 0, 1, {{7, {2, 5}}}, {}, {}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:1\nE:7:2,5:x\n", {9, 0, 1, {{7, {2, 5}}}, {}, {}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:1\nE:7: 2, 5\n", {9, 0, 1, {{7, {2, 5}}}, {}, {}}},
      {"VNUM:9\nENUM:0\nSRLGNUM:1\nE:7:1,2\nE:7:3,4\n", {9, 0, 1, {{7, {3, 4}}}, {}, {}}},
      {"VNUM:8\nENUM:0\nSRLGNUM:1\nE:4:1,9\nE:4:1,2\n", {8, 0, 1, {{4, {1, 2}}}, {}, {}}},
      {"VNUM:8\nENUM:0\nSRLGNUM:1\nE:4:1,9\nVNUM:9\n", {9, 0, 1, {{4, {1, 9}}}, {}, {}}},
      {"VNUM:2147483647\nENUM:1\nSRLGNUM:1\nE:1:1,2147483647\nSRLG:1:1\n",
       {2147483647, 1, 1, {{1, {1, 2147483647}}}, {{1, {1}}}, {{1, 1}}}},
      // Line ends: CRLF everywhere, and a last line without a line feed.
      {"VNUM:4\r\nENUM:2\r\nSRLGNUM:2\r\nE:1:1,2\r\nE:2:2,3\r\nSRLG:1:\r\nSRLG:2:2\r\n",
       {4, 2, 2, {{1, {1, 2}}, {2, {2, 3}}}, {{1, {}}, {2, {2}}}, {{2, 1}}}},
      {"VNUM:4\nENUM:0\nSRLGNUM:7", {4, 0, 7, {}, {}, {}}},
  };
  // Every case must load with kLoadOk and silent output; the trace shows which file text failed.
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.file);
    const LoadResult result = load_text(test_case.file);
    EXPECT_EQ(result.code, kLoadOk);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(describe(result.instance), describe(test_case.expected));
  }
}

// Each refused file must produce one message naming the first problem. Messages carry the line
// where the offending value was read, or no line when a required line is missing.
TEST(LoadInstance, RefusesUnsoundFilesInOneLine) {
  struct Case {
    std::string file;
    std::string message;
  };
  // A valid header whose VNUM of 8 sets the 1..8 range that the end-vertex cases are checked
  // against.
  const std::string header = "VNUM:8\nENUM:4\nSRLGNUM:2\n";
  // Shared tail of every out-of-range number message, appended after the keyword and the quoted
  // number text.
  const std::string range =
      " is not a 32-bit signed integer; expected a number from -2147483648 "
      "to 2147483647\n";
  const std::vector<Case> cases = {
      // Counts: present, not negative, at least one SRLG.
      {"ENUM:1\nSRLGNUM:1\n", "Instance file: no VNUM line; expected a line such as VNUM:4\n"},
      {"VNUM:1\nSRLGNUM:1\n", "Instance file: no ENUM line; expected a line such as ENUM:4\n"},
      {"VNUM:1\nENUM:1\n", "Instance file: no SRLGNUM line; expected a line such as SRLGNUM:3\n"},
      {"# comments only\n\n#VNUM:4\n",
       "Instance file: no VNUM line; expected a line such as VNUM:4\n"},
      {"\xEF\xBB\xBFVNUM:4\nENUM:1\nSRLGNUM:1\n",
       "Instance file: no VNUM line; expected a line such as VNUM:4 (the file begins with a "
       "byte-order mark, which hides the keyword of line 1)\n"},
      {"VNUM:4\rENUM:1\rSRLGNUM:1\r",
       "Instance file: no ENUM line; expected a line such as ENUM:4 (the file ends its lines "
       "with carriage returns only; end them with line feeds)\n"},
      {"VNUM:2\nENUM:1\nSRLGNUM:1\nE:1:\x1b[2J\r\x1b[31mfine\n",
       "Instance file line 4: E line \"E:1:\\x1b[2J\\x0d\\x1b[31mfine\" has no \",\" between its "
       "end "
       "vertices; expected a line such as E:1:1,2\n"},
      // C1 controls (CSI is U+009B) and bytes that are not UTF-8 are escaped too; other
      // UTF-8 passes as it is.
      {"VNUM:2\nENUM:1\nSRLGNUM:1\nE:1:\xC2\x9B"
       "2J G\xC3\x89"
       "ANT \xFF\xC3\n",
       "Instance file line 4: E line \"E:1:\\xc2\\x9b2J G\xC3\x89"
       "ANT \\xff\\xc3\" has no \",\" between "
       "its end vertices; expected a line such as E:1:1,2\n"},
      {"VNUM:-3\nENUM:1\nSRLGNUM:1\n",
       "Instance file line 1: VNUM -3 is negative; expected a count of 0 or more\n"},
      {"VNUM:1\nENUM:-2.5\nSRLGNUM:1\n",
       "Instance file line 2: ENUM -2 is negative; expected a count of 0 or more\n"},
      {"VNUM:1\nENUM:1\nSRLGNUM:-1\n",
       "Instance file line 3: SRLGNUM -1 is negative; expected a count of 0 or more\n"},
      {"VNUM:4\nENUM:1\nSRLGNUM:1\nVNUM:-1\n",
       "Instance file line 4: VNUM -1 is negative; expected a count of 0 or more\n"},
      {"VNUM:1\nENUM:1\nSRLGNUM:0\n",
       "Instance file line 3: SRLGNUM 0 leaves no SRLG to estimate; expected a count of 1 or "
       "more\n"},
      {"VNUM:1\nENUM:1\nSRLGNUM:abc\n",
       "Instance file line 3: SRLGNUM 0 leaves no SRLG to estimate; expected a count of 1 or "
       "more\n"},
      // Malformed E and SRLG lines.
      {header + "E:7\n",
       "Instance file line 4: E line \"E:7\" has no end vertices; expected a line such as "
       "E:1:1,2\n"},
      {header + "E:\n",
       "Instance file line 4: E line \"E:\" has no end vertices; expected a line such as "
       "E:1:1,2\n"},
      {header + "E:7:5\n",
       "Instance file line 4: E line \"E:7:5\" has no \",\" between its end vertices; expected a "
       "line such as E:1:1,2\n"},
      {header + "E:7:\n",
       "Instance file line 4: E line \"E:7:\" has no \",\" between its end vertices; expected a "
       "line such as E:1:1,2\n"},
      {"VNUM:8\r\nENUM:4\r\nSRLGNUM:2\r\nE:7\r\n",
       "Instance file line 4: E line \"E:7\" has no end vertices; expected a line such as "
       "E:1:1,2\n"},
      {header + "E:" + std::string(100, '7') + "\n",
       "Instance file line 4: E line \"E:" + std::string(58, '7') +
           "...\" has no end vertices; expected a line such as E:1:1,2\n"},
      {header + "SRLG:1\n",
       "Instance file line 4: SRLG line \"SRLG:1\" has no member list; expected a line such as "
       "SRLG:1:1,2\n"},
      // End vertices outside 1..VNUM.
      {header + "E:4:1,9\n", "Instance file line 4: end vertex 9 of edge 4 is outside 1..8\n"},
      {header + "E:4:0,1\n", "Instance file line 4: end vertex 0 of edge 4 is outside 1..8\n"},
      {header + "E:7:2,\n", "Instance file line 4: end vertex 0 of edge 7 is outside 1..8\n"},
      {header + "E:4:-1,2\n", "Instance file line 4: end vertex -1 of edge 4 is outside 1..8\n"},
      {header + "E:4:1,2\nE:4:1,9\n",
       "Instance file line 5: end vertex 9 of edge 4 is outside 1..8\n"},
      {header + "E:5:1,9\nE:4:1,10\n",
       "Instance file line 4: end vertex 9 of edge 5 is outside 1..8\n"},
      {"VNUM:9\nENUM:4\nSRLGNUM:2\nE:4:1,9\nVNUM:8\n",
       "Instance file line 4: end vertex 9 of edge 4 is outside 1..8\n"},
      {"VNUM:0\nENUM:1\nSRLGNUM:1\nE:1:1,1\n",
       "Instance file line 4: end vertex 1 of edge 1 is outside 1..0\n"},
      {"VNUM:2147483647\nENUM:1\nSRLGNUM:1\nE:1:-1,2\n",
       "Instance file line 4: end vertex -1 of edge 1 is outside 1..2147483647\n"},
      // Numbers no 32-bit signed integer can hold.
      {"VNUM:2147483648\nENUM:1\nSRLGNUM:1\n", "Instance file line 1: VNUM \"2147483648\"" + range},
      {"VNUM:1\nENUM: 1e10xyz\nSRLGNUM:1\n", "Instance file line 2: ENUM \"1e10\"" + range},
      {"VNUM:1\nENUM:1\nSRLGNUM:inf\n", "Instance file line 3: SRLGNUM \"inf\"" + range},
      {"VNUM:-infinity\nENUM:1\nSRLGNUM:1\n", "Instance file line 1: VNUM \"-infinity\"" + range},
      {header + "E:nan:1,2\n", "Instance file line 4: edge id \"nan\"" + range},
      {header + "E:1:1,-2147483649\n", "Instance file line 4: end vertex \"-2147483649\"" + range},
      {header + "SRLG:99999999999:1\n", "Instance file line 4: SRLG id \"99999999999\"" + range},
      {header + "SRLG:1:1,1e999\n", "Instance file line 4: SRLG member \"1e999\"" + range},
      {header + "SRLG:1:1e999\n", "Instance file line 4: SRLG member \"1e999\"" + range},
  };
  // Both the failure code and the whole output must match, so an extra message or a second line
  // fails the case.
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.file);
    const LoadResult result = load_text(test_case.file);
    EXPECT_EQ(result.code, kLoadFailed);
    EXPECT_EQ(result.output, test_case.message);
  }
}

// Prints each id as id=[name] followed by a space; the brackets show whether blanks at the ends of
// a name were kept.
std::string describe_names(const std::map<std::int32_t, std::string>& names) {
  std::string text;
  for (const auto& [id, name] : names) {
    text += std::to_string(id) + "=[" + name + "] ";
  }
  return text;
}

TEST(LoadInstance, ReadsNameLines) {
  struct Case {
    std::string lines;
    std::string vertex_names;
    std::string srlg_names;
    std::string vertex_roles = "";
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"#@vertex 1 Rolla\n#@vertex 3 Sedalia\n", "1=[Rolla] 3=[Sedalia] ", ""},
      // Blanks around the name go; blanks inside it stay; CRLF ends are dropped.
      {"#@srlg 2 \t disk of 50 km around Trier  \r\n", "", "2=[disk of 50 km around Trier] "},
      {"#@vertex\t2\tSt. Louis\n#@srlg 1 a:b,c\n", "2=[St. Louis] ", "1=[a:b,c] "},
      // UTF-8 passes as it is.
      {"#@vertex 4 Z\xC3\xBCrich\n", "4=[Z\xC3\xBCrich] ", ""},
      // Other "#@" lines, and keywords run into a word, are comments.
      {"#@vertexes 1 x\n#@Vertex 1 x\n# @vertex 1 x\n#@srlgs 1 x\n#@note 1 x\n", "", ""},
      // The name may come before the counts it is checked against.
      {"#@vertex 4 Last\nVNUM:4\n", "4=[Last] ", ""},
      // Roles, in the order given, a repeat passed over; a vertex may have several.
      {"#@role 3 junction\n#@role 1 core\n#@role 3 core\n#@role 3 junction\n#@roles 2 x\n", "", "",
       "1=[core] 3=[junction,core] "},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.lines);
    const LoadResult result = load_text(test_case.lines +
                                        "VNUM:4\nENUM:2\nSRLGNUM:2\nE:1:1,2\n"
                                        "E:2:3,4\nSRLG:1:1,\nSRLG:2:2,\n");
    // ASSERT ends the whole test at the first case that fails to load, printing the loader's
    // message, since the name tables of a failed load say nothing.
    ASSERT_EQ(result.code, kLoadOk) << result.output;
    EXPECT_EQ(describe_names(result.instance.vertex_names), test_case.vertex_names);
    EXPECT_EQ(describe_names(result.instance.srlg_names), test_case.srlg_names);
    // Builds id=[role,role] in the stored order, so both the order of first mention and the
    // skipping of a repeated role are checked.
    std::string roles;
    for (const auto& [vertex, vertex_roles] : result.instance.vertex_roles) {
      roles += std::to_string(vertex) + "=[";
      for (std::size_t i = 0; i < vertex_roles.size(); ++i) {
        roles += (i > 0 ? "," : "") + vertex_roles[i];
      }
      roles += "] ";
    }
    EXPECT_EQ(roles, test_case.vertex_roles);
  }
}

// Names are comments to every older reader, so they change no table the runs use.
TEST(LoadInstance, NamesLeaveTheNetworkAsItIs) {
  // Edge 4 joins 1 and 4, and the member lists end in commas, so they hold edge 0 as in the
  // earlier cases.
  const std::string network =
      "VNUM:4\nENUM:4\nSRLGNUM:3\nE:1:1,2\nE:2:2,3\nE:3:3,4\nE:4:1,4\nSRLG:1:1,\n"
      "SRLG:2:2,3\nSRLG:3:3,\n";
  const LoadResult plain = load_text(network);
  // The same network with three name lines in front; describe leaves the names out, so equality
  // shows that the edges, lists and counts are unchanged even though every later line number moves
  // by three.
  const LoadResult named = load_text("#@vertex 1 A\n#@vertex 4 D\n#@srlg 3 duct\n" + network);
  ASSERT_EQ(named.code, kLoadOk) << named.output;
  EXPECT_EQ(describe(named.instance), describe(plain.instance));
}

// Each case's lines come before "VNUM:4", "ENUM:1" and "SRLGNUM:2", so a name line is checked
// against counts given further down: vertex ids must lie in 1..4 and SRLG ids in 1..2.
TEST(LoadInstance, RefusesUnsoundNameLines) {
  struct Case {
    std::string lines;
    std::string message;
  };
  // Shared hint ending the vertex-name messages whose id or name text is malformed.
  const std::string expected_vertex = "; expected a line such as #@vertex 1 Rolla\n";
  // Cases to note: "02" is refused as a repeat of 2, so ids compare as numbers, not text. A tab
  // separates the id from the name but is refused inside a name. Name ids must be whole numbers
  // written plainly, so "1.5" and "-1" fail here even though count lines accept such text.
  const std::vector<Case> cases = {
      {"#@vertex 5 E\n", "Instance file line 1: vertex name id 5 is outside 1..4\n"},
      {"#@vertex 0 Z\n", "Instance file line 1: vertex name id 0 is outside 1..4\n"},
      {"#@srlg 2 ok\n#@srlg 3 far\n", "Instance file line 2: SRLG name id 3 is outside 1..2\n"},
      // The first bad line in the file is named, not the lowest id.
      {"#@vertex 9 x\n#@vertex 7 y\n", "Instance file line 1: vertex name id 9 is outside 1..4\n"},
      // A huge id is refused by its text and allocates nothing.
      {"#@vertex 99999999999999999999 x\n",
       "Instance file line 1: vertex name id \"99999999999999999999\" is not a whole number "
       "from 1 to 2147483647" +
           expected_vertex},
      {"#@vertex 2147483648 x\n",
       "Instance file line 1: vertex name id \"2147483648\" is not a whole number from 1 to "
       "2147483647" +
           expected_vertex},
      {"#@vertex -1 x\n",
       "Instance file line 1: vertex name id \"-1\" is not a whole number "
       "from 1 to 2147483647" +
           expected_vertex},
      {"#@vertex 1.5 x\n",
       "Instance file line 1: vertex name id \"1.5\" is not a whole number "
       "from 1 to 2147483647" +
           expected_vertex},
      {"#@vertex\n",
       "Instance file line 1: vertex name id \"\" is not a whole number from 1 to "
       "2147483647" +
           expected_vertex},
      {"#@srlg Trier\n",
       "Instance file line 1: SRLG name id \"Trier\" is not a whole number from 1 to "
       "2147483647; expected a line such as #@srlg 1 duct at Rolla\n"},
      {"#@vertex 2   \n",
       "Instance file line 1: vertex 2 has no name after its id" + expected_vertex},
      {"#@vertex 2 A\n#@vertex 3 B\n#@vertex 2 C\n",
       "Instance file line 3: vertex 2 is named again, first on line 1; expected one name for "
       "each id\n"},
      {"#@vertex 2 A\n#@vertex 02 A\n",
       "Instance file line 2: vertex 2 is named again, first on line 1; expected one name for "
       "each id\n"},
      {"#@vertex 1 a\x1b[2Jb\n",
       "Instance file line 1: vertex 1 name \"a\\x1b[2Jb\" holds control characters or bytes "
       "that are not UTF-8; expected printable UTF-8 text\n"},
      {"#@srlg 1 a\tb\n",
       "Instance file line 1: SRLG 1 name \"a\\x09b\" holds control characters or bytes that "
       "are not UTF-8; expected printable UTF-8 text\n"},
      {"#@vertex 1 \xFF\xC3\n",
       "Instance file line 1: vertex 1 name \"\\xff\\xc3\" holds control characters or bytes "
       "that are not UTF-8; expected printable UTF-8 text\n"},
      {"#@vertex 1 \xC2\x9B"
       "2J\n",
       "Instance file line 1: vertex 1 name \"\\xc2\\x9b2J\" holds control characters or "
       "bytes that are not UTF-8; expected printable UTF-8 text\n"},
      // Roles: one word each, for vertices of the network.
      {"#@role 1 junction\n#@role 5 junction\n",
       "Instance file line 2: vertex role id 5 is outside 1..4\n"},
      {"#@role x junction\n",
       "Instance file line 1: vertex role id \"x\" is not a whole number from 1 to 2147483647; "
       "expected a line such as #@role 1 junction\n"},
      {"#@role 2\n",
       "Instance file line 1: vertex 2 has no role after its id; expected a line such as #@role "
       "1 junction\n"},
      {"#@role 2 cable junction\n",
       "Instance file line 1: vertex 2 role \"cable junction\" is not one word; expected "
       "letters, digits, '_', '.' and '-', as in #@role 1 junction\n"},
      {"#@role 2 a,b\n",
       "Instance file line 1: vertex 2 role \"a,b\" is not one word; expected letters, digits, "
       "'_', '.' and '-', as in #@role 1 junction\n"},
  };
  // Every case must fail with exactly its message, and the first bad line in the file decides
  // which message that is.
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.lines);
    const LoadResult result = load_text(test_case.lines + "VNUM:4\nENUM:1\nSRLGNUM:2\n");
    EXPECT_EQ(result.code, kLoadFailed);
    EXPECT_EQ(result.output, test_case.message);
  }
}

// Tables follow the ids the file uses, not its declared counts: ENUM 2147483647 with two
// edges costs two edges.
TEST(LoadInstance, SizesTablesByTheIdsUsedNotByEnum) {
  // ENUM claims 2147483647 edges, but only edges 1 and 2 appear, and the load must still succeed.
  const LoadResult result =
      load_text("VNUM:3\nENUM:2147483647\nSRLGNUM:1\nE:1:1,2\nE:2:2,3\nSRLG:1:1,\n");
  EXPECT_EQ(result.code, kLoadOk);
  EXPECT_EQ(result.instance.edge_srlg_count.size(), 2u);  // edge 1 and the trailing 0
  // Edge 2 appears in no SRLG, so its membership count is 0, while edge 1 belongs to SRLG 1 once.
  EXPECT_EQ(srlg_memberships(result.instance, 2), 0);
  EXPECT_EQ(srlg_memberships(result.instance, 1), 1);
}

// Two paths that cannot be read as a file: one removed beforehand and the temp directory itself.
// Each must return kLoadCannotOpen, write the fixed message exactly, and leave the instance equal
// to a default-built one.
TEST(LoadInstance, ReportsAPathThatCannotBeOpened) {
  const std::filesystem::path missing = scratch_path("missing.txt");
  // Clears any file left by an earlier run; removing a path that does not exist just returns
  // false.
  std::filesystem::remove(missing);
  const std::vector<std::string> paths = {missing.string(), ::testing::TempDir()};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    NetworkInstance instance;
    std::ostringstream out;
    EXPECT_EQ(load_instance(path, instance, out), kLoadCannotOpen);
    // The expected text is matched character for character, including its trailing space before
    // the line feed.
    EXPECT_EQ(out.str(), "Error in openening file \n");
    EXPECT_EQ(describe(instance), describe(NetworkInstance{}));
  }
}

}  // namespace
}  // namespace varnak
