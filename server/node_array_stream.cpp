#include "server/node_array_stream.h"

#include <algorithm>

#include "server/answer_writer.h"

namespace vxa {

NodeArrayStream::NodeArrayStream(std::vector<NodeRecord> nodes, const AccountRecord& owner)
    : nodes_(std::move(nodes)), writer_(owner) {
  size_ = AnswerWriter::arrayHead(NodeBeanWriter::kBeanName, nodes_.size()).size() +
          AnswerWriter::kArrayTail.size();
  std::string bean;
  for (const NodeRecord& n : nodes_) {
    bean.clear();
    writer_.append(n, bean);
    size_ += bean.size();
  }
}

void NodeArrayStream::produce(std::size_t want) {
  if (!headDone_) {
    pending_ = AnswerWriter::arrayHead(NodeBeanWriter::kBeanName, nodes_.size());
    headDone_ = true;
  }
  while (pending_.size() < want && next_ < nodes_.size()) {
    writer_.append(nodes_[next_], pending_);
    // What is written is not needed again.
    nodes_[next_] = NodeRecord();
    ++next_;
  }
  if (pending_.size() < want && next_ == nodes_.size() && !tailDone_) {
    pending_ += AnswerWriter::kArrayTail;
    tailDone_ = true;
  }
}

bool NodeArrayStream::read(uint64_t offset, std::size_t max, std::string& out) {
  if (offset != handedOut_) return false;
  produce(max);
  const std::size_t take = std::min(max, pending_.size());
  out.assign(pending_, 0, take);
  pending_.erase(0, take);
  handedOut_ += take;
  return true;
}

std::string NodeArrayStream::all() {
  std::string out;
  if (handedOut_ != 0) return out;
  pending_.reserve(static_cast<std::size_t>(size_));
  produce(static_cast<std::size_t>(size_) + 1);
  out.swap(pending_);
  handedOut_ = out.size();
  return out;
}

}  // namespace vxa
