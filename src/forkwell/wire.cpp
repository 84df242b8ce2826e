#include "forkwell/wire.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "forkwell/messages.h"

namespace forkwell {

namespace {

using nlohmann::json;

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The member a field reads: the exact name, else the first whose name
// differs only in case; null when there is none.
const json* member(const json& object, std::string_view name) {
  if (auto it = object.find(std::string(name)); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (iequal(it.key(), name)) return &*it;
  return nullptr;
}

json first_value(std::string_view body) {
  std::istringstream in{std::string(body)};
  json value;
  try {
    in >> value;
  } catch (const json::exception& e) {
    throw std::invalid_argument(e.what());
  }
  return value;
}

std::string text_member(const json& object, std::string_view name) {
  const json* v = member(object, name);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) throw std::invalid_argument(fmt::format(fmt::runtime(msg::kBadMember), name, "a string"));
  return v->get<std::string>();
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3Fu);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

}  // namespace

static void read_params(const json& value, Request& request) {
  const json* params = member(value, "params");
  if (!params) throw std::invalid_argument(fmt::format(fmt::runtime(msg::kBadMember), "params", "present"));
  if (params->is_null()) return;
  if (!params->is_object()) throw std::invalid_argument(fmt::format(fmt::runtime(msg::kNotAnObject), "params"));
  if (const json* c = member(*params, "command"); c && !c->is_null()) {
    const auto refuse = [] {
      return std::invalid_argument(fmt::format(fmt::runtime(msg::kBadMember), "command", "a list of strings"));
    };
    if (!c->is_array()) throw refuse();
    for (const json& e : *c) {
      if (!e.is_string()) throw refuse();
      request.command.push_back(e.get<std::string>());
    }
  }
  request.input = text_member(*params, "input");
}

Request decode_request(std::string_view body) {
  const json value = first_value(body);
  if (!value.is_object()) throw std::invalid_argument(fmt::format(fmt::runtime(msg::kNotAnObject), "request"));
  Request r;
  if (const json* id = member(value, "id"); id && !id->is_null()) {
    if (!id->is_number_unsigned()) throw std::invalid_argument(std::string(msg::kBadId));
    r.id = id->get<std::uint64_t>();
  }
  r.method = text_member(value, "method");
  try {
    read_params(value, r);
  } catch (const std::invalid_argument& e) {
    r.command.clear();
    r.input.clear();
    r.params_error = e.what();
  }
  return r;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
          if (c < 0x20) {
            out += fmt::format("\\u{:04x}", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const std::string_view seq = text.substr(i, n);
    // Line and paragraph separators end lines in some script readers.
    if (seq == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (seq == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += seq;
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string encode_response(std::uint64_t id, const std::optional<std::string>& result,
                            const std::optional<std::string>& error) {
  std::string out = fmt::format("{{\"id\":{},\"result\":", id);
  out += error || !result ? std::string("null") : json_string(*result);
  out += ",\"error\":";
  out += error ? "{\"code\":0,\"message\":" + json_string(*error) + "}" : std::string("null");
  out += "}\n";
  return out;
}

std::string duration_text(std::int64_t seconds) {
  if (seconds == 0) return "0s";
  std::string sign = seconds < 0 ? "-" : "";
  // The magnitude of the most negative value does not fit: it is far beyond
  // any time-out, so it is clamped.
  std::uint64_t s = seconds < 0 ? static_cast<std::uint64_t>(-(seconds + 1)) + 1 : static_cast<std::uint64_t>(seconds);
  const std::uint64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  if (h) return fmt::format("{}{}h{}m{}s", sign, h, m, sec);
  if (m) return fmt::format("{}{}m{}s", sign, m, sec);
  return fmt::format("{}{}s", sign, sec);
}

}  // namespace forkwell
