// Writing binary frame files: buffers go to disk exactly as they are in
// memory, each padded to a 64-byte boundary, so the reader can map them back
// without any copy or conversion.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // sync_file_range
#endif
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "framekit/frame_file.h"
#include "framekit/frame_file_layout.h"
#include "framekit/frame_file_messages.h"
#include "framekit/thread_pool.h"

namespace framekit {

namespace fs = std::filesystem;
namespace msg = frame_file_messages;
using namespace frame_file_detail;

namespace {

// Owns the temporary file until it has been renamed into place; on any
// failure the destructor closes and removes it.
class TempFile {
public:
    TempFile(fs::path target) : target_(std::move(target)) {
        static std::atomic<uint64_t> counter{0};
        fs::path dir = target_.parent_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            uint64_t salt = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            std::string name = "." + target_.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                               std::to_string(counter.fetch_add(1)) + "." + std::to_string(salt % 1000000);
            tmp_ = dir.empty() ? fs::path(name) : dir / name;
            fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
            if (errno != EEXIST) break;
        }
        throw IOError(msg::io_failure("create a temporary file for", target_.string(), errno));
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(tmp_.c_str());
    }

    void write_all(const void* data, size_t size) {
        write_raw(data, size);
        // Start write-back of what has piled up, without waiting for it, so
        // that the disk works while later buffers are copied in and the
        // final fsync has little left to do.
        if (pos_ - flushed_ >= kWritebackStep) {
            ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(pos_ - flushed_), SYNC_FILE_RANGE_WRITE);
            flushed_ = pos_;
        }
    }
    void write_raw(const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            // Large single writes are split: Linux caps one write near 2 GiB.
            size_t chunk = std::min<size_t>(size, size_t(1) << 30);
            ssize_t n = ::write(fd_, p, chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("write");
            }
            p += n;
            size -= static_cast<size_t>(n);
            pos_ += static_cast<uint64_t>(n);
        }
    }
    void pad_to(uint64_t offset) {
        static const char zeros[kAlign] = {};
        while (pos_ < offset) write_raw(zeros, std::min<uint64_t>(offset - pos_, kAlign));
    }
    uint64_t pos() const { return pos_; }

    void commit() {
        if (::fsync(fd_) != 0) fail("sync");
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail("close");
        if (::rename(tmp_.c_str(), target_.c_str()) != 0) fail("rename into place");
        committed_ = true;
        // Make the rename itself durable; a failure here loses nothing that
        // readers could observe, so it is not an error.
        fs::path dir = target_.parent_path();
        int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }

private:
    [[noreturn]] void fail(std::string_view what) { throw IOError(msg::io_failure(what, target_.string(), errno)); }

    fs::path target_;
    fs::path tmp_;
    int fd_ = -1;
    uint64_t pos_ = 0;
    uint64_t flushed_ = 0;
    bool committed_ = false;
    static constexpr uint64_t kWritebackStep = uint64_t(32) << 20;
};

// One buffer to be written: where its bytes are, and which column entry of
// the footer it belongs to.
struct Piece {
    const std::byte* data;
    size_t size;
    BufferExtent* extent;
};

template <class Off>
size_t string_bytes_used(const Column& c) {
    if (!c.data()) return 0;
    return static_cast<size_t>(c.data()->as<Off>()[c.nrows()] & ~kStrNaBit<Off>);
}

}  // namespace

void write_frame_file(const Frame& frame, const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw FrameFileError(FrameFileProblem::unsupported, path, msg::is_directory(path.string()));

    // The footer is laid out first (its extents are filled in as the
    // buffers are written), so that the checksums of all buffers can be
    // computed in parallel before the sequential write.
    Footer footer;
    footer.nrows = frame.nrows();
    footer.columns.resize(frame.ncols());
    std::vector<Piece> pieces;
    for (size_t i = 0; i < frame.ncols(); ++i) {
        const Column& c = frame.columns()[i];
        FooterColumn& fc = footer.columns[i];
        fc.name = frame.names()[i];
        fc.stype = c.stype();
        fc.buffers.resize(buffers_of(c.stype()));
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
    parallel_tasks(pieces.size(), [&](size_t k) {
        pieces[k].extent->size = pieces[k].size;
        pieces[k].extent->hash = hash_bytes(pieces[k].data, pieces[k].size);
    });

    TempFile out(path);
    std::string header = encode_header();
    out.write_all(header.data(), header.size());
    for (const Piece& piece : pieces) {
        out.pad_to(align_up(out.pos()));
        piece.extent->offset = out.pos();
        if (piece.size) out.write_all(piece.data, piece.size);
    }

    out.pad_to(align_up(out.pos()));
    std::string fbytes = encode_footer(footer);
    Tail tail;
    tail.footer_offset = out.pos();
    tail.footer_size = fbytes.size();
    tail.footer_hash = hash_bytes(fbytes.data(), fbytes.size());
    out.write_all(fbytes.data(), fbytes.size());
    std::string tbytes = encode_tail(tail);
    out.write_all(tbytes.data(), tbytes.size());
    out.commit();
}

}  // namespace framekit
