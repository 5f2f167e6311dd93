#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/srlg_diagram.hpp"

namespace varnak {

// What the frontier searches share: the states of one level and their hash.

inline std::uint64_t hash_bytes(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes + i, size - i);
  hash = (hash ^ tail) * 0x94D049BB133111EBull;
  return hash ^ (hash >> 31);
}

// The states of one level, packed one after another in one byte array, with an open
// addressing hash set of their numbers. About state_bytes + 12 bytes per state at a load
// of at most a half (4 bytes of hash, 8 of table slots).
class LevelStates {
 public:
  LevelStates(std::size_t state_bytes, MemoryMeter& meter)
      : state_bytes_(state_bytes), meter_(meter) {}
  LevelStates(const LevelStates&) = delete;
  LevelStates& operator=(const LevelStates&) = delete;
  ~LevelStates() { meter_.release(granted_); }

  std::size_t size() const { return hashes_.size(); }
  const std::uint8_t* state(std::size_t id) const { return arena_.data() + id * state_bytes_; }

  static constexpr std::uint32_t kRefused = 0xFFFFFFFFu;

  // The number of the state equal to `bytes`, added if new; kRefused when the meter
  // refused the room. Expected O(state bytes).
  std::uint32_t intern(const std::uint8_t* bytes) {
    const std::uint64_t hash = hash_bytes(bytes, state_bytes_);
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
    if ((size() + 1) * 2 > slots_.size() && !grow_table()) {
      return kRefused;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t entry = slots_[slot];
      if (entry == 0) {
        if (size() >= kMostNodesInALevel || !make_room()) {
          return kRefused;
        }
        const std::uint32_t id = static_cast<std::uint32_t>(size());
        arena_.insert(arena_.end(), bytes, bytes + state_bytes_);
        hashes_.push_back(tag);
        slots_[slot] = id + 1;
        return id;
      }
      // A state of no bytes (nothing on the frontier, nothing remembered) has no storage to
      // compare, and memcmp may not be given its null pointer.
      if (hashes_[entry - 1] == tag &&
          (state_bytes_ == 0 || std::memcmp(state(entry - 1), bytes, state_bytes_) == 0)) {
        return entry - 1;
      }
    }
  }

  std::uint64_t bytes() const { return granted_; }

 private:
  // Grows a table to `capacity`, counting old and new buffers while both are held.
  template <typename Table>
  bool reserve(Table& table, std::size_t capacity) {
    const std::uint64_t old_bytes = table.capacity() * sizeof(typename Table::value_type);
    const std::uint64_t new_bytes = capacity * sizeof(typename Table::value_type);
    if (!meter_.grant(new_bytes)) {
      return false;
    }
    table.reserve(capacity);
    meter_.release(old_bytes);
    granted_ += new_bytes - old_bytes;
    return true;
  }

  bool make_room() {
    if (hashes_.size() == hashes_.capacity() &&
        !reserve(hashes_, std::max<std::size_t>(1024, hashes_.capacity() * 2))) {
      return false;
    }
    if (arena_.size() + state_bytes_ > arena_.capacity() &&
        !reserve(arena_, std::max<std::size_t>(1024 * std::max<std::size_t>(state_bytes_, 1),
                                               arena_.capacity() * 2))) {
      return false;
    }
    return true;
  }

  bool grow_table() {
    const std::size_t capacity = std::max<std::size_t>(2048, slots_.size() * 2);
    const std::uint64_t new_bytes = capacity * sizeof(std::uint32_t);
    if (!meter_.grant(new_bytes)) {
      return false;
    }
    std::vector<std::uint32_t> slots(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::uint32_t id = 0; id < size(); ++id) {
      std::size_t slot = hash_bytes(state(id), state_bytes_) & mask;
      while (slots[slot] != 0) {
        slot = (slot + 1) & mask;
      }
      slots[slot] = id + 1;
    }
    const std::uint64_t old_bytes = slots_.size() * sizeof(std::uint32_t);
    slots_.swap(slots);
    slots.clear();
    slots.shrink_to_fit();
    meter_.release(old_bytes);
    granted_ += new_bytes - old_bytes;
    return true;
  }

  std::size_t state_bytes_;
  MemoryMeter& meter_;
  std::uint64_t granted_ = 0;
  std::vector<std::uint8_t> arena_;
  std::vector<std::uint32_t> hashes_;  // by state: the high half of its hash
  std::vector<std::uint32_t> slots_;   // 0 empty, else a state's number + 1
};

}  // namespace varnak
