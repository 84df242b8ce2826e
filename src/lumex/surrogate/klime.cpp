#include "lumex/surrogate/klime.h"

#include <filesystem>

#include <fmt/format.h>

#include "lumex/messages.h"
#include "lumex/utils/qirobridge.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"

namespace lumex::surrogate {

namespace fs = std::filesystem;
using vennelcore::ValueError;

namespace {

qiro::Options options_of(const Kwargs& kwargs) {
  qiro::Options out;
  for (const auto& [k, v] : kwargs) out.emplace_back(k, v);
  return out;
}

std::vector<std::string> klime_names() {
  std::vector<std::string> out;
  const Value defaults = KLime::klime_parameters();
  for (const auto& [k, v] : defaults.as_dict()) out.push_back(k.as_string());
  return out;
}

}  // namespace

std::string backend_text(KLimeBackend backend) {
  if (backend == KLimeBackend::QIRO) return "KLimeBackend.QIRO";
  return std::to_string(static_cast<int>(backend));
}

Value KLime::klime_parameters() {
  return Value::dict({{Value("cluster_column"), Value()},
                      {Value("estimate_k"), Value(false)},
                      {Value("glm_alpha"), Value(0.5)},
                      {Value("glm_n_folds"), Value(0)},
                      {Value("max_k"), Value(20)},
                      {Value("min_cluster_size"), Value(20)}});
}

KLime::KLime(KLimeBackend backend, const Kwargs& kwargs) : SurrogateModel(kwargs), backend_(backend) {
  set_params(klime_names(), kwargs);
  const Value defaults = klime_parameters();
  for (const auto& [k, v] : defaults.as_dict()) {
    if (!klime_fields_.contains(k)) klime_fields_.set(k, v);
  }
}

void KLime::set_param(const std::string& name, const Value& value) {
  const Value key(name);
  if (klime_parameters().contains(key)) {
    klime_fields_.set(key, value);
    return;
  }
  SurrogateModel::set_param(name, value);
}

void KLime::explain(const std::shared_ptr<InterpretableModel>&, const Kwargs&) {
  throw vennelcore::NotImplementedError(std::string(messages::kKlimeExplain));
}

bool KLime::can_interpret(const InterpretableModel& model, const Kwargs& kwargs) {
  if (!core::has_data(model.data_as_model)) return false;
  for (const auto& [k, v] : kwargs) {
    if (k == "response_column") return true;
  }
  return false;
}

bool KLime::can_interpret(const InterpretableModel& model, const Value& parms) {
  return core::has_data(model.data_as_model) && parms.contains(Value("response_column"));
}

std::shared_ptr<KLimeQiro> KLime::instantiate(KLimeBackend backend, const Kwargs& kwargs) {
  if (backend != KLimeBackend::QIRO) {
    throw ValueError(fmt::format(fmt::runtime(messages::kKlimeBackend), backend_text(backend)));
  }
  return std::make_shared<KLimeQiro>(backend, kwargs);
}

KLimeQiro::KLimeQiro(KLimeBackend backend, const Kwargs& kwargs)
    : KLime(backend, kwargs), estimator_(std::make_shared<qiro::QiroKlimeEstimator>(options_of(kwargs))) {}

const core::LUMEX& KLimeQiro::fitted() const {
  if (!lumex_) throw ValueError(std::string(messages::kNotFitted));
  return *lumex_;
}

void KLimeQiro::_fit_impl(const std::shared_ptr<InterpretableModel>& model, const Value& parms) {
  if (!can_interpret(*model, parms)) throw ValueError(std::string(messages::kKlimeCannotInterpret));
  const Value config = model->lumex ? model->lumex->config : Value();
  utils::qiro_init(config);
  auto [frame, created] = utils::to_qiroframe(model->data_as_model);
  Value response = parms.get(Value("response_column"));
  if (response.is_int()) response = Value(InterpretableModel::_idx2col(model->columns(), response));
  qiro::Options rest;
  for (const auto& [k, v] : parms.as_dict()) {
    const std::string name = k.as_string();
    if (name == "response_column") continue;
    if (name == "y" || name == "training_frame") {
      throw vennelcore::TypeError("train() got multiple values for keyword argument '" + name + "'");
    }
    rest.emplace_back(name, v);
  }
  if (!estimator_) estimator_ = std::make_shared<qiro::QiroKlimeEstimator>();
  estimator_->train(response, *frame, rest);
  // A frame made for this fit goes once the training is done; a failed
  // training leaves it on the backend.
  if (created) qiro::remove(*frame);
  // Fitted only once the backend holds the trained model.
  name_ = model->name;
  lumex_ = model->lumex;
}

std::vector<double> KLimeQiro::predict(const core::Data& X) {
  const core::LUMEX& ctx = fitted();
  utils::qiro_init(ctx.config);
  const auto prepared = InterpretableModel::prepare_data(X, ctx.config);
  if (!prepared) throw vennelcore::TypeError("cannot unpack non-iterable NoneType object");
  auto [frame, created] = std::get<core::QiroFramePair>(*prepared);
  // The prediction frame and its one column stay on the backend; the frame
  // uploaded for the call goes once the column is read, and stays when an
  // earlier step fails.
  const qiro::QiroFrame predictions = estimator_->predict(*frame);
  const qiro::QiroFrame column = predictions["predict_klime"];
  const auto rows = column.as_rows(false);
  if (created) qiro::remove(*frame);
  std::vector<double> out;
  for (const auto& row : rows) {
    for (const auto& cell : row) {
      std::size_t used = 0;
      double v = 0;
      try {
        v = std::stod(cell, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (cell.empty() || used != cell.size()) throw ValueError(fmt::format(fmt::runtime(messages::kNotNumber), cell));
      out.push_back(v);
    }
  }
  return out;
}

std::string KLimeQiro::_qiro_model_path(const std::string& work_dir, const std::string& name) {
  return (fs::path(work_dir) / name / "qiro-model").string();
}

std::string KLimeQiro::save() {
  const core::LUMEX& ctx = fitted();
  const std::string dir = (fs::path(ctx.work_dir) / *name_ / "klime").string();
  if (!fs::exists(dir)) fs::create_directories(dir);
  // Written to a temporary name and renamed: an earlier file survives a
  // failed save whole.
  const std::shared_ptr<SurrogateModel> self(std::shared_ptr<SurrogateModel>(), this);
  vennelcore::storage::save_obj(self, (fs::path(dir) / "klime.pickle").string());
  qiro::save_model(*estimator_, _qiro_model_path(ctx.work_dir, *name_), true);
  return dir;
}

void KLimeQiro::load_internal(const std::string& work_dir) {
  const core::LUMEX& ctx = fitted();
  const std::string models = vennelcore::storage::absolute_path(_qiro_model_path(ctx.work_dir, name_.value_or("")));
  // The saved state names the model's directory: it is used only inside the
  // work directory the surrogate was loaded from.
  if (!vennelcore::storage::is_within(models, vennelcore::storage::absolute_path(work_dir))) {
    throw ValueError(fmt::format(fmt::runtime(messages::kModelOutside), models, work_dir));
  }
  // The file the client library's save wrote, not whichever entry a
  // directory listing happens to give first.
  const std::string file = (fs::path(models) / qiro::kSavedModelFile).string();
  if (!fs::is_regular_file(file)) throw vennelcore::FileNotFoundError("No saved backend model at " + file);
  const Value imported = qiro::api("POST /99/Models.bin/", Value::dict({{Value("dir"), Value(file)}}));
  const std::string key = imported.get(Value("models")).at(0).get(Value("model_id")).get(Value("name")).as_string();
  const Value info = qiro::api("GET /3/Models/" + key);
  auto estimator = std::make_shared<qiro::QiroKlimeEstimator>();
  estimator->_resolve_model(key, info.get(Value("models")).at(0));
  estimator_ = std::move(estimator);
}

template <class Archive>
void KLimeQiro::serialize(Archive& ar, std::uint32_t) {
  int backend = static_cast<int>(backend_);
  ar(cereal::base_class<SurrogateModel>(this), klime_fields_, backend, name_, lumex_);
  backend_ = static_cast<KLimeBackend>(backend);
}

}  // namespace lumex::surrogate

VZ_REGISTER_TYPE(lumex::surrogate::KLimeQiro, "KLimeQiro")
VZ_CLASS_VERSION(lumex::surrogate::KLimeQiro, 1)
