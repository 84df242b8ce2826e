/*
 * Offers separate helpers that share no state. Flattening recurses into one output list, name
 * making turns a clock reading into seeded draws, and the file check compares an extension with a
 * setting asked for at each call. The digest streams a file through OpenSSL block by block.
 */
#include "vennelcore/host/utils.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <span>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_python.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/storage/import.h"

namespace vennelcore::host {

namespace {
// Walks depth first and appends to the caller's list, so order is kept and an empty list adds
// nothing: [1, [2, (3, 4)], []] gives [1, 2, (3, 4)].
void flatten_into(const Value& v, Value& out) {
  for (const Value& e : v.as_sequence()) {
    if (e.is_list()) {
      flatten_into(e, out);
    } else {
      out.append(e);
    }
  }
}
}  // namespace

Value flatten_list(const Value& lis) {
  Value out = Value::list();
  if (lis.is_sequence()) {
    flatten_into(lis, out);
  } else if (lis.is_dict()) {
    // A map is walked by its keys, a text by its characters: none is a list.
    for (const auto& [key, value] : lis.as_dict()) out.append(key);
  } else if (lis.is_string()) {
    const std::string& text = lis.as_string();
    for (std::size_t i = 0; i < text.size();) {
      // At least one byte is taken, so a reported length of 0 cannot stall the loop.
      const std::size_t n = std::max<std::size_t>(1, core::utf8_sequence_length(text, i));
      out.append(Value(text.substr(i, n)));
      i += n;
    }
  } else {
    throw TypeError("'" + lis.type_name() + "' object is not iterable");
  }
  return out;
}

std::string make_funny_name() {
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return funny_name_at(now);
}

std::string funny_name_at(double clock_seconds) {
  static constexpr std::string_view consonants = "bcdfghklmnprstvw";
  static constexpr std::string_view vowels = "aeiou";
  // A generator of its own, seeded from the clock reading as the process's
  // `random` generator would be: the same name, and no other draw in the
  // process is disturbed.
  core::PyRandom g;
  g.seed_float(clock_seconds);
  std::string name;
  for (int i = 0; i < 8; ++i) {
    // Reordering either alphabet or the draws would change the name a given clock reading yields.
    const std::string_view alphabet = i % 2 == 0 ? consonants : vowels;
    name += g.choice(std::span<const char>(alphabet.data(), alphabet.size()));
  }
  return name;
}

bool allowed_file(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  // A leading dot does not count, so ".csv" is refused, while "a.tar.GZ" goes on with "GZ".
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = file_name.substr(dot + 1);
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto types = storage::setting_text_list("supported_file_types");
  return std::find(types.begin(), types.end(), ext) != types.end();
}

std::string md5(const std::filesystem::path& fname) {
  std::ifstream in(fname, std::ios::binary);
  if (!in)
    throw OSError("[Errno " + std::to_string(errno) + "] " + std::strerror(errno) + ": '" + fname.string() +
                  "'");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  char block[4096];
  while (in) {
    in.read(block, sizeof block);
    // The last read usually comes up short and fails the stream, yet its bytes still count: 10000
    // bytes arrive as 4096, 4096 and 1808.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), block, static_cast<std::size_t>(in.gcount()));
  }
  // End of file ends the loop too; bad() singles out a real read error.
  if (in.bad()) throw OSError("Could not read " + fname.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: byte 0x3f becomes "3f".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace vennelcore::host
