#pragma once
// gzip streams for encrypted calls: requests arrive gzipped, answers leave
// gzipped. Decompression stops at a size limit so that a small body cannot
// expand into an unbounded document.

#include <cstddef>
#include <string>

namespace vxa {

// gzip stream of data at the strongest compression.
std::string gzipCompress(const std::string& data);
// Inflates one gzip stream. False, with err set, when it is not valid gzip,
// is cut short, or would exceed limit bytes.
bool gzipDecompress(const std::string& data, std::size_t limit, std::string& out,
                    std::string& err);

}  // namespace vxa
