#pragma once
// Byte layout of binary frame files (".jay" / ".bin"). Internal to the
// frame_file_* sources.
//
//   [0, 64)          header: magic "VNFRAMEK", u32 format version, u32 header
//                    size (64), zero padding
//   [64, F)          column buffers, each starting at a multiple of 64 bytes,
//                    stored exactly as they are in memory (a string column is
//                    its offsets buffer followed by its bytes buffer)
//   [F, F + L)       footer (see FooterColumn): nrows, ncols, then per column
//                    its name, storage type and buffer extents with checksums
//   [F + L, F + L + 32) tail: u64 F, u64 L, u64 xxh3 of the footer, end magic
//                    "VNFKEND1"
//
// All integers are little-endian. The tail sits at the very end so that a
// reader finds the footer with one look at the last 32 bytes; a writer that
// was cut off leaves no end magic, which is how a truncated file is told
// apart from a corrupt one.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/base/types.h"

namespace framekit::frame_file_detail {

static_assert(std::endian::native == std::endian::little,
              "binary frame files are little-endian; big-endian hosts need byte swapping");

inline constexpr std::string_view kHeaderMagic = "VNFRAMEK";
inline constexpr std::string_view kEndMagic = "VNFKEND1";
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr size_t kHeaderSize = 64;
inline constexpr size_t kTailSize = 32;
inline constexpr size_t kAlign = 64;

struct BufferExtent {
    uint64_t offset = 0;  // from the start of the file
    uint64_t size = 0;    // bytes
    uint64_t hash = 0;    // xxh3-64 of the bytes
};

struct FooterColumn {
    std::string name;
    SType stype = SType::int8;
    std::vector<BufferExtent> buffers;  // 1 for fixed-width types, 2 for strings
};

struct Footer {
    uint64_t nrows = 0;
    std::vector<FooterColumn> columns;
};

struct Tail {
    uint64_t footer_offset = 0;
    uint64_t footer_size = 0;
    uint64_t footer_hash = 0;
};

constexpr size_t buffers_of(SType s) { return is_string(s) ? 2 : 1; }
constexpr uint64_t align_up(uint64_t x) { return (x + kAlign - 1) / kAlign * kAlign; }

std::string encode_header();
std::string encode_footer(const Footer& footer);
std::string encode_tail(const Tail& tail);

// Decoding reports problems as text; the reader turns them into errors that
// name the file. An empty string means success.
std::string decode_footer(std::span<const std::byte> bytes, Footer& out);

uint64_t hash_bytes(const void* data, size_t size);
// A column's content checksum: the hash of its buffers' hashes, in order.
uint64_t column_checksum(const std::vector<BufferExtent>& buffers);

}  // namespace framekit::frame_file_detail
