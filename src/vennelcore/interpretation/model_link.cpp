#include "vennelcore/interpretation/model_link.h"

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/value.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

void write_model_link(const std::string& tmp_dir, const std::string& fitted_model_path) {
  const Value model = fitted_model_path.empty()
                          ? Value()
                          : Value(fs::weakly_canonical(fs::absolute(fitted_model_path)).string());
  storage::write_file_replace((fs::path(tmp_dir) / kModelLinkFile).string(),
                              core::py_json_dumps(Value::dict({{Value("fitted_model_path"), model}})));
}

ModelLink read_model_link(const std::string& tmp_dir) {
  const fs::path path = fs::path(tmp_dir) / kModelLinkFile;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};
  const Value link = core::parse_py_json(storage::read_file_bytes(path.string()));
  const Value* model = link.is_dict() ? link.find(Value("fitted_model_path")) : nullptr;
  if (!model || !(model->is_null() || model->is_string()))
    throw ValueError(path.string() + " names no model as \"fitted_model_path\"");
  return {.recorded = true, .model = model->is_null() ? std::nullopt : std::optional<std::string>(model->as_string())};
}

}  // namespace vennelcore::interpretation
