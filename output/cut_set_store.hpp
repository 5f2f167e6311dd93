#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace varnak {

// Minimal cut sets kept as a search finds them (by their SRLG ids) and read back by size,
// as reports list them. A report gives its totals before its sets, and the totals are
// known only when the search ends: the sets wait here meanwhile. On disk (open_files)
// memory stays bounded whatever their number; in memory they take 4 bytes an id, for a
// caller that holds every set anyway.
inline constexpr std::size_t kStoredPieceIds = std::size_t{1} << 18;

struct CutSetStore {
  CutSetStore() = default;
  CutSetStore(const CutSetStore&) = delete;
  CutSetStore& operator=(const CutSetStore&) = delete;
  ~CutSetStore();

  std::string directory;  // empty: in memory
  // By size: one unnamed file, which vanishes when closed, or arrays of records (the
  // count of vertices cut off, the SRLG ids, the vertex ids) of about kStoredPieceIds ids
  // each, so that reading them back frees them piece by piece.
  std::vector<std::FILE*> files;
  std::vector<std::vector<std::vector<std::int32_t>>> records;
};

// Keeps the sets that follow in unnamed files in `directory`, made as sets of each size
// come. Returns 0, or 1 with `failure` set when the directory takes no file.
int open_cut_set_files(CutSetStore& store, const std::string& directory, std::string& failure);

// Adds one set; false with `failure` set when its file could not take it. O(its ids).
bool store_cut_set(CutSetStore& store, const std::vector<std::int32_t>& srlgs,
                   const std::vector<std::int32_t>& cut_off, std::string& failure);

using CutSetVisitor = std::function<void(const std::vector<std::int32_t>& srlgs,
                                         const std::vector<std::int32_t>& cut_off)>;

// Hands every set to `visit`, by size and then in the order stored, once: each size is
// given back (memory freed, file closed) when read. Returns 0, or 1 with `failure` set
// when a file could not be read back. O(ids stored), memory O(the largest set) besides.
int read_cut_sets(CutSetStore& store, const CutSetVisitor& visit, std::string& failure);

}  // namespace varnak
