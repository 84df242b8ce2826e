#include "httpserve/request_head.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace httpserve {

std::optional<std::string_view> head_header(std::string_view head, std::string_view name) {
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos) {
    const std::size_t begin = at + 2;
    const std::size_t end = head.find("\r\n", begin);
    const std::string_view line = head.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    const std::string_view key = line.substr(0, colon);
    if (colon != std::string_view::npos && key.size() == name.size() &&
        std::ranges::equal(key, name, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); })) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return value;
    }
    at = end;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> content_length_value(std::string_view value) {
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

std::optional<std::uint64_t> stated_body_length(std::string_view head) {
  const auto stated = head_header(head, "Content-Length");
  return stated ? content_length_value(*stated) : std::optional<std::uint64_t>(0);
}

std::optional<std::chrono::milliseconds> body_time(std::uint64_t length, std::size_t rate,
                                                   std::chrono::milliseconds header_limit,
                                                   std::chrono::milliseconds request_limit) {
  const std::uint64_t body_ms = rate == 0 ? 0 : length / rate * 1000 + length % rate * 1000 / rate;
  if (body_ms >= static_cast<std::uint64_t>(request_limit.count())) return std::nullopt;
  return std::min(header_limit, request_limit) + std::chrono::milliseconds(static_cast<std::int64_t>(body_ms));
}

}  // namespace httpserve
