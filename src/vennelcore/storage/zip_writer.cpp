/*
 * Writes a ZIP archive front to back into a temporary file, then renames it over the target. Each
 * added member gets a local header with its checksum and sizes left open, then its data, then a
 * patch of that header once the real values are known; only then does it join `entries_`. `end_`
 * is the shared write position, and a failed member moves it back to where that member began.
 * Closing turns `entries_` into the central directory and end records, so members must be added
 * before it.
 */
#include "vennelcore/storage/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "vennelcore/core/errors.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::storage {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// The largest 32-bit value doubles as the marker "see the ZIP64 field", so a size or offset equal
// to it already needs ZIP64; hence the >= comparisons below. kMax16 does the same for the entry
// count.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMax16 = 0xFFFFu;
// A file this large when it is first seen gets a ZIP64 local header, since
// a log may still grow past 4 GiB while it is copied.
constexpr std::uint64_t kZip64LocalFrom = kMax32 / 2;
constexpr std::uint16_t kVersion20 = 20;
constexpr std::uint16_t kVersion45 = 45;
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint16_t kFlagUtf8 = 1 << 11;
constexpr std::size_t kCopyChunk = 1 << 20;

// Builds records in memory, integers low byte first as ZIP requires: u32(0x04034b50) appends 50 4B
// 03 04. Each method keeps only the low bytes that fit its width.
class Bytes {
 public:
  void u16(std::uint64_t v) {
    for (int i = 0; i < 2; ++i) b_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void u32(std::uint64_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void text(std::string_view s) { b_.append(s); }
  const std::string& str() const { return b_; }

 private:
  std::string b_;
};

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// MS-DOS date and time of `t` in local time; years before 1980 become 1980.
void dos_time_of(std::time_t t, std::uint16_t& dos_time, std::uint16_t& dos_date) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    dos_time = 0;
    // Month and day count from 1, so the earliest date is 33 (1 January 1980), not 0.
    dos_date = (0 << 9) | (1 << 5) | 1;
    return;
  }
  // The year has seven bits, counted from 1980, so 2107 (127) is the last that fits.
  if (year > 2107) year = 2107;
  // Seconds are halved to fit five bits. 13:45:31 gives 26624 + 1440 + 15 = 28079, and 5 March
  // 2024 gives 22528 + 96 + 5 = 22629.
  dos_time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  dos_date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Repeats after short writes and interrupted calls until all `n` bytes are down. The explicit
// offset lets a header be patched without disturbing where appending goes on.
void pwrite_all(int fd, const char* data, std::size_t n, std::uint64_t offset, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      raise_os_error(errno, path);
    }
    data += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
}

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& target, ZipMethod method)
    : target_(target), method_(method) {
  if (const int err = temp_.create(target)) raise_os_error(err, target.string());
}

ZipWriter::~ZipWriter() {
  if (closed_) return;
  try {
    close();
  } catch (...) {
    // The temporary is removed by its own destructor; the target stays.
  }
}

void ZipWriter::write_at_end(const void* data, std::size_t n) {
  // `end_` advances only after the whole block is written; if this throws, the caller cuts back to
  // the member's start.
  pwrite_all(temp_.fd(), static_cast<const char*>(data), n, end_, target_.string());
  end_ += n;
}

void ZipWriter::write_local_header(const Entry& e) {
  Bytes h;
  h.u32(kLocalSig);
  h.u16(e.zip64_local ? kVersion45 : kVersion20);
  // Flag bit 11 declares the name to be UTF-8; it is set only when the name has a byte of 0x80 or
  // above.
  h.u16(is_ascii(e.name) ? 0 : kFlagUtf8);
  h.u16(e.method);
  h.u16(e.dos_time);
  h.u16(e.dos_date);
  h.u32(0);  // crc, patched after the copy
  // In a ZIP64 header both 32-bit sizes hold the marker for good, and the real sizes go into the
  // extra field below. Otherwise the zeros are placeholders.
  h.u32(e.zip64_local ? kMax32 : 0);
  h.u32(e.zip64_local ? kMax32 : 0);
  h.u16(e.name.size());
  // Four bytes of id and length plus two 8-byte sizes. The space must be reserved now, as the data
  // follows directly and the header cannot grow later.
  h.u16(e.zip64_local ? 20 : 0);
  h.text(e.name);
  if (e.zip64_local) {
    h.u16(kZip64ExtraId);
    h.u16(16);
    h.u64(0);
    h.u64(0);
  }
  write_at_end(h.str().data(), h.str().size());
}

void ZipWriter::patch_local_header(const Entry& e) {
  Bytes crc;
  crc.u32(e.crc);
  // The checksum sits 14 bytes into the header, after the signature, versions, flags, method, time
  // and date.
  pwrite_all(temp_.fd(), crc.str().data(), 4, e.offset + 14, target_.string());
  Bytes sizes;
  if (e.zip64_local) {
    // The ZIP64 field puts the uncompressed size first, the reverse of the 32-bit pair below. For
    // the name "run.log" it starts 30 + 7 + 4 = 41 bytes into the member.
    sizes.u64(e.size);
    sizes.u64(e.csize);
    pwrite_all(temp_.fd(), sizes.str().data(), 16, e.offset + 30 + e.name.size() + 4, target_.string());
  } else {
    sizes.u32(e.csize);
    sizes.u32(e.size);
    pwrite_all(temp_.fd(), sizes.str().data(), 8, e.offset + 18, target_.string());
  }
}

void ZipWriter::cut_back(std::uint64_t offset) {
  // Later writes are positioned by `end_`, so the next member begins where the dropped one did.
  end_ = offset;
  (void)::ftruncate(temp_.fd(), static_cast<off_t>(offset));
}

namespace {

// Reads up to `n` bytes; 0 at the end of the file.
std::size_t read_some(int fd, char* buf, std::size_t n, const std::filesystem::path& source) {
  for (;;) {
    const ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raise_os_error(errno, source.string());
  }
}

}  // namespace

void ZipWriter::copy_stored(int fd, Entry& e, const std::filesystem::path& source) {
  std::vector<char> buf(kCopyChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  // Reads to the end of the file rather than to the size seen by stat, so the recorded size and
  // checksum match the bytes copied even if the file changed length.
  while (const std::size_t n = read_some(fd, buf.data(), buf.size(), source)) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
    write_at_end(buf.data(), n);
    e.size += n;
  }
  e.csize = e.size;
  e.crc = static_cast<std::uint32_t>(crc);
}

void ZipWriter::copy_deflated(int fd, Entry& e, const std::filesystem::path& source) {
  z_stream zs{};
  // Raw deflate: a ZIP entry carries no zlib header.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw OSError("Cannot start compressing " + source.string());
  std::vector<char> in(kCopyChunk), out(kCopyChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  try {
    // The empty read at the end still passes through the loop, because deflate needs a final
    // Z_FINISH call. An empty file thus gives a short deflate stream, not zero bytes.
    for (bool end = false; !end;) {
      const std::size_t n = read_some(fd, in.data(), in.size(), source);
      end = n == 0;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(n));
      e.size += n;
      zs.next_in = reinterpret_cast<Bytef*>(in.data());
      zs.avail_in = static_cast<uInt>(n);
      int rc = Z_OK;
      do {
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&zs, end ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR is let through: it only means that no progress was possible, as when the
        // previous call filled the output exactly and nothing was pending.
        if (rc == Z_STREAM_ERROR) throw OSError("Cannot compress " + source.string());
        const std::size_t produced = out.size() - zs.avail_out;
        write_at_end(out.data(), produced);
        e.csize += produced;
      } while (zs.avail_out == 0 || (end && rc != Z_STREAM_END));
    }
  } catch (...) {
    deflateEnd(&zs);
    throw;
  }
  deflateEnd(&zs);
  e.crc = static_cast<std::uint32_t>(crc);
}

void ZipWriter::add_path(const std::filesystem::path& source, const std::string& name) {
  struct stat st {};
  // stat follows symbolic links, so a link is archived as the file or folder it points to.
  if (::stat(source.c_str(), &st) != 0) raise_os_error(errno, source.string());
  Entry e;
  e.offset = end_;
  e.mode = st.st_mode;
  dos_time_of(st.st_mtime, e.dos_time, e.dos_date);
  if (S_ISDIR(st.st_mode)) {
    e.name = name + "/";
    try {
      // No patch follows for a folder: its checksum and sizes are truly zero.
      write_local_header(e);
    } catch (...) {
      cut_back(e.offset);
      throw;
    }
    entries_.push_back(std::move(e));
    return;
  }
  e.name = name;
  e.zip64_local = static_cast<std::uint64_t>(st.st_size) >= kZip64LocalFrom;
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) raise_os_error(errno, source.string());
  try {
    // Set before the header is written, since patching touches only the checksum and sizes.
    e.method = method_ == ZipMethod::deflate ? 8 : 0;
    write_local_header(e);
    if (e.method == 8)
      copy_deflated(fd, e, source);
    else
      copy_stored(fd, e, source);
    // The header was laid out with 32-bit sizes and has no room for larger ones, so such growth
    // drops the member.
    if (!e.zip64_local && (e.size >= kMax32 || e.csize >= kMax32))
      throw OSError("[Errno 27] File too large: '" + source.string() +
                    "' grew past 4 GiB while it was archived");
    patch_local_header(e);
  } catch (...) {
    ::close(fd);
    cut_back(e.offset);
    throw;
  }
  ::close(fd);
  entries_.push_back(std::move(e));
}

void ZipWriter::add_bytes(const std::string& name, std::string_view data, const ZipMemberAttributes& attributes) {
  // `method` keeps its 0 here, so the bytes are stored even by a writer made with
  // ZipMethod::deflate.
  Entry e;
  e.name = name;
  e.offset = end_;
  e.mode = attributes.mode;
  e.size = data.size();
  e.csize = data.size();
  e.zip64_local = data.size() >= kMax32;
  e.crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                                           static_cast<uInt>(data.size())));
  dos_time_of(attributes.mtime.value_or(std::time(nullptr)), e.dos_time, e.dos_date);
  try {
    write_local_header(e);
    write_at_end(data.data(), data.size());
    // The sizes were known beforehand, but write_local_header leaves them open for every member,
    // so the patch is needed here too.
    patch_local_header(e);
  } catch (...) {
    cut_back(e.offset);
    throw;
  }
  entries_.push_back(std::move(e));
}

void ZipWriter::abandon() {
  // The temporary goes with `temp_`, never renamed over the target.
  closed_ = true;
}

void ZipWriter::close() {
  if (closed_) return;
  // Set before writing, so that after a failure the destructor does not try again and append a
  // second directory.
  closed_ = true;
  const std::uint64_t cd_offset = end_;
  for (const Entry& e : entries_) {
    const bool big_size = e.size >= kMax32 || e.csize >= kMax32;
    const bool big_offset = e.offset >= kMax32;
    Bytes extra;
    if (big_size || big_offset) {
      Bytes fields;
      // Both sizes go in even if only one is large, because both 32-bit fields below then hold the
      // marker. Readers take the values in this fixed order, and only for marked fields: sizes
      // alone take 16 bytes, sizes and offset 24.
      if (big_size) {
        fields.u64(e.size);
        fields.u64(e.csize);
      }
      if (big_offset) fields.u64(e.offset);
      extra.u16(kZip64ExtraId);
      extra.u16(fields.str().size());
      extra.text(fields.str());
    }
    const bool zip64 = big_size || big_offset || e.zip64_local;
    Bytes h;
    h.u32(kCentralSig);
    // The Unix host number in the high byte tells readers that the upper half of the external
    // attributes is a Unix mode; zip_member_attributes relies on it too.
    h.u16(kMadeByUnix | kVersion45);
    h.u16(zip64 ? kVersion45 : kVersion20);
    h.u16(is_ascii(e.name) ? 0 : kFlagUtf8);
    h.u16(e.method);
    h.u16(e.dos_time);
    h.u16(e.dos_date);
    h.u32(e.crc);
    h.u32(big_size ? kMax32 : e.csize);
    h.u32(big_size ? kMax32 : e.size);
    h.u16(e.name.size());
    h.u16(extra.str().size());
    h.u16(0);  // comment
    h.u16(0);  // disk
    h.u16(0);  // internal attributes
    // Mode in the upper 16 bits, the DOS folder flag in the lower: a 0644 file gives 0x81A40000, a
    // 0755 folder 0x41ED0010.
    h.u32((static_cast<std::uint64_t>(e.mode & 0xFFFF) << 16) | (S_ISDIR(e.mode) ? 0x10 : 0));
    h.u32(big_offset ? kMax32 : e.offset);
    h.text(e.name);
    h.text(extra.str());
    write_at_end(h.str().data(), h.str().size());
  }
  const std::uint64_t cd_size = end_ - cd_offset;
  const std::uint64_t count = entries_.size();
  Bytes tail;
  if (count >= kMax16 || cd_size >= kMax32 || cd_offset >= kMax32) {
    // `tail` is still only in memory, so `end_` is where this record will begin; the locator needs
    // that offset.
    const std::uint64_t zip64_end_offset = end_;
    tail.u32(kZip64EndSig);
    // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    tail.u64(44);
    tail.u16(kMadeByUnix | kVersion45);
    tail.u16(kVersion45);
    tail.u32(0);
    tail.u32(0);
    tail.u64(count);
    tail.u64(count);
    tail.u64(cd_size);
    tail.u64(cd_offset);
    tail.u32(kZip64LocatorSig);
    tail.u32(0);
    tail.u64(zip64_end_offset);
    tail.u32(1);
  }
  tail.u32(kEndSig);
  tail.u16(0);
  tail.u16(0);
  // Values too large for the classic record are replaced by the marker, sending readers to the
  // ZIP64 record before it.
  tail.u16(count >= kMax16 ? kMax16 : count);
  tail.u16(count >= kMax16 ? kMax16 : count);
  tail.u32(cd_size >= kMax32 ? kMax32 : cd_size);
  tail.u32(cd_offset >= kMax32 ? kMax32 : cd_offset);
  tail.u16(0);
  write_at_end(tail.str().data(), tail.str().size());
  if (const int err = temp_.commit(false)) raise_os_error(err, target_.string());
}

}  // namespace vennelcore::storage
