/*
 * Produces and reads gzip streams with zlib. GzipWriter compresses at level 9 into its own buffer
 * and hands the whole stream out at finish. gzipCompress wraps it in one call and returns an empty
 * string on failure. gzipDecompress inflates a whole request while keeping the output under a
 * limit.
 */
#include "server/gzip_codec.h"

#include <algorithm>

namespace vxa {

namespace {
// Adding 16 to the window bits selects the gzip header and trailer instead of the zlib wrapper.
constexpr int kGzipWindow = 15 + 16;  // 32 KiB window, gzip wrapper
}

std::string gzipCompress(const std::string& data) {
  GzipWriter writer;
  std::string out;
  return writer.add(data.data(), data.size()) && writer.finish(out) ? out : std::string();
}

GzipWriter::GzipWriter() {
  // When setup fails, ok_ stays false, so every later add and finish returns false.
  ok_ = deflateInit2(&zs_, 9, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipWriter::~GzipWriter() { deflateEnd(&zs_); }

// Output buffers are drained until deflate leaves room unused; with Z_FINISH the loop also
// continues until the stream end is written.
bool GzipWriter::deflateSome(int flush) {
  char buffer[65536];
  int rc = Z_OK;
  do {
    zs_.next_out = reinterpret_cast<Bytef*>(buffer);
    zs_.avail_out = sizeof buffer;
    rc = deflate(&zs_, flush);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
    out_.append(buffer, sizeof buffer - zs_.avail_out);
    // Finishing with room left and nothing done would never end.
    if (rc == Z_BUF_ERROR && zs_.avail_out != 0 && flush == Z_FINISH) return false;
  } while (zs_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  return flush != Z_FINISH || rc == Z_STREAM_END;
}

bool GzipWriter::add(const char* data, std::size_t size) {
  while (ok_ && size > 0) {
    // zlib counts input in 32-bit units.
    const std::size_t piece = std::min<std::size_t>(size, 1u << 30);
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs_.avail_in = static_cast<uInt>(piece);
    // With Z_NO_FLUSH all input must be consumed; input left over counts as failure.
    ok_ = deflateSome(Z_NO_FLUSH) && zs_.avail_in == 0;
    data += piece;
    size -= piece;
  }
  return ok_;
}

bool GzipWriter::finish(std::string& out) {
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  ok_ = ok_ && deflateSome(Z_FINISH);
  if (!ok_) return false;
  // The stream moves to the caller, and the internal buffer is left empty.
  out.swap(out_);
  out_.clear();
  return true;
}

bool gzipDecompress(const std::string& data, std::size_t limit, std::string& out,
                    std::string& err) {
  z_stream zs{};
  if (inflateInit2(&zs, kGzipWindow) != Z_OK) {
    err = "Cannot start decompression";
    return false;
  }
  out.clear();
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buffer[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    std::size_t produced = sizeof buffer - zs.avail_out;
    // The check comes before appending: with limit 1000, 990 bytes held and 20 produced, the call
    // fails, and out keeps the 990 bytes.
    if (out.size() + produced > limit) {
      inflateEnd(&zs);
      err = "Compressed request expands beyond the size limit";
      return false;
    }
    out.append(buffer, produced);
    // No input left while inflate wants more means the stream was cut short; rc stays Z_BUF_ERROR,
    // so the stream is reported invalid.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // input ended early
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    err = "Request is not a valid gzip stream";
    return false;
  }
  return true;
}

}  // namespace vxa
