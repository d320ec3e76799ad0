#pragma once
// File contents of a data folder. Each stored version is one file under
// blobs/, named by a random identifier that the metadata records. A new
// content is written into the opener's own folder under tmp/, fsynced and
// renamed into place, so blobs/ never holds a partial file; the metadata row
// is committed only after the rename.
//
// Every open BlobStore (the server, an administrative command) has its own
// folder tmp/<random>/ and holds an exclusive flock on it while it lives.
// A folder whose lock nobody holds belongs to a process that ended, whatever
// its process id is now: the start-up sweep removes it.

#include <cstdint>
#include <string>
#include <unordered_set>

#include "platform/unique_fd.h"
#include "siteapi/content_hash.h"

namespace vxa {

class BlobStore;

// Writes one new blob. Destroying it before finish() removes the partial
// temporary file.
class BlobWriter {
 public:
  explicit BlobWriter(BlobStore& store) : store_(store) {}
  ~BlobWriter();
  BlobWriter(const BlobWriter&) = delete;
  BlobWriter& operator=(const BlobWriter&) = delete;

  bool begin(std::string& err);
  bool write(const char* data, std::size_t size, std::string& err);
  // fsync, rename into blobs/, fsync the folder. name() is then valid.
  bool finish(std::string& err);
  const std::string& name() const { return name_; }
  uint64_t size() const { return size_; }
  // The SHA-256 (hex) of what was written; valid after finish().
  const std::string& contentHash() const { return hash_; }

 private:
  BlobStore& store_;
  UniqueFd fd_;
  std::string tempPath_;
  std::string name_;
  uint64_t size_ = 0;
  bool finished_ = false;
  ContentHasher hasher_;
  std::string hash_;
};

class BlobStore {
 public:
  BlobStore() = default;
  // Removes its own (then empty) temporary folder.
  ~BlobStore();
  BlobStore(const BlobStore&) = delete;
  BlobStore& operator=(const BlobStore&) = delete;

  // Creates blobs/ and tmp/ below dataDir when missing, and this store's
  // own locked folder under tmp/.
  bool open(const std::string& dataDir, std::string& err);

  std::string pathOf(const std::string& name) const;
  // This store's own folder for partial files.
  const std::string& tempDir() const { return tempDir_; }
  UniqueFd openForRead(const std::string& name, uint64_t& size) const;
  void remove(const std::string& name) const;

  // Start-up clean-up: removes every folder under tmp/ whose lock no open
  // BlobStore holds, with its partial files, and any loose file there; and
  // blobs that no metadata row names and that are older than minAgeSeconds
  // (a younger one may belong to a writer about to commit).
  void sweep(const std::unordered_set<std::string>& known, int64_t minAgeSeconds) const;

 private:
  bool makeOwnTempDir(std::string& err);

  std::string dir_;
  std::string tempDir_;
  UniqueFd tempLock_;  // the flock on tempDir_
};

}  // namespace vxa
