/*
 * Keeps a key's values in a text file that is loaded and parsed whole on every call. Reads take no
 * lock. Every change goes through modify, which holds flock on the companion lock file, reloads
 * the file and sets aside unreadable lines. It then applies the change and writes the file anew.
 * Problems are printed and gathered for TakeSettingsProblems.
 */
#include "registry_key.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <ctime>
#include <strings.h>

#include "atomic_file.h"
#include "paths.h"
#include "unique_fd.h"

namespace vxa {
namespace {

std::mutex gProblemsMutex;
std::vector<std::string> gProblems;

void reportProblem(const std::string& text) {
  std::fprintf(stderr, "vxa: %s\n", text.c_str());
  std::lock_guard<std::mutex> lock(gProblemsMutex);
  // Every problem is printed, but at most 100 are stored until the next TakeSettingsProblems call.
  if (gProblems.size() < 100) gProblems.push_back(text);
}

}  // namespace

std::vector<std::string> TakeSettingsProblems() {
  std::lock_guard<std::mutex> lock(gProblemsMutex);
  std::vector<std::string> out;
  out.swap(gProblems);
  return out;
}

namespace {

constexpr mode_t kFileMode = 0600;

bool validName(const std::string& name) {
  // Each rule keeps names round-trippable: parse trims spaces around a name, treats a leading "#"
  // as a comment and splits a line at its first "=".
  if (name.empty() || name.front() == '#' || name.front() == ' ' || name.back() == ' ') return false;
  for (char c : name) {
    if (c == '=' || c == '\n' || c == '\r') return false;
  }
  return true;
}

void makeFolders(const std::string& folder) {
  // Creates each prefix in turn with mode 0700 and ignores failures such as an existing folder.
  // For "/h/.config/v" it tries "/h", then "/h/.config", then the whole path.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos == folder.size() || folder[pos] == kPathSeparator) {
      ::mkdir(folder.substr(0, pos).c_str(), 0700);
    }
  }
}

std::string quote(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes and DEL become hex escapes, so 0x01 is written as \x01 and each
        // value stays on one line. Bytes from 0x80 up pass through unchanged.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unquote(const std::string& s, std::string& out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  const std::string body = s.substr(1, s.size() - 2);
  out.clear();
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    // A bare quote inside the body is refused, and each backslash must start one of the escapes
    // below.
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= body.size()) return false;
    switch (body[i]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Two characters must follow the x. In the body \x41 both exist, and 4*16+1 gives 'A'.
        if (i + 2 >= body.size()) return false;
        int hi = hexDigit(body[i + 1]), lo = hexDigit(body[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  // The trailing set also drops a carriage return, so files with CRLF line ends read the same.
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Holds flock on the key's lock file for one operation.
class KeyLock {
 public:
  KeyLock(const std::string& keyPath, int op)
      : fd_(::open((keyPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode)) {
    if (fd_) {
      while (::flock(fd_.get(), op) != 0 && errno == EINTR) {
      }
    }
  }

 private:
  UniqueFd fd_;  // closing the descriptor releases the lock
};

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  // Uses strcasecmp, so "Password" and "PASSWORD" name one value.
  return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string RegistryKey::pathFor(const std::string& vendor, const std::string& product) {
  return configHome() + kPathSeparator + vendor + kPathSeparator + product + ".conf";
}

RegistryKey::RegistryKey(std::string filePath) : path_(std::move(filePath)) {}

std::string RegistryKey::format(const RegistryValues& values) {
  std::string out = "# Settings of the Nimbrel Sync Engine. Text: \"...\" with \\ escapes; numbers: dword:N\n";
  for (const auto& [name, v] : values) {
    out += name;
    out += " = ";
    out += v.type == RegistryValue::Type::Number ? "dword:" + std::to_string(v.number) : quote(v.text);
    out += '\n';
  }
  return out;
}

bool RegistryKey::parse(const std::string& text, RegistryValues& out, std::string* err,
                        std::vector<std::string>* badLines) {
  out.clear();
  if (err) err->clear();
  bool allRead = true;
  size_t lineNo = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    std::string t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    size_t eq = t.find('=');
    // A bad line is reported and skipped; every other line still counts.
    auto fail = [&](const char* why) {
      if (err) *err += (err->empty() ? "" : "; ") + ("line " + std::to_string(lineNo) + ": " + why);
      if (badLines) badLines->push_back(line);
      allRead = false;
    };
    if (eq == std::string::npos) {
      fail("no \"=\"");
      continue;
    }
    std::string name = trim(t.substr(0, eq));
    std::string value = trim(t.substr(eq + 1));
    if (name.empty()) {
      fail("empty value name");
      continue;
    }
    if (value.compare(0, 6, "dword:") == 0) {
      std::string digits = value.substr(6);
      // At most ten digits keeps stoull from overflowing. Ten digits can still exceed 4294967295,
      // and the next check refuses that.
      if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) {
        fail("bad number");
        continue;
      }
      unsigned long long n = std::stoull(digits);
      if (n > 0xFFFFFFFFull) {
        fail("number out of range");
        continue;
      }
      // For duplicate names in any case, the map keeps the spelling of the first and takes the
      // value of the last.
      out[name] = RegistryValue::ofNumber(static_cast<uint32_t>(n));
    } else {
      std::string s;
      if (!unquote(value, s)) {
        fail("bad quoted text");
        continue;
      }
      out[name] = RegistryValue::ofText(std::move(s));
    }
  }
  return allRead;
}

RegistryKey::Load RegistryKey::load(RegistryValues& out, std::string* err,
                                     std::vector<std::string>* badLines) const {
  std::string text;
  if (!readWholeFile(path_, text)) return Load::Missing;
  return parse(text, out, err, badLines) ? Load::Ok : Load::BadLines;
}

std::optional<RegistryValue> RegistryKey::read(const std::string& name) const {
  RegistryValues values = readAll();
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

RegistryValues RegistryKey::readAll() const {
  RegistryValues values;
  std::string err;
  if (load(values, &err) == Load::BadLines) {
    // This flag is shared by every key in the process, so a read reports only the first occasion;
    // modify reports each occasion itself.
    static bool warned = false;
    if (!warned) {
      warned = true;
      reportProblem("the settings file " + path_ + " has lines that cannot be read (" + err + "); they are skipped");
    }
  }
  return values;
}

template <typename Change>
bool RegistryKey::modify(Change&& change) {
  // Folders are made before the lock is taken because the lock file sits beside the key file.
  makeFolders(parentPath(path_));
  KeyLock lock(path_, LOCK_EX);
  RegistryValues values;
  std::string err;
  std::vector<std::string> badLines;
  // The file is loaded under the exclusive lock, so a concurrent writer's change is not lost
  // between the read and the write.
  if (load(values, &err, &badLines) == Load::BadLines) {
    // The lines that cannot be read are kept in a file of their own before
    // the file is written again; every line that can be read stays.
    std::string aside = path_ + ".bad-lines-" + std::to_string(std::time(nullptr));
    std::string kept;
    for (const std::string& line : badLines) kept += line + "\n";
    if (!appendToFile(aside, kept, kFileMode, true)) {
      reportProblem("the settings file " + path_ + " has lines that cannot be read (" + err +
                    ") and they cannot be kept aside; nothing written");
      return false;
    }
    reportProblem("the settings file " + path_ + " had lines that cannot be read (" + err + "); they were moved to " +
                  aside + ", every other value is kept");
  }
  // Nothing to change: the file stays, unless its bad lines were just set aside.
  if (!change(values) && badLines.empty()) return true;
  return writeFileAtomically(path_, format(values), kFileMode);
}

bool RegistryKey::write(const std::string& name, const RegistryValue& value, bool overwrite) {
  if (!validName(name)) return false;
  return modify([&](RegistryValues& values) {
    auto it = values.find(name);
    if (it == values.end()) {
      values.emplace(name, value);
      return true;
    }
    // An existing value that is kept (overwrite false) or equal is not rewritten, and modify then
    // returns true.
    if (!overwrite || it->second == value) return false;
    it->second = value;
    return true;
  });
}

bool RegistryKey::remove(const std::string& name) {
  bool existed = false;
  bool ok = modify([&](RegistryValues& values) {
    existed = values.erase(name) > 0;
    return existed;
  });
  // A name that did not exist gives false even though nothing failed.
  return ok && existed;
}

}  // namespace vxa
