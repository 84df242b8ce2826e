// The booster ops. The model travels beside the record: its JSON model is
// stored under `filename` (the protobuf form's entry, named in the record)
// and under `filename` + ".capnp" (the text form's entry).
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/ops/op_util.h"
#include "vennelcore/vexo/ops/table_model_ops.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

std::shared_ptr<VexoBooster> take_booster(ValueMap& kws, std::string_view key) {
  const Value v = take(kws, key);
  std::shared_ptr<VexoBooster> b =
      v.is_object() ? std::dynamic_pointer_cast<VexoBooster>(v.as_object()) : nullptr;
  if (!b) throw TypeError(pyformat(kNotABooster, std::string(key), v.type_name()));
  return b;
}

// Every input column "float64", or every one "float32" (an empty frame passes).
void check_float_inputs(const VexoFrame& iframe) {
  auto all = [&](std::string_view t) {
    for (const auto& c : iframe)
      if (c.typestr() != t) return false;
    return true;
  };
  check(all("float64") || all("float32"));
}

// num_tree_limit, 0 when absent. One given as none is compared like any
// other value that is not a number, and refused.
void take_limit(ValueMap& params) {
  if (params.contains(Value("num_tree_limit"))) {
    const Value limit = take(params, "num_tree_limit");
    if (!limit.is_number()) throw TypeError(pyformat(kNotComparable, limit.type_name()));
    check(limit.is_double() ? limit.as_double() >= 0 : int64_field(limit) >= 0);
    check(is_int(limit));
  }
}

// num_tree_limit and filename, as the LightGBM op takes them.
void take_limit_and_filename(ValueMap& params) {
  take_limit(params);
  const Value filename = take(params, "filename");
  // The name becomes part of an entry path: refuse one that would leave the
  // pipeline's folder, as soon as the op is made.
  if (!filename.is_string()) throw TypeError(pyformat(kEntryPartNotText, "filename", filename.type_name()));
  check_entry_part(filename.as_string(), "filename");
}

std::int32_t limit_of(const ValueMap& params) {
  const Value& limit = param(params, "num_tree_limit");
  return limit.is_null() ? 0 : int32_field(limit);
}

std::string filename_of(const ValueMap& params) {
  return param(params, "filename").as_string();
}

// The XGBoost op takes any filename value: its text form names the model
// file entry, and only the record's path join needs a text. That text form
// must stay inside the pipeline's folder all the same.
void take_xgb_filename(ValueMap& params) {
  const Value filename = take(params, "filename");
  check_entry_part(core::py_str(filename), "filename");
}

// The filename joined under `base_dir`, as the record names the model.
std::string joined_filename(std::string_view base_dir, const ValueMap& params) {
  const Value& filename = param(params, "filename");
  if (!filename.is_string()) throw TypeError(pyformat(kJoinNotText, filename.type_name()));
  return oputil::entry_path(base_dir, filename.as_string());
}

std::vector<std::string> fill_model_record(const VexoFrame& iframe, const VexoFrame& oframe,
                                           vexopb::Transform& pb_tran) {
  const auto names = iframe.names();
  for (const auto& name : names) pb_tran.add_inputs(name);
  for (const auto& name : oframe.names()) pb_tran.add_outputs(name);
  return names;
}

}  // namespace

void VqT_XGBoost::take_arguments(ValueMap& kws) {
  booster_ = take_booster(kws, "booster");
}

void VqT_XGBoost::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe,
                                      ValueMap& params) const {
  // The count is taken of the booster's list of names; a booster without
  // one is refused here, whatever the input frame holds.
  const auto names = booster_->feature_names();
  if (!names) throw TypeError(pyformat(kNoLength, "NoneType"));
  check(names->size() == iframe.size(), pyformat(kXgbFeatureCount, static_cast<std::int64_t>(names->size()),
                                                 static_cast<std::int64_t>(iframe.size())));
  check_float_inputs(iframe);
  take_limit(params);
  take_xgb_filename(params);
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_XGBoost::write_aux_files(PipelineArchive& ziph, std::string_view base_dir, bool) const {
  oputil::check_base_dir(base_dir);
  booster_->set_feature_names(iframe().names());
  ziph.add_entry(oputil::entry_path(base_dir, core::py_str(param(params(), "filename")) + ".capnp"),
                 booster_->model_json());
}

void VqT_XGBoost::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                             std::string_view base_dir) const {
  oputil::check_base_dir(base_dir);
  booster_->set_feature_names(iframe().names());
  fill_model_record(iframe(), oframe(), pb_tran);
  auto& op = *pb_tran.mutable_xgb_op();
  op.set_num_tree_limit(limit_of(params()));
  op.set_file_name(joined_filename(base_dir, params()));
  ziph.add_entry(op.file_name(), booster_->model_json());
}

void VqT_LightGBM::take_arguments(ValueMap& kws) {
  model_ = take_booster(kws, "model");
}

void VqT_LightGBM::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe,
                                       ValueMap& params) const {
  check_float_inputs(iframe);
  take_limit_and_filename(params);
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

// The model is the creating model's own: it is exported under the input
// column names without being renamed itself.
void VqT_LightGBM::write_aux_files(PipelineArchive& ziph, std::string_view base_dir, bool) const {
  oputil::check_base_dir(base_dir);
  ziph.add_entry(oputil::entry_path(base_dir, filename_of(params()) + ".capnp"),
                 model_->model_json_named(iframe().names()));
}

void VqT_LightGBM::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                              std::string_view base_dir) const {
  oputil::check_base_dir(base_dir);
  const auto names = fill_model_record(iframe(), oframe(), pb_tran);
  auto& op = *pb_tran.mutable_lgbm_op();
  op.set_num_tree_limit(limit_of(params()));
  op.set_file_name(oputil::entry_path(base_dir, filename_of(params())));
  ziph.add_entry(op.file_name(), model_->model_json_named(names));
}

}  // namespace vennelcore::vexo
