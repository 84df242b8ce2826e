/*
 * Hashes an archive in blocks and keeps the digest as a line of text beside it. Writing and
 * checking derive the same path from the archive and build the same tail after the digest, so a
 * change to one needs the same change to the other. Checking validates the whole text before it
 * hashes the archive; a well-formed digest that differs gives false, not an exception.
 */
#include "vennelcore/interpretation/archive_checksum.h"

#include <cerrno>
#include <fstream>
#include <memory>

#include <openssl/evp.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHexDigits = 64;

bool is_lower_hex(const std::string& s) {
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string file_sha256_hex(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) storage::raise_os_error(ENOENT, file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw RuntimeError("SHA-256 failed");
  char block[1 << 16];
  // A short last read ends the stream but still reports its bytes through gcount, so they are
  // hashed before the loop stops.
  while (in) {
    in.read(block, sizeof block);
    if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), block, static_cast<std::size_t>(in.gcount())) != 1) {
      throw RuntimeError("SHA-256 failed");
    }
  }
  // The loop ends on a read error as it does at end of file; without this test a partly read file
  // would yield a digest.
  if (in.bad()) storage::raise_os_error(EIO, file.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) throw RuntimeError("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

fs::path checksum_path_of(const fs::path& archive) {
  fs::path p = archive;
  p += ".sha256";
  return p;
}

fs::path write_archive_checksum(const fs::path& archive) {
  const fs::path out = checksum_path_of(archive);
  storage::write_file_replace(out.string(), file_sha256_hex(archive) + "  " + archive.filename().string() + "\n");
  return out;
}

bool archive_matches_checksum(const fs::path& archive) {
  const fs::path sums = checksum_path_of(archive);
  if (!fs::is_regular_file(sums)) throw ValueError(core::pyformat(msg::kChecksumMissing, Value(sums.string())));
  const std::string text = storage::read_file_bytes(sums.string());
  const std::string expected_tail = "  " + archive.filename().string() + "\n";
  const std::string digest = text.substr(0, std::min(text.size(), kHexDigits));
  // For "scorer.zip" the tail has 13 characters, so the text must have 77. The size test comes
  // first because compare throws when its start lies beyond the text.
  if (text.size() != kHexDigits + expected_tail.size() || digest.size() != kHexDigits || !is_lower_hex(digest) ||
      text.compare(kHexDigits, std::string::npos, expected_tail) != 0) {
    throw ValueError(core::pyformat(msg::kChecksumMalformed, Value(sums.string())));
  }
  return file_sha256_hex(archive) == digest;
}

}  // namespace vennelcore::interpretation
