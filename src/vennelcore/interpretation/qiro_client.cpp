/*
 * Sends REST requests through libcurl and turns each reply into a Value or a QiroClientException.
 * The public verbs all go through request(), which makes a new curl handle for each call, so calls
 * share nothing in the client but its address and time-outs. track_job_progress is built on these
 * verbs: it polls job_record, reports to the task, and asks for a cancel when the task stops or
 * the time runs out. reply_field and reply_first unpack the replies, so an absent field raises an
 * exception that names the request.
 */
#include "vennelcore/interpretation/qiro_client.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/masking.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/local_backend.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/records/interpretation_progress.h"
#include "vennelcore/records/record.h"

namespace vennelcore::interpretation {

namespace {

// The most bytes of a reply quoted in an exception, so that a long error page does not swamp the
// message.
constexpr std::size_t kBodyStart = 200;
// How often a request turned away as busy is sent again (after 0.1, 0.2,
// 0.4, 0.8 and 1.6 seconds).
constexpr int kBusyRetries = 5;

// Process-wide libcurl setup, run by the constructor of a static object before the first handle is
// made.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// libcurl may call this many times for one reply, with data that has no terminating zero, hence
// the append by length. Returning any other count than size * n would make libcurl abort the
// transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Fractions of a millisecond are cut off: 1.2345 seconds gives 1234. For 0, libcurl sets no total
// limit and uses its built-in default for the connect time-out.
long millis(double seconds) {
  return seconds <= 0 ? 0L : static_cast<long>(seconds * 1000.0);
}

// CANCEL_PENDING is not included; the follower tests for it separately.
bool job_running(const std::string& status) {
  return status == "CREATED" || status == "RUNNING";
}

// Strings come back without JSON quotes, and null as empty text, so a job without a stack trace
// does not put "null" into the message.
std::string text_of(const Value& v) {
  return v.is_null() ? std::string() : v.is_string() ? v.as_string() : core::py_json_dumps(v);
}

}  // namespace

QiroTimeouts QiroTimeouts::from_config() {
  const auto& c = config::config();
  QiroTimeouts t;
  t.connect_s = c.get_double("qiro_connect_timeout");
  t.request_s = c.get_double("qiro_request_timeout");
  t.job_s = c.get_double("qiro_job_timeout");
  t.poll_s = c.get_double("qiro_poll_interval");
  return t;
}

QiroClient::QiroClient(std::string address, QiroTimeouts timeouts)
    : address_(std::move(address)), timeouts_(timeouts) {
  // A local static is initialised once even when several threads make their first client together.
  static const CurlGlobal global;
}

// `query` must already be encoded. `body` is dereferenced for POST and must not be null there; the
// other methods pass null, and `content_type` has no effect for them.
Value QiroClient::request(std::string_view method, std::string_view path, const std::string& query,
                          const std::string* body, std::string_view content_type) const {
  std::string url = address_ + "/" + std::string(path);
  if (!query.empty()) url += "?" + query;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    throw QiroClientException(fmt::format(fmt::runtime(msg::kNoAnswer), config::without_url_credentials(address_),
                                          method, path, "no handle"));
  std::string reply;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for name lookup time-outs, which would disturb other threads
  // of the process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, millis(timeouts_.connect_s));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, millis(timeouts_.request_s));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // The backend is reached directly, never through a proxy from the environment.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  struct curl_slist* headers = nullptr;
  // Our own stand-in asks for its token: the one this process started it
  // with, else (a stand-in another process started) $VENNEL_QIRO_TOKEN.
  std::string token = local_backend_token(address_);
  if (const char* given = std::getenv("VENNEL_QIRO_TOKEN"); token.empty() && given) token = given;
  if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  if (method == "POST") {
    headers = curl_slist_append(headers, ("Content-Type: " + std::string(content_type)).c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the caller's body must live until the last
    // attempt is over. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  } else if (method == "DELETE") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  // The guard takes the list after the last append, because appending to an empty list returns a
  // new head. libcurl does not copy the list either, so it has to outlive the loop below.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, curl_slist_free_all);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  long status = 0;
  // A 503 is the listener turning away a connection over its address's cap
  // before any handler reads the request, so asking again is safe for every
  // method; it happens when a connection just answered has not yet been
  // given back on a loaded host.
  for (int attempt = 0;; ++attempt) {
    // Without this the body of a 503 would stand in front of the next attempt's JSON.
    reply.clear();
    const CURLcode rc = curl_easy_perform(h);
    // A transport failure, a time-out included, is raised at once; only a 503 is sent again.
    if (rc != CURLE_OK) {
      const std::string why = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
      throw QiroClientException(
          fmt::format(fmt::runtime(msg::kNoAnswer), config::without_url_credentials(address_), method, path, why));
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Attempts count from 0, so a request is sent at most six times, with 3.1 seconds of pauses in
    // total; the time-outs apply to each attempt anew. A sixth 503 leaves the loop and is raised
    // as a bad status below.
    if (status != 503 || attempt == kBusyRetries) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100) * (1 << attempt));
  }
  // Redirects are not followed, so a 3xx reply is an error as well.
  if (status < 200 || status > 299) {
    throw QiroClientException(
        fmt::format(fmt::runtime(msg::kRequestStatus), method, path, status, reply.substr(0, kBodyStart)));
  }
  // Callers get an empty map instead of a parse error; a field they then ask for is reported as
  // missing.
  if (method == "DELETE" || reply.empty()) return Value::dict();
  try {
    return core::parse_py_json(reply);
  } catch (const ValueError&) {
    throw QiroClientException(fmt::format(fmt::runtime(msg::kNotJson), method, path, reply.substr(0, kBodyStart)));
  }
}

Value QiroClient::get(std::string_view path, const Form& params) const {
  return request("GET", path, encode_form(params), nullptr);
}

Value QiroClient::post_form(std::string_view path, const Form& fields) const {
  const std::string body = encode_form(fields);
  return request("POST", path, {}, &body);
}

Value QiroClient::post_body(std::string_view path, const Form& params, const std::string& body,
                            std::string_view content_type) const {
  return request("POST", path, encode_form(params), &body, content_type);
}

void QiroClient::del(std::string_view path) const {
  request("DELETE", path, {}, nullptr);
}

// reply_first returns a reference into the temporary reply; returning by value copies the record
// before that reply is destroyed.
Value QiroClient::job_record(const std::string& job_key) const {
  const std::string where = "3/Jobs/" + job_key;
  return reply_first(get(where), "jobs", where);
}

// This only asks for the cancel. The job ends some time later, which a follower sees by polling
// on.
void QiroClient::cancel_job(const std::string& job_key) const {
  post_form("3/Jobs/" + job_key + "/cancel");
}

Value QiroClient::track_job_progress(const Value& entity, double min, double max, experiment::RundriverTask* task,
                                     const std::string& job_key) const {
  // The reply may hold the job under "job" or be the job itself.
  const Value* job = entity.is_dict() ? entity.find(Value("job")) : nullptr;
  const Value& started = job ? *job : entity;
  const std::string key = reply_field(reply_field(started, "key", "the job's start"), "name", "the job's start").as_string();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeouts_.job_s);
  bool cancelled = false;
  for (;;) {
    const Value record = job_record(key);
    const std::string where = "3/Jobs/" + key;
    const std::string status = reply_field(record, "status", where).as_string();
    const double progress = reply_field(record, "progress", where).as_double();
    if (task) {
      // Maps the job's own progress into the caller's range: with min 0.2 and max 0.6, a progress
      // of 0.5 is reported as 0.4.
      const auto report = records::make_qiro_progress(min + progress * (max - min),
                                                      text_of(record.get(Value("progress_msg"), Value(""))));
      task->sync(job_key, Value::dict({{Value("type"), Value("qiro")},
                                       {Value("data"), records::to_maps(report->dump())}}));
    }
    if (!job_running(status) && status != "CANCEL_PENDING") {
      // Once a cancel was asked for, the record is returned whatever the final status, DONE
      // included if the job finished first.
      if (status == "DONE" || cancelled) return record;
      throw QiroClientException(std::string(msg::kJobFailed) + text_of(record.get(Value("exception"), Value())) +
                                "\n" + text_of(record.get(Value("stacktrace"), Value())));
    }
    // The flag sends the cancel once; polling then goes on until the backend reports an end.
    // Without a task there is nothing to stop the job but the deadline.
    if (!cancelled && task && (task->is_stopped() || task->is_aborted())) {
      cancel_job(key);
      cancelled = true;
    }
    // Tested after the status, so a job found ended at this poll still counts, even past the
    // deadline. The limit also bounds the wait for a cancelled job, which is not cancelled a
    // second time.
    if (std::chrono::steady_clock::now() > deadline) {
      if (!cancelled) cancel_job(key);
      throw QiroClientException(fmt::format(fmt::runtime(msg::kJobTimeout), key, timeouts_.job_s));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(timeouts_.poll_s));
  }
}

// The result refers into `reply`, which must outlive it. A reply that is not a map is treated as
// one lacking the field.
const Value& reply_field(const Value& reply, std::string_view key, std::string_view where) {
  const Value* v = reply.is_dict() ? reply.find(Value(key)) : nullptr;
  if (!v) throw QiroClientException(fmt::format(fmt::runtime(msg::kMissingField), where, key));
  return *v;
}

const Value& reply_first(const Value& reply, std::string_view key, std::string_view where) {
  const Value& list = reply_field(reply, key, where);
  if (!list.is_sequence() || list.empty()) {
    throw QiroClientException(fmt::format(fmt::runtime(msg::kMissingField), where, std::string(key) + "[0]"));
  }
  return list.at(0);
}

}  // namespace vennelcore::interpretation
