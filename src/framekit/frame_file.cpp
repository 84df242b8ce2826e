// Opening binary frame files. The whole file is mapped read-only; only the
// header, the tail, the footer and the offsets of string columns (so that no
// cell can reach outside the mapping) are read at open, and each column becomes
// a Buffer::view into the mapping, which stays mapped while any column (or
// any frame holding one) is alive. A writer never changes a file in place
// (it renames a new file over the old one), so a mapping never sees a file
// change under it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "framekit/frame_file.h"
#include "framekit/frame_file_layout.h"
#include "framekit/frame_file_messages.h"

namespace framekit {

namespace fs = std::filesystem;
namespace msg = frame_file_messages;
using namespace frame_file_detail;

namespace {

// Owns one mapped region and unmaps it when destroyed. It cannot be copied, because two owners
// would unmap the same addresses twice; sharing goes through a shared_ptr instead.
class Mapping {
public:
    Mapping(const void* addr, size_t size) : addr_(addr), size_(size) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { ::munmap(const_cast<void*>(addr_), size_); }
    const std::byte* bytes() const { return static_cast<const std::byte*>(addr_); }
    size_t size() const { return size_; }

private:
    const void* addr_;
    size_t size_;
};

// Closes the descriptor on every way out of map_file, including the many throws.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        // A failed open leaves -1 here, and there is nothing to close.
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// What map_file hands on: the mapping and its decoded footer. The buffer extents of the footer
// have been checked by then, so make_column adds them to the base address without testing them
// again.
struct MappedFile {
    std::shared_ptr<const Mapping> map;
    Footer footer;
};

[[noreturn]] void fail(FrameFileProblem p, const fs::path& path, const std::string& message) {
    throw FrameFileError(p, path, message);
}
[[noreturn]] void fail_corrupt(const fs::path& path, const std::string& detail) {
    fail(FrameFileProblem::corrupt, path, msg::corrupt(path.string(), detail));
}

// Checks one buffer extent against the data area [kHeaderSize, data_end).
void check_extent(const fs::path& path, const FooterColumn& c, const BufferExtent& e, uint64_t expected_size,
                  uint64_t data_end) {
    // The offset is compared with data_end before the subtraction, so that the subtraction cannot
    // wrap; adding offset and size instead could overflow. With data_end at 1000 and an offset of
    // 960, a size of 40 passes and 41 fails.
    if (e.offset % kAlign != 0 || e.offset < kHeaderSize || e.offset > data_end || e.size > data_end - e.offset)
        fail_corrupt(path, "a buffer of column `" + c.name + "` lies outside the data area");
    // UINT64_MAX means that the size cannot be told from the row count, as for the bytes of a
    // string column.
    if (expected_size != UINT64_MAX && e.size != expected_size)
        fail_corrupt(path, "column `" + c.name + "` has a buffer of " + std::to_string(e.size) + " bytes where " +
                               std::to_string(expected_size) + " are needed");
}

// Maps the file and checks it from the outside in: length, header, end marker, footer position,
// footer checksum, then each column's extents. The order matters, since each step reads only
// places that the earlier ones have shown to lie in the file.
MappedFile map_file(const fs::path& path) {
    const std::string p = path.string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) fail(FrameFileProblem::not_found, path, msg::not_found(p));
        // No permission and the like do not pass with time: not retried.
        throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("open", p, errno));
    }
    // Opening a directory for reading can succeed, so it is recognised here to get its own
    // message.
    if (S_ISDIR(st.st_mode)) fail(FrameFileProblem::unsupported, path, msg::is_directory(p));

    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) fail(FrameFileProblem::not_found, path, msg::not_found(p));
        throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("open", p, errno));
    }
    // The path may name a different file by now, since writers rename new files into place. Type
    // and size must belong to the file that is actually open.
    if (::fstat(fd.get(), &st) != 0) throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("open", p, errno));
    if (!S_ISREG(st.st_mode)) fail(FrameFileProblem::corrupt, path, msg::not_a_frame_file(p));
    const uint64_t size = static_cast<uint64_t>(st.st_size);

    // This also keeps the later subtraction of kTailSize from wrapping and a length of zero from
    // reaching mmap, which would refuse it.
    if (size < kHeaderSize + kTailSize) {
        // Too short to be a frame file. If what is there starts like one, the
        // file was cut short (or is still being copied in); otherwise it is
        // some other kind of file.
        char head[8] = {};
        // Compares just the bytes that exist. A file of three bytes equal to the start of the
        // magic counts as truncated, and so does an empty one, because comparing zero bytes finds
        // no difference.
        ssize_t n = size ? ::pread(fd.get(), head, std::min<uint64_t>(size, sizeof head), 0) : 0;
        if (n < 0) throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("read", p, errno));
        if (std::memcmp(head, kHeaderMagic.data(), static_cast<size_t>(n)) != 0)
            fail(FrameFileProblem::corrupt, path, msg::not_a_frame_file(p));
        fail(FrameFileProblem::truncated, path,
             msg::truncated(p, "it has " + std::to_string(size) + " bytes, fewer than the smallest frame file (" +
                                   std::to_string(kHeaderSize + kTailSize) + ")"));
    }

    // The mapping outlives the descriptor, which is closed when this function returns.
    void* addr = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (addr == MAP_FAILED) throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("map", p, errno));
    // From here on a throw also unmaps the file, through the Mapping's destructor.
    auto map = std::make_shared<const Mapping>(addr, size);
    const std::byte* b = map->bytes();

    if (std::memcmp(b, kHeaderMagic.data(), kHeaderMagic.size()) != 0)
        fail(FrameFileProblem::corrupt, path, msg::not_a_frame_file(p));
    uint32_t version = 0, header_size = 0;
    // The version is at byte 8 and the header size at byte 12, both read in the machine's own byte
    // order.
    std::memcpy(&version, b + 8, 4);
    std::memcpy(&header_size, b + 12, 4);
    // Tested before the header size, so that a newer format with another header is reported as
    // unsupported and not as damaged.
    if (version > kFormatVersion)
        fail(FrameFileProblem::unsupported, path, msg::newer_version(p, version, kFormatVersion));
    if (version == 0 || header_size != kHeaderSize) fail_corrupt(path, "the header is damaged");

    // The tail holds the footer's offset, size and hash in eight bytes each, then the end marker
    // at byte 24. The marker is tested first: without it the file counts as truncated, while a
    // mismatch further on counts as corrupt.
    const std::byte* t = b + size - kTailSize;
    if (std::memcmp(t + 24, kEndMagic.data(), kEndMagic.size()) != 0)
        fail(FrameFileProblem::truncated, path,
             msg::truncated(p, "the end marker is missing (the file was cut short or is still being written)"));
    Tail tail;
    std::memcpy(&tail.footer_offset, t, 8);
    std::memcpy(&tail.footer_size, t + 8, 8);
    std::memcpy(&tail.footer_hash, t + 16, 8);
    const uint64_t body = size - kTailSize;
    // The footer must fill the space between the data and the tail exactly. With body at 1000 and
    // the offset at 900, only a size of 100 is accepted. Testing the offset first keeps the
    // subtraction from wrapping.
    if (tail.footer_offset < kHeaderSize || tail.footer_offset > body || tail.footer_size != body - tail.footer_offset)
        fail_corrupt(path, "the footer position does not match the file size");
    std::span<const std::byte> fbytes(b + tail.footer_offset, tail.footer_size);
    if (hash_bytes(fbytes.data(), fbytes.size()) != tail.footer_hash)
        fail_corrupt(path, "the footer checksum does not match");

    MappedFile mf;
    // Moving the shared_ptr does not move the mapped memory, so fbytes stays valid for the
    // decoding below.
    mf.map = std::move(map);
    if (std::string err = decode_footer(fbytes, mf.footer); !err.empty()) fail_corrupt(path, err);

    const uint64_t n = mf.footer.nrows;
    for (const auto& c : mf.footer.columns) {
        const uint64_t es = elem_size(c.stype);
        // Keeps (n + 1) * es below from overflowing. With eight-byte elements the largest n is
        // 2^61 - 2, which gives 2^64 - 8 bytes.
        if (n > (UINT64_MAX / es) - 1) fail_corrupt(path, "the row count is out of range");
        if (is_string(c.stype)) {
            // A string column has one offset more than it has rows, so three rows with four-byte
            // offsets need 16 bytes. The data area ends where the footer starts.
            check_extent(path, c, c.buffers[0], (n + 1) * es, tail.footer_offset);
            check_extent(path, c, c.buffers[1], UINT64_MAX, tail.footer_offset);
        } else {
            check_extent(path, c, c.buffers[0], n * es, tail.footer_offset);
        }
    }
    return mf;
}

// True if the offsets start at 0, never decrease and stay within the string bytes. For 7 bytes, 0,
// 3, 3, 7 is sound and 0, 5, 3, 7 is not. Reads nrows + 1 offsets, which relies on the size check
// in map_file.
template <class Off>
bool string_offsets_sound(const std::byte* base, const FooterColumn& c, uint64_t nrows) {
    const Off* off = reinterpret_cast<const Off*>(base + c.buffers[0].offset);
    Off prev = 0;
    for (uint64_t i = 0; i <= nrows; ++i) {
        // The NA flag shares the word with the offset; left in, it would make the offset look far
        // too large.
        Off v = off[i] & ~kStrNaBit<Off>;
        if (v < prev || v > c.buffers[1].size) return false;
        prev = v;
    }
    // Compared without masking, so a first offset that carries the NA flag is refused too.
    return off[0] == 0;
}

template <class Off>
void check_string_ends(const fs::path& path, const FooterColumn& c, const std::byte* base, uint64_t nrows) {
    // The two ends are compared first, which takes no loop. The last offset must equal the byte
    // count exactly, whereas the full scan only requires that no offset exceeds it.
    const Off* off = reinterpret_cast<const Off*>(base + c.buffers[0].offset);
    if (off[0] != 0 || (off[nrows] & ~kStrNaBit<Off>) != c.buffers[1].size)
        fail_corrupt(path, "the string offsets of column `" + c.name + "` do not match its bytes");
    // An offset out of order would make a cell reach outside the mapping.
    if (!string_offsets_sound<Off>(base, c, nrows))
        fail_corrupt(path, "the string offsets of column `" + c.name + "` are out of order");
}

Column make_column(const fs::path& path, const MappedFile& mf, const FooterColumn& c) {
    const std::byte* base = mf.map->bytes();
    const size_t nrows = static_cast<size_t>(mf.footer.nrows);
    // Each view is given the shared mapping, which is how a column keeps the file mapped after mf
    // is gone.
    auto view = [&](const BufferExtent& e) -> BufferPtr { return Buffer::view(mf.map, base + e.offset, e.size); };
    if (c.stype == SType::str32) {
        check_string_ends<uint32_t>(path, c, base, nrows);
        return Column(c.stype, nrows, view(c.buffers[0]), view(c.buffers[1]));
    }
    if (c.stype == SType::str64) {
        check_string_ends<uint64_t>(path, c, base, nrows);
        return Column(c.stype, nrows, view(c.buffers[0]), view(c.buffers[1]));
    }
    return Column(c.stype, nrows, view(c.buffers[0]));
}

}  // namespace

// Without a list, all columns come in file order; with one, they come in the order asked for, and
// a name given twice is added twice. String offsets are checked just for the columns taken, so
// damage to those of another column does not stop the call.
Frame open_frame_file(const fs::path& path, const std::optional<std::vector<std::string>>& columns) {
    MappedFile mf = map_file(path);
    std::vector<Column> cols;
    std::vector<std::string> names;
    if (!columns) {
        cols.reserve(mf.footer.columns.size());
        names.reserve(mf.footer.columns.size());
        for (const auto& c : mf.footer.columns) {
            cols.push_back(make_column(path, mf, c));
            names.push_back(c.name);
        }
    } else {
        for (const auto& want : *columns) {
            const FooterColumn* found = nullptr;
            for (const auto& c : mf.footer.columns)
                if (c.name == want) {
                    found = &c;
                    break;
                }
            if (!found) throw KeyError(msg::no_column(want, path.string()));
            cols.push_back(make_column(path, mf, *found));
            names.push_back(found->name);
        }
    }
    // A file without columns and an empty list both end here, and the footer's row count is not
    // carried into the frame.
    if (cols.empty()) return Frame();
    return Frame(std::move(cols), std::move(names));
}

// Goes through all the checks of map_file but reads no column data. Names and types are copied
// out, since the mapping ends with this call.
FrameFileInfo read_frame_file_info(const fs::path& path) {
    MappedFile mf = map_file(path);
    FrameFileInfo info;
    info.nrows = mf.footer.nrows;
    for (const auto& c : mf.footer.columns) {
        info.names.push_back(c.name);
        info.stypes.push_back(c.stype);
    }
    return info;
}

// Hashes the column buffers in full, which opening does not do, so the time taken grows with the
// size of the data.
void verify_frame_file(const fs::path& path) {
    MappedFile mf = map_file(path);
    const std::byte* base = mf.map->bytes();
    for (const auto& c : mf.footer.columns) {
        for (const auto& e : c.buffers)
            if (hash_bytes(base + e.offset, e.size) != e.hash)
                fail_corrupt(path, "the data of column `" + c.name + "` do not match their checksum");
        // A matching checksum shows only that the bytes are those the hash was made from, not that
        // the offsets are in order, so these are tested separately.
        bool ok = true;
        if (c.stype == SType::str32) ok = string_offsets_sound<uint32_t>(base, c, mf.footer.nrows);
        if (c.stype == SType::str64) ok = string_offsets_sound<uint64_t>(base, c, mf.footer.nrows);
        if (!ok) fail_corrupt(path, "the string offsets of column `" + c.name + "` are out of order");
    }
}

}  // namespace framekit
