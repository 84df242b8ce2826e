/*
 * Names a run's files in its temporary directory and decides whether a gene's files left by an
 * earlier run may be served again. The path builders are pure text; the cache decision rests on
 * the mark file, which ties three files to a generation and a gene key. mark_gene_done has to run
 * after the three files are written, since it records their checksums as found on disk;
 * gene_cached later recomputes those checksums and compares. Both go through entry_checksums and
 * one_line, so the writing and the reading side must change together.
 */
#include "vennelcore/evolution/union/files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "framekit/file/frame_file.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/union/messages.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::evolution {

namespace {

// Zero padding keeps the text at 16 digits: 255 becomes 00000000000000ff.
std::string hex_u64(std::uint64_t v) {
  return fmt::format("{:016x}", v);
}

// The whole content of a regular file opened without following a link.
std::optional<std::string> read_plain(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  std::array<char, 65536> buf{};
  for (;;) {
    // A read may return fewer bytes than asked for, so only a count of 0 ends the loop. An error
    // midway discards what was gathered; otherwise file_generation would hash part of a file as if
    // it were the whole.
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace

std::string md5_hex(std::string_view text) {
  // The digest's implementation is looked up once: each lookup through the
  // library's provider tables cost more than hashing a short key.
  static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md5(EVP_MD_fetch(nullptr, "MD5", nullptr),
                                                                   &EVP_MD_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A failed fetch leaves the static pointer null, and EVP_md5() is used in its place.
  EVP_Digest(text.data(), text.size(), digest, &len, md5 ? md5.get() : EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  // MD5 yields 16 bytes, so the text has 32 digits. The high half of each byte comes first: 0x3f
  // is written as "3" and then "f".
  std::string out(2 * len, '0');
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string gene_uuid(std::string_view gene_key) {
  // Twenty digits keep 80 bits of the digest. gene_cached also compares the key written in the
  // mark, so a match of the shortened digest alone is not enough for a hit.
  return md5_hex(gene_key).substr(0, 20);
}

std::string cache_uuid(bool cache, std::string_view data_uuid, std::string_view gene_key,
                       std::string_view operation) {
  // With data_uuid "d1" and operation "transform" the cached form is "cachedata.d1.gene", the 20
  // digits, then ".transform". Without the cache it starts at "data.", so the two kinds of run do
  // not share files in one directory.
  return fmt::format("{}data.{}.gene{}.{}", cache ? "cache" : "", data_uuid, gene_uuid(gene_key), operation);
}

std::string gene_cache_key(std::string_view action, std::string_view gene_key) {
  return fmt::format("gene {}: {}", action, gene_key);
}

GeneFiles gene_files(const std::filesystem::path& tmp_dir, std::string_view id) {
  // The pipeline name has no dash before the id, unlike the other three. Changing any of these
  // patterns makes entries already on disk impossible to find.
  return {.dest = tmp_dir / fmt::format("final-munged-{}.bin", id),
          .fdesc = tmp_dir / fmt::format("final-fdesc-{}.bin", id),
          .pipeline = tmp_dir / fmt::format("final-pipeline{}.bin", id),
          .done = tmp_dir / fmt::format("final-done-{}.bin", id)};
}

std::filesystem::path x_spill_path(const std::filesystem::path& tmp_dir, std::string_view data_uuid,
                                   std::string_view operation) {
  return tmp_dir / fmt::format("Xtot_{}.{}.bin", data_uuid, operation);
}

std::filesystem::path y_spill_path(const std::filesystem::path& tmp_dir, std::string_view data_uuid,
                                   std::string_view operation) {
  return tmp_dir / fmt::format("ytot_{}.{}.bin", data_uuid, operation);
}

std::filesystem::path timing_log_path(const std::filesystem::path& tmp_dir, std::string_view data_uuid,
                                      std::string_view operation) {
  return tmp_dir / fmt::format("{}_{}trans_timings.txt", data_uuid, operation);
}

// Reads only the last 32 bytes, so the cost does not grow with the frame. The result is the
// recorded checksum, not one recomputed from the columns; damage to column data therefore goes
// unseen here, and gene_cached calls verify_frame_file for it.
std::optional<std::string> frame_file_generation(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // A file under 32 bytes has no full tail, and the offset passed to pread below would be
  // negative.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 32) {
    // The tail: footer offset, footer length, footer checksum, end mark.
    std::array<unsigned char, 32> tail{};
    if (::pread(fd, tail.data(), tail.size(), st.st_size - 32) == 32) {
      std::uint64_t h = 0;
      // The checksum sits at bytes 16 to 23 of the tail, after two fields of 8 bytes. Copying it
      // out avoids a read through a misaligned pointer.
      std::memcpy(&h, tail.data() + 16, sizeof h);
      // The file size is part of the identity, so equal footer checksums in files of different
      // length still differ.
      out = hex_u64(h) + fmt::format("-{}", st.st_size);
    }
  }
  ::close(fd);
  return out;
}

std::optional<std::string> file_generation(const std::filesystem::path& path) {
  auto data = read_plain(path);
  if (!data) return std::nullopt;
  return hex_u64(XXH3_64bits(data->data(), data->size()));
}

bool frame_file_holds(const std::filesystem::path& path, const framekit::Frame& frame) {
  if (!is_plain_file(path)) return false;
  framekit::FrameFileInfo info;
  try {
    info = framekit::read_frame_file_info(path);
  } catch (const std::exception&) {
    return false;
  }
  // The comparisons stop at the first difference, so the frame's checksums are computed only when
  // row count, names and types already agree.
  return info.nrows == frame.nrows() && info.names == frame.names() && info.stypes == frame.stypes() &&
         info.checksums == framekit::frame_checksums(frame);
}

std::string gene_generation(const framekit::FrameFileInfo& input,
                            const std::optional<std::vector<std::string>>& columns,
                            const std::optional<std::string>& target, std::string_view target_generation) {
  // Name, storage type and content of each column read, then the row count.
  std::string identity;
  // The zero bytes mark where a name and its checksum end, so that neighbouring fields cannot run
  // together into the same text for different columns. Columns are added in the order they are
  // read, so another order gives another generation.
  const auto add = [&](std::size_t i) {
    identity += input.names[i];
    identity += '\0';
    identity += fmt::format("{}:{:016x}", static_cast<int>(input.stypes[i]), input.checksums[i]);
    identity += '\0';
  };
  if (columns) {
    for (const std::string& c : *columns) {
      const auto at = std::find(input.names.begin(), input.names.end(), c);
      // A fresh random text equals no generation stored in a mark, so the gene is treated as not
      // cached.
      if (at == input.names.end()) return logging::uuid4_text();
      add(static_cast<std::size_t>(at - input.names.begin()));
    }
  } else {
    // The target column is left out because its content enters through target_generation.
    for (std::size_t i = 0; i < input.names.size(); ++i)
      if (!target || input.names[i] != *target) add(i);
  }
  // The row count still tells inputs apart when no column was added at all.
  identity += fmt::format("{}", input.nrows);
  return fmt::format("{}/{}", hex_u64(XXH3_64bits(identity.data(), identity.size())), target_generation);
}

namespace {

// The mark's lines: generation, gene key, then the checksums of the
// munged frame, the descriptions and the pipeline file.
constexpr std::size_t kMarkLines = 5;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // The bound includes the end of the text, so "a\n" gives "a" and an empty line, and an empty
  // text gives one empty line.
  while (at <= text.size()) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// The checksums a mark records, in its order; none when a file is missing.
std::optional<std::array<std::string, 3>> entry_checksums(const GeneFiles& files) {
  auto dest = frame_file_generation(files.dest);
  auto fdesc = file_generation(files.fdesc);
  auto pipeline = file_generation(files.pipeline);
  // One unreadable file voids the whole entry: gene_cached then reports it as bad, and
  // mark_gene_done writes no mark.
  if (!dest || !fdesc || !pipeline) return std::nullopt;
  return std::array<std::string, 3>{*dest, *fdesc, *pipeline};
}

// A key holds no line end in practice; one that did would still compare
// whole, kept on one line of the mark.
std::string one_line(std::string_view key) {
  std::string out(key);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

}  // namespace

// The checks run from presence to content. A missing file or foreign generation is `absent`; once
// the generation matches, any further disagreement is `bad` with its reason.
GeneCacheCheck gene_cached(const GeneFiles& files, std::string_view generation, std::string_view gene_key) {
  using State = GeneCacheCheck::State;
  if (!is_plain_file(files.dest) || !is_plain_file(files.fdesc) || !is_plain_file(files.pipeline)) return {};
  const auto mark = read_plain(files.done);
  if (!mark) return {};
  const std::vector<std::string> lines = split_lines(*mark);
  // Data of another generation: an entry for input this run does not see.
  if (lines.empty() || lines[0] != generation) return {};
  // The generation is compared before the line count, so a mark of other data is absent even when
  // its layout differs.
  if (lines.size() != kMarkLines) return {State::bad, std::string(union_messages::kCacheMarkUnreadable)};
  if (lines[1] != one_line(gene_key)) return {State::bad, std::string(union_messages::kCacheOtherGene)};
  const auto sums = entry_checksums(files);
  if (!sums || (*sums)[0] != lines[2] || (*sums)[1] != lines[3] || (*sums)[2] != lines[4])
    return {State::bad, std::string(union_messages::kCacheFilesChanged)};
  try {
    // Checks the column data itself, which the recorded footer checksum compared above does not
    // re-read. It comes last because it is the only step that goes through the frame's data.
    framekit::verify_frame_file(files.dest);
  } catch (const std::exception& e) {
    return {State::bad, e.what()};
  }
  return {State::hit, {}};
}

void mark_gene_done(const GeneFiles& files, std::string_view generation, std::string_view gene_key) {
  const auto sums = entry_checksums(files);
  // A task that left no complete entry leaves no mark: the next run computes it.
  if (!sums) return;
  // The format has four line ends and none after the last checksum. A trailing one would make
  // split_lines return six lines, and gene_cached would reject the mark.
  storage::write_file_replace(
      files.done.string(),
      fmt::format("{}\n{}\n{}\n{}\n{}", generation, one_line(gene_key), (*sums)[0], (*sums)[1], (*sums)[2]));
}

void remove_gene_files(const GeneFiles& files) {
  std::error_code ec;
  // The mark goes first: if removal stops halfway, the remaining files have no mark and count as
  // absent. Errors are ignored, so one failed removal does not keep the others from being tried.
  for (const auto* p : {&files.done, &files.dest, &files.fdesc, &files.pipeline})
    std::filesystem::remove(*p, ec);
}

void unmark_gene(const GeneFiles& files) {
  std::error_code ec;
  // The three data files stay in place; without the mark gene_cached reports them as absent.
  std::filesystem::remove(files.done, ec);
}

bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a regular file is refused, as is a
  // missing path.
  const auto st = std::filesystem::symlink_status(path, ec);
  return !ec && std::filesystem::is_regular_file(st);
}

}  // namespace vennelcore::evolution
