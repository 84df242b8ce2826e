#include "lumex/explanation/report_ice.h"

#include <fmt/format.h>

#include "framekit/frame/frame.h"
#include "lumex/explanation/ice.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/report/dependence/pd_ice.h"
#include "vennelcore/report/messages.h"

namespace lumex::explanation {

namespace {

namespace rep = vennelcore::report;

// Rows the final model scores in one call: the frames of several grid
// values go together up to this many rows, so a feature of a small sample
// costs one call (one pass through the pipeline, one shape line) instead of
// one per grid value.
constexpr std::size_t kRowsPerCall = 100000;

// The stored frames' feature columns of one type can share a call.
std::vector<framekit::SType> column_types(const framekit::Frame& f) {
  std::vector<framekit::SType> out;
  for (std::size_t j = 0; j < f.ncols(); ++j) out.push_back(f.column(static_cast<std::int64_t>(j)).stype());
  return out;
}

// The model's predictions of each frame, in order, scored in calls of up
// to kRowsPerCall rows of frames whose columns have the same types.
std::vector<std::vector<double>> predict_together(const rep::ReportPredict& predict,
                                                  const std::vector<framekit::Frame>& frames) {
  std::vector<std::vector<double>> out(frames.size());
  std::size_t from = 0;
  while (from < frames.size()) {
    const std::vector<framekit::SType> types = column_types(frames[from]);
    std::size_t to = from + 1, rows = frames[from].nrows();
    while (to < frames.size() && rows + frames[to].nrows() <= kRowsPerCall && column_types(frames[to]) == types)
      rows += frames[to++].nrows();
    const std::vector<framekit::Frame> part(frames.begin() + static_cast<std::ptrdiff_t>(from),
                                            frames.begin() + static_cast<std::ptrdiff_t>(to));
    const std::vector<double> p = predict(to - from == 1 ? frames[from] : framekit::rbind(part));
    if (p.size() != rows) throw ValueError(fmt::format(fmt::runtime(rep::msg::kPredictedRows), p.size(), rows));
    std::size_t at = 0;
    for (std::size_t k = from; k < to; ++k) {
      out[k].assign(p.begin() + static_cast<std::ptrdiff_t>(at),
                    p.begin() + static_cast<std::ptrdiff_t>(at + frames[k].nrows()));
      at += frames[k].nrows();
    }
    from = to;
  }
  return out;
}

rep::IceResult explain(const rep::IceRequest& r) {
  ICE ice(std::string(rep::msg::kPdName));
  IceRequest req;
  req.features = Value::list({Value(r.feature)});
  req.X = r.X;
  // The explainer walks the grid and hands over one frame per grid value:
  // they are kept (their columns are shared, the feature's set anew each
  // time) and scored together afterwards.
  std::vector<framekit::Frame> frames;
  req.predict_method = [&frames](const framekit::Frame& f) {
    frames.push_back(f);
    return core::PredTable::series(std::vector<double>(f.nrows(), 0.0));
  };
  req.bins = r.bins;
  req.mins = r.mins;
  req.maxs = r.maxs;
  req.stds = r.stds;
  req.out_of_range_resolution = r.out_of_range_resolution;
  req.features_meta = r.features_meta;
  ice.explain(req);
  const core::Table& t = *ice.explanations()->find(Value(r.feature))->find("p_0");
  if (frames.size() != t.ncols())
    throw ValueError(fmt::format(fmt::runtime(rep::msg::kScoredGrid), frames.size(), t.ncols()));
  const std::vector<std::vector<double>> p = predict_together(r.predict, frames);
  rep::IceResult out;
  out.grid = t.columns();
  out.rows.assign(t.nrows(), std::vector<double>(t.ncols()));
  for (std::size_t i = 0; i < t.nrows(); ++i)
    for (std::size_t k = 0; k < t.ncols(); ++k) out.rows[i][k] = p[k].at(i);
  return out;
}

}  // namespace

void install_report_ice() {
  rep::set_ice_explainer(explain);
}

}  // namespace lumex::explanation
