#include "lumex/explanation/loco.h"

#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

#include "lumex/messages.h"
#include "lumex/utils/qirobridge.h"
#include "lumex/utils/typechecks.h"
#include "vennelcore/core/errors.h"

namespace lumex::explanation {

using utils::assert_is_type;
using utils::ArgKind;
using vennelcore::ValueError;

namespace {

const char* const kParmNames[] = {"replace_val", "leaf_removal_method", "row_offset"};

std::atomic<std::uint64_t> g_frame_counter{0};

}  // namespace

std::string backend_text(LocoBackend backend) {
  if (backend == LocoBackend::QIRO) return "LocoBackend.QIRO";
  return std::to_string(static_cast<int>(backend));
}

void set_leaf_removal_metod(Value& parms, const Value& leaf_removal_method) {
  assert_is_type(leaf_removal_method, "leaf_removal_method", {ArgKind::Bool});
  parms.set(Value("leaf_removal_method"), leaf_removal_method);
}

void set_replace_val(Value& parms, const Value& replace_val) {
  assert_is_type(replace_val, "replace_val", {ArgKind::None, ArgKind::Str});
  if (replace_val.is_string() && replace_val.as_string() != "mean" && replace_val.as_string() != "median") {
    throw ValueError(fmt::format(fmt::runtime(messages::kReplaceVal), replace_val.as_string()));
  }
  parms.set(Value("replace_val"), replace_val);
}

void set_row_offset(Value& parms, const Value& row_offset) {
  assert_is_type(row_offset, "row_offset", {ArgKind::Int});
  parms.set(Value("row_offset"), row_offset);
}

void set_loco_frame_id(Value& parms, const Value& loco_frame_id) {
  assert_is_type(loco_frame_id, "loco_frame_id", {ArgKind::None, ArgKind::Str});
  parms.set(Value("loco_frame_id"), loco_frame_id);
}

std::string _loco_frame_name(const std::string& name) {
  // The process id and a counter: two runs never share a result frame.
  return fmt::format("loco_{}_{}{:06d}", name, ::getpid(), ++g_frame_counter);
}

Loco::Loco(LocoBackend backend, const Kwargs& kwargs) : DatasetExplainer("LOCO explainer", "loco"), backend_(backend) {
  // Only a member of the enumeration is a backend; a number cast to it is not.
  if (backend != LocoBackend::QIRO) {
    throw vennelcore::TypeError(fmt::format(fmt::runtime(messages::kArgumentType), "backend", "LocoBackend", "int",
                                            static_cast<int>(backend)));
  }
  parms_.set(Value("replace_val"), Value());
  parms_.set(Value("leaf_removal_method"), Value(false));
  parms_.set(Value("row_offset"), Value(-1));
  set_params({std::begin(kParmNames), std::end(kParmNames)}, kwargs);
}

Value Loco::parm(const char* key) const {
  return parms_.get(Value(key), Value());
}

void Loco::set_param(const std::string& name, const Value& value) {
  if (name == "replace_val") return set_replace_val(value);
  if (name == "leaf_removal_method") return set_leaf_removal_method(value);
  if (name == "row_offset") return set_row_offset(value);
  Explainer::set_param(name, value);
}

bool Loco::can_interpret(const InterpretableModel& model, const Kwargs&) {
  return model.model != nullptr && core::has_data(model.data_as_model);
}

std::shared_ptr<LocoQiro> Loco::instantiate(LocoBackend backend, const Kwargs& kwargs) {
  if (backend != LocoBackend::QIRO) throw ValueError(fmt::format(fmt::runtime(messages::kLocoBackend), backend_text(backend)));
  return std::make_shared<LocoQiro>(backend, kwargs);
}

LocoQiro::LocoQiro(LocoBackend backend, const Kwargs& kwargs) : Loco(backend, kwargs) {
  set_loco_frame_id(Value());
  set_params({"loco_frame_id"}, kwargs);
}

void LocoQiro::set_param(const std::string& name, const Value& value) {
  if (name == "loco_frame_id") return set_loco_frame_id(value);
  Loco::set_param(name, value);
}

bool LocoQiro::can_interpret(const InterpretableModel& model, const Kwargs& kwargs) {
  bool leaf_removal = false;
  for (const auto& [k, v] : kwargs) {
    if (k == "leaf_removal_method") leaf_removal = v.is_bool() && v.as_bool();
  }
  const auto* estimator = dynamic_cast<const qiro::QiroEstimator*>(model.model.get());
  const bool qualifies = leaf_removal ? dynamic_cast<const qiro::QiroRandomForestEstimator*>(estimator) != nullptr
                                      : estimator != nullptr;
  return qualifies && core::has_data(model.data_as_model);
}

qiro::QiroFrame LocoQiro::explain(const std::shared_ptr<InterpretableModel>& model, const Kwargs& kwargs) {
  if (!model) throw vennelcore::TypeError("Argument `model` should be an InterpretableModel, got None");
  Value explain_parms = parms_.deep_copy();
  for (const char* key : {"leaf_removal_method", "row_offset", "replace_val", "loco_frame_id"}) {
    for (const auto& [k, v] : kwargs) {
      if (k != key) continue;
      if (k == "leaf_removal_method") set_leaf_removal_metod(explain_parms, v);
      if (k == "row_offset") explanation::set_row_offset(explain_parms, v);
      if (k == "replace_val") explanation::set_replace_val(explain_parms, v);
      if (k == "loco_frame_id") explanation::set_loco_frame_id(explain_parms, v);
    }
  }
  Kwargs as_kwargs;
  for (const auto& [k, v] : explain_parms.as_dict()) as_kwargs.emplace_back(k.as_string(), v);
  if (!can_interpret(*model, as_kwargs)) throw ValueError(std::string(messages::kLocoCannotInterpret));
  const Value config = model->lumex ? model->lumex->config : Value();
  utils::qiro_init(config);
  auto [frame, created] = core::InterpretableModel::to_qiro_frame(model->data_as_model, config);
  if (!frame) throw ValueError(std::string(messages::kLocoCannotInterpret));
  const auto& estimator = dynamic_cast<const qiro::QiroEstimator&>(*model->model);
  if (!estimator.model_id()) throw vennelcore::TypeError("Argument `model_id` should be a str, got None");
  explain_parms.set(Value("model"), Value(*estimator.model_id()));
  explain_parms.set(Value("frame"), Value(frame->frame_id()));
  const Value& id = explain_parms.get(Value("loco_frame_id"));
  if (id.is_null() || id.as_string().empty()) explain_parms.set(Value("loco_frame_id"), Value(_loco_frame_name(model->name)));
  const Value reply = qiro::api("POST /3/LeaveOneCovarOut", explain_parms);
  qiro::QiroJob job(reply, "LeaveOneCovarOut");
  job.poll();
  qiro::QiroFrame result = qiro::get_frame(explain_parms.get(Value("loco_frame_id")).as_string());
  // A frame uploaded for the call goes once the result is in hand; a failed
  // call leaves it on the backend.
  if (created) qiro::remove(*frame);
  name_ = model->name;
  lumex_ = model->lumex;
  return result;
}

}  // namespace lumex::explanation
