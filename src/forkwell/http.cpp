#include "forkwell/http.h"

#include <httplib.h>

#include <stdexcept>

#include <fmt/format.h>

#include "forkwell/messages.h"
#include "forkwell/wire.h"

namespace forkwell {

namespace {

// The bounds of one read or one write; the listener bounds a whole request.
constexpr int kReadTimeoutSeconds = 30;
constexpr int kWriteTimeoutSeconds = 30;

void refuse(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

void refuse_unauthorised(httplib::Response& res) {
  res.set_header("WWW-Authenticate", "Bearer");
  refuse(res, 401, msg::kUnauthorized);
}

// Reads the body whatever its content type says, up to `limit` bytes: a
// declared length over the limit is refused before reading, a chunked body
// once it outgrows the limit (what is left of it is read and dropped, so the
// connection can carry the next request). False, with the refusal set, when
// it is too long or could not be read in full.
bool read_body(const httplib::Request& req, const httplib::ContentReader& reader, std::size_t limit,
               std::string& body, httplib::Response& res) {
  bool over = false;
  const auto take = [&](const char* data, std::size_t n) {
    over = over || n > limit - body.size();
    if (!over) body.append(data, n);
    return true;
  };
  bool read = false;
  if (req.is_multipart_form_data()) {
    // The reader hands such a body over in parts only: they are counted
    // and dropped, and the empty body is no request.
    std::size_t seen = 0;
    read = reader([](const httplib::MultipartFormData&) { return true; },
                  [&](const char*, std::size_t n) {
                    over = over || n > limit - seen;
                    if (!over) seen += n;
                    return true;
                  });
  } else {
    read = reader(take);
  }
  if (over || res.status == 413) {
    refuse(res, 413, msg::kTooLarge);
    return false;
  }
  if (!read) {
    refuse(res, 400, msg::kBodyUnread);
    return false;
  }
  return true;
}

void serve(const httplib::Request& req, const std::string& body, httplib::Response& res, Manager& manager,
           const HttpSettings& s) {
  if (req.method != "POST") return refuse(res, 405, msg::kMethodNotAllowed);
  if (req.path != "/") return refuse(res, 404, msg::kNotFound);
  Request r;
  try {
    r = decode_request(body);
  } catch (const std::invalid_argument& e) {
    return refuse(res, 400, fmt::format(fmt::runtime(msg::kBadRequest), e.what()));
  }
  if (r.method != "query") return refuse(res, 400, msg::kMethodNotFound);
  if (!r.params_error.empty()) return refuse(res, 400, fmt::format(fmt::runtime(msg::kBadRequest), r.params_error));

  const std::string listed = command_text(r.command);
  log_line({listed, log_text(r.input)});
  Answer a = manager.query(r.command, r.input, std::chrono::seconds(s.timeout));
  if (a.timed_out) a.error = fmt::format(fmt::runtime(msg::kTimedOut), duration_text(s.timeout));
  const std::string answer = log_text(a.output ? *a.output : std::string());
  const std::string error = a.error ? log_text(*a.error) : std::string("<nil>");
  log_line({listed, answer, error});
  res.set_content(encode_response(r.id, a.output, a.error), "application/json; charset=utf-8");
}

}  // namespace

void install_query_handler(Listener& server, Manager& manager, const HttpSettings& settings) {
  // The token is checked on the headers: a client without it gets its
  // answer at once, its body unread, and its connection ends.
  server.require_bearer(settings.token, refuse_unauthorised);
  // A body stated over the limit is refused on its headers, not read first.
  server.refuse_bodies_over(settings.body_limit, [](httplib::Response& res) { refuse(res, 413, msg::kTooLarge); });
  const auto with_body = [&manager, settings](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
    std::string body;
    if (read_body(req, reader, settings.body_limit, body, res)) serve(req, body, res, manager, settings);
  };
  const auto without_body = [&manager, settings](const httplib::Request& req, httplib::Response& res) {
    serve(req, req.body, res, manager, settings);
  };
  server.Get(".*", without_body);
  server.Options(".*", without_body);
  server.Post(".*", with_body);
  server.Put(".*", with_body);
  server.Patch(".*", with_body);
  server.Delete(".*", with_body);
  server.set_payload_max_length(settings.body_limit);
  // Answers are small: sent at once, not held back for more.
  server.set_tcp_nodelay(true);
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_write_timeout(kWriteTimeoutSeconds, 0);
  const std::size_t threads = settings.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
}

}  // namespace forkwell
