/*
 * Compresses and expands whole in-memory objects as plain bytes, one bzip2 stream or one gzip
 * member, and recognises each by its first bytes. The public functions switch on the container and
 * pass the data to a helper for that format. The streaming helpers feed input in bounded pieces
 * and grow the output as they go, releasing the library's state before they return or report a
 * stream error. Decompression separates input that merely stops early (EOFError) from damaged
 * input (ValueError).
 */
#include "vennelcore/storage/containers.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::storage {

namespace {

constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr std::string_view kBzip2Magic = "BZh";
// Step by which output buffers grow: 65536 bytes.
constexpr size_t kChunk = 1 << 16;
// The most one call of zlib or libbzip2 is handed (their counts are 32-bit).
constexpr size_t kMaxPiece = size_t{1} << 30;

std::string gzip_compress(std::string_view data, int level) {
  // zlib would also take -1 as its default level; here it is refused like any other value outside
  // 0 to 9.
  if (level < 0 || level > 9) throw ValueError(fmt::format("Invalid gzip compression level: {}", level));
  z_stream zs{};
  // 15 + 16: a gzip member (RFC 1952), not a bare zlib stream.
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw ValueError("gzip: cannot start the compressor");
  }
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
  // zlib counts in 32 bits: larger objects go in and come out in pieces.
  size_t fed = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && fed < data.size()) {
      const size_t n = std::min(data.size() - fed, kMaxPiece);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    const size_t produced = zs.total_out;
    // Guarantees some output room on each pass. Growing may move the buffer, so next_out is worked
    // out again from total_out afterwards.
    if (produced == out.size()) out.resize(out.size() + kChunk);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(std::min(out.size() - produced, kMaxPiece));
    // Z_FINISH is used from the moment the last piece is handed over and stays in use until the
    // stream ends, as zlib requires. Empty data finishes at once and still gives a complete gzip
    // member.
    rc = deflate(&zs, fed == data.size() ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR is not fatal: it means no progress was possible with the present buffers, and
    // the next pass supplies more.
    if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) break;
  }
  const size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw ValueError("gzip: compression failed");
  out.resize(produced);
  return out;
}

std::string gzip_decompress(std::string_view data, std::string_view what) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) throw ValueError("gzip: cannot start the decompressor");
  size_t fed = 0;
  std::string out;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && fed < data.size()) {
      const size_t n = std::min(data.size() - fed, kMaxPiece);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    const size_t old = out.size();
    out.resize(old + kChunk);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + old);
    zs.avail_out = static_cast<uInt>(kChunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    // Trims the unused tail so the next pass appends directly after real data: with old 65536 and
    // 60000 bytes left over, the size becomes 71072.
    out.resize(old + kChunk - zs.avail_out);
    if (rc == Z_STREAM_END) break;
    // All input is used and inflate still cannot move on, so the end marker never came. Empty data
    // lands here on the first pass.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && fed == data.size()) {
      inflateEnd(&zs);
      throw EOFError(
          fmt::format("Compressed file ended before the end-of-stream marker was reached: {}", what));
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      // zlib may leave msg null, hence the fallback text.
      const std::string msg = zs.msg ? zs.msg : "invalid data";
      inflateEnd(&zs);
      throw ValueError(fmt::format("{} is not a valid gzip file: {}", what, msg));
    }
  }
  inflateEnd(&zs);
  return out;
}

std::string bzip2_compress(std::string_view data, int level) {
  if (level < 1 || level > 9) throw ValueError(fmt::format("Invalid bzip2 compression level: {}", level));
  // Keeps the sum below within unsigned int: at the limit, 2147483647 + 21474836 + 600 still fits
  // in 32 bits.
  if (data.size() > UINT_MAX / 2) throw ValueError("bzip2: object too large for one stream");
  // Room for the worst case libbzip2 documents, 1% growth plus 600 bytes: 10000 bytes of input get
  // 10700. The call replaces cap with the length really written, which the final resize uses.
  unsigned int cap = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  std::string out(cap, '\0');
  const int rc = BZ2_bzBuffToBuffCompress(out.data(), &cap, const_cast<char*>(data.data()),
                                          static_cast<unsigned int>(data.size()), level, 0, 0);
  if (rc != BZ_OK) throw ValueError(fmt::format("bzip2: compression failed ({})", rc));
  out.resize(cap);
  return out;
}

std::string bzip2_decompress(std::string_view data, std::string_view what) {
  bz_stream bs{};
  if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) throw ValueError("bzip2: cannot start the decompressor");
  size_t fed = 0;
  std::string out;
  int rc = BZ_OK;
  while (rc != BZ_STREAM_END) {
    if (bs.avail_in == 0 && fed < data.size()) {
      const size_t n = std::min(data.size() - fed, kMaxPiece);
      bs.next_in = const_cast<char*>(data.data() + fed);
      bs.avail_in = static_cast<unsigned int>(n);
      fed += n;
    }
    const size_t old = out.size();
    out.resize(old + kChunk);
    bs.next_out = out.data() + old;
    bs.avail_out = static_cast<unsigned int>(kChunk);
    rc = BZ2_bzDecompress(&bs);
    out.resize(old + kChunk - bs.avail_out);
    if (rc == BZ_STREAM_END) break;
    if (rc != BZ_OK) {
      BZ2_bzDecompressEnd(&bs);
      throw ValueError(fmt::format("{} is not a valid bzip2 file (error {})", what, rc));
    }
    // libbzip2 returns BZ_OK even when it has run out of input, so a short stream is recognised by
    // its state: nothing left to feed and output room unused. With the output full, more may be
    // pending and the loop goes on.
    if (bs.avail_in == 0 && bs.avail_out != 0 && fed == data.size()) {
      BZ2_bzDecompressEnd(&bs);
      throw EOFError(
          fmt::format("Compressed file ended before the end-of-stream marker was reached: {}", what));
    }
  }
  BZ2_bzDecompressEnd(&bs);
  return out;
}

}  // namespace

std::string_view container_name(Container c) {
  switch (c) {
    case Container::plain:
      return "plain";
    case Container::bzip2:
      return "bzip2";
    case Container::gzip:
      return "gzip";
  }
  return "plain";
}

Container detect_container(std::string_view head) {
  if (head.starts_with(kGzipMagic)) return Container::gzip;
  // The fourth byte is the block size digit, so "BZh9" is bzip2 while "BZhx" is plain.
  if (head.size() >= 4 && head.starts_with(kBzip2Magic) && head[3] >= '1' && head[3] <= '9')
    return Container::bzip2;
  return Container::plain;
}

bool is_partial_container_signature(std::string_view data) {
  // Needed because every string starts with the empty one, so the tests below would accept it.
  if (data.empty()) return false;
  if (data.size() < kGzipMagic.size() && kGzipMagic.starts_with(data)) return true;
  // "B", "BZ" and "BZh" count as partial, because the signature is complete only with the digit
  // detect_container looks for.
  return data.size() < 4 && kBzip2Magic.starts_with(data.substr(0, 3));
}

std::string compress_bytes(Container c, std::string_view data, int level) {
  switch (c) {
    case Container::plain:
      // The level plays no part here, so plain accepts any value.
      return std::string(data);
    case Container::bzip2:
      return bzip2_compress(data, level);
    case Container::gzip:
      return gzip_compress(data, level);
  }
  return std::string(data);
}

std::string decompress_bytes(Container c, std::string_view data, std::string_view what) {
  switch (c) {
    case Container::plain:
      return std::string(data);
    case Container::bzip2:
      return bzip2_decompress(data, what);
    case Container::gzip:
      return gzip_decompress(data, what);
  }
  return std::string(data);
}

}  // namespace vennelcore::storage
