#pragma once
// AWS Signature Version 4 for S3 requests: the canonical request, the string
// to sign, the signing key and the Authorization header. Path-style URLs
// only; the caller encodes the path (`uri_encode_path`) and sends every
// header it signs, `x-amz-content-sha256` and `x-amz-date` among them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vennelcore::worker {

struct SigV4Credentials {
  std::string access_key;
  std::string secret_key;
  std::string region = "us-east-1";
  std::string service = "s3";
};

struct SigV4Request {
  std::string method;
  // The encoded path ("/bucket/key%20name").
  std::string canonical_uri;
  // Query parameters, not yet encoded; "?lifecycle" is {"lifecycle", ""}.
  std::vector<std::pair<std::string, std::string>> query;
  // Headers to sign: names in any case, values as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // Hex SHA-256 of the body (or "UNSIGNED-PAYLOAD").
  std::string payload_hash;
};

// RFC 3986 encoding as S3 wants it: unreserved characters stay, every other
// byte becomes %XY; "/" stays when `keep_slash`.
std::string uri_encode(std::string_view s, bool keep_slash = false);
// "/" + bucket, then "/" + each key segment encoded on its own.
std::string uri_encode_path(std::string_view bucket, std::string_view key = {});

std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
std::string hex(std::string_view bytes);

std::string canonical_request(const SigV4Request& r);
// "AWS4-HMAC-SHA256\n" + date time + "\n" + scope + "\n" + hash of the canonical request.
std::string string_to_sign(const SigV4Request& r, const SigV4Credentials& c, std::string_view amz_date);
std::string signature(const SigV4Request& r, const SigV4Credentials& c, std::string_view amz_date);
std::string authorization(const SigV4Request& r, const SigV4Credentials& c, std::string_view amz_date);

// "YYYYMMDDTHHMMSSZ" of the current UTC time.
std::string amz_date_now();

}  // namespace vennelcore::worker
