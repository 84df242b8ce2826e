#include "vennelcore/worker/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "vennelcore/core/errors.h"

namespace vennelcore::worker {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Header values lose their outer blanks, and inner runs of blanks become one.
std::string trim_value(std::string_view v) {
  std::string out;
  bool blank = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> sorted_headers(const SigV4Request& r) {
  std::vector<std::pair<std::string, std::string>> h;
  for (const auto& [k, v] : r.headers) h.emplace_back(lower(k), trim_value(v));
  std::stable_sort(h.begin(), h.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return h;
}

std::string signed_header_names(const SigV4Request& r) {
  std::string out;
  for (const auto& [k, v] : sorted_headers(r)) {
    if (!out.empty()) out += ';';
    out += k;
  }
  return out;
}

std::string scope(const SigV4Credentials& c, std::string_view amz_date) {
  return std::string(amz_date.substr(0, 8)) + "/" + c.region + "/" + c.service + "/aws4_request";
}

}  // namespace

std::string uri_encode(std::string_view s, bool keep_slash) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

std::string uri_encode_path(std::string_view bucket, std::string_view key) {
  std::string out = "/" + uri_encode(bucket);
  if (key.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = key.find('/', start);
    out += '/';
    out += uri_encode(
        key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw RuntimeError("SHA-256 failed");
  return hex(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len))
    throw RuntimeError("HMAC-SHA256 failed");
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string canonical_request(const SigV4Request& r) {
  std::vector<std::pair<std::string, std::string>> q;
  for (const auto& [k, v] : r.query) q.emplace_back(uri_encode(k), uri_encode(v));
  std::sort(q.begin(), q.end());
  std::string query;
  for (const auto& [k, v] : q) {
    if (!query.empty()) query += '&';
    query += k + "=" + v;
  }
  std::string headers;
  for (const auto& [k, v] : sorted_headers(r)) headers += k + ":" + v + "\n";
  return r.method + "\n" + r.canonical_uri + "\n" + query + "\n" + headers + "\n" + signed_header_names(r) +
         "\n" + r.payload_hash;
}

std::string string_to_sign(const SigV4Request& r, const SigV4Credentials& c, std::string_view amz_date) {
  return "AWS4-HMAC-SHA256\n" + std::string(amz_date) + "\n" + scope(c, amz_date) + "\n" +
         sha256_hex(canonical_request(r));
}

std::string signature(const SigV4Request& r, const SigV4Credentials& c, std::string_view amz_date) {
  std::string key = hmac_sha256("AWS4" + c.secret_key, amz_date.substr(0, 8));
  key = hmac_sha256(key, c.region);
  key = hmac_sha256(key, c.service);
  key = hmac_sha256(key, "aws4_request");
  return hex(hmac_sha256(key, string_to_sign(r, c, amz_date)));
}

std::string authorization(const SigV4Request& r, const SigV4Credentials& c, std::string_view amz_date) {
  return "AWS4-HMAC-SHA256 Credential=" + c.access_key + "/" + scope(c, amz_date) +
         ",SignedHeaders=" + signed_header_names(r) + ",Signature=" + signature(r, c, amz_date);
}

std::string amz_date_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace vennelcore::worker
