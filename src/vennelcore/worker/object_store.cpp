#include "vennelcore/worker/object_store.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/worker/messages.h"
#include "vennelcore/worker/sigv4.h"

namespace fs = std::filesystem;

namespace vennelcore::worker {

namespace {

constexpr std::size_t kPiece = 32768;
const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The body of an answer that is not a success, kept small: only its error code is read.
struct Sink {
  int fd = -1;  // the object's file, for a successful GET
  long status = 0;
  CURL* curl = nullptr;
  std::string error_body;
  bool write_failed = false;
};

size_t write_cb(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t len = size * n;
  if (s->status == 0) curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &s->status);
  if (s->fd >= 0 && s->status >= 200 && s->status < 300) {
    size_t done = 0;
    while (done < len) {
      const ssize_t w = ::write(s->fd, data + done, len - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        s->write_failed = true;
        return 0;
      }
      done += static_cast<size_t>(w);
    }
    return len;
  }
  if (s->error_body.size() < 65536) s->error_body.append(data, len);
  return len;
}

struct Source {
  int fd = -1;
  curl_off_t left = 0;  // bytes of the hashed size not yet handed over
  bool shrank = false;
  bool read_failed = false;
};

size_t read_cb(char* buffer, size_t size, size_t n, void* user) {
  auto* src = static_cast<Source*>(user);
  const size_t want = std::min({size * n, kPiece, static_cast<size_t>(src->left)});
  if (want == 0) return 0;
  for (;;) {
    const ssize_t r = ::read(src->fd, buffer, want);
    if (r > 0) {
      src->left -= r;
      return static_cast<size_t>(r);
    }
    // A file that shrank after it was hashed stops the request: a short
    // body would leave the store waiting for the rest.
    if (r == 0) {
      src->shrank = true;
      return CURL_READFUNC_ABORT;
    }
    if (errno != EINTR) {
      src->read_failed = true;
      return CURL_READFUNC_ABORT;
    }
  }
}

std::string xml_code(const std::string& body) {
  const auto a = body.find("<Code>");
  if (a == std::string::npos) return {};
  const auto b = body.find("</Code>", a);
  if (b == std::string::npos) return {};
  return body.substr(a + 6, b - a - 6);
}

// The SHA-256 of the first `size` bytes, read with pread so the file's
// position stays at the start for the upload.
std::string file_sha256(int fd, std::uint64_t size, const fs::path& file) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw RuntimeError("SHA-256 failed");
  std::vector<char> buf(kPiece * 8);
  std::uint64_t at = 0;
  while (at < size) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(buf.size(), size - at));
    const ssize_t r = ::pread(fd, buf.data(), want, static_cast<off_t>(at));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw OSError("Cannot read " + file.string());
    }
    if (r == 0) throw OSError(fmt::format(fmt::runtime(messages::kStoreFileShrank), file.string()));
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(r));
    at += static_cast<std::uint64_t>(r);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  return hex(std::string_view(reinterpret_cast<const char*>(md), len));
}

struct Exchange {
  std::string method;
  std::string bucket;
  std::string key;
  int body_fd = -1;  // upload source
  curl_off_t body_size = 0;
  std::string payload_hash = kEmptyHash;
  int sink_fd = -1;  // download target
};

// One signed request; the HTTP status, or an error for a transport failure.
long perform(const ObjectStoreSettings& s, const Exchange& x, std::string& error_body) {
  if (s.endpoint.empty()) throw ValueError(std::string(messages::kStoreNoEndpoint));
  const std::string path = uri_encode_path(x.bucket, x.key);
  const std::string date = amz_date_now();
  SigV4Request req{
      .method = x.method,
      .canonical_uri = path,
      .query = {},
      .headers = {{"host", s.endpoint}, {"x-amz-content-sha256", x.payload_hash}, {"x-amz-date", date}},
      .payload_hash = x.payload_hash};
  const SigV4Credentials cred{.access_key = s.access_key, .secret_key = s.secret_key};
  std::unique_ptr<curl_slist, SlistFree> headers;
  auto add = [&](const std::string& h) {
    curl_slist* l = curl_slist_append(headers.get(), h.c_str());
    if (!l) throw RuntimeError("curl: out of memory");
    (void)headers.release();
    headers.reset(l);
  };
  add("x-amz-content-sha256: " + x.payload_hash);
  add("x-amz-date: " + date);
  add("Authorization: " + authorization(req, cred, date));
  add("Expect:");

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw RuntimeError("curl: cannot start a request");
  CURL* c = curl.get();
  const std::string url = "http://" + s.endpoint + path;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Sink sink{.fd = x.sink_fd, .status = 0, .curl = c, .error_body = {}, .write_failed = false};
  Source source{.fd = x.body_fd, .left = x.body_size};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kPiece));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  if (x.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (x.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kPiece));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_cb);
    curl_easy_setopt(c, CURLOPT_READDATA, &source);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, x.body_size);
  }
  const CURLcode rc = curl_easy_perform(c);
  if (sink.write_failed)
    throw OSError(fmt::format(fmt::runtime(messages::kStoreError), x.method, x.bucket + "/" + x.key,
                              "cannot write the local file"));
  if (source.shrank || source.read_failed)
    throw OSError(
        fmt::format(fmt::runtime(messages::kStoreError), x.method, x.bucket + "/" + x.key,
                    source.shrank ? messages::kStoreSourceShrank : messages::kStoreSourceUnreadable));
  if (rc != CURLE_OK)
    throw OSError(fmt::format(fmt::runtime(messages::kStoreError), x.method, x.bucket + "/" + x.key,
                              errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc))));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  error_body = std::move(sink.error_body);
  return status;
}

[[noreturn]] void refused(const Exchange& x, long status, const std::string& body) {
  const std::string code = xml_code(body);
  const std::string what = x.key.empty() ? x.bucket : x.bucket + "/" + x.key;
  if (!code.empty())
    throw RuntimeError(fmt::format(fmt::runtime(messages::kStoreError), x.method, what, code));
  throw RuntimeError(fmt::format(fmt::runtime(messages::kStoreHttpError), x.method, what, status));
}

}  // namespace

ObjectStoreSettings object_store_settings() {
  auto& c = config::config();
  return {.endpoint = c.get_string("master_minio_address"),
          .access_key = c.get_string("master_minio_access_key_id"),
          .secret_key = c.get_string("master_minio_secret_access_key")};
}

bool valid_bucket_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 63) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(name.front()) || !alnum(name.back())) return false;
  bool digits_and_dots = true;
  int dots = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!alnum(c) && c != '.' && c != '-') return false;
    if (c == '.' && i > 0 && name[i - 1] == '.') return false;
    if (c == '.') ++dots;
    if (!(c == '.' || (c >= '0' && c <= '9'))) digits_and_dots = false;
  }
  return !(digits_and_dots && dots == 3);
}

ObjectStore::ObjectStore(ObjectStoreSettings settings) : settings_(std::move(settings)) {}

bool ObjectStore::bucket_exists(std::string_view bucket) {
  Exchange x;
  x.method = "HEAD";
  x.bucket = std::string(bucket);
  std::string body;
  const long status = perform(settings_, x, body);
  if (status == 200) return true;
  if (status == 404) return false;
  refused(x, status, body);
}

void ObjectStore::make_bucket(std::string_view bucket) {
  Exchange x;
  x.method = "PUT";
  x.bucket = std::string(bucket);
  std::string body;
  const long status = perform(settings_, x, body);
  if (status < 200 || status >= 300) refused(x, status, body);
}

void ObjectStore::fget_object(std::string_view bucket, std::string_view key, const fs::path& target) {
  std::random_device rd;
  const fs::path tmp =
      target.parent_path() / fmt::format(".{}.{}.{:x}.part", target.filename().string(), ::getpid(), rd());
  Exchange x;
  x.method = "GET";
  x.bucket = std::string(bucket);
  x.key = std::string(key);
  Fd out;
  // The copy holds user data: readable by the node's own user only, from its creation on.
  out.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out.fd < 0) throw OSError("Cannot create " + tmp.string());
  x.sink_fd = out.fd;
  try {
    std::string body;
    const long status = perform(settings_, x, body);
    if (status < 200 || status >= 300) refused(x, status, body);
    if (::close(out.fd) != 0) {
      out.fd = -1;
      throw OSError("Cannot write " + tmp.string());
    }
    out.fd = -1;
    fs::rename(tmp, target);
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
}

UploadSource UploadSource::open(const fs::path& file) {
  UploadSource s;
  s.file_ = file;
  s.fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.fd_ < 0) throw OSError("Cannot open " + file.string());
  struct stat st {};
  if (::fstat(s.fd_, &st) != 0 || !S_ISREG(st.st_mode)) throw OSError("Cannot read " + file.string());
  s.size_ = static_cast<std::uint64_t>(st.st_size);
  s.sha256_ = file_sha256(s.fd_, s.size_, file);
  return s;
}

UploadSource::UploadSource(UploadSource&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      size_(o.size_),
      sha256_(std::move(o.sha256_)),
      file_(std::move(o.file_)) {}

UploadSource& UploadSource::operator=(UploadSource&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    sha256_ = std::move(o.sha256_);
    file_ = std::move(o.file_);
  }
  return *this;
}

UploadSource::~UploadSource() {
  if (fd_ >= 0) ::close(fd_);
}

void ObjectStore::fput_object(std::string_view bucket, std::string_view key, const fs::path& file) {
  fput_object(bucket, key, UploadSource::open(file));
}

void ObjectStore::fput_object(std::string_view bucket, std::string_view key, UploadSource source) {
  Exchange x;
  x.method = "PUT";
  x.bucket = std::string(bucket);
  x.key = std::string(key);
  x.body_fd = source.fd();
  x.body_size = static_cast<curl_off_t>(source.size());
  x.payload_hash = source.sha256();
  std::string body;
  const long status = perform(settings_, x, body);
  if (status < 200 || status >= 300) refused(x, status, body);
}

}  // namespace vennelcore::worker
