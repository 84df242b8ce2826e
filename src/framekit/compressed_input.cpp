/*
 * Turns a file or a block of bytes into one or more named text sources, unpacking compressed data
 * fully in memory. open_input maps the file and passes the bytes to decode_input, which picks a
 * decoder by the leading bytes, not by the file name. Uncompressed input stays a view into the
 * mapping, kept alive by a shared owner; decoded input is a view into a shared string. The stream
 * decoders share OutputGrower for their output, and failures leave through fail as IOError.
 */
#include "framekit/compressed_input.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "framekit/errors.h"

namespace framekit {
namespace {

// A read-only private mapping of a whole file; unmapped with the last owner.
class MappedFile {
public:
    // A copy would unmap the same range twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(void* addr, size_t size) : addr_(addr), size_(size) {}
    ~MappedFile() {
        if (addr_) ::munmap(addr_, size_);
    }
    const char* data() const { return static_cast<const char*>(addr_); }
    size_t size() const { return size_; }

private:
    void* addr_;
    size_t size_;
};

// Closes the descriptor on every way out of open_input, including the throws from fail.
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

[[noreturn]] void fail(const std::string& name, const std::string& what) {
    throw IOError("Cannot read " + name + ": " + what);
}

// The view is taken before the pointer moves; moving a shared_ptr leaves the string where it is,
// so the view stays valid as long as the source holds its owner. The text must not be modified
// afterwards.
InputSource decoded(std::string name, std::shared_ptr<std::string> text) {
    std::string_view view(*text);
    return InputSource{std::move(name), view, std::move(text)};
}

// Grows the output string geometrically and hands out the unwritten tail.
struct OutputGrower {
    // Its size is the space available, while `used` counts the bytes really written; the decoder
    // must advance `used` after each call.
    std::shared_ptr<std::string> out = std::make_shared<std::string>();
    size_t used = 0;
    // At least 65536 bytes, so the size is never zero and doubling always makes room. A guess of
    // 40000 is raised to 65536.
    explicit OutputGrower(size_t guess) { out->resize(std::max<size_t>(guess, 1 << 16)); }
    char* tail() { return out->data() + used; }
    // Never returns 0: a full 65536-byte string grows to 131072 and leaves 65536 free. Growing may
    // move the storage, so call this before tail(), not after.
    size_t room() {
        if (used == out->size()) out->resize(out->size() * 2);
        return out->size() - used;
    }
    // Cuts off the unwritten tail. This has to come before a view of the string is taken, since
    // shrinking may move it.
    std::shared_ptr<std::string> finish() {
        out->resize(used);
        out->shrink_to_fit();
        return out;
    }
};

// Feeds zlib in a loop, with `next` and `left` tracking the input across calls and across gzip
// members.
std::shared_ptr<std::string> gunzip(const std::string& name, std::string_view in) {
    OutputGrower g(in.size() * 4);
    z_stream zs{};
    // 15 + 32: a gzip or zlib header, detected automatically.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) fail(name, "zlib initialisation failed");
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&zs};
    const auto* next = reinterpret_cast<const Bytef*>(in.data());
    size_t left = in.size();
    while (true) {
        // zlib counts in uInt, which is narrower than size_t on 64-bit platforms, so larger input
        // and output are passed in pieces.
        uInt chunk_in = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max()));
        zs.next_in = const_cast<Bytef*>(next);
        zs.avail_in = chunk_in;
        size_t room = g.room();
        uInt chunk_out = static_cast<uInt>(std::min<size_t>(room, std::numeric_limits<uInt>::max()));
        zs.next_out = reinterpret_cast<Bytef*>(g.tail());
        zs.avail_out = chunk_out;
        int rc = inflate(&zs, Z_NO_FLUSH);
        // zlib lowers avail_in and avail_out by what it used, so the differences are the bytes
        // read and written in this call.
        size_t consumed = chunk_in - zs.avail_in;
        next += consumed;
        left -= consumed;
        g.used += chunk_out - zs.avail_out;
        if (rc == Z_STREAM_END) {
            // Concatenated gzip members form one stream of text.
            if (left == 0) break;
            // More bytes after a member's end must start another header. The reset keeps the
            // allocated state, and the next round continues from `next`.
            if (inflateReset(&zs) != Z_OK) fail(name, "corrupt gzip data");
            continue;
        }
        // Z_BUF_ERROR only means that no progress was possible. With no input left and output
        // space still free, the missing thing is input; in other cases the loop goes round again
        // with more of either.
        if (rc == Z_BUF_ERROR && left == 0 && zs.avail_out != 0) fail(name, "the gzip data is truncated");
        if (rc != Z_OK && rc != Z_BUF_ERROR) fail(name, std::string("corrupt gzip data (") + (zs.msg ? zs.msg : "error") + ")");
    }
    return g.finish();
}

std::shared_ptr<std::string> bunzip(const std::string& name, std::string_view in) {
    OutputGrower g(in.size() * 5);
    const char* next = in.data();
    size_t left = in.size();
    // One round per bzip2 stream: a decompressor ends with its stream, so concatenated streams
    // each get a new one, and End releases it before the next round.
    while (left > 0) {
        bz_stream bs{};
        if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) fail(name, "bzip2 initialisation failed");
        struct End {
            bz_stream* b;
            ~End() { BZ2_bzDecompressEnd(b); }
        } end{&bs};
        while (true) {
            unsigned chunk_in = static_cast<unsigned>(std::min<size_t>(left, std::numeric_limits<unsigned>::max()));
            bs.next_in = const_cast<char*>(next);
            bs.avail_in = chunk_in;
            size_t room = g.room();
            unsigned chunk_out = static_cast<unsigned>(std::min<size_t>(room, std::numeric_limits<unsigned>::max()));
            bs.next_out = g.tail();
            bs.avail_out = chunk_out;
            int rc = BZ2_bzDecompress(&bs);
            size_t consumed = chunk_in - bs.avail_in;
            next += consumed;
            left -= consumed;
            g.used += chunk_out - bs.avail_out;
            if (rc == BZ_STREAM_END) break;
            if (rc != BZ_OK) fail(name, "corrupt bzip2 data");
            // The library reports BZ_OK even when it runs out of input, so truncation is seen
            // here. A full output buffer is no proof, as decoded bytes may still be pending; the
            // next call fetches them.
            if (left == 0 && bs.avail_out != 0) fail(name, "the bzip2 data is truncated");
        }
    }
    return g.finish();
}

std::shared_ptr<std::string> unxz(const std::string& name, std::string_view in) {
    OutputGrower g(in.size() * 5);
    lzma_stream ls = LZMA_STREAM_INIT;
    // UINT64_MAX sets no memory limit. LZMA_CONCATENATED decodes successive streams as one, and
    // needs LZMA_FINISH before it reports the end.
    if (lzma_stream_decoder(&ls, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) fail(name, "xz initialisation failed");
    struct End {
        lzma_stream* l;
        ~End() { lzma_end(l); }
    } end{&ls};
    ls.next_in = reinterpret_cast<const uint8_t*>(in.data());
    // liblzma counts in size_t, so the whole input is handed over once and only the output is
    // renewed in the loop.
    ls.avail_in = in.size();
    while (true) {
        size_t room = g.room();
        ls.next_out = reinterpret_cast<uint8_t*>(g.tail());
        ls.avail_out = room;
        lzma_ret rc = lzma_code(&ls, ls.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        g.used += room - ls.avail_out;
        if (rc == LZMA_STREAM_END) break;
        // room() always gives output space, so a lack of progress here means that the input ended
        // early.
        if (rc == LZMA_BUF_ERROR) fail(name, "the xz data is truncated");
        if (rc != LZMA_OK) fail(name, "corrupt xz data");
    }
    return g.finish();
}

// Gives one source per file member, in archive order, named like "a.zip/b.csv". Members are not
// examined for further compression.
std::vector<InputSource> unzip(const std::string& name, std::string_view in) {
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the bytes with the caller: libzip reads them in place, so they must outlive the
    // archive handle.
    zip_source_t* src = zip_source_buffer_create(in.data(), in.size(), 0, &err);
    if (!src) {
        std::string msg = zip_error_strerror(&err);
        zip_error_fini(&err);
        fail(name, msg);
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za) {
        std::string msg = zip_error_strerror(&err);
        // A successful open takes over the source; after a failed one it still belongs to this
        // function. The message is copied first because it may live in `err`.
        zip_source_free(src);
        zip_error_fini(&err);
        fail(name, "not a readable zip archive (" + msg + ")");
    }
    zip_error_fini(&err);
    struct Close {
        zip_t* z;
        // Releases the archive without writing anything back. Each member's FClose runs earlier,
        // at the end of its loop round.
        ~Close() { zip_discard(z); }
    } close{za};

    std::vector<InputSource> out;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        std::string member = st.name ? st.name : "";
        // Names ending in a slash are directory entries and hold no data.
        if (member.empty() || member.back() == '/') continue;
        if (member.rfind("__MACOSX/", 0) == 0) continue;
        zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!zf) fail(name, "cannot open member " + member + " (" + zip_strerror(za) + ")");
        struct FClose {
            zip_file_t* f;
            ~FClose() { zip_fclose(f); }
        } fclose{zf};
        auto text = std::make_shared<std::string>();
        // The recorded size is only a starting size; the loop reads until zip_fread returns 0 and
        // `got` decides the final length.
        if (st.valid & ZIP_STAT_SIZE) text->resize(st.size);
        size_t got = 0;
        while (true) {
            // Also happens when the recorded size was exact: a 100-byte member fills its string,
            // grows to 65536 for the read that returns 0, and is cut back to 100.
            if (got == text->size()) text->resize(std::max<size_t>(text->size() * 2, 1 << 16));
            zip_int64_t r = zip_fread(zf, text->data() + got, text->size() - got);
            if (r < 0) fail(name, "corrupt member " + member + " (" + zip_file_strerror(zf) + ")");
            if (r == 0) break;
            got += static_cast<size_t>(r);
        }
        text->resize(got);
        out.push_back(decoded(name + "/" + member, std::move(text)));
    }
    if (out.empty()) fail(name, "the zip archive holds no files");
    return out;
}

}  // namespace

Compression detect_compression(std::string_view h) {
    // substr clips at the end, so input shorter than the magic compares unequal instead of reading
    // past it.
    auto starts = [&](std::string_view magic) { return h.substr(0, magic.size()) == magic; };
    if (starts("\x1f\x8b")) return Compression::gzip;
    // The fourth byte must be a digit from 1 to 9, so plain text such as "BZhello" is not taken
    // for bzip2.
    if (starts("BZh") && h.size() >= 4 && h[3] >= '1' && h[3] <= '9') return Compression::bzip2;
    // The length is explicit because the magic ends in a zero byte. The literal is split so that
    // the 7 is not read as part of the hex escape.
    if (starts(std::string_view("\xfd" "7zXZ\0", 6))) return Compression::xz;
    // The second signature is that of an archive without entries, which unzip then rejects.
    if (starts("PK\x03\x04") || starts("PK\x05\x06")) return Compression::zip;
    return Compression::none;
}

std::string_view compression_name(Compression c) {
    switch (c) {
        case Compression::none: return "none";
        case Compression::gzip: return "gzip";
        case Compression::bzip2: return "bzip2";
        case Compression::xz: return "xz";
        case Compression::zip: return "zip";
    }
    return "none";
}

// Eight bytes cover the longest magic, which has six. Decoded results own their text, so `owner`
// is kept only for uncompressed input, whose source still points into `bytes`.
std::vector<InputSource> decode_input(std::string name, std::string_view bytes, std::shared_ptr<const void> owner) {
    switch (detect_compression(bytes.substr(0, 8))) {
        case Compression::gzip: return {decoded(name, gunzip(name, bytes))};
        case Compression::bzip2: return {decoded(name, bunzip(name, bytes))};
        case Compression::xz: return {decoded(name, unxz(name, bytes))};
        case Compression::zip: return unzip(name, bytes);
        case Compression::none: break;
    }
    return {InputSource{std::move(name), bytes, std::move(owner)}};
}

std::vector<InputSource> open_input(const std::string& path) {
    FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(path, std::strerror(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) fail(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail(path, "it is a directory, not a file");
    size_t size = static_cast<size_t>(st.st_size);
    // mmap rejects a length of zero, so an empty file becomes an empty source without an owner.
    if (size == 0) return {InputSource{path, std::string_view(), nullptr}};
    void* addr = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (addr == MAP_FAILED) fail(path, std::strerror(errno));
    // Read ahead from the start: the reader goes through the whole file.
    ::madvise(addr, size, MADV_SEQUENTIAL);
    ::madvise(addr, size, MADV_WILLNEED);
    // From here the mapping is released with its last owner: on return for decoded data, or with
    // the source for plain data. It outlasts the descriptor, which closes on return.
    auto mapped = std::make_shared<const MappedFile>(addr, size);
    std::string_view bytes(mapped->data(), mapped->size());
    return decode_input(path, bytes, mapped);
}

}  // namespace framekit
