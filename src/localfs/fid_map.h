#pragma once
// The two-way map between local absolute paths and server FIDs.
//
// Keys compare byte by byte (case-sensitive, plain string order). The reverse
// map lags behind on purpose: a FID stored through the reference that FidOf
// returns changes the forward map only; the reverse map catches up at the next
// FidOf of the same path. Callers that need PathOf to see a new FID at once call
// FidOf on the path again after storing.
//
// LocalTree refines ErasePath and RenamePath to act on whole subtrees: an entry
// lies beneath folder F when its path starts with F followed by the separator.
//
// No lock of its own. The queue merge changes it on the watcher thread while
// holding queueLock() (localfs/queue_lock.h); code on other threads that uses
// it while the watcher runs holds queueLock() around that use (the lock is
// recursive), so the two never overlap.

#include <cstdint>
#include <map>
#include <string>

namespace vxa {

// The server's identifier of a file or folder node; 0 or below: no server item.
using FID = int32_t;

class FidMap {
 public:
  using Forward = std::map<std::string, FID>;
  using Reverse = std::map<FID, std::string>;

  FidMap() = default;
  virtual ~FidMap() = default;
  FidMap(const FidMap&) = delete;
  FidMap& operator=(const FidMap&) = delete;

  // The path recorded for fid. When there is none, records the empty path for
  // fid in both maps and returns the empty path.
  virtual std::string& PathOf(FID fid);
  // The FID of path (inserted as 0 when absent); makes the reverse map point
  // that FID at path. Storing through the reference changes the forward map only.
  virtual FID& FidOf(const std::string& path);
  // The forward position of the path recorded for fid; end() when none.
  virtual Forward::iterator FindByFid(FID fid);
  // Erases fid and its recorded path from both maps.
  virtual void EraseFid(FID fid);
  // Erases one forward entry (and the reverse entry of its FID); returns the next.
  virtual Forward::iterator EraseAt(Forward::iterator position);
  // Erases path (and the reverse entry of its FID).
  virtual void ErasePath(const std::string& path);
  // Moves oldFid's path to newFid.
  virtual void ChangeFid(FID oldFid, FID newFid);
  // Gives newPath the FID of oldPath (0 when oldPath is absent) and erases
  // oldPath; returns the position that followed oldPath.
  virtual Forward::iterator RenamePath(const std::string& oldPath, const std::string& newPath);

  Forward::iterator end() { return forward_.end(); }
  const Forward& forward() const { return forward_; }
  const Reverse& reverse() const { return reverse_; }
  void Clear();

 protected:
  Forward forward_;
  Reverse reverse_;
};

class LocalTree : public FidMap {
 public:
  // Erases everything beneath path, then path itself.
  void ErasePath(const std::string& path) override;
  // Renames everything beneath oldPath (keeping the part after oldPath), then
  // oldPath itself. FIDs are unchanged.
  Forward::iterator RenamePath(const std::string& oldPath, const std::string& newPath) override;
};

// The process-wide instance, alive from first use to exit.
LocalTree& localTree();

}  // namespace vxa
