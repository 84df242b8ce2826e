#include "vennelcore/storage/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::storage {

namespace {

std::string default_base(const std::optional<std::string>& base) {
  if (base) return *base;
  return config::load_time().temporary_files_path;
}

std::vector<std::string> components(std::string_view abs) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < abs.size()) {
    while (i < abs.size() && abs[i] == '/') ++i;
    const size_t j = abs.find('/', i);
    const size_t end = j == std::string_view::npos ? abs.size() : j;
    if (end > i) out.emplace_back(abs.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string cwd() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string("/") : p.string();
}

// `ap` is `ab` or lies below it; both are absolute forms.
bool text_within(const std::string& ap, const std::string& ab) {
  if (ab == "/") return true;
  return ap == ab || (ap.size() > ab.size() && ap.compare(0, ab.size(), ab) == 0 && ap[ab.size()] == '/');
}

}  // namespace

std::string join_path(std::string_view a, std::string_view b) {
  if (b.starts_with('/')) return std::string(b);
  std::string out(a);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string absolute_path(std::string_view p) {
  const std::string full = p.starts_with('/') ? std::string(p) : join_path(cwd(), p);
  std::vector<std::string> parts;
  for (auto& c : components(full)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(c));
  }
  std::string out;
  for (const auto& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

bool is_within(std::string_view p, std::string_view base) {
  if (!text_within(absolute_path(p), absolute_path(base))) return false;
  // The text may stay inside while a symbolic link in the part that exists
  // leads out: what an open reaches is the canonical path. weakly_canonical
  // resolves the existing prefix as the system does (".." after a link
  // climbs from the link's target) and takes the rest as text.
  namespace fs = std::filesystem;
  // A path that cannot be resolved (a prefix that cannot be read) is not
  // known to lie inside.
  const auto canonical = [](std::string_view text, fs::path& out) {
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(std::string(text)), ec);
    if (ec) return false;
    out = fs::weakly_canonical(abs, ec);
    return !ec;
  };
  fs::path cp, cb;
  if (!canonical(p, cp) || !canonical(base, cb)) return false;
  return text_within(absolute_path(cp.string()), absolute_path(cb.string()));
}

std::string make_tmp_dir(const std::string& name, const std::optional<std::string>& tmp_dir_base) {
  const std::string base = default_base(tmp_dir_base);
  // An absolute name is made where it says; the base is then not used.
  const std::string path = join_path(base, name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  // An experiment's directory holds its data: private to the owner.
  // (Another thread or process making it in between is no error.)
  create_private_directory(path);
  return path;
}

std::optional<std::string> get_relative_path(const std::optional<std::string>& p,
                                             const std::optional<std::string>& tmp_dir_base) {
  const std::string base = default_base(tmp_dir_base);
  if (!p) return std::nullopt;
  if (p->empty()) throw ValueError("get_relative_path p is empty");
  const auto pc = components(absolute_path(*p));
  const auto bc = components(absolute_path(base));
  size_t shared = 0;
  while (shared < pc.size() && shared < bc.size() && pc[shared] == bc[shared]) ++shared;
  std::string out;
  for (size_t i = shared; i < bc.size(); ++i) out += out.empty() ? ".." : "/..";
  for (size_t i = shared; i < pc.size(); ++i) out += (out.empty() ? "" : "/") + pc[i];
  return out.empty() ? "." : out;
}

std::optional<std::string> get_absolute_path(const std::optional<std::string>& p,
                                             const std::optional<std::string>& tmp_dir_base,
                                             PathSource source) {
  const std::string base = default_base(tmp_dir_base);
  if (!p) return std::nullopt;
  if (p->empty()) throw ValueError("get_absolute_path p is empty");
  if (source == PathSource::outside) {
    if (p->starts_with('/')) {
      throw ValueError(fmt::format("get_absolute_path: stored path '{}' must be relative to '{}'", *p, base));
    }
    if (!is_within(join_path(base, *p), base)) {
      throw ValueError(fmt::format("get_absolute_path: stored path '{}' leads outside '{}'", *p, base));
    }
  }
  return join_path(base, *p);
}

void check_experiment_key(std::string_view key) {
  bool ok = !key.empty() && key.size() <= 64;
  for (char c : key) {
    ok = ok &&
         ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
  }
  if (!ok) {
    throw ValueError(fmt::format("Invalid experiment key '{}': use 1 to 64 letters, digits, '_' or '-'",
                                 key.substr(0, 80)));
  }
}

std::string experiment_dir_name(std::string_view key) {
  check_experiment_key(key);
  return "vennel_experiment_" + std::string(key);
}

std::string make_experiment_dir(std::string_view key, const std::optional<std::string>& tmp_dir_base) {
  return make_tmp_dir(experiment_dir_name(key), tmp_dir_base);
}

}  // namespace vennelcore::storage
