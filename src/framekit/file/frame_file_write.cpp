// Writing binary frame files: buffers go to disk exactly as they are in
// memory, each padded to a 64-byte boundary, so the reader can map them back
// without any copy or conversion.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // sync_file_range
#endif
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framekit/base/temp_file.h"
#include "framekit/base/thread_pool.h"
#include "framekit/file/frame_file.h"
#include "framekit/file/frame_file_layout.h"
#include "framekit/file/frame_file_messages.h"

namespace framekit {

namespace fs = std::filesystem;
namespace msg = frame_file_messages;
namespace ffd = frame_file_detail;

namespace {

// The temporary file (temp_file.h) that becomes the frame file; on any
// failure it is removed.
class Output {
public:
    Output(fs::path target, bool sweep, bool sync) : target_(std::move(target)), sync_(sync) {
        if (int err = tmp_.create(target_, sweep); err != 0) fail("create a temporary file for", err);
    }

    // Reserves the whole size at once: a full disk fails here, before any
    // data is copied, and the file system can lay the file out in one piece.
    // The file reads as truncated (no end marker) until the footer is
    // written last.
    void reserve(uint64_t size) {
        if (tmp_.in_place()) return;
        int rc = ::posix_fallocate(tmp_.fd(), 0, static_cast<off_t>(size));
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) fail("allocate space for", rc);
    }

    // A target written in place (a FIFO, a device) takes its bytes in
    // order: the writes come one at a time, front to back, the padding
    // between them written as zeros.
    bool in_order() const { return tmp_.in_place(); }

    // Writes at a fixed position; safe to call from several threads at once
    // unless in order.
    void write_at(uint64_t offset, const void* data, size_t size) {
        if (in_order()) {
            static constexpr char kZeros[64] = {};
            while (written_ < offset)
                put(kZeros, static_cast<size_t>(std::min<uint64_t>(offset - written_, sizeof kZeros)), written_);
        }
        put(static_cast<const char*>(data), size, offset);
        // Start write-back of this range without waiting for it, so that the
        // disk works while other ranges are copied in and the final fsync has
        // little left to do.
        if (sync_ && !in_order() && size > 0)
            ::sync_file_range(tmp_.fd(), static_cast<off_t>(offset), static_cast<off_t>(size),
                              SYNC_FILE_RANGE_WRITE);
    }

    void commit() {
        if (int err = tmp_.commit(sync_); err != 0) fail("write", err);
    }

private:
    void put(const char* p, size_t size, uint64_t offset) {
        while (size > 0) {
            // Large single writes are split: Linux caps one write near 2 GiB.
            const size_t chunk = std::min<size_t>(size, size_t(1) << 30);
            const ssize_t n = in_order() ? ::write(tmp_.fd(), p, chunk)
                                         : ::pwrite(tmp_.fd(), p, chunk, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("write", errno);
            }
            p += n;
            size -= static_cast<size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
        if (in_order()) written_ = offset;
    }

    [[noreturn]] void fail(std::string_view what, int err) const {
        throw IOError(msg::io_failure(what, target_.string(), err));
    }

    fs::path target_;
    bool sync_;
    TempFile tmp_;
    uint64_t written_ = 0;  // in order: the bytes written so far
};

// One buffer to be written: where its bytes are, and which column entry of
// the footer it belongs to.
struct Piece {
    const std::byte* data;
    size_t size;
    ffd::BufferExtent* extent;
};

// A range of a piece, the unit of the parallel write.
struct Chunk {
    const std::byte* data;
    size_t size;
    uint64_t offset;
};
inline constexpr size_t kChunk = size_t(32) << 20;

template <class Off>
size_t string_bytes_used(const Column& c) {
    if (!c.data()) return 0;
    return static_cast<size_t>(c.data()->as<Off>()[c.nrows()] & ~kStrNaBit<Off>);
}

// The buffers of every column of `frame`, as a file holds them, each tied to
// its footer entry (whose extents and checksums are filled in later).
std::vector<Piece> gather_pieces(const Frame& frame, ffd::Footer& footer) {
    footer.nrows = frame.nrows();
    footer.columns.resize(frame.ncols());
    std::vector<Piece> pieces;
    for (size_t i = 0; i < frame.ncols(); ++i) {
        const Column& c = frame.columns()[i];
        ffd::FooterColumn& fc = footer.columns[i];
        fc.name = frame.names()[i];
        fc.stype = c.stype();
        fc.buffers.resize(ffd::buffers_of(c.stype()));
        const BufferPtr& data = c.data();
        if (is_string(c.stype())) {
            if (!data)
                throw std::invalid_argument("write_frame_file: string column `" + fc.name + "` has no offsets");
            size_t used = c.stype() == SType::str32 ? string_bytes_used<uint32_t>(c) : string_bytes_used<uint64_t>(c);
            const BufferPtr& chars = c.strdata();
            size_t have = chars ? chars->size() : 0;
            if (used > have)
                throw std::invalid_argument("write_frame_file: column `" + fc.name +
                                            "` has string offsets beyond its bytes buffer");
            pieces.push_back({data->data(), (c.nrows() + 1) * elem_size(c.stype()), &fc.buffers[0]});
            pieces.push_back({chars ? chars->data() : nullptr, used, &fc.buffers[1]});
        } else {
            pieces.push_back({data ? data->data() : nullptr, c.nrows() * elem_size(c.stype()), &fc.buffers[0]});
        }
    }
    return pieces;
}

void hash_pieces(std::vector<Piece>& pieces) {
    parallel_tasks(pieces.size(), [&](size_t k) {
        pieces[k].extent->hash = ffd::hash_bytes(pieces[k].data, pieces[k].size);
    });
}

}  // namespace

std::vector<uint64_t> frame_checksums(const Frame& frame) {
    ffd::Footer footer;
    std::vector<Piece> pieces = gather_pieces(frame, footer);
    hash_pieces(pieces);
    std::vector<uint64_t> out;
    out.reserve(footer.columns.size());
    for (const ffd::FooterColumn& fc : footer.columns) out.push_back(ffd::column_checksum(fc.buffers));
    return out;
}

SaveStrategy save_strategy_from_name(std::string_view name) {
    if (name == "auto") return SaveStrategy::auto_;
    if (name == "write") return SaveStrategy::write;
    throw ValueError("Invalid save strategy '" + std::string(name) + "': expected 'auto' or 'write'");
}

std::string_view save_strategy_name(SaveStrategy strategy) {
    return strategy == SaveStrategy::write ? "write" : "auto";
}

void write_frame_file(const Frame& frame, const fs::path& path, SaveStrategy /*strategy*/,
                      StaleTemporaries stale, Durability durability) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw FrameFileError(FrameFileProblem::unsupported, path, msg::is_directory(path.string()));

    // Gather the buffers of every column; the footer entries they belong to
    // get their extents and checksums below.
    ffd::Footer footer;
    std::vector<Piece> pieces = gather_pieces(frame, footer);
    // Layout: every buffer at the next 64-byte boundary after the header,
    // then the footer. Knowing every position up front lets the buffers be
    // copied to the file by several threads at once.
    uint64_t end = ffd::kHeaderSize;
    std::vector<Chunk> chunks;
    for (Piece& piece : pieces) {
        end = ffd::align_up(end);
        piece.extent->offset = end;
        piece.extent->size = piece.size;
        for (size_t at = 0; at < piece.size; at += kChunk)
            chunks.push_back({piece.data + at, std::min(kChunk, piece.size - at), end + at});
        end += piece.size;
    }
    hash_pieces(pieces);

    const uint64_t footer_offset = ffd::align_up(end);
    std::string fbytes = ffd::encode_footer(footer);
    ffd::Tail tail;
    tail.footer_offset = footer_offset;
    tail.footer_size = fbytes.size();
    tail.footer_hash = ffd::hash_bytes(fbytes.data(), fbytes.size());
    fbytes += ffd::encode_tail(tail);

    Output out(path, stale == StaleTemporaries::sweep, durability == Durability::synced);
    out.reserve(footer_offset + fbytes.size());
    std::string header = ffd::encode_header();
    out.write_at(0, header.data(), header.size());
    if (out.in_order()) {
        for (const Chunk& c : chunks) out.write_at(c.offset, c.data, c.size);
    } else {
        parallel_tasks(chunks.size(), [&](size_t k) { out.write_at(chunks[k].offset, chunks[k].data, chunks[k].size); });
    }
    out.write_at(footer_offset, fbytes.data(), fbytes.size());
    out.commit();
}

}  // namespace framekit
