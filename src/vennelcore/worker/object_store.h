#pragma once
// A small client of an S3-compatible object store over plain HTTP (libcurl):
// path-style URLs, every request signed with SigV4 and carrying
// `x-amz-content-sha256`, bodies streamed in pieces of 32 KiB. A refused
// request fails with the store's XML error code (or the HTTP status when the
// answer has none); messages never hold a credential.

#include <cstdint>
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

// A local file opened for upload, with its size and the SHA-256 of its
// content, which the upload's signature covers. The upload reads this open
// file, so what is sent is what was hashed even when another file is renamed
// over the path in between; a file that shrinks after hashing fails its upload.
class UploadSource {
 public:
  // Opens the file and hashes its content; OSError when it cannot be read.
  static UploadSource open(const std::filesystem::path& file);
  UploadSource(UploadSource&& o) noexcept;
  UploadSource& operator=(UploadSource&& o) noexcept;
  UploadSource(const UploadSource&) = delete;
  UploadSource& operator=(const UploadSource&) = delete;
  ~UploadSource();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  const std::string& sha256() const { return sha256_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  UploadSource() = default;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string sha256_;
  std::filesystem::path file_;
};

class ObjectStore {
 public:
  explicit ObjectStore(ObjectStoreSettings settings);

  bool bucket_exists(std::string_view bucket);
  void make_bucket(std::string_view bucket);
  // Writes the object to a temporary name beside `target` and renames it
  // into place once complete; nothing is left at either name on failure.
  void fget_object(std::string_view bucket, std::string_view key, const std::filesystem::path& target);
  void fput_object(std::string_view bucket, std::string_view key, const std::filesystem::path& file);
  // One PUT of a file opened and hashed beforehand (UploadQueue prepares the
  // next file this way while the current one is sent).
  void fput_object(std::string_view bucket, std::string_view key, UploadSource source);

 private:
  ObjectStoreSettings settings_;
};

}  // namespace vennelcore::worker
