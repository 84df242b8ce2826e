/*
 * Makes fresh hand-off paths under a model context's directories, narrows a keyword map to entries
 * a worker can load, and deletes the listed files when their holder is destroyed.
 */
#include "vennelcore/models/xgboost/files.h"

#include <filesystem>
#include <system_error>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::models {

namespace {

std::string in_dir(const std::filesystem::path& dir, std::string_view prefix) {
  // Only the directory is made; the file appears when someone writes to the returned path.
  std::filesystem::create_directories(dir);
  return (dir / (std::string(prefix) + logging::uuid4_text())).string();
}

}  // namespace

std::string handoff_path(const MainModel& model, std::string_view prefix) {
  if (!model.context || !model.context->working_dir)
    throw RuntimeError(model.class_name() + " has no working directory for its hand-off files");
  return in_dir(*model.context->working_dir, prefix);
}

std::string tmp_handoff_path(const MainModel& model, std::string_view prefix) {
  if (!model.context || model.context->tmp_dir.is_null())
    throw TypeError("expected str, bytes or os.PathLike object, not NoneType");
  return in_dir(model.context->tmp_dir.as_string(), prefix);
}

ValueMap crossable_kwargs(const ValueMap& kwargs) {
  ValueMap out;
  for (const auto& [k, v] : kwargs) {
    // The null test must precede typeid, which dereferences the pointer; a null object stays in
    // the map.
    if (v.is_object() && v.as_object() && !storage::registered_type_name(typeid(*v.as_object()))) continue;
    out.set(k, v);
  }
  return out;
}

HandoffFiles::~HandoffFiles() {
  for (const std::string& p : paths_) {
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove(p, ec);
  }
}

}  // namespace vennelcore::models
