#include "framekit/input/compressed_input.h"

#include <bzlib.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <lzma.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/input/input_messages.h"
#include "framekit/input/text_sniff.h"

namespace framekit {
namespace {

class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string cannot_read(const std::string& name, std::string_view reason) {
    return fmt::format(fmt::runtime(input_msg::kCannotRead), fmt::arg("file", name),
                       fmt::arg("reason", reason));
}

[[noreturn]] void fail(const std::string& name, std::string_view reason) {
    throw IOError(cannot_read(name, reason));
}

[[noreturn]] void fail_decoded_limit(const std::string& name, size_t limit) {
    throw InputLimitError(
        InputLimit::decoded,
        cannot_read(name, fmt::format(fmt::runtime(input_msg::kDecodedLimit), fmt::arg("limit", limit))));
}

[[noreturn]] void fail_line_limit(const std::string& name, size_t limit) {
    throw InputLimitError(InputLimit::line, cannot_read(name, fmt::format(fmt::runtime(input_msg::kLineLimit),
                                                                          fmt::arg("limit", limit))));
}

// The longest-line bound over text that arrives piece by piece: `line_start`
// is where the line under way began. The text is not walked line by line:
// from a line's start, the last line end within the bound's reach shows that
// every line up to it is short enough, so a step costs the bytes of the line
// it stops in, and only a line longer than the bound is looked at whole.
struct LineWatch {
    size_t limit = 0;
    size_t line_start = 0;
    // Takes the bytes [from, to) of `text`; [line_start, from) holds no line end.
    void take(const std::string& name, const char* text, size_t from, size_t to) {
        if (!limit) return;
        const auto at = [text](const void* p) {
            return static_cast<size_t>(static_cast<const char*>(p) - text);
        };
        size_t pos = line_start;
        while (to - pos > limit) {
            // A line starting at `pos` is within the bound when it ends by `reach`.
            const size_t reach = pos + limit + 1;
            const size_t lo = std::max(pos, from);
            const void* nl = lo < reach ? ::memrchr(text + lo, '\n', reach - lo) : nullptr;
            if (nl) {
                pos = at(nl) + 1;
                continue;
            }
            // The line at `pos` runs past the bound unless carriage returns end it.
            line_start = pos;
            const size_t scan = std::max(reach, from);
            const void* end = std::memchr(text + scan, '\n', to - scan);
            check(name, text, end ? at(end) : to);
            if (!end) return;
            pos = at(end) + 1;
        }
        const size_t lo = std::max(pos, from);
        const void* nl = lo < to ? ::memrchr(text + lo, '\n', to - lo) : nullptr;
        line_start = nl ? at(nl) + 1 : pos;
    }
    // The line under way reaches `end`.
    void check(const std::string& name, const char* text, size_t end) {
        if (end - line_start <= limit) return;
        // Text whose lines end in a carriage return alone.
        const void* cr = ::memrchr(text + line_start, '\r', end - line_start);
        if (cr) line_start = static_cast<size_t>(static_cast<const char*>(cr) - text) + 1;
        if (end - line_start > limit) fail_line_limit(name, limit);
    }
};

// The head judge of InputLimits, called once.
struct HeadWatch {
    const std::function<void(std::string_view)>* check = nullptr;
    bool done = false;
    void take(const char* text, size_t size, bool at_end) {
        if (done || !check || !*check) return;
        if (size < kSniffBytes && !at_end) return;
        done = true;
        (*check)(std::string_view(text, std::min(size, kSniffBytes)));
    }
};

// Bytes read into memory, not zero-filled first.
struct Bytes {
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data;
    size_t size = 0;
    size_t capacity = 0;
    void grow(size_t to) {
        std::unique_ptr<char, Free> bigger(allocate(to));
        if (size) std::memcpy(bigger.get(), data.get(), size);
        data = std::move(bigger);
        capacity = to;
    }
    // Blocks of a few MiB and more are aligned to 2 MiB and asked to use
    // huge pages: faulting a large input in 4 KiB at a time, on several
    // threads at once, otherwise has them queue for the process's memory
    // map.
    static char* allocate(size_t n) {
        constexpr size_t kHuge = size_t(2) << 20;
        const bool huge = n >= 2 * kHuge;
        const size_t rounded = huge ? (n + kHuge - 1) / kHuge * kHuge : std::max<size_t>(n, 1);
        void* p = huge ? std::aligned_alloc(kHuge, rounded) : std::malloc(rounded);
        if (!p) throw std::bad_alloc();
        if (huge) ::madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<char*>(p);
    }
    std::string_view view() const { return {data.get(), size}; }
};

bool same_state(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A regular file, whole. It must hold exactly the bytes its size said when
// it was opened and must not change while it is read: otherwise the caller
// would get a mixture of two versions, or a cut line.
// A large file is read in pieces of this size on several threads, each
// copying (and paging in the memory of) its own pieces.
constexpr size_t kReadPiece = size_t(8) << 20;

// Reads [off, end) of the file into `to` + off: 0, an errno, or -1 when the
// file ends early.
int read_piece(int fd, char* to, size_t off, size_t end) {
    while (off < end) {
        ssize_t n =
            ::pread(fd, to + off, std::min<size_t>(end - off, size_t(1) << 30), static_cast<off_t>(off));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return -1;
        off += static_cast<size_t>(n);
    }
    return 0;
}

std::shared_ptr<Bytes> read_regular(int fd, const std::string& path, const struct stat& before,
                                    size_t threads) {
    auto b = std::make_shared<Bytes>();
    const auto size = static_cast<size_t>(before.st_size);
    b->grow(std::max<size_t>(size, 1));
    if (threads != 1 && size >= 4 * kReadPiece) {
        const size_t pieces = (size + kReadPiece - 1) / kReadPiece;
        std::vector<int> errs(pieces, 0);
        parallel_tasks(
            pieces,
            [&](size_t k) {
                errs[k] = read_piece(fd, b->data.get(), k * kReadPiece, std::min(size, (k + 1) * kReadPiece));
            },
            threads);
        for (int e : errs) {
            if (e > 0) fail(path, std::strerror(e));
            if (e < 0) fail(path, input_msg::kChanged);
        }
        b->size = size;
        if (::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) fail(path, std::strerror(errno));
    }
    while (b->size < size) {
        ssize_t n = ::read(fd, b->data.get() + b->size, std::min<size_t>(size - b->size, size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(path, std::strerror(errno));
        if (n == 0) fail(path, input_msg::kChanged);
        b->size += static_cast<size_t>(n);
    }
    char extra;
    ssize_t more;
    do more = ::read(fd, &extra, 1);
    while (more < 0 && errno == EINTR);
    struct stat after {};
    if (more != 0 || ::fstat(fd, &after) != 0 || !same_state(before, after)) fail(path, input_msg::kChanged);
    return b;
}

// Until a writer holds the named pipe open (its first read then blocks, or
// gives data), for at most `wait`. An end before that is no writer yet.
void await_writer(int fd, const std::string& path, std::chrono::milliseconds wait, Bytes& b) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        ssize_t n = ::read(fd, b.data.get(), b.capacity);
        if (n > 0) {
            b.size = static_cast<size_t>(n);
            return;
        }
        if (n < 0 && errno == EAGAIN) return;
        if (n < 0 && errno != EINTR) fail(path, std::strerror(errno));
        if (n == 0 && std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A pipe, to its end, at most `limit` bytes (0: no bound). The descriptor
// was opened without waiting; a named pipe (one with a name in a file
// system, not an anonymous one such as a shell's process substitution) is
// given `wait` for a writer to come.
std::shared_ptr<Bytes> read_stream(int fd, const std::string& path, size_t limit,
                                   std::chrono::milliseconds wait) {
    auto b = std::make_shared<Bytes>();
    b->grow(size_t(1) << 16);
    struct statfs fs {};
    const bool named = ::fstatfs(fd, &fs) == 0 && fs.f_type != PIPEFS_MAGIC;
    if (named) await_writer(fd, path, wait, *b);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail(path, std::strerror(errno));
    while (true) {
        if (limit && b->size > limit)
            throw InputLimitError(InputLimit::stream,
                                  cannot_read(path, fmt::format(fmt::runtime(input_msg::kStreamLimit),
                                                                fmt::arg("limit", limit))));
        if (b->size == b->capacity) b->grow(b->capacity * 2);
        ssize_t n = ::read(fd, b->data.get() + b->size, b->capacity - b->size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(path, std::strerror(errno));
        if (n == 0) break;
        b->size += static_cast<size_t>(n);
    }
    return b;
}

std::string_view file_kind(mode_t m) {
    if (S_ISCHR(m)) return "character device";
    if (S_ISBLK(m)) return "block device";
    if (S_ISSOCK(m)) return "socket";
    return "special file";
}

// Grows the output geometrically, never past `limit` (0: no bound), and
// hands out the unwritten tail.
struct OutputGrower {
    std::shared_ptr<std::string> out = std::make_shared<std::string>();
    size_t used = 0;
    const std::string& name;
    size_t limit;
    LineWatch lines;
    HeadWatch head;
    OutputGrower(const std::string& n, size_t guess, const InputLimits& lim)
        : name(n), limit(lim.max_decoded_bytes) {
        lines.limit = lim.max_line_bytes;
        head.check = &lim.check_head;
        size_t start = std::max<size_t>(guess, 1 << 16);
        // One byte beyond the bound tells that the data go on past it.
        if (limit) start = std::min(start, limit + 1);
        out->resize(start);
    }
    char* tail() { return out->data() + used; }
    size_t room() {
        if (used == out->size()) {
            if (limit && used > limit) fail_decoded_limit(name, limit);
            size_t next = out->size() * 2;
            if (limit) next = std::min(next, limit + 1);
            out->resize(next);
        }
        return out->size() - used;
    }
    // `n` more bytes were decoded at tail().
    void advance(size_t n) {
        const size_t from = used;
        used += n;
        lines.take(name, out->data(), from, used);
        head.take(out->data(), used, false);
    }
    std::shared_ptr<std::string> finish() {
        if (limit && used > limit) fail_decoded_limit(name, limit);
        head.take(out->data(), used, true);
        out->resize(used);
        // Give back a large unused tail only: the copy costs as much.
        if (out->capacity() - used > used / 4) out->shrink_to_fit();
        return out;
    }
};

std::shared_ptr<std::string> gunzip(const std::string& name, std::string_view in, const InputLimits& limits) {
    OutputGrower g(name, in.size() * 4, limits);
    z_stream zs{};
    // 15 + 32: a gzip or zlib header, detected automatically.
    if (inflateInit2(&zs, 15 + 32) != Z_OK)
        fail(name, fmt::format(fmt::runtime(input_msg::kDecoderInit), fmt::arg("codec", "zlib")));
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&zs};
    const auto* next = reinterpret_cast<const Bytef*>(in.data());
    size_t left = in.size();
    while (true) {
        uInt chunk_in = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max()));
        zs.next_in = const_cast<Bytef*>(next);
        zs.avail_in = chunk_in;
        size_t room = g.room();
        uInt chunk_out = static_cast<uInt>(std::min<size_t>(room, std::numeric_limits<uInt>::max()));
        zs.next_out = reinterpret_cast<Bytef*>(g.tail());
        zs.avail_out = chunk_out;
        int rc = inflate(&zs, Z_NO_FLUSH);
        size_t consumed = chunk_in - zs.avail_in;
        next += consumed;
        left -= consumed;
        g.advance(chunk_out - zs.avail_out);
        if (rc == Z_STREAM_END) {
            // Concatenated gzip members form one stream of text.
            if (left == 0) break;
            if (inflateReset(&zs) != Z_OK)
                fail(name, fmt::format(fmt::runtime(input_msg::kGzipCorrupt), fmt::arg("detail", "reset")));
            continue;
        }
        if (rc == Z_BUF_ERROR && left == 0 && zs.avail_out != 0) fail(name, input_msg::kGzipTruncated);
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            fail(name, fmt::format(fmt::runtime(input_msg::kGzipCorrupt),
                                   fmt::arg("detail", zs.msg ? zs.msg : "error")));
    }
    return g.finish();
}

std::shared_ptr<std::string> bunzip(const std::string& name, std::string_view in, const InputLimits& limits) {
    OutputGrower g(name, in.size() * 5, limits);
    const char* next = in.data();
    size_t left = in.size();
    while (left > 0) {
        bz_stream bs{};
        if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK)
            fail(name, fmt::format(fmt::runtime(input_msg::kDecoderInit), fmt::arg("codec", "bzip2")));
        struct End {
            bz_stream* b;
            ~End() { BZ2_bzDecompressEnd(b); }
        } end{&bs};
        while (true) {
            unsigned chunk_in =
                static_cast<unsigned>(std::min<size_t>(left, std::numeric_limits<unsigned>::max()));
            bs.next_in = const_cast<char*>(next);
            bs.avail_in = chunk_in;
            size_t room = g.room();
            unsigned chunk_out =
                static_cast<unsigned>(std::min<size_t>(room, std::numeric_limits<unsigned>::max()));
            bs.next_out = g.tail();
            bs.avail_out = chunk_out;
            int rc = BZ2_bzDecompress(&bs);
            size_t consumed = chunk_in - bs.avail_in;
            next += consumed;
            left -= consumed;
            g.advance(chunk_out - bs.avail_out);
            if (rc == BZ_STREAM_END) break;
            if (rc != BZ_OK) fail(name, input_msg::kBzip2Corrupt);
            if (left == 0 && bs.avail_out != 0) fail(name, input_msg::kBzip2Truncated);
        }
    }
    return g.finish();
}

std::shared_ptr<std::string> unxz(const std::string& name, std::string_view in, const InputLimits& limits) {
    OutputGrower g(name, in.size() * 5, limits);
    lzma_stream ls = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&ls, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
        fail(name, fmt::format(fmt::runtime(input_msg::kDecoderInit), fmt::arg("codec", "xz")));
    struct End {
        lzma_stream* l;
        ~End() { lzma_end(l); }
    } end{&ls};
    ls.next_in = reinterpret_cast<const uint8_t*>(in.data());
    ls.avail_in = in.size();
    while (true) {
        size_t room = g.room();
        ls.next_out = reinterpret_cast<uint8_t*>(g.tail());
        ls.avail_out = room;
        lzma_ret rc = lzma_code(&ls, ls.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        g.advance(room - ls.avail_out);
        if (rc == LZMA_STREAM_END) break;
        if (rc == LZMA_BUF_ERROR) fail(name, input_msg::kXzTruncated);
        if (rc != LZMA_OK) fail(name, input_msg::kXzCorrupt);
    }
    return g.finish();
}

InputSource decoded(std::string name, std::shared_ptr<std::string> text) {
    std::string_view view(*text);
    return InputSource{std::move(name), view, std::move(text)};
}

}  // namespace

struct Input::State {
    std::string name;
    std::string_view raw;
    std::shared_ptr<const void> owner;
    bool streamed = false;
    Compression compression = Compression::none;
    InputLimits limits;
    // Whether limits.check_head saw the head already (a regular file's, at its opening).
    bool head_judged = false;
    std::vector<std::string> names;
    // A zip archive stays open over the raw bytes; its file members, by index.
    std::shared_ptr<zip_t> zip;
    std::vector<zip_uint64_t> members;
    mutable std::mutex zip_mutex;
};

namespace {

void list_zip(Input::State& s) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(s.raw.data(), s.raw.size(), 0, &err);
    if (!src) {
        std::string msg = zip_error_strerror(&err);
        zip_error_fini(&err);
        fail(s.name, msg);
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za) {
        std::string msg = zip_error_strerror(&err);
        zip_source_free(src);
        zip_error_fini(&err);
        fail(s.name, fmt::format(fmt::runtime(input_msg::kNotAZip), fmt::arg("detail", msg)));
    }
    zip_error_fini(&err);
    s.zip = std::shared_ptr<zip_t>(za, [](zip_t* z) { zip_discard(z); });
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* entry = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        std::string member = entry ? entry : "";
        if (member.empty() || member.back() == '/') continue;
        if (member.rfind("__MACOSX/", 0) == 0) continue;
        s.names.push_back(s.name + "/" + member);
        s.members.push_back(static_cast<zip_uint64_t>(i));
    }
    if (s.members.empty()) fail(s.name, input_msg::kZipNoFiles);
}

InputSource unzip_member(const Input::State& s, size_t k) {
    std::lock_guard lock(s.zip_mutex);
    zip_t* za = s.zip.get();
    const zip_uint64_t index = s.members[k];
    const std::string member = s.names[k].substr(s.name.size() + 1);
    zip_stat_t st;
    zip_stat_init(&st);
    const size_t limit = s.limits.max_decoded_bytes;
    size_t expected = 0;
    if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        // The size the archive states is a hint only; the bound is checked
        // on what the member really decodes to.
        if (limit && st.size > limit) fail_decoded_limit(s.names[k], limit);
        expected = static_cast<size_t>(st.size);
    }
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (!zf)
        fail(s.name, fmt::format(fmt::runtime(input_msg::kZipMemberOpen), fmt::arg("member", member),
                                 fmt::arg("detail", zip_strerror(za))));
    struct FClose {
        zip_file_t* f;
        ~FClose() { zip_fclose(f); }
    } fclose{zf};
    OutputGrower g(s.names[k], expected + 1, s.limits);
    while (true) {
        size_t room = g.room();
        zip_int64_t r = zip_fread(zf, g.tail(), room);
        if (r < 0)
            fail(s.name, fmt::format(fmt::runtime(input_msg::kZipMemberCorrupt), fmt::arg("member", member),
                                     fmt::arg("detail", zip_file_strerror(zf))));
        if (r == 0) break;
        g.advance(static_cast<size_t>(r));
    }
    return decoded(s.names[k], g.finish());
}

}  // namespace

Compression detect_compression(std::string_view h) {
    auto starts = [&](std::string_view magic) { return h.substr(0, magic.size()) == magic; };
    if (starts("\x1f\x8b")) return Compression::gzip;
    if (starts("BZh") && h.size() >= 4 && h[3] >= '1' && h[3] <= '9') return Compression::bzip2;
    if (starts(std::string_view("\xfd"
                                "7zXZ\0",
                                6)))
        return Compression::xz;
    if (starts("PK\x03\x04") || starts("PK\x05\x06")) return Compression::zip;
    return Compression::none;
}

std::string_view compression_name(Compression c) {
    switch (c) {
        case Compression::none:
            return "none";
        case Compression::gzip:
            return "gzip";
        case Compression::bzip2:
            return "bzip2";
        case Compression::xz:
            return "xz";
        case Compression::zip:
            return "zip";
    }
    return "none";
}

Input Input::make_input(std::string name, std::string_view bytes, std::shared_ptr<const void> owner,
                        const InputLimits& limits, bool streamed) {
    auto s = std::make_shared<State>();
    s->name = std::move(name);
    s->raw = bytes;
    s->owner = std::move(owner);
    s->limits = limits;
    s->streamed = streamed;
    s->compression = detect_compression(bytes.substr(0, 8));
    if (s->compression == Compression::zip)
        list_zip(*s);
    else
        s->names.push_back(s->name);
    Input in;
    in.state_ = std::move(s);
    return in;
}

Input Input::from_bytes(std::string name, std::string_view bytes, std::shared_ptr<const void> owner,
                        const InputLimits& limits) {
    return make_input(std::move(name), bytes, std::move(owner), limits, false);
}

Input Input::open(const std::string& path, const InputLimits& limits) {
    // Told before opening: opening a device may itself do something (a tape
    // rewinds, a terminal waits), and reading one may never end.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail(path, input_msg::kDirectory);
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        fail(path, fmt::format(fmt::runtime(input_msg::kNotAFile), fmt::arg("kind", file_kind(st.st_mode))));
    const bool fifo = S_ISFIFO(st.st_mode);
    // A named pipe without a writer would block the open for ever; it is
    // opened without waiting, and read_stream waits a bounded time.
    FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0)));
    if (fd.get() < 0) fail(path, std::strerror(errno));
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) fail(path, std::strerror(errno));
    if ((now.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) fail(path, input_msg::kChanged);
    std::shared_ptr<Bytes> bytes;
    bool head_judged = false;
    if (fifo) {
        bytes = read_stream(fd.get(), path, limits.max_stream_bytes, limits.writer_wait);
    } else if (now.st_size == 0) {
        // A kernel's generated files (/proc, /sys) say they are empty and
        // hold text made as they are read: read to their end, as a stream
        // is, with no writer to wait for. An empty file reads as empty.
        bytes = read_stream(fd.get(), path, limits.max_stream_bytes, std::chrono::milliseconds(0));
    } else {
        // Text is judged by its head before the whole file is read: refusing
        // a large file that is not text costs the head, not the file.
        if (limits.check_head) {
            std::string head(kSniffBytes, '\0');
            const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
            if (got < 0) fail(path, std::strerror(errno));
            head.resize(static_cast<size_t>(got));
            if (detect_compression(head.substr(0, 8)) == Compression::none) {
                limits.check_head(head);
                head_judged = true;
            }
        }
        bytes = read_regular(fd.get(), path, now, limits.read_threads);
    }
    const std::string_view view = bytes->view();
    Input in = make_input(path, view, std::move(bytes), limits, fifo);
    std::const_pointer_cast<State>(in.state_)->head_judged = head_judged;
    return in;
}

const std::string& Input::name() const {
    return state_->name;
}
std::string_view Input::raw() const {
    return state_->raw;
}
bool Input::streamed() const {
    return state_->streamed;
}
Compression Input::compression() const {
    return state_->compression;
}
const std::vector<std::string>& Input::source_names() const {
    return state_->names;
}

InputSource Input::source(size_t i) const {
    const State& s = *state_;
    if (i >= s.names.size())
        throw IndexError(
            fmt::format(fmt::runtime(input_msg::kNoSource), fmt::arg("index", i), fmt::arg("file", s.name)));
    switch (s.compression) {
        case Compression::gzip:
            return decoded(s.name, gunzip(s.name, s.raw, s.limits));
        case Compression::bzip2:
            return decoded(s.name, bunzip(s.name, s.raw, s.limits));
        case Compression::xz:
            return decoded(s.name, unxz(s.name, s.raw, s.limits));
        case Compression::zip:
            return unzip_member(s, i);
        case Compression::none:
            break;
    }
    // Plain text: a regular file's head was judged before the file was read.
    if (!s.head_judged) {
        HeadWatch head{.check = &s.limits.check_head};
        head.take(s.raw.data(), s.raw.size(), true);
    }
    LineWatch lines{.limit = s.limits.max_line_bytes};
    lines.take(s.name, s.raw.data(), 0, s.raw.size());
    return InputSource{s.name, s.raw, state_};
}

std::vector<InputSource> open_input(const std::string& path, const InputLimits& limits) {
    Input in = Input::open(path, limits);
    std::vector<InputSource> out;
    for (size_t i = 0; i < in.size(); ++i) out.push_back(in.source(i));
    return out;
}

std::vector<InputSource> decode_input(std::string name, std::string_view bytes,
                                      std::shared_ptr<const void> owner, const InputLimits& limits) {
    Input in = Input::from_bytes(std::move(name), bytes, std::move(owner), limits);
    std::vector<InputSource> out;
    for (size_t i = 0; i < in.size(); ++i) out.push_back(in.source(i));
    return out;
}

}  // namespace framekit
