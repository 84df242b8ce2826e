#include "lumex/about.h"

#include <dlfcn.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "fmt/format.h"
#include "lumex/messages.h"
#include "vennelcore/core/errors.h"

namespace lumex::about {

namespace fs = std::filesystem;
using vennelcore::OSError;
using vennelcore::ValueError;
using vennelcore::core::Value;
using vennelcore::core::ValueMap;

namespace {

struct Default {
  const char* name;
  const char* value;
};

constexpr Default kDefaults[] = {
    {.name = "suffix", .value = "+local"},
    {.name = "build", .value = "dev"},
    {.name = "commit", .value = ""},
    {.name = "describe", .value = ""},
    {.name = "build_os", .value = ""},
    {.name = "build_machine", .value = ""},
    {.name = "build_date", .value = ""},
    {.name = "build_user", .value = ""},
    {.name = "base_version", .value = "0.0.0"},
};

std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool is_name(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

}  // namespace

ValueMap read_build_info(const fs::path& path) {
  ValueMap info;
  for (const auto& d : kDefaults) info.set(Value(d.name), Value(d.value));
  std::error_code ec;
  if (!fs::exists(path, ec)) return info;
  std::ifstream in(path);
  if (!in) throw OSError(fmt::format(fmt::runtime(messages::kBuildInfoRead), path.string()));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    const auto eq = text.find('=');
    const std::string_view name =
        eq == std::string_view::npos ? std::string_view{} : trim(text.substr(0, eq));
    const std::string_view quoted =
        eq == std::string_view::npos ? std::string_view{} : trim(text.substr(eq + 1));
    if (!is_name(name) || quoted.size() < 2 || (quoted.front() != '"' && quoted.front() != '\'') ||
        quoted.back() != quoted.front() ||
        quoted.substr(1, quoted.size() - 2).find(quoted.front()) != std::string_view::npos)
      throw ValueError(fmt::format(fmt::runtime(messages::kBuildInfoLine), path.string(), number, line));
    info.set(Value(std::string(name)), Value(std::string(quoted.substr(1, quoted.size() - 2))));
  }
  if (in.bad()) throw OSError(fmt::format(fmt::runtime(messages::kBuildInfoRead), path.string()));
  return info;
}

std::string version_of(const ValueMap& build_info) {
  return build_info.at(Value("base_version")).as_string() + build_info.at(Value("suffix")).as_string();
}

namespace {

struct Installed {
  fs::path path;
  ValueMap info;
  std::string version;
};

const Installed& installed() {
  static std::once_flag once;
  static Installed record;
  std::call_once(once, [] {
    Dl_info dl{};
    if (::dladdr(reinterpret_cast<const void*>(&read_build_info), &dl) == 0 || !dl.dli_fname)
      throw OSError(std::string(messages::kPackageDirectory));
    Installed r;
    r.path = fs::absolute(fs::path(dl.dli_fname)).parent_path() / kBuildInfoFileName;
    r.info = read_build_info(r.path);
    r.version = version_of(r.info);
    record = std::move(r);
  });
  return record;
}

}  // namespace

const fs::path& build_info_path() {
  return installed().path;
}

const ValueMap& build_info() {
  return installed().info;
}

const std::string& version() {
  return installed().version;
}

}  // namespace lumex::about
