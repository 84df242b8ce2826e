// The transform of a gene whose transformer keeps a history of targets.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/union/feature_union.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::evolution::testing {

// Every output row is the mean of the targets the transformer has seen.
class HistoryMean : public transformers::FrameTransformer {
 public:
  // The names are set by hand because the class does not go through a registered parameter list;
  // the drop list is empty, so the one output column is kept.
  HistoryMean() {
    input_feature_names_ = std::vector<std::string>{"t"};
    output_features_to_drop_ = std::vector<std::string>{};
  }
  const transformers::TransformerClassInfo& class_info() const override {
    static const transformers::TransformerClassInfo info{
        .name = "HistoryMean", .pretty_name = "", .flags = {}, .params = {}, .factory = nullptr};
    return info;
  }
  // Clearing first makes a second fit start over instead of adding to the old targets. The loop
  // condition tests y before its row count, so an absent target leaves the history empty.
  HistoryMean& fit(const framekit::Frame&, const transformers::Target& y,
                   const transformers::FitParams&) override {
    seen_.clear();
    for (size_t i = 0; y && i < y->nrows(); ++i) seen_.push_back(y->get(i).as_double());
    output_feature_names_ = std::vector<std::string>{"mean"};
    f_desc_ = std::vector<std::string>{"mean of the targets seen"};
    return *this;
  }
  // Input values play no part, only the row count does. With an empty history the division is 0 /
  // 0 and the rows are NaN.
  framekit::Frame transform(const framekit::Frame& X, const transformers::Target&,
                            const transformers::FitParams&) override {
    double sum = 0;
    for (double v : seen_) sum += v;
    return framekit::Frame{{"mean", framekit::Column::from_vector(std::vector<double>(
                                        X.nrows(), sum / static_cast<double>(seen_.size())))}};
  }
  bool keeps_history() const override { return true; }
  // Appends without clearing, so the targets from the fit keep their weight in the mean.
  void update_history(const framekit::Frame&, const framekit::Column& y,
                      const transformers::FitParams&) override {
    for (size_t i = 0; i < y.nrows(); ++i) seen_.push_back(y.get(i).as_double());
  }
  template <class A>
  void serialize(A& ar, std::uint32_t) {
    // The targets seen belong to the stored state; without them a restored copy would have lost
    // its fit.
    ar(cereal::base_class<transformers::FrameTransformer>(this), seen_);
  }

 private:
  std::vector<double> seen_;
};

}  // namespace vennelcore::evolution::testing

VZ_REGISTER_TYPE(vennelcore::evolution::testing::HistoryMean, "HistoryMean")

namespace vennelcore::evolution {
namespace {

using framekit::Column;
using framekit::Frame;

class HistoryTest : public test_support::EngineTest {
 protected:
  HistoryTest() : EngineTest("vz_history_") {}
};

TEST_F(HistoryTest, KnownTargetsExtendTheHistoryForTheRowsToPredict) {
  set("use_dummy_pool_final_munging", Value(true));
  PipelineList genes = {
      {.action = "4", .trans = std::make_shared<testing::HistoryMean>(), .key = "h", .key2 = "h"}};
  MyFeatureUnion u(genes, "y");
  const Frame X{{"t", Column::from_vector(std::vector<double>{1, 2, 3, 4})}};
  u.fit_transform(X, Column::from_vector(std::vector<double>{2, 2, 2, 2}), {});
  // Rows 0 and 2 known (10 and 20), rows 1 and 3 to predict.
  const Column y = Column::from_vector(std::vector<double>{10, NAN, 20, NAN});
  // The second pass must give the same numbers, which holds only if the fitted transformer is left
  // as it was. Had the first pass extended it for good, the known rows would then read 38 / 6
  // instead of 2.
  for (int twice = 0; twice < 2; ++twice) {
    const Frame out = u.transform(X, y, {});
    ASSERT_EQ(out.names(), std::vector<std::string>{"4_mean"});
    // The fit saw four targets of 2, so the mean is 2. Adding 10 and 20 gives (8 + 30) / 6, about
    // 6.33, for the rows whose target is missing.
    const double fitted = 2, extended = (2.0 * 4 + 10 + 20) / 6;
    EXPECT_DOUBLE_EQ(out.column(0).get(0).as_double(), fitted);
    EXPECT_DOUBLE_EQ(out.column(0).get(1).as_double(), extended);
    EXPECT_DOUBLE_EQ(out.column(0).get(2).as_double(), fitted);
    EXPECT_DOUBLE_EQ(out.column(0).get(3).as_double(), extended);
  }
  // No target, or one entirely missing: the plain transform.
  EXPECT_DOUBLE_EQ(u.transform(X, std::nullopt, {}).column(0).get(1).as_double(), 2);
  EXPECT_DOUBLE_EQ(
      u.transform(X, Column::from_vector(std::vector<double>(4, NAN)), {}).column(0).get(1).as_double(), 2);
}

}  // namespace
}  // namespace vennelcore::evolution
