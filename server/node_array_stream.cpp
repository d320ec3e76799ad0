#include "server/node_array_stream.h"

#include <algorithm>

#include "server/answer_writer.h"

namespace vxa {

NodeArrayStream::NodeArrayStream(std::vector<NodeRecord> nodes, const AccountRecord& owner)
    : nodes_(std::move(nodes)), writer_(owner) {
  size_ = AnswerWriter::arrayHead(NodeBeanWriter::kBeanName, nodes_.size()).size() +
          AnswerWriter::kArrayTail.size();
  for (const NodeRecord& n : nodes_) size_ += writer_.measure(n);
}

void NodeArrayStream::produce(std::string& out, std::size_t want) {
  if (!headDone_) {
    out += AnswerWriter::arrayHead(NodeBeanWriter::kBeanName, nodes_.size());
    headDone_ = true;
  }
  while (out.size() < want && next_ < nodes_.size()) {
    writer_.append(nodes_[next_], out);
    // What is written is not needed again.
    nodes_[next_] = NodeRecord();
    ++next_;
  }
  if (out.size() < want && next_ == nodes_.size() && !tailDone_) {
    out += AnswerWriter::kArrayTail;
    tailDone_ = true;
  }
}

bool NodeArrayStream::read(uint64_t offset, std::size_t max, std::string& out) {
  if (offset != handedOut_) return false;
  // The text goes straight into out, after what the last block left over;
  // only what passes max (at most one bean) is kept back for the next.
  out.swap(pending_);
  pending_.clear();
  out.reserve(max + kBeanReserve);
  produce(out, max);
  if (out.size() > max) {
    pending_.assign(out, max);
    out.resize(max);
  }
  handedOut_ += out.size();
  return true;
}

std::string NodeArrayStream::all() {
  std::string out;
  if (handedOut_ != 0) return out;
  out.reserve(static_cast<std::size_t>(size_));
  produce(out, static_cast<std::size_t>(size_) + 1);
  handedOut_ = out.size();
  return out;
}

}  // namespace vxa
