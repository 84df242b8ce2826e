/*
 * Resolves a path to absolute form, by one route for absolute input and another for relative, then
 * applies the same containment check to both.
 */
#include "vennelcore/report/loaders/confined_path.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

std::string confined_path(const std::string& p, const std::optional<std::string>& base_dir) {
  const std::string base = storage::get_absolute_path(".", base_dir, storage::PathSource::own).value();
  const std::string path =
      p.starts_with('/') ? storage::absolute_path(p) : storage::get_absolute_path(p, base_dir).value();
  // The resolved path is tested, while the error quotes `p` as given.
  if (!storage::is_within(path, storage::absolute_path(base)))
    throw ValueError(pyformat(msg::kOutsideBase, p, base));
  return path;
}

}  // namespace vennelcore::report
