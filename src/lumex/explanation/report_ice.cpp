#include "lumex/explanation/report_ice.h"

#include "lumex/explanation/ice.h"
#include "vennelcore/report/dependence/pd_ice.h"
#include "vennelcore/report/messages.h"

namespace lumex::explanation {

namespace {

namespace rep = vennelcore::report;

rep::IceResult explain(const rep::IceRequest& r) {
  ICE ice(std::string(rep::msg::kPdName));
  IceRequest req;
  req.features = Value::list({Value(r.feature)});
  req.X = r.X;
  const rep::ReportPredict predict = r.predict;
  req.predict_method = [predict](const framekit::Frame& f) { return core::PredTable::series(predict(f)); };
  req.bins = r.bins;
  req.mins = r.mins;
  req.maxs = r.maxs;
  req.stds = r.stds;
  req.out_of_range_resolution = r.out_of_range_resolution;
  req.features_meta = r.features_meta;
  ice.explain(req);
  const core::Table& t = *ice.explanations()->find(Value(r.feature))->find("p_0");
  rep::IceResult out;
  out.grid = t.columns();
  out.rows.assign(t.nrows(), std::vector<double>(t.ncols()));
  for (std::size_t i = 0; i < t.nrows(); ++i)
    for (std::size_t k = 0; k < t.ncols(); ++k) out.rows[i][k] = t.at(i, k);
  return out;
}

}  // namespace

void install_report_ice() {
  rep::set_ice_explainer(explain);
}

}  // namespace lumex::explanation
