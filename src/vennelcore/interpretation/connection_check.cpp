/*
 * Compares the name a backend reports with an expected one and throws when they differ. With the
 * strict setting off it logs and returns without sending a request. Otherwise the reply to
 * "3/Cloud" gives one side, and the token or the configured name the other; both are trimmed
 * before they meet in same_secret.
 */
#include "vennelcore/interpretation/connection_check.h"

#include <cstdlib>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/qiro_client.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::interpretation {

namespace {

std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  // Unequal lengths set a bit that the loop can't clear. "a" against "a" plus a zero byte thus
  // stays unequal, although the padding zero makes both byte pairs match.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    diff |= x ^ y;
  }
  return diff == 0;
}

void check_qiro_3_connection(const std::shared_ptr<logging::Logger>& logger, const std::string& address,
                             const std::optional<std::map<std::string, std::string>>& environment) {
  const logging::LoggerArg log(logger);
  logging::loggerinfo(log, std::string(msg::kConnecting));
  const auto& c = config::config();
  if (!c.get_bool("lumex_strict_version_check")) {
    logging::loggerinfo(log, std::string(msg::kConnected));
    return;
  }
  const QiroClient client(address, QiroTimeouts::from_config());
  const Value reply = client.get("3/Cloud");
  std::optional<std::string> token;
  if (environment) {
    if (const auto it = environment->find("TORVANE_SERVICE_TOKEN"); it != environment->end()) token = it->second;
  } else if (const char* v = std::getenv("TORVANE_SERVICE_TOKEN")) {
    token = v;
  }
  // The token is required even when `lumex_cloud_name` is set and takes its place as the expected
  // name below.
  if (!token || token->empty()) throw Exception(std::string(msg::kTokenUnset));
  std::string expected = trimmed(*token);
  const std::string configured = c.get_string("lumex_cloud_name");
  if (!configured.empty()) expected = trimmed(configured);
  const Value& name = reply_field(reply, "cloud_name", "3/Cloud");
  // A cloud name that is not text is compared as an empty one.
  const std::string reported = trimmed(name.is_string() ? name.as_string() : std::string());
  if (!same_secret(reported, expected)) throw Exception(fmt::format(fmt::runtime(msg::kWrongBackend), address));
  logging::loggerinfo(log, std::string(msg::kConnectedChecked));
}

}  // namespace vennelcore::interpretation
