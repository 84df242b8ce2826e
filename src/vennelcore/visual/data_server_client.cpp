#include "vennelcore/visual/data_server_client.h"

#include <curl/curl.h>

#include <algorithm>

#include "vennelcore/config/masking.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pystrip.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/visual/messages.h"

namespace vennelcore::visual {

namespace {

using core::Value;

std::size_t keep_body(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Reply {
  long status = 0;
  std::string body;
};

Reply http_post(const std::string& url, const std::string& body) {
  CURL* curl = curl_easy_init();
  if (!curl) throw RuntimeError("cannot start an HTTP client");
  Reply r;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type:");  // the request names no content type
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // No time limit of our own: a post waits for the server's reply however
  // long it takes. An unanswered connect ends when the system gives up its
  // retries (about two minutes), before the HTTP library's own ceiling.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK)
    throw OSError(core::pyformat(msg::kUnreachable, {Value(config::without_url_credentials(url)),
                                                    Value(std::string(curl_easy_strerror(rc)))}));
  return r;
}

// Decoded as the server's own JSON writer encodes: NaN and the infinities
// are numbers, and a body that is no JSON fails with a ValueError.
Value decode(const std::string& text) {
  return core::parse_py_json(text);
}

}  // namespace

VisDataServerClient::VisDataServerClient(std::optional<std::string> address) : address_(std::move(address)) {}

Value VisDataServerClient::post(const Value& data) const {
  if (!address_) throw TypeError(std::string(msg::kNoAddress));
  const std::string body = core::py_json_dumps(data);
  const Reply r = http_post(*address_ + "/", body);
  Value reply;
  if (r.status == 200) {
    reply = decode(r.body);
  } else {
    Value failure;
    try {
      failure = decode(r.body);
    } catch (const ValueError&) {
      throw VisDataServerException(r.body);
    }
    const Value* m = failure.is_dict() ? failure.as_dict().find(Value("msg")) : nullptr;
    if (!m) throw KeyError("msg");
    throw VisDataServerException(core::py_strip(m->as_string()));
  }
  if (reply.is_null()) return reply;
  if (reply.is_dict()) {
    if (const Value* e = reply.as_dict().find(Value("error")); e && !e->is_null()) {
      if (e->is_string()) throw Exception(e->as_string());
      if (e->is_dict())
        if (const Value* m = e->as_dict().find(Value("message"))) throw Exception(core::py_str(*m));
      // A number or truth value is no error report at all, and a list naming
      // "message" has no message to give.
      const bool names_message =
          e->is_sequence() && std::ranges::find(e->as_sequence(), Value("message")) != e->as_sequence().end();
      if (!e->is_dict() && (!e->is_sequence() || names_message))
        throw TypeError(core::pyformat(msg::kBadErrorMember, Value(core::py_repr(*e))));
      const Value& type = data.get(Value("req")).get(Value("graphic")).get(Value("type"));
      throw Exception(core::pyformat(msg::kVisFailed, type));
    }
  }
  return reply;
}

}  // namespace vennelcore::visual
