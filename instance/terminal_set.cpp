#include "instance/terminal_set.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/printable.hpp"

namespace varnak {
namespace {

// Longer lines than this hold no vertex id; refusing them keeps a device such as
// /dev/zero from being read without end.
constexpr std::size_t kLongestLine = 256;

std::string range_text(std::int32_t vertex_count) {
  return "1.." + std::to_string(vertex_count);
}

// One id: a whole decimal number, surrounding blanks allowed.
bool parse_id(const std::string& text, std::int64_t& id) {
  const char* start = text.c_str();
  while (*start == ' ' || *start == '\t') {
    ++start;
  }
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(start, &end, 10);
  if (end == start || errno == ERANGE) {
    return false;
  }
  while (*end == ' ' || *end == '\t') {
    ++end;
  }
  id = value;
  return *end == '\0';
}

// The terminals so far, each with whether an id or a name gave it (rather than a role).
using SeenTerminals = std::unordered_map<std::int32_t, bool>;

// Adds one id, refusing what a terminal set cannot hold. `where` prefixes the message. A
// vertex given twice is refused when both times named it alone; a role's vertex that is a
// terminal already, or an id a role gave already, is passed over, as in "1,role:city".
bool add_id(std::int64_t id, bool from_role, std::int32_t vertex_count, SeenTerminals& seen,
            std::vector<std::int32_t>& terminals, const std::string& where, std::string& failure) {
  if (id < 1 || id > vertex_count) {
    failure = where + "terminal " + std::to_string(id) + " is outside " + range_text(vertex_count) +
              "; expected a vertex id of the instance";
    return false;
  }
  const std::int32_t vertex = static_cast<std::int32_t>(id);
  const auto [entry, added] = seen.emplace(vertex, !from_role);
  if (added) {
    terminals.push_back(vertex);
    return true;
  }
  if (entry->second && !from_role) {
    failure = where + "terminal " + std::to_string(id) +
              " is given twice; expected each vertex at most once";
    return false;
  }
  entry->second = entry->second || !from_role;
  return true;
}

// Built when the first item that is not a number needs it.
using NameIndex = VertexNameIndex;

void index_names(const std::map<std::int32_t, std::string>& vertex_names, NameIndex& index) {
  if (index.empty()) {
    index = index_vertex_names(vertex_names);
  }
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The vertices of "role:R" (every vertex with role R) or "not-role:R" (every vertex
// without it), ascending; false with `failure` when no vertex has role R, or every vertex
// has it and none is left.
bool resolve_role(const std::string& item, std::int32_t vertex_count,
                  const VertexRoles& vertex_roles, const std::string& subject,
                  std::vector<std::int64_t>& ids, std::string& failure) {
  const bool without = item.starts_with(kWithoutRolePrefix);
  const std::string role = item.substr((without ? kWithoutRolePrefix : kRolePrefix).size());
  std::vector<std::int32_t> holders;
  std::vector<std::string> known;
  for (const auto& [vertex, roles] : vertex_roles) {
    for (const std::string& each : roles) {
      if (each == role) {
        holders.push_back(vertex);
      } else if (std::find(known.begin(), known.end(), each) == known.end()) {
        known.push_back(each);
      }
    }
  }
  if (holders.empty()) {
    std::string roles_text;
    for (const std::string& each : known) {
      roles_text += (roles_text.empty() ? "" : ", ") + each;
    }
    failure = subject + quoted(item, 60) + ": no vertex has role " + quoted(role, 60) +
              (known.empty() ? "; the instance gives no #@role lines"
                             : "; expected one of the instance's roles: " + roles_text);
    return false;
  }
  ids.clear();
  if (!without) {
    ids.assign(holders.begin(), holders.end());
    return true;
  }
  // A VNUM far beyond the network's real vertices costs nothing until a role stands for
  // all of them: such a list is refused before it is made.
  const std::int64_t left =
      static_cast<std::int64_t>(vertex_count) - static_cast<std::int64_t>(holders.size());
  if (left > kMostRoleTerminals) {
    failure = subject + quoted(item, 60) + " stands for " + std::to_string(left) +
              " vertices; at most " + std::to_string(kMostRoleTerminals) +
              " terminals come from a role";
    return false;
  }
  std::size_t next_holder = 0;
  for (std::int32_t vertex = 1; vertex <= vertex_count; ++vertex) {
    if (next_holder < holders.size() && holders[next_holder] == vertex) {
      ++next_holder;
    } else {
      ids.push_back(vertex);
    }
  }
  if (ids.empty()) {
    failure = subject + quoted(item, 60) + ": every vertex has role " + quoted(role, 60) +
              ", so none is left";
    return false;
  }
  return true;
}

// The ids an item names: its number, else the vertex whose name it is, else the vertices
// of a role. `subject` comes before the quoted item in a refusal. `from_role` says which.
bool resolve_item(const std::string& item, std::int32_t vertex_count,
                  const std::map<std::int32_t, std::string>& names, const VertexRoles& vertex_roles,
                  NameIndex& index, const std::string& subject, std::vector<std::int64_t>& ids,
                  bool& from_role, std::string& failure) {
  from_role = false;
  std::int64_t id = 0;
  if (parse_id(item, id)) {
    ids.assign(1, id);
    return true;
  }
  const std::string name = trimmed(item);
  index_names(names, index);
  const auto found = name.empty() ? index.end() : index.find(name);
  if (found == index.end() &&
      (name.starts_with(kRolePrefix) || name.starts_with(kWithoutRolePrefix))) {
    from_role = true;
    return resolve_role(name, vertex_count, vertex_roles, subject, ids, failure);
  }
  if (found == index.end()) {
    failure = subject + quoted(item, 60) +
              " is neither a vertex id nor a vertex name; expected a vertex id from " +
              range_text(vertex_count) + ", the name of one vertex, or role:ROLE";
    return false;
  }
  if (found->second == 0) {
    // The first few sharers tell which name is meant; all of them could fill a screen.
    constexpr int kSharersShown = 3;
    std::string vertices;
    int shown = 0;
    for (const auto& [vertex, vertex_name] : names) {
      if (vertex_name != name) {
        continue;
      }
      if (shown == kSharersShown) {
        vertices += ", ...";
        break;
      }
      vertices += (shown++ == 0 ? "" : ", ") + std::to_string(vertex);
    }
    failure = subject + quoted(item, 60) + " names more than one vertex (" + vertices +
              "); expected a name that one vertex has, or the vertex id";
    return false;
  }
  ids.assign(1, found->second);
  return true;
}

bool add_ids(const std::vector<std::int64_t>& ids, bool from_role, std::int32_t vertex_count,
             SeenTerminals& seen, std::vector<std::int32_t>& terminals, const std::string& where,
             std::string& failure) {
  for (const std::int64_t id : ids) {
    if (!add_id(id, from_role, vertex_count, seen, terminals, where, failure)) {
      return false;
    }
  }
  return true;
}

bool enough(const std::vector<std::int32_t>& terminals, const std::string& where,
            std::string& failure) {
  if (terminals.size() >= 2) {
    return true;
  }
  failure = where + std::to_string(terminals.size()) +
            (terminals.size() == 1 ? " terminal" : " terminals") +
            " given; expected at least two vertex ids";
  return false;
}

// Lines beyond one a vertex, comments and empty lines: a file of comments that never ends
// (a pipe from `yes '#'`) is refused after this many instead of read for ever.
constexpr std::uint64_t kMostOtherLines = std::uint64_t{1} << 24;

int read_terminal_file(const std::string& path, std::int32_t vertex_count,
                       const std::map<std::int32_t, std::string>& vertex_names,
                       const VertexRoles& vertex_roles, std::vector<std::int32_t>& terminals,
                       std::string& failure) {
  NameIndex index;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    failure = "cannot open terminal file " + printable(path) + ": " + std::strerror(errno);
    return 1;
  }
  SeenTerminals seen;
  std::vector<std::int64_t> ids;
  bool from_role = false;
  std::string line;
  std::uint64_t number = 0;
  for (;;) {
    line.clear();
    int c = 0;
    while ((c = file.get()) != EOF && c != '\n') {
      if (line.size() == kLongestLine) {
        failure = printable(path) + " line " + std::to_string(number + 1) +
                  ": the line is longer than " + std::to_string(kLongestLine) +
                  " bytes; expected one vertex id a line";
        return 1;
      }
      line.push_back(static_cast<char>(c));
    }
    if (c == EOF && line.empty()) {
      break;
    }
    ++number;
    if (number > static_cast<std::uint64_t>(std::max(vertex_count, 0)) + kMostOtherLines) {
      failure = printable(path) + " line " + std::to_string(number) + ": more than " +
                std::to_string(number - 1) +
                " lines, one for each vertex and the rest comments; expected a file that ends";
      return 1;
    }
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // A byte-order mark before the first line says only that the file is UTF-8.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
      line.erase(0, 3);
    }
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') {
      continue;
    }
    const std::string where = printable(path) + " line " + std::to_string(number) + ": ";
    if (!resolve_item(line, vertex_count, vertex_names, vertex_roles, index, where + "terminal ",
                      ids, from_role, failure) ||
        !add_ids(ids, from_role, vertex_count, seen, terminals, where, failure)) {
      return 1;
    }
  }
  if (file.bad()) {
    failure = "cannot read terminal file " + printable(path);
    return 1;
  }
  return enough(terminals, printable(path) + ": ", failure) ? 0 : 1;
}

}  // namespace

VertexNameIndex index_vertex_names(const std::map<std::int32_t, std::string>& vertex_names) {
  VertexNameIndex index;
  for (const auto& [vertex, name] : vertex_names) {
    const auto [entry, added] = index.emplace(name, vertex);
    if (!added) {
      entry->second = 0;
    }
  }
  return index;
}

int read_terminals(const std::string& text, std::int32_t vertex_count,
                   const std::map<std::int32_t, std::string>& vertex_names,
                   const VertexRoles& vertex_roles, std::vector<std::int32_t>& terminals,
                   std::string& failure) {
  terminals.clear();
  if (!text.empty() && text.front() == '@') {
    return read_terminal_file(text.substr(1), vertex_count, vertex_names, vertex_roles, terminals,
                              failure);
  }
  SeenTerminals seen;
  std::vector<std::int64_t> ids;
  bool from_role = false;
  NameIndex index;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma - start);
    if (!resolve_item(item, vertex_count, vertex_names, vertex_roles, index,
                      "--terminals: terminal ", ids, from_role, failure) ||
        !add_ids(ids, from_role, vertex_count, seen, terminals, "--terminals: ", failure)) {
      return 1;
    }
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  return enough(terminals, "--terminals: ", failure) ? 0 : 1;
}

int check_terminals(const std::vector<TerminalItem>& items, std::int32_t vertex_count,
                    const std::map<std::int32_t, std::string>& vertex_names,
                    const VertexRoles& vertex_roles, std::vector<std::int32_t>& terminals,
                    std::string& failure) {
  terminals.clear();
  SeenTerminals seen;
  std::vector<std::int64_t> ids;
  bool from_role = false;
  NameIndex index;
  for (const TerminalItem& item : items) {
    if (const auto* number = std::get_if<std::int64_t>(&item)) {
      ids.assign(1, *number);
      from_role = false;
    } else if (!resolve_item(std::get<std::string>(item), vertex_count, vertex_names, vertex_roles,
                             index, "terminal ", ids, from_role, failure)) {
      return 1;
    }
    if (!add_ids(ids, from_role, vertex_count, seen, terminals, "", failure)) {
      return 1;
    }
  }
  return enough(terminals, "", failure) ? 0 : 1;
}

bool all_vertices_are_terminals(const std::vector<std::int32_t>& terminals,
                                std::int32_t vertex_count) {
  // The ids are distinct and within 1..VNUM once checked, so their number tells.
  return terminals.empty() || static_cast<std::int64_t>(terminals.size()) == vertex_count;
}

}  // namespace varnak
