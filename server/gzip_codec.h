#pragma once
// gzip streams for encrypted calls: requests arrive gzipped, answers leave
// gzipped. Decompression stops at a size limit so that a small body cannot
// expand into an unbounded document.

#include <zlib.h>

#include <cstddef>
#include <string>

namespace vxa {

// gzip stream of data at the strongest compression.
std::string gzipCompress(const std::string& data);

// The same stream made from pieces handed in one after another, so that a
// long answer need not be held uncompressed.
class GzipWriter {
 public:
  GzipWriter();
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  // Compresses the next piece; false once anything failed.
  bool add(const char* data, std::size_t size);
  // Ends the stream; out receives all of it. False when it failed.
  bool finish(std::string& out);

 private:
  bool deflateSome(int flush);

  z_stream zs_{};
  bool ok_ = false;
  std::string out_;
};
// Inflates one gzip stream. False, with err set, when it is not valid gzip,
// is cut short, or would exceed limit bytes.
bool gzipDecompress(const std::string& data, std::size_t limit, std::string& out,
                    std::string& err);

}  // namespace vxa
