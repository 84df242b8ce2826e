#include "forkwell/http.h"

#include <httplib.h>

#include <stdexcept>

#include <fmt/format.h>

#include "forkwell/messages.h"
#include "forkwell/wire.h"

namespace forkwell {

namespace {

// The bounds of a connection that sends or reads nothing.
constexpr int kReadTimeoutSeconds = 30;
constexpr int kWriteTimeoutSeconds = 30;

void refuse(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

bool authorised(const httplib::Request& req, const std::string& token) {
  constexpr std::string_view kScheme = "Bearer ";
  const std::string header = req.get_header_value("Authorization");
  if (header.size() < kScheme.size() || header.compare(0, kScheme.size(), kScheme) != 0) return false;
  return same_secret(header.substr(kScheme.size()), token);
}

void serve(const httplib::Request& req, httplib::Response& res, Manager& manager, const HttpSettings& s) {
  if (!authorised(req, s.token)) {
    res.set_header("WWW-Authenticate", "Bearer");
    return refuse(res, 401, msg::kUnauthorized);
  }
  if (req.method != "POST") return refuse(res, 405, msg::kMethodNotAllowed);
  if (req.path != "/") return refuse(res, 404, msg::kNotFound);
  Request r;
  try {
    r = decode_request(req.body);
  } catch (const std::invalid_argument& e) {
    return refuse(res, 400, fmt::format(fmt::runtime(msg::kBadRequest), e.what()));
  }
  if (r.method != "query") return refuse(res, 400, msg::kMethodNotFound);
  if (!r.params_error.empty()) return refuse(res, 400, fmt::format(fmt::runtime(msg::kBadRequest), r.params_error));

  const auto started = Clock::now();
  const std::string listed = command_text(r.command);
  log_line({listed, "query", std::to_string(r.id), "input", std::to_string(r.input.size()), "bytes"});
  const auto deadline = started + std::chrono::seconds(s.timeout);
  Answer a = manager.query(r.command, r.input, s.timeout <= 0 ? started : deadline);
  if (a.timed_out) a.error = fmt::format(fmt::runtime(msg::kTimedOut), duration_text(s.timeout));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  log_line({listed, "answer", std::to_string(r.id), std::to_string(a.output ? a.output->size() : 0), "bytes",
            std::to_string(ms) + "ms", a.error ? std::string_view(*a.error) : std::string_view("<nil>")});
  res.set_content(encode_response(r.id, a.output, a.error), "application/json; charset=utf-8");
}

}  // namespace

bool same_secret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::string& longer = a.size() >= b.size() ? a : b;
  for (std::size_t i = 0; i < longer.size(); ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

void install_query_handler(httplib::Server& server, Manager& manager, const HttpSettings& settings) {
  const auto handler = [&manager, settings](const httplib::Request& req, httplib::Response& res) {
    serve(req, res, manager, settings);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  server.set_payload_max_length(settings.body_limit);
  // Answers are small: sent at once, not held back for more.
  server.set_tcp_nodelay(true);
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_write_timeout(kWriteTimeoutSeconds, 0);
  const std::size_t threads = settings.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
}

}  // namespace forkwell
