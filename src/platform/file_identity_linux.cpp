/*
 * Reads a path's identity with lstat, so a final symbolic link is described itself.
 */
#include "platform/file_identity.h"

namespace vxa {

bool readFileIdentity(const std::string& path, FileIdentity& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  out = identityFromStat(st);
  return true;
}

}  // namespace vxa
