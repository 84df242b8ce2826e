#include "forkwell/options.h"

#include <charconv>
#include <functional>

#include <fmt/format.h>

#include "forkwell/messages.h"

namespace forkwell {

namespace {

struct Option {
  std::string_view name{};
  std::string_view help{};  // empty: not listed
  bool integer = false;
  std::function<void(ServerOpts&, const std::string&)> text{};
  std::function<void(ServerOpts&, std::int64_t)> number{};
  std::string_view shown_default{};
};

const std::vector<Option>& options() {
  static const std::vector<Option> list = {
      {.name = "address", .help = "ip:port to listen on", .integer = false,
       .text = [](ServerOpts& o, const std::string& v) { o.address = v; }, .shown_default = "\"127.0.0.1:8080\""},
      {.name = "allow", .help = "JSON file listing the command lists that may be run", .integer = false,
       .text = [](ServerOpts& o, const std::string& v) { o.allow_file = v; }},
      {.name = "data-dir", .help = "data directory holding the interpretations whose scorers may be run", .integer = false,
       .text = [](ServerOpts& o, const std::string& v) { o.data_dir = v; }, .shown_default = "\"tmp\""},
      {.name = "timeout", .help = "reverse proxy request timeout (in seconds)", .integer = true,
       .number = [](ServerOpts& o, std::int64_t v) { o.timeout = v; }, .shown_default = "500"},
      {.name = "token-file", .help = "file holding the bearer token every request must carry", .integer = false,
       .text = [](ServerOpts& o, const std::string& v) { o.token_file = v; }},
      {.name = "idle-limit", .integer = true, .number = [](ServerOpts& o, std::int64_t v) { o.idle_limit = v; }},
      {.name = "tick", .integer = true, .number = [](ServerOpts& o, std::int64_t v) { o.tick = v; }},
      {.name = "grace", .integer = true, .number = [](ServerOpts& o, std::int64_t v) { o.grace = v; }},
      {.name = "max-children", .integer = true, .number = [](ServerOpts& o, std::int64_t v) { o.max_children = v; }},
      {.name = "max-waiting", .integer = true, .number = [](ServerOpts& o, std::int64_t v) { o.max_waiting = v; }},
      {.name = "body-limit", .integer = true, .number = [](ServerOpts& o, std::int64_t v) { o.body_limit = v; }},
      {.name = "threads", .integer = true, .number = [](ServerOpts& o, std::int64_t v) { o.threads = v; }},
      {.name = "request-limit", .integer = true, .number = [](ServerOpts& o, std::int64_t v) { o.request_limit = v; }},
      {.name = "client-limit", .integer = true, .number = [](ServerOpts& o, std::int64_t v) { o.client_limit = v; }},
      {.name = "port-file", .integer = false, .text = [](ServerOpts& o, const std::string& v) { o.port_file = v; }},
  };
  return list;
}

// An integer as the option parser reads it: decimal, or 0x-prefixed hex.
std::optional<std::int64_t> parse_integer(std::string_view v) {
  bool negative = false;
  std::string_view digits = v;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::string usage_text() {
  std::string out = "Usage of forkwell:\n";
  for (const Option& o : options()) {
    if (o.help.empty()) continue;
    out += fmt::format("  -{} {}\n    \t{}", o.name, o.integer ? "int" : "string", o.help);
    if (!o.shown_default.empty()) out += fmt::format(" (default {})", o.shown_default);
    out += '\n';
  }
  return out;
}

ParsedOpts parse_options(const std::vector<std::string>& args) {
  ServerOpts opts;
  const auto fail = [](const std::string& why) { return ParsedOpts{.message = why + "\n" + usage_text()}; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a.size() < 2 || a.front() != '-') break;
    if (a == "--") break;
    a.remove_prefix(a[1] == '-' ? 2 : 1);
    if (a.empty() || a.front() == '-' || a.front() == '=') return fail(fmt::format("bad flag syntax: {}", args[i]));
    std::string name(a.substr(0, a.find('=')));
    std::optional<std::string> value;
    if (a.find('=') != std::string_view::npos) value = std::string(a.substr(a.find('=') + 1));
    if (name == "h" || name == "help") return ParsedOpts{.message = usage_text()};
    const Option* opt = nullptr;
    for (const Option& o : options())
      if (o.name == name) opt = &o;
    if (!opt) return fail(fmt::format(fmt::runtime(msg::kUndefinedOption), name));
    if (!value) {
      if (i + 1 >= args.size()) return fail(fmt::format(fmt::runtime(msg::kMissingValue), name));
      value = args[++i];
    }
    if (opt->integer) {
      const auto n = parse_integer(*value);
      if (!n) return fail(fmt::format(fmt::runtime(msg::kBadInteger), *value, name));
      opt->number(opts, *n);
    } else {
      opt->text(opts, *value);
    }
  }
  if (opts.token_file.empty()) return fail(std::string(msg::kNeedsTokenFile));
  return ParsedOpts{.opts = opts};
}

}  // namespace forkwell
