#include "instance/terminal_set.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace varnak {
namespace {

// Vertex 1 is named "10", so that a number is read as an id before it is looked up as a
// name; vertices 3 and 5 share "junction", and four share "hub".
const std::map<std::int32_t, std::string> kNames = {
    {1, "10"},        {2, "Rolla"},         {3, "junction"}, {5, "junction"},
    {6, "St. Louis"}, {7, "Z\xC3\xBCrich"}, {8, "hub"},      {9, "hub"},
    {10, "hub"},      {11, "hub"}};

// Roles: 3 and 5 are junctions, 1 and 5 core.
const VertexRoles kRoles = {{1, {"core"}}, {3, {"junction"}}, {5, {"junction", "core"}}};

// A file of terminal ids in the test's scratch folder, removed when done.
class TerminalFile {
 public:
  explicit TerminalFile(const std::string& text)
      : path_(std::filesystem::path(::testing::TempDir()) /
              ("varnak_terminals_" + std::to_string(++count_) + ".txt")) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TerminalFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
};

TEST(TerminalSet, ReadsListsAndFiles) {
  struct Case {
    std::string text;  // "@" alone is followed by the file's path
    std::string file;
    std::vector<std::int32_t> terminals;
  };
  const std::vector<Case> cases = {
      {"1,4", "", {1, 4}},
      {" 7 , 2,5 ", "", {7, 2, 5}},
      {"@", "3\n1\n", {3, 1}},
      {"@", "# data centres\n\n2\r\n 6 \n5", {2, 6, 5}},
      {"@",
       "\xEF\xBB\xBF"
       "4\n1\n",
       {4, 1}},
      // Names and ids mix; a name is the item without its blanks at either end.
      {"Rolla, 4 , St. Louis", "", {2, 4, 6}},
      {"@", "# by name\n St. Louis \r\n3\nZ\xC3\xBCrich\n", {6, 3, 7}},
      // A role stands for its vertices in ascending order; a vertex given already, or
      // given later by id, is passed over, whichever comes first.
      {"role:junction,1", "", {3, 5, 1}},
      {"1,role:core", "", {1, 5}},
      {"role:core,1,role:junction", "", {1, 5, 3}},
      {"not-role:junction", "", {1, 2, 4, 6, 7}},
      {"@", "role:core\n 2 \n", {1, 5, 2}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.text + test_case.file);
    const TerminalFile file(test_case.file);
    std::vector<std::int32_t> terminals;
    std::string failure;
    const std::string text = test_case.text == "@" ? "@" + file.path() : test_case.text;
    EXPECT_EQ(read_terminals(text, 7, kNames, kRoles, terminals, failure), 0) << failure;
    EXPECT_EQ(terminals, test_case.terminals);
  }
}

TEST(TerminalSet, RefusesWhatNamesNoTerminalSet) {
  struct Case {
    std::string text;
    std::string file;
    std::string message;  // after the file's path for a file
  };
  const std::vector<Case> cases = {
      {"1,8", "", "--terminals: terminal 8 is outside 1..7; expected a vertex id of the instance"},
      {"0,2", "", "--terminals: terminal 0 is outside 1..7; expected a vertex id of the instance"},
      {"3,5,3", "", "--terminals: terminal 3 is given twice; expected each vertex at most once"},
      {"4", "", "--terminals: 1 terminal given; expected at least two vertex ids"},
      {"1,,2", "",
       "--terminals: terminal \"\" is neither a vertex id nor a vertex name; expected a vertex "
       "id from 1..7, the name of one vertex, or role:ROLE"},
      {"1,2x", "",
       "--terminals: terminal \"2x\" is neither a vertex id nor a vertex name; expected a "
       "vertex id from 1..7, the name of one vertex, or role:ROLE"},
      // Names match whole and by case.
      {"1,rolla", "",
       "--terminals: terminal \"rolla\" is neither a vertex id nor a vertex name; expected a "
       "vertex id from 1..7, the name of one vertex, or role:ROLE"},
      {"1,junction", "",
       "--terminals: terminal \"junction\" names more than one vertex (3, 5); expected a name that "
       "one vertex has, or the vertex id"},
      // A name that is a number is reached by its id only.
      {"7,10", "",
       "--terminals: terminal 10 is outside 1..7; expected a vertex id of the instance"},
      {"hub,1", "",
       "--terminals: terminal \"hub\" names more than one vertex (8, 9, 10, ...); expected a "
       "name that one vertex has, or the vertex id"},
      {"Rolla,2", "", "--terminals: terminal 2 is given twice; expected each vertex at most once"},
      {"Rolla", "", "--terminals: 1 terminal given; expected at least two vertex ids"},
      {"@", "Rolla\njunction\n",
       " line 2: terminal \"junction\" names more than one vertex (3, 5); expected a name that "
       "one vertex has, or the vertex id"},
      {"@", "1\n\n1\n", " line 3: terminal 1 is given twice; expected each vertex at most once"},
      {"@", "2\nNew York\n",
       " line 2: terminal \"New York\" is neither a vertex id nor a vertex name; expected a "
       "vertex id from 1..7, the name of one vertex, or role:ROLE"},
      {"@", "# none\n", ": 0 terminals given; expected at least two vertex ids"},
      {"1,role:city", "",
       "--terminals: terminal \"role:city\": no vertex has role \"city\"; expected one of the "
       "instance's roles: core, junction"},
      {"role:,1", "",
       "--terminals: terminal \"role:\": no vertex has role \"\"; expected one of the "
       "instance's roles: core, junction"},
      {"3,role:junction,3", "",
       "--terminals: terminal 3 is given twice; expected each vertex at most once"},
      {"@", "1\n" + std::string(300, '2') + "\n",
       " line 2: the line is longer than 256 bytes; expected one vertex id a line"},
      // Comments without end, as a pipe from `yes '#'` gives them: refused once they pass
      // 2^24 lines beyond one a vertex.
      {"@",
       "1\n2\n" +
           [] {
             std::string comments;
             for (int line = 0; line < (1 << 24) + 10; ++line) {
               comments += "#\n";
             }
             return comments;
           }(),
       " line 16777224: more than 16777223 lines, one for each vertex and the rest comments; "
       "expected a file that ends"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.text + test_case.file.substr(0, 20));
    const TerminalFile file(test_case.file);
    std::vector<std::int32_t> terminals;
    std::string failure;
    const bool from_file = test_case.text == "@";
    EXPECT_EQ(read_terminals(from_file ? "@" + file.path() : test_case.text, 7, kNames, kRoles,
                             terminals, failure),
              1);
    EXPECT_EQ(failure, (from_file ? file.path() : "") + test_case.message);
  }
  std::vector<std::int32_t> terminals;
  std::string failure;
  EXPECT_EQ(read_terminals("@/nonexistent/terminals.txt", 7, kNames, {}, terminals, failure), 1);
  EXPECT_EQ(failure,
            "cannot open terminal file /nonexistent/terminals.txt: No such file or directory");
}

TEST(TerminalSet, ChecksIdsGivenAsNumbers) {
  std::vector<std::int32_t> terminals;
  std::string failure;
  EXPECT_EQ(check_terminals({2, 3}, 3, kNames, {}, terminals, failure), 0);
  EXPECT_EQ(terminals, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(check_terminals({2, 4294967298}, 3, kNames, {}, terminals, failure), 1);
  EXPECT_EQ(failure, "terminal 4294967298 is outside 1..3; expected a vertex id of the instance");
  // Strings are names, or ids when they are whole numbers, as in a list.
  EXPECT_EQ(check_terminals({std::string("Rolla"), 1, std::string(" 6 ")}, 7, kNames, {}, terminals,
                            failure),
            0);
  EXPECT_EQ(terminals, (std::vector<std::int32_t>{2, 1, 6}));
  EXPECT_EQ(check_terminals({1, std::string("Paris")}, 7, kNames, {}, terminals, failure), 1);
  EXPECT_EQ(failure,
            "terminal \"Paris\" is neither a vertex id nor a vertex name; expected a vertex id "
            "from 1..7, the name of one vertex, or role:ROLE");
  // Every vertex a junction leaves no other; an instance without roles names none.
  EXPECT_EQ(check_terminals({std::string("not-role:junction")}, 2, {},
                            {{1, {"junction"}}, {2, {"core", "junction"}}}, terminals, failure),
            1);
  EXPECT_EQ(failure,
            "terminal \"not-role:junction\": every vertex has role \"junction\", so none is left");
  // A VNUM far beyond the network: "every vertex but one" is refused before it is made.
  EXPECT_EQ(check_terminals({std::string("not-role:junction")}, 2147483647, {}, {{1, {"junction"}}},
                            terminals, failure),
            1);
  EXPECT_EQ(failure,
            "terminal \"not-role:junction\" stands for 2147483646 vertices; at most 16777216 "
            "terminals come from a role");
  EXPECT_EQ(check_terminals({std::string("role:city"), 1}, 3, {}, {}, terminals, failure), 1);
  EXPECT_EQ(failure,
            "terminal \"role:city\": no vertex has role \"city\"; the instance gives no #@role "
            "lines");
  EXPECT_TRUE(all_vertices_are_terminals({}, 3));
  EXPECT_TRUE(all_vertices_are_terminals({3, 1, 2}, 3));
  EXPECT_FALSE(all_vertices_are_terminals({3, 1}, 3));
}

}  // namespace
}  // namespace varnak
