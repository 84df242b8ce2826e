/*
 * Finds the template folder of a kind and judges who may have written to it. A folder comes from
 * the kind's environment variable, which must give an absolute path, or from the shipped places.
 * The two routes are separate functions, and none of the lookups calls check_template_folder, so
 * the ownership test is a step of its own for the caller to run before the contents are used.
 */
#include "vennelcore/system/template_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/system/messages.h"
#include "vennelcore/system/program_files.h"

namespace vennelcore::system {

namespace fs = std::filesystem;

namespace {

// One path of a template folder: owned by the user or root, and writable by
// no one else. Links are followed: what counts is what is read.
void check_template_path(const fs::path& dir, const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return;
  const uid_t me = ::geteuid();
  if (st.st_uid != me && st.st_uid != 0)
    throw OSError(fmt::format(fmt::runtime(system_messages::kTemplateNotOwned), dir.string(), p.string(),
                              st.st_uid, me));
  const bool others = (st.st_mode & S_IWOTH) != 0;
  // Group write is accepted when the file's group is the process's effective one: mode 0775 passes
  // then and is refused for another group, while 0777 is refused in both cases.
  const bool group = (st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid();
  if (others || group)
    throw OSError(fmt::format(fmt::runtime(system_messages::kTemplateWritable), dir.string(), p.string(),
                              st.st_mode & 07777));
}

}  // namespace

std::optional<std::string> named_template_folder(const TemplateKind& kind) {
  if (const char* v = std::getenv(kind.variable)) return std::string(v);
  return std::nullopt;
}

fs::path absolute_template_setting(const TemplateKind& kind, const std::string& value) {
  if (value.empty() || !fs::path(value).is_absolute())
    throw ValueError(fmt::format(fmt::runtime(system_messages::kTemplateNotAbsolute), kind.what, kind.variable,
                                 core::py_repr_string(value)));
  return fs::path(value);
}

// Unset gives nothing, but a variable set to an empty value reaches the check and throws, so it
// does not fall back to the shipped folder.
std::optional<fs::path> absolute_named_template_folder(const TemplateKind& kind) {
  const std::optional<std::string> value = named_template_folder(kind);
  if (!value) return std::nullopt;
  return absolute_template_setting(kind, *value);
}

std::vector<fs::path> shipped_template_places(const TemplateKind& kind) {
  std::vector<fs::path> out;
  const fs::path program = program_dir();
  if (program.empty()) return out;
  out.push_back(installed_data_dir() / kind.folder / kind.sub);
  out.push_back(program / "templates" / kind.folder / kind.sub);
  for (fs::path& p : out) p = p.lexically_normal();
  // Joining an empty `sub` leaves a trailing slash, as in "x/vennel_scorer/", whose filename is
  // empty; the parent path drops the slash, so both kinds give plain folder paths.
  for (fs::path& p : out)
    if (!p.empty() && p.filename().empty()) p = p.parent_path();
  return out;
}

fs::path shipped_template_folder(const TemplateKind& kind) {
  const std::vector<fs::path> places = shipped_template_places(kind);
  std::error_code ec;
  // With `ec`, a place that cannot be examined counts as no folder and the search goes on instead
  // of throwing.
  for (const fs::path& p : places)
    if (fs::is_directory(p, ec)) return p;
  return places.empty() ? fs::path() : places.back();
}

void check_template_folder(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || !fs::exists(dir, ec)) return;
  check_template_path(dir, dir);
  if (!fs::is_directory(dir, ec)) return;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec))
    check_template_path(dir, it->path());
}

}  // namespace vennelcore::system
