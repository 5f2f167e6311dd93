#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace varnak {

// The terminals of a run: the vertices that must lie in one piece for the network to
// count as connected, and whose pairs the pairwise connectivity counts. No terminals
// means every vertex is one.
//
// Each vertex name's vertex, 0 for a name that several vertices share.
using VertexNameIndex = std::unordered_map<std::string, std::int32_t>;
VertexNameIndex index_vertex_names(const std::map<std::int32_t, std::string>& vertex_names);

// The instance's #@role lines: each vertex's roles.
using VertexRoles = std::map<std::int32_t, std::vector<std::string>>;

// "role:junction": every vertex with that role; "not-role:junction": every other vertex.
inline constexpr std::string_view kRolePrefix = "role:";
inline constexpr std::string_view kWithoutRolePrefix = "not-role:";
// The most vertices "not-role:R" may stand for: a terminal costs some 40 bytes while the
// set is read, so this takes under a GiB.
inline constexpr std::int64_t kMostRoleTerminals = std::int64_t{1} << 24;

// Reads the text of --terminals: a comma list of vertex ids, names and roles
// ("1,Rolla,role:city"), or "@FILE" for a file with one item a line (empty lines and lines
// starting with '#' are passed over). An item that is a whole number is an id; any other,
// its blanks at either end dropped, is looked up among `vertex_names` (the instance's
// #@vertex lines), and failing that read as role:ROLE or not-role:ROLE among
// `vertex_roles`. Refuses ids outside 1..VNUM, names no vertex has or that two vertices
// share, roles no vertex has, vertices given twice (a role's vertex already given is
// passed over) and fewer than two terminals. Returns 0, or 1 with `failure` set to one line
// that names the file line and the value at fault.
int read_terminals(const std::string& text, std::int32_t vertex_count,
                   const std::map<std::int32_t, std::string>& vertex_names,
                   const VertexRoles& vertex_roles, std::vector<std::int32_t>& terminals,
                   std::string& failure);

// A terminal as Python gives it: a vertex id, or a name looked up as read_terminals does.
using TerminalItem = std::variant<std::int64_t, std::string>;

// The same checks on items already read. Returns 0 or 1 with `failure`.
int check_terminals(const std::vector<TerminalItem>& items, std::int32_t vertex_count,
                    const std::map<std::int32_t, std::string>& vertex_names,
                    const VertexRoles& vertex_roles, std::vector<std::int32_t>& terminals,
                    std::string& failure);

// Whether `terminals` name every vertex 1..VNUM, or none: then connectivity is
// all-terminal, and the estimator keeps its fast searches.
bool all_vertices_are_terminals(const std::vector<std::int32_t>& terminals,
                                std::int32_t vertex_count);

}  // namespace varnak
