#pragma once
// TextPool: many short texts stored once each, in large blocks, and named
// by 32-bit ids. intern() gives equal texts the same id, so the thousands of
// equal names of a big tree ("index.html", "src") cost one copy; add() skips
// that look-up for texts that are rarely equal (content hashes). Texts never
// move once stored, and live as long as the pool.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vxa {

class TextPool {
 public:
  // The id of "no text" (a member that did not come).
  static constexpr uint32_t kAbsent = UINT32_MAX;

  TextPool() = default;
  TextPool(TextPool&&) noexcept = default;
  TextPool& operator=(TextPool&&) noexcept = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  uint32_t intern(std::string_view text);
  uint32_t add(std::string_view text);
  // The text of an id from this pool (not kAbsent).
  std::string_view text(uint32_t id) const { return texts_[id]; }
  // Number of ids given out.
  size_t size() const { return texts_.size(); }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  std::string_view store(std::string_view text);

  // Each block is reserved once and only appended to within its capacity,
  // so its bytes never move; a text longer than a block gets its own.
  std::deque<std::string> blocks_;
  std::vector<std::string_view> texts_;
  std::unordered_map<std::string_view, uint32_t> interned_;
};

}  // namespace vxa
