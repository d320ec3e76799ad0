#pragma once
// A node list answer written as the client takes it. The nodes are read
// from the database at once (one short read under the metadata lock); the
// text, about 2 KB a node, is made bean by bean for each block the
// connection sends, so no more than a block of it is ever held.
//
// The answer's length must be known before its first byte (it goes into
// the Content-Length header): the constructor counts every bean's length
// through the same writer, without making its text.
// Holding the nodes rather than streaming straight from the database keeps
// no read transaction open while a slow client takes its time, which would
// keep the database's write-ahead log from being checkpointed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/node_bean_writer.h"

namespace vxa {

class NodeArrayStream {
 public:
  NodeArrayStream(std::vector<NodeRecord> nodes, const AccountRecord& owner);

  // Length of the whole answer in bytes.
  uint64_t size() const { return size_; }
  // The next at most max bytes into out (replacing its contents). Reads go
  // from the start to the end in order: offset must be where the last one
  // ended; false otherwise.
  bool read(uint64_t offset, std::size_t max, std::string& out);
  // The whole answer, for callers that need it at once (an answer to be
  // compressed, the tests). Only before the first read().
  std::string all();

 private:
  // Appends text to out until it holds at least want bytes or the answer
  // is complete.
  void produce(std::string& out, std::size_t want);
  // Room for the bean that passes a block's end.
  static constexpr std::size_t kBeanReserve = 8u << 10;

  std::vector<NodeRecord> nodes_;
  NodeBeanWriter writer_;
  uint64_t size_ = 0;
  std::size_t next_ = 0;  // the next node to write
  bool headDone_ = false;
  bool tailDone_ = false;
  uint64_t handedOut_ = 0;
  std::string pending_;  // text made beyond the last block handed out
};

}  // namespace vxa
