/*
 * Sends a JSON body to the process-spawning service over HTTP with libcurl and checks what comes
 * back. Address and token come from the settings, post_forkwell makes the transfer, and
 * decode_forkwell_reply judges the result. The two are separate so that a caller may ignore the
 * status, as priming does. Error texts show the address with its URL credentials removed.
 */
#include "vennelcore/interpretation/ondemand/forkwell_client.h"

#include <curl/curl.h>

#include <memory>

#include "vennelcore/config/config.h"
#include "vennelcore/config/masking.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/interpretation/ondemand/messages.h"

namespace vennelcore::interpretation {

namespace msg = ondemand_msg;

namespace {

// libcurl's global set-up has to come before the first handle. As a function-local static in
// post_forkwell it runs once, even when several threads post at the same time.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// libcurl may deliver a body in several pieces, so each is appended. Returning a number other than
// size * n would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Limits how much of a reply an error text quotes: a body of 5000 bytes is cut to 200, a shorter
// one is quoted whole.
constexpr std::size_t kBodyStart = 200;

}  // namespace

std::string forkwell_address() {
  const auto& c = config::config();
  return "http://" + c.get_string("forkwell_ip") + ":" + core::py_str(c.get("forkwell_port"));
}

std::string forkwell_token() {
  return config::config().get_string("forkwell_token");
}

ForkwellReply post_forkwell(const std::string& address, const std::string& token, const std::string& body,
                            double timeout) {
  static const CurlGlobal global;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    throw RuntimeError(
        core::pyformat(msg::kForkwellUnreachable, config::without_url_credentials(address), std::string("no handle")));
  const std::string url = address + "/";
  ForkwellReply reply;
  // Starts empty so that a first byte of 0 after a failure means libcurl left no detail, and the
  // general text for the code is used.
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals, which matters for time-outs in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Seconds become whole milliseconds, 2.5 giving 2500; with 0 or less the option stays unset.
  if (timeout > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // The "*" turns proxies off for all hosts, including those set through environment variables.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so body must live until the transfer ends. The
  // explicit size sends it whole even if it contains a zero byte.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // curl_slist_append copies the text, so the temporary string may end with this statement. The
  // list itself must outlive the transfer, which guard ensures.
  if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guard(headers, curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  const CURLcode rc = curl_easy_perform(h);
  // This covers transfer failures; an HTTP status such as 500 still counts as CURLE_OK and is
  // handed back in reply.status.
  if (rc != CURLE_OK) {
    const std::string why = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    throw RuntimeError(core::pyformat(msg::kForkwellUnreachable, config::without_url_credentials(address), why));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

Value decode_forkwell_reply(const std::string& address, const ForkwellReply& reply) {
  if (reply.status != 200)
    throw RuntimeError(core::pyformat(msg::kForkwellStatus, config::without_url_credentials(address),
                                      static_cast<std::int64_t>(reply.status), reply.body.substr(0, kBodyStart)));
  try {
    Value v = core::parse_py_json(reply.body);
    // Valid JSON that is not a dict, such as a list, falls through to the same error as text that
    // does not parse.
    if (v.is_dict()) return v;
  } catch (const ValueError&) {
  }
  throw RuntimeError(core::pyformat(msg::kForkwellNotJson, config::without_url_credentials(address),
                                    reply.body.substr(0, kBodyStart)));
}

}  // namespace vennelcore::interpretation
