/*
 * Converts the header, footer and tail of a frame file to bytes, and parses a footer back.
 * Integers go out as their in-memory bytes at fixed widths, so `decode_footer` must read the
 * fields in the very order `encode_footer` appends them. Parsing runs through a bounds-checked
 * cursor and reports damage as a message, which `map_file` turns into an error naming the file.
 * The hash functions serve both whole buffers and per-column checksums.
 */
#include "framekit/file/frame_file_layout.h"

#include <xxhash.h>

#include <cstring>

namespace framekit::frame_file_detail {

namespace {

template <class T>
void put(std::string& out, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}

// Reads fixed-size fields from a byte range, failing (rather than reading
// past the end) when the range is too short.
class Cursor {
public:
    explicit Cursor(std::span<const std::byte> b) : b_(b) {}
    template <class T>
    bool get(T& v) {
        // `pos_` never passes the end, so this subtraction cannot wrap; a failed read leaves `v`
        // and the position as they were.
        if (b_.size() - pos_ < sizeof(T)) return false;
        std::memcpy(&v, b_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool get_bytes(size_t n, std::string& s) {
        // Checked before the copy, so a damaged length cannot cause a huge allocation.
        if (b_.size() - pos_ < n) return false;
        s.assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        return true;
    }
    size_t remaining() const { return b_.size() - pos_; }

private:
    std::span<const std::byte> b_;
    size_t pos_ = 0;
};

}  // namespace

std::string encode_header() {
    std::string h(kHeaderMagic);
    // `map_file` reads the version at byte 8 and the header size at byte 12, so this order is
    // fixed.
    put<uint32_t>(h, kFormatVersion);
    put<uint32_t>(h, static_cast<uint32_t>(kHeaderSize));
    h.resize(kHeaderSize, '\0');
    return h;
}

std::string encode_footer(const Footer& footer) {
    std::string out;
    put<uint64_t>(out, footer.nrows);
    put<uint64_t>(out, footer.columns.size());
    for (const auto& c : footer.columns) {
        // An entry takes 12 bytes plus the name, then 24 per buffer: name "ab" with one buffer
        // gives 4 + 2 + 8 + 24 = 38.
        put<uint32_t>(out, static_cast<uint32_t>(c.name.size()));
        out += c.name;
        put<uint8_t>(out, static_cast<uint8_t>(c.stype));
        put<uint8_t>(out, static_cast<uint8_t>(c.buffers.size()));
        put<uint16_t>(out, 0);
        put<uint32_t>(out, 0);
        for (const auto& b : c.buffers) {
            put<uint64_t>(out, b.offset);
            put<uint64_t>(out, b.size);
            put<uint64_t>(out, b.hash);
        }
    }
    return out;
}

std::string encode_tail(const Tail& tail) {
    std::string out;
    put<uint64_t>(out, tail.footer_offset);
    put<uint64_t>(out, tail.footer_size);
    put<uint64_t>(out, tail.footer_hash);
    out += kEndMagic;
    return out;
}

// Returns an empty string on success; on failure `out` may be partly filled. Extents are not
// compared with the file here; `map_file` does that.
std::string decode_footer(std::span<const std::byte> bytes, Footer& out) {
    Cursor cur(bytes);
    uint64_t ncols = 0;
    if (!cur.get(out.nrows) || !cur.get(ncols)) return "footer too short";
    // Each column takes at least 12 bytes of footer; a count beyond that is
    // garbage and must not drive an allocation.
    if (ncols > cur.remaining() / 12) return "column count " + std::to_string(ncols) + " does not fit the footer";
    out.columns.clear();
    out.columns.reserve(ncols);
    for (uint64_t i = 0; i < ncols; ++i) {
        FooterColumn c;
        uint32_t name_len = 0;
        uint8_t stype = 0, nbuf = 0;
        uint16_t pad16 = 0;
        uint32_t pad32 = 0;
        if (!cur.get(name_len) || !cur.get_bytes(name_len, c.name) || !cur.get(stype) || !cur.get(nbuf) ||
            !cur.get(pad16) || !cur.get(pad32))
            return "footer entry of column " + std::to_string(i) + " is cut short";
        if (stype >= kNumSTypes) return "column " + std::to_string(i) + " has unknown storage type code " + std::to_string(stype);
        c.stype = static_cast<SType>(stype);
        // Later code indexes `buffers[0]`, and `buffers[1]` for strings, without checking the
        // count again.
        if (nbuf != buffers_of(c.stype))
            return "column " + std::to_string(i) + " lists " + std::to_string(nbuf) + " buffers";
        c.buffers.resize(nbuf);
        for (auto& b : c.buffers)
            if (!cur.get(b.offset) || !cur.get(b.size) || !cur.get(b.hash))
                return "footer entry of column " + std::to_string(i) + " is cut short";
        out.columns.push_back(std::move(c));
    }
    if (cur.remaining() != 0) return "footer has trailing bytes";
    return {};
}

uint64_t hash_bytes(const void* data, size_t size) { return XXH3_64bits(data, size); }

// Hashes the buffer hashes in order, leaving out offsets, so a column's position in the file does
// not affect the result.
uint64_t column_checksum(const std::vector<BufferExtent>& buffers) {
    std::vector<uint64_t> hashes;
    hashes.reserve(buffers.size());
    for (const BufferExtent& b : buffers) hashes.push_back(b.hash);
    return hash_bytes(hashes.data(), hashes.size() * sizeof(uint64_t));
}

}  // namespace framekit::frame_file_detail
