/*
 * Keeps the cut sets a search finds, grouped by how many SRLGs each holds, either in memory or in
 * unnamed temporary files, and later hands every one to a visitor. Each record is the cut-off
 * count, then the set's SRLG ids, then the cut-off ids; the SRLG count is not stored, since the
 * group gives it. open_cut_set_files picks file storage by setting the directory before any set is
 * stored, store_cut_set appends records, and read_cut_sets visits the memory groups and then the
 * files, emptying the store as it goes.
 */
#include "output/cut_set_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace varnak {
namespace {

// Few system calls per set, and a bounded buffer per size (sizes number at most about 30,
// as the search refuses more sets than kMostFailureSetsChecked).
constexpr std::size_t kFileBufferBytes = std::size_t{1} << 16;

std::string file_failure(const char* doing, const std::string& directory, int error) {
  return std::string("Error ") + doing + " a temporary file in " + directory + ": " +
         std::strerror(error);
}

// A file no directory lists, so that nothing is left behind however the run ends: made
// unnamed where the file system allows, else named and removed at once.
int unnamed_file(const std::string& directory) {
#ifdef O_TMPFILE
  const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only these errors fall back to mkstemp; any other failure, such as a refused permission, is
  // returned as -1 with errno kept.
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    return unnamed;
  }
#endif
  std::string name = directory + "/.varnak-cuts-XXXXXX";
  // mkstemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) {
    ::unlink(name.c_str());
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return fd;
}

// True only when every id went out; a count of 0 writes nothing and succeeds.
bool write_ids(std::FILE* file, const std::int32_t* ids, std::size_t count) {
  return std::fwrite(ids, sizeof(std::int32_t), count, file) == count;
}

bool read_ids(std::FILE* file, std::vector<std::int32_t>& ids, std::size_t count) {
  ids.resize(count);
  return std::fread(ids.data(), sizeof(std::int32_t), count, file) == count;
}

}  // namespace

// Closes only the files read_cut_sets has not yet taken, since it sets each one it closes to null.
CutSetStore::~CutSetStore() {
  for (std::FILE* file : files) {
    if (file != nullptr) {
      std::fclose(file);
    }
  }
}

int open_cut_set_files(CutSetStore& store, const std::string& directory, std::string& failure) {
  // A directory that takes no file fails here, before the search, not after it.
  const int fd = unnamed_file(directory);
  if (fd < 0) {
    failure = file_failure("creating", directory, errno);
    return 1;
  }
  ::close(fd);
  store.directory = directory;
  return 0;
}

bool store_cut_set(CutSetStore& store, const std::vector<std::int32_t>& srlgs,
                   const std::vector<std::int32_t>& cut_off, std::string& failure) {
  const std::size_t size = srlgs.size();
  const auto cut_off_count = static_cast<std::int32_t>(cut_off.size());
  // An empty directory means the sets stay in memory.
  if (store.directory.empty()) {
    if (store.records.size() <= size) {
      store.records.resize(size + 1);
    }
    std::vector<std::vector<std::int32_t>>& pieces = store.records[size];
    // A new piece starts once the last holds kStoredPieceIds ids, so a piece can pass that by one
    // whole record.
    if (pieces.empty() || pieces.back().size() >= kStoredPieceIds) {
      pieces.emplace_back().reserve(kStoredPieceIds);
    }
    std::vector<std::int32_t>& record = pieces.back();
    record.push_back(cut_off_count);
    record.insert(record.end(), srlgs.begin(), srlgs.end());
    record.insert(record.end(), cut_off.begin(), cut_off.end());
    return true;
  }
  // One file per SRLG count, indexed by it and made the first time that count is stored.
  if (store.files.size() <= size) {
    store.files.resize(size + 1, nullptr);
  }
  std::FILE*& file = store.files[size];
  if (file == nullptr) {
    const int fd = unnamed_file(store.directory);
    if (fd < 0) {
      failure = file_failure("creating", store.directory, errno);
      return false;
    }
    file = ::fdopen(fd, "w+b");
    if (file == nullptr) {
      failure = file_failure("creating", store.directory, errno);
      ::close(fd);
      return false;
    }
    // setvbuf must come before any read or write on the stream.
    std::setvbuf(file, nullptr, _IOFBF, kFileBufferBytes);
  }
  if (!write_ids(file, &cut_off_count, 1) || !write_ids(file, srlgs.data(), size) ||
      !write_ids(file, cut_off.data(), cut_off.size())) {
    failure = file_failure("writing", store.directory, errno);
    return false;
  }
  return true;
}

int read_cut_sets(CutSetStore& store, const CutSetVisitor& visit, std::string& failure) {
  std::vector<std::int32_t> srlgs;
  std::vector<std::int32_t> cut_off;
  for (std::size_t size = 0; size < store.records.size(); ++size) {
    for (std::vector<std::int32_t>& piece : store.records[size]) {
      // Moving the piece out frees its memory once its records are visited.
      const std::vector<std::int32_t> record = std::move(piece);
      for (std::size_t at = 0; at < record.size();) {
        // With size 2, the record [1, 4, 7, 9] gives cut_off_count 1, srlgs {4, 7} and cut_off
        // {9}.
        const auto cut_off_count = static_cast<std::size_t>(record[at++]);
        srlgs.assign(record.begin() + static_cast<std::ptrdiff_t>(at),
                     record.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        cut_off.assign(record.begin() + static_cast<std::ptrdiff_t>(at),
                       record.begin() + static_cast<std::ptrdiff_t>(at + cut_off_count));
        at += cut_off_count;
        visit(srlgs, cut_off);
      }
    }
  }
  store.records.clear();
  for (std::size_t size = 0; size < store.files.size(); ++size) {
    std::FILE* file = store.files[size];
    if (file == nullptr) {
      continue;
    }
    // Cleared before any return, so the destructor never closes this stream again.
    store.files[size] = nullptr;
    // The last of the sets written may reach the disk only now.
    if (std::fflush(file) != 0) {
      failure = file_failure("writing", store.directory, errno);
      std::fclose(file);
      return 1;
    }
    // Cleared so that a failure leaving errno at 0 is reported as EIO.
    errno = 0;
    bool read = std::fseek(file, 0, SEEK_SET) == 0;
    std::int32_t cut_off_count = 0;
    while (read && std::fread(&cut_off_count, sizeof cut_off_count, 1, file) == 1) {
      // A negative count or a short read ends the loop as a failure; a clean end of file only
      // stops fread.
      read = cut_off_count >= 0 && read_ids(file, srlgs, size) &&
             read_ids(file, cut_off, static_cast<std::size_t>(cut_off_count));
      if (read) {
        visit(srlgs, cut_off);
      }
    }
    read = read && std::ferror(file) == 0;
    const int error = errno != 0 ? errno : EIO;
    std::fclose(file);
    if (!read) {
      failure = file_failure("reading back", store.directory, error);
      return 1;
    }
  }
  return 0;
}

}  // namespace varnak
