#include "vennelcore/report/dependence/final_model_predict.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/experiment/final/test_scoring.h"
#include "vennelcore/report/loaders/confined_path.h"
#include "vennelcore/report/loaders/experiment_loader.h"
#include "vennelcore/report/messages.h"

namespace vennelcore::report {

namespace fs = std::filesystem;

// A private working folder for the loaded model's context, removed with
// the last predict method that uses it.
struct FinalModelPredict::Work {
  fs::path dir;
  Work() {
    std::string tmpl = (fs::temp_directory_path() / "vennel_report_model_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw OSError(pyformat("[Errno 2] mkdtemp failed: %r", tmpl));
    dir = tmpl;
  }
  ~Work() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
};

std::string Predictions::shape_text() const {
  std::string s = "(";
  s += std::to_string(rows);
  if (cols == 1) {
    s += ",)";
  } else {
    s += ", ";
    s += std::to_string(cols);
    s += ')';
  }
  return s;
}

FinalModelPredict FinalModelPredict::load(const records::Record& experiment,
                                          const std::optional<std::string>& base_dir) {
  const bool classification = experiment_parameter(experiment, "is_classification").truthy();
  Value stored;
  try {
    stored = experiment.get("fitted_model_path");
  } catch (const AttributeError&) {
  }
  if (!stored.is_string() || stored.as_string().empty()) return FinalModelPredict(nullptr, classification);
  const std::string path = confined_path(stored.as_string(), base_dir);
  auto work = std::make_shared<Work>();
  const std::string dir = work->dir.string();
  FinalModelPredict out(
      experiment::load_final_model(path, system::RundriverRuntimeContext::make(dir, std::nullopt, dir)),
      classification);
  out.work_ = std::move(work);
  return out;
}

FinalModelPredict::FinalModelPredict(std::shared_ptr<experiment::FinalModel> model, bool classification)
    : model_(std::move(model)), classification_(classification) {}
FinalModelPredict::~FinalModelPredict() = default;
FinalModelPredict::FinalModelPredict(FinalModelPredict&&) noexcept = default;
FinalModelPredict& FinalModelPredict::operator=(FinalModelPredict&&) noexcept = default;

Predictions FinalModelPredict::operator()(const framekit::Frame& x) const {
  if (!model_) throw ValueError(std::string(msg::kNoFittedModel));
  const framekit::NdArray y = experiment::score_test_framekit_frame(
      *model_, x, std::vector<std::string>{}, classification_, false, false, logging::LoggerArg());
  // Every axis of length 1 is squeezed away: one row of k values is k
  // values, and one row of one value has no axis left, which is refused.
  std::vector<std::size_t> kept;
  for (std::size_t d = 0; d < y.ndim(); ++d)
    if (y.shape()[d] != 1) kept.push_back(static_cast<std::size_t>(y.shape()[d]));
  Value::List dims;
  for (std::size_t n : kept) dims.emplace_back(static_cast<std::int64_t>(n));
  const Value shape = Value::tuple(std::move(dims));
  // The shape line comes first, also for a shape that is refused.
  const std::string line =
      core::py_repr(Value::tuple({Value(std::string(msg::kPredictionShape)), shape})) + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  if (kept.empty() || kept.size() > 2) throw ValueError(pyformat(msg::kPredictShape, core::py_repr(shape)));
  Predictions p;
  p.rows = kept[0];
  p.cols = kept.size() == 2 ? kept[1] : 1;
  p.values = y.astype(framekit::DType::float64).to_doubles();
  return p;
}

ReportPredict FinalModelPredict::report_predict() const {
  auto self = std::make_shared<FinalModelPredict>(FinalModelPredict(model_, classification_));
  self->work_ = work_;
  return [self](const framekit::Frame& x) {
    Predictions p = (*self)(x);
    if (p.cols != 1) throw ValueError(pyformat(msg::kOneValuePerRow, static_cast<std::int64_t>(p.cols)));
    return std::move(p.values);
  };
}

}  // namespace vennelcore::report
