#pragma once
// The reason text of a failed system call, for functions that report errors
// as false plus a text.

#include <cerrno>
#include <cstring>
#include <string>

namespace vxa {

// Sets *err (when given) to "<what> <path>: <system message>" and returns false.
inline bool failWithErrno(std::string* err, const std::string& what, const std::string& path,
                          int code = errno) {
  if (err) *err = what + " " + path + ": " + std::strerror(code);
  return false;
}

}  // namespace vxa
