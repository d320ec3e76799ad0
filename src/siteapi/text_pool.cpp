/*
 * Keeps texts in append-only blocks and returns views into them; a view's index in texts_ is its
 * id.
 */
#include "siteapi/text_pool.h"

namespace vxa {

std::string_view TextPool::store(std::string_view text) {
  // Over 16 KiB, a text gets a block of its own at the front, so the back block stays the one
  // being filled.
  if (text.size() > kBlockSize / 4) {
    blocks_.emplace_front(text);  // a long text in a block of its own, before the filling one
    return blocks_.front();
  }
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlockSize);
  }
  std::string& block = blocks_.back();
  const size_t offset = block.size();
  block.append(text);
  return std::string_view(block).substr(offset, text.size());
}

uint32_t TextPool::add(std::string_view text) {
  texts_.push_back(store(text));
  return static_cast<uint32_t>(texts_.size() - 1);
}

uint32_t TextPool::intern(std::string_view text) {
  if (auto it = interned_.find(text); it != interned_.end()) return it->second;
  const uint32_t id = add(text);
  // The key is the pooled view, so it outlives the caller's text.
  interned_.emplace(texts_[id], id);
  return id;
}

}  // namespace vxa
