#pragma once
// A small client of an S3-compatible object store over plain HTTP (libcurl):
// path-style URLs, every request signed with SigV4 and carrying
// `x-amz-content-sha256`, bodies streamed in pieces of 32 KiB. A refused
// request fails with the store's XML error code (or the HTTP status when the
// answer has none); messages never hold a credential.

#include <filesystem>
#include <string>
#include <string_view>

namespace vennelcore::worker {

struct ObjectStoreSettings {
  std::string endpoint;  // host:port, no scheme
  std::string access_key;
  std::string secret_key;
};
// `master_minio_address`, `master_minio_access_key_id` and
// `master_minio_secret_access_key`, read now.
ObjectStoreSettings object_store_settings();

// S3's bucket rules: 3 to 63 of lower-case letters, digits, "." and "-",
// starting and ending with a letter or digit, no "..", not an IPv4 address.
bool valid_bucket_name(std::string_view name);

class ObjectStore {
 public:
  explicit ObjectStore(ObjectStoreSettings settings);

  bool bucket_exists(std::string_view bucket);
  void make_bucket(std::string_view bucket);
  // Writes the object to a temporary name beside `target` and renames it
  // into place once complete; nothing is left at either name on failure.
  void fget_object(std::string_view bucket, std::string_view key, const std::filesystem::path& target);
  void fput_object(std::string_view bucket, std::string_view key, const std::filesystem::path& file);

 private:
  ObjectStoreSettings settings_;
};

}  // namespace vennelcore::worker
