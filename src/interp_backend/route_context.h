#pragma once
// What every route handler of the stand-in shares: the decoded request, the
// store and settings, confinement of paths to the root, and the error that
// turns into an answer other than 200.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include <httplib.h>

#include "framekit/base/temp_file.h"
#include "interp_backend/routes.h"
#include "interp_backend/store.h"
#include "vennelcore/interpretation/form_encoding.h"
#include "vennelcore/storage/paths.h"

namespace interp_backend {

// An answer other than 200.
struct HttpError {
  int status;
  std::string message;
};

struct Request {
  const httplib::Request& http;
  vennelcore::interpretation::DecodedForm fields;
  std::smatch match;
  std::string path;  // as sent, without the leading "/" and the query
  std::string body;  // the request's body, unless it went to `body_file`
  // A table uploaded as CSV (a "text/csv" body): the file it was written to
  // as it arrived, removed when the request is answered; empty otherwise.
  std::string body_file;

  std::string need(std::string_view name) const {
    const auto v = vennelcore::interpretation::form_field(fields, name);
    if (!v) throw HttpError{400, "missing field " + std::string(name)};
    return *v;
  }
  std::string get(std::string_view name, std::string fallback = "") const {
    return vennelcore::interpretation::form_field(fields, name).value_or(std::move(fallback));
  }
  // Group `i` of the route's pattern, which matched the path as sent (still
  // percent-encoded, so that an encoded "/" stays within its segment),
  // decoded.
  std::string arg(std::size_t i) const {
    return vennelcore::interpretation::percent_decode(match[static_cast<int>(i)].str(), false);
  }
};

struct Context {
  Context(Store& st, const ServerSettings& se) : store(st), s(se) {}
  Store& store;
  const ServerSettings& s;
  std::mutex log_mu;

  // Opened again for each line (the log may have been moved away), as the
  // engine's logs are opened: what another user put under its name since
  // the start (a link, a FIFO) or a disk is not written.
  void log(const std::string& line) {
    if (s.log_path.empty()) return;
    std::lock_guard lock(log_mu);
    const int fd = framekit::open_target_in_place(s.log_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    const ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
  }
  // A path from a request, refused unless it lies within the root.
  std::string confined(const std::string& p) const {
    if (p.empty() || p[0] != '/' || !vennelcore::storage::is_within(p, s.root)) {
      throw HttpError{400, "path outside the backend's root: " + p};
    }
    return vennelcore::storage::absolute_path(p);
  }
  template <class T>
  T object(const std::string& key, const char* what) const {
    const auto o = store.find(key);
    if (!o || !std::holds_alternative<T>(*o)) throw HttpError{404, std::string("no ") + what + " " + key};
    return std::get<T>(*o);
  }
  FrameObj frame(const std::string& key) const { return object<FrameObj>(key, "frame"); }
  ModelObj model(const std::string& key) const { return object<ModelObj>(key, "model"); }
};

// Adds one route: method ("GET", "POST", "DELETE"), a path pattern relative
// to "/" (regular expression, groups read by Request::arg) and its handler,
// whose value is answered as JSON.
using RouteAdder = std::function<void(const std::string& method, const std::string& pattern,
                                      std::function<Value(Context&, Request&)> fn)>;

// The routes of the interpretation library's client: frames uploaded, bound,
// selected and downloaded; the K-LIME estimator's training, prediction, saved
// models; leave-one-covariate-out as a job.
void install_library_routes(const RouteAdder& route);

// The description GET 3/Models/<key> answers for a model of the library's
// estimators; none for any other key.
std::optional<Value> library_model_info(Context& c, const std::string& key);

// {"name": key}, the form every key takes in an answer.
Value name_of(const std::string& key);
// {"job": record}, the answer of a request that started a job.
Value job_entity(const Job& job);

}  // namespace interp_backend
