// Opening binary frame files. The whole file is mapped read-only; only the
// header, the tail and the footer are read at open. Each column buffer is
// deferred (Buffer::deferred): on first use its bytes are copied out of the
// mapping and checked against the footer (checksum; for string columns the
// offsets), so a damaged column fails where it is used, naming the file and
// the column, and opening stays cheap. Data are checked as copied, so
// nothing that a later change of the file does can alter a column already in
// use.
//
// Our writer never changes a file in place (it renames a new file over the
// old one, and the mapping keeps the old one alive). Another program may;
// that is seen from the file's size and modification time, and a copy that
// meets pages lost to a truncation is caught by the SIGBUS guard: both give
// FrameFileError "changed while it was read", never a signal.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "framekit/file/frame_file.h"
#include "framekit/file/frame_file_guard.h"
#include "framekit/file/frame_file_layout.h"
#include "framekit/file/frame_file_messages.h"

namespace framekit {

namespace fs = std::filesystem;
namespace msg = frame_file_messages;
namespace ffd = frame_file_detail;

namespace {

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

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The mapped file and what identified it when it was opened.
struct Source {
    std::shared_ptr<const Mapping> map;
    fs::path path;
    struct stat st {};
};

struct MappedFile {
    std::shared_ptr<const Source> source;
    ffd::Footer footer;
    const std::byte* bytes() const { return source->map->bytes(); }
};

[[noreturn]] void fail_file(FrameFileProblem p, const fs::path& path, const std::string& message) {
    throw FrameFileError(p, path, message);
}
[[noreturn]] void fail_corrupt(const fs::path& path, const std::string& detail) {
    fail_file(FrameFileProblem::corrupt, path, msg::corrupt(path.string(), detail));
}

// True when the file at the path is still the one mapped but no longer has
// its size or modification time of the open: it was rewritten in place. A
// file replaced by another one (a new inode) or removed leaves the mapping
// intact.
bool changed_in_place(const Source& src) {
    struct stat now {};
    if (::stat(src.path.c_str(), &now) != 0) return false;
    if (now.st_dev != src.st.st_dev || now.st_ino != src.st.st_ino) return false;
    return now.st_size != src.st.st_size || now.st_mtim.tv_sec != src.st.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != src.st.st_mtim.tv_nsec;
}

[[noreturn]] void fail_changed(const Source& src, const std::string& column) {
    fail_file(FrameFileProblem::changed, src.path, msg::changed(src.path.string(), column));
}

// Checks one buffer extent against the data area [ffd::kHeaderSize, data_end).
void check_extent(const fs::path& path, const ffd::FooterColumn& c, const ffd::BufferExtent& e,
                  uint64_t expected_size, uint64_t data_end) {
    if (e.offset % ffd::kAlign != 0 || e.offset < ffd::kHeaderSize || e.offset > data_end ||
        e.size > data_end - e.offset)
        fail_corrupt(path, "a buffer of column `" + c.name + "` lies outside the data area");
    if (expected_size != UINT64_MAX && e.size != expected_size)
        fail_corrupt(path, "column `" + c.name + "` has a buffer of " + std::to_string(e.size) + " bytes where " +
                               std::to_string(expected_size) + " are needed");
}

MappedFile map_file(const fs::path& path) {
    const std::string p = path.string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            fail_file(FrameFileProblem::not_found, path, msg::not_found(p));
        // No permission and the like do not pass with time: not retried.
        throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("open", p, errno));
    }
    if (S_ISDIR(st.st_mode)) fail_file(FrameFileProblem::unsupported, path, msg::is_directory(p));

    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) fail_file(FrameFileProblem::not_found, path, msg::not_found(p));
        throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("open", p, errno));
    }
    if (::fstat(fd.get(), &st) != 0) throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("open", p, errno));
    if (!S_ISREG(st.st_mode)) fail_file(FrameFileProblem::corrupt, path, msg::not_a_frame_file(p));
    const uint64_t size = static_cast<uint64_t>(st.st_size);

    if (size < ffd::kHeaderSize + ffd::kTailSize) {
        // Too short to be a frame file. If what is there starts like one, the
        // file was cut short (or is still being copied in); otherwise it is
        // some other kind of file.
        char head[8] = {};
        ssize_t n = size ? ::pread(fd.get(), head, std::min<uint64_t>(size, sizeof head), 0) : 0;
        if (n < 0) throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("read", p, errno));
        if (std::memcmp(head, ffd::kHeaderMagic.data(), static_cast<size_t>(n)) != 0)
            fail_file(FrameFileProblem::corrupt, path, msg::not_a_frame_file(p));
        fail_file(FrameFileProblem::truncated, path,
                  msg::truncated(p, "it has " + std::to_string(size) +
                                        " bytes, fewer than the smallest frame file (" +
                                        std::to_string(ffd::kHeaderSize + ffd::kTailSize) + ")"));
    }

    void* addr = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (addr == MAP_FAILED)
        throw FrameFileError(FrameFileProblem::corrupt, path, msg::io_failure("map", p, errno));
    auto source = std::make_shared<Source>();
    source->map = std::make_shared<const Mapping>(addr, size);
    source->path = path;
    source->st = st;
    const std::byte* b = source->map->bytes();
    // The header, tail and footer are read through a guarded copy as well:
    // the file may be cut short between the fstat and these reads.
    const auto guarded = [&](uint64_t offset, uint64_t count) {
        std::string out(static_cast<size_t>(count), '\0');
        if (!ffd::copy_from_mapping(reinterpret_cast<std::byte*>(out.data()), b + offset, out.size()))
            fail_changed(*source, "");
        return out;
    };
    const std::string head = guarded(0, ffd::kHeaderSize);
    const std::string tail_bytes = guarded(size - ffd::kTailSize, ffd::kTailSize);

    if (std::memcmp(head.data(), ffd::kHeaderMagic.data(), ffd::kHeaderMagic.size()) != 0)
        fail_file(FrameFileProblem::corrupt, path, msg::not_a_frame_file(p));
    uint32_t version = 0, header_size = 0;
    std::memcpy(&version, head.data() + 8, 4);
    std::memcpy(&header_size, head.data() + 12, 4);
    if (version > ffd::kFormatVersion)
        fail_file(FrameFileProblem::unsupported, path, msg::newer_version(p, version, ffd::kFormatVersion));
    if (version == 0 || header_size != ffd::kHeaderSize) fail_corrupt(path, "the header is damaged");

    const char* t = tail_bytes.data();
    if (std::memcmp(t + 24, ffd::kEndMagic.data(), ffd::kEndMagic.size()) != 0)
        fail_file(FrameFileProblem::truncated, path,
                  msg::truncated(
                      p, "the end marker is missing (the file was cut short or is still being written)"));
    ffd::Tail tail;
    std::memcpy(&tail.footer_offset, t, 8);
    std::memcpy(&tail.footer_size, t + 8, 8);
    std::memcpy(&tail.footer_hash, t + 16, 8);
    const uint64_t body = size - ffd::kTailSize;
    if (tail.footer_offset < ffd::kHeaderSize || tail.footer_offset > body ||
        tail.footer_size != body - tail.footer_offset)
        fail_corrupt(path, "the footer position does not match the file size");
    const std::string footer_bytes = guarded(tail.footer_offset, tail.footer_size);
    std::span<const std::byte> fbytes(reinterpret_cast<const std::byte*>(footer_bytes.data()),
                                      footer_bytes.size());
    if (ffd::hash_bytes(fbytes.data(), fbytes.size()) != tail.footer_hash)
        fail_corrupt(path, "the footer checksum does not match");

    MappedFile mf;
    mf.source = std::move(source);
    if (std::string err = ffd::decode_footer(fbytes, mf.footer); !err.empty()) fail_corrupt(path, err);

    const uint64_t n = mf.footer.nrows;
    for (const auto& c : mf.footer.columns) {
        const uint64_t es = elem_size(c.stype);
        if (n > (UINT64_MAX / es) - 1) fail_corrupt(path, "the row count is out of range");
        if (is_string(c.stype)) {
            check_extent(path, c, c.buffers[0], (n + 1) * es, tail.footer_offset);
            check_extent(path, c, c.buffers[1], UINT64_MAX, tail.footer_offset);
        } else {
            check_extent(path, c, c.buffers[0], n * es, tail.footer_offset);
        }
    }
    return mf;
}

template <class Off>
bool string_offsets_sound(const std::byte* data, uint64_t nrows, uint64_t nbytes) {
    const Off* off = reinterpret_cast<const Off*>(data);
    if (off[0] != 0 || (off[nrows] & ~kStrNaBit<Off>) != nbytes) return false;
    // An offset out of order would make a cell reach outside the bytes.
    Off prev = 0;
    for (uint64_t i = 0; i <= nrows; ++i) {
        Off v = off[i] & ~kStrNaBit<Off>;
        if (v < prev || v > nbytes) return false;
        prev = v;
    }
    return true;
}

enum class Role : uint8_t { values, offsets, bytes };

// Fills `dst` with one buffer of column `c`, checked. A check that fails on
// a file that has changed since it was opened reports the change, not
// damage.
void load_buffer(const Source& src, const ffd::FooterColumn& c, uint64_t nrows, Role role, std::byte* dst) {
    const ffd::BufferExtent& e = c.buffers[role == Role::bytes ? 1 : 0];
    if (changed_in_place(src)) fail_changed(src, c.name);
    if (!ffd::copy_from_mapping(dst, src.map->bytes() + e.offset, static_cast<size_t>(e.size)))
        fail_changed(src, c.name);
    bool offsets_ok = true;
    if (role == Role::offsets) {
        const uint64_t nbytes = c.buffers[1].size;
        offsets_ok = c.stype == SType::str32 ? string_offsets_sound<uint32_t>(dst, nrows, nbytes)
                                             : string_offsets_sound<uint64_t>(dst, nrows, nbytes);
    }
    const bool hash_ok = offsets_ok && ffd::hash_bytes(dst, static_cast<size_t>(e.size)) == e.hash;
    if (offsets_ok && hash_ok) return;
    if (changed_in_place(src)) fail_changed(src, c.name);
    if (!offsets_ok)
        fail_corrupt(src.path, "the string offsets of column `" + c.name + "` do not match its bytes");
    fail_corrupt(src.path, "the data of column `" + c.name + "` do not match their checksum");
}

BufferPtr deferred_buffer(const MappedFile& mf, const ffd::FooterColumn& c, Role role) {
    const ffd::BufferExtent& e = c.buffers[role == Role::bytes ? 1 : 0];
    return Buffer::deferred(static_cast<size_t>(e.size),
                            [src = mf.source, c, nrows = mf.footer.nrows, role](std::byte* dst) {
                                load_buffer(*src, c, nrows, role, dst);
                            });
}

Column make_column(const MappedFile& mf, const ffd::FooterColumn& c) {
    const size_t nrows = static_cast<size_t>(mf.footer.nrows);
    if (is_string(c.stype))
        return Column(c.stype, nrows, deferred_buffer(mf, c, Role::offsets),
                      deferred_buffer(mf, c, Role::bytes));
    return Column(c.stype, nrows, deferred_buffer(mf, c, Role::values));
}

}  // namespace

Frame open_frame_file(const fs::path& path, const std::optional<std::vector<std::string>>& columns) {
    MappedFile mf = map_file(path);
    std::vector<Column> cols;
    std::vector<std::string> names;
    if (!columns) {
        cols.reserve(mf.footer.columns.size());
        names.reserve(mf.footer.columns.size());
        for (const auto& c : mf.footer.columns) {
            cols.push_back(make_column(mf, c));
            names.push_back(c.name);
        }
    } else {
        // Names looked up in an index: a scan of the footer per name would be
        // quadratic in the width of the file.
        std::unordered_map<std::string_view, const ffd::FooterColumn*> by_name;
        by_name.reserve(mf.footer.columns.size());
        for (const auto& c : mf.footer.columns) by_name.emplace(c.name, &c);
        cols.reserve(columns->size());
        names.reserve(columns->size());
        for (const auto& want : *columns) {
            const auto it = by_name.find(want);
            const ffd::FooterColumn* found = it == by_name.end() ? nullptr : it->second;
            if (!found) throw KeyError(msg::no_column(want, path.string()));
            cols.push_back(make_column(mf, *found));
            names.push_back(found->name);
        }
    }
    if (cols.empty()) return Frame();
    return Frame(std::move(cols), std::move(names));
}

Frame open_frame_file_rows(const fs::path& path, int64_t start, int64_t stop) {
    MappedFile mf = map_file(path);
    const auto n = static_cast<int64_t>(mf.footer.nrows);
    const auto clamp = [n](int64_t v) { return v < 0 ? std::max<int64_t>(0, n + v) : std::min(v, n); };
    const int64_t s = clamp(start);
    const int64_t e = std::max(s, clamp(stop));
    const auto count = static_cast<size_t>(e - s);
    std::vector<Column> cols;
    std::vector<std::string> names;
    for (const auto& c : mf.footer.columns) {
        names.push_back(c.name);
        if (is_string(c.stype)) {
            cols.push_back(make_column(mf, c).slice(static_cast<size_t>(s), count));
            continue;
        }
        const size_t width = elem_size(c.stype);
        auto buf = Buffer::allocate(count * width);
        if (changed_in_place(*mf.source)) fail_changed(*mf.source, c.name);
        if (count > 0 && !ffd::copy_from_mapping(buf->mutable_data(),
                                                 mf.bytes() + c.buffers[0].offset + s * width, count * width))
            fail_changed(*mf.source, c.name);
        cols.emplace_back(c.stype, count, std::move(buf));
    }
    if (cols.empty()) return Frame();
    return Frame(std::move(cols), std::move(names));
}

namespace {

FrameFileInfo info_of(const MappedFile& mf) {
    FrameFileInfo info;
    info.nrows = mf.footer.nrows;
    for (const auto& c : mf.footer.columns) {
        info.names.push_back(c.name);
        info.stypes.push_back(c.stype);
        info.checksums.push_back(ffd::column_checksum(c.buffers));
    }
    return info;
}

}  // namespace

FrameFileInfo read_frame_file_info(const fs::path& path) {
    return info_of(map_file(path));
}

FrameFileInfo verify_frame_file(const fs::path& path) {
    MappedFile mf = map_file(path);
    // One column at a time, so that a check costs the memory of one column.
    for (const auto& c : mf.footer.columns) {
        Column col = make_column(mf, c);
        (void)col.data()->data();
        if (col.strdata()) (void)col.strdata()->data();
    }
    return info_of(mf);
}

}  // namespace framekit
