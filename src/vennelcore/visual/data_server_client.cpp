#include "vennelcore/visual/data_server_client.h"

#include <curl/curl.h>

#include <algorithm>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/utf8.h"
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
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(VisDataServerClient::kConnectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(VisDataServerClient::kTotalTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK)
    throw OSError(core::pyformat(msg::kUnreachable, {Value(url), Value(std::string(curl_easy_strerror(rc)))}));
  return r;
}

// Decoded as the server's own JSON writer encodes: NaN and the infinities
// are numbers, and a body that is no JSON fails with a ValueError.
Value decode(const std::string& text) {
  return core::parse_py_json(text);
}

// Python's white space: the ASCII blanks, the separators \x1c-\x1f and the
// Unicode spaces and line breaks.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The code point of the well-formed sequence of `n` bytes at s[i].
std::uint32_t code_point_at(std::string_view s, std::size_t i, std::size_t n) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return cp;
}

// The text without its leading and trailing white space, as the message's
// text is stripped.
std::string trimmed(const std::string& s) {
  std::size_t first = std::string::npos, end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = core::utf8_sequence_length(s, i);
    // A stray byte is no white space.
    if (n == 0 || !is_white_space(code_point_at(s, i, n))) {
      if (first == std::string::npos) first = i;
      end = i + std::max<std::size_t>(n, 1);
    }
    i += std::max<std::size_t>(n, 1);
  }
  return first == std::string::npos ? std::string() : s.substr(first, end - first);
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
    throw VisDataServerException(trimmed(m->as_string()));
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
