// The neural-network feature transformer on a recording network: names and
// descriptions, the construction's refusals, the encoded inputs (codes in
// order of first appearance, 0 for an unseen value; imputed and
// standardised numbers), the validation fifth, the one-hot target over all
// classes, and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/error_message.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/numeric/neural_features.h"

namespace vennelcore::transformers {
namespace {

namespace neural_features_test {

using namespace testing;

struct Seen {
  NeuralFeatureNetSettings settings;
  std::int64_t train_rows = 0, valid_rows = 0, ycols = 0;
  std::vector<float> y_train, y_valid;
};

// Its features: the first code of each row, then the first numeric value.
class RecordingNetwork final : public NeuralFeatureNetwork {
 public:
  RecordingNetwork(NeuralFeatureNetSettings s, std::shared_ptr<Seen> seen) : s_(std::move(s)), seen_(std::move(seen)) {}
  void fit(const NeuralFeatureInputs& train, const std::vector<float>& y_train, const NeuralFeatureInputs& valid,
           const std::vector<float>& y_valid, std::int64_t ycols) override {
    if (!seen_) return;
    seen_->settings = s_;
    seen_->train_rows = train.rows;
    seen_->valid_rows = valid.rows;
    seen_->ycols = ycols;
    seen_->y_train = y_train;
    seen_->y_valid = y_valid;
  }
  Eigen::MatrixXd features(const NeuralFeatureInputs& X) const override {
    Eigen::MatrixXd f = Eigen::MatrixXd::Zero(X.rows, s_.n_features);
    const std::size_t nc = s_.vocab_sizes.size();
    for (std::int64_t r = 0; r < X.rows; ++r) {
      if (nc) f(r, 0) = X.codes[static_cast<std::size_t>(r) * nc];
      if (s_.numeric && s_.n_features > 1) f(r, 1) = X.numeric[static_cast<std::size_t>(r * s_.numeric)];
    }
    return f;
  }
  std::string save() const override { return std::to_string(s_.n_features) + "|" + std::to_string(s_.vocab_sizes.size()) + "|" + std::to_string(s_.numeric); }

 private:
  NeuralFeatureNetSettings s_;
  std::shared_ptr<Seen> seen_;
};

class NeuralFeatures : public TransformersTest {
 protected:
  void install(std::shared_ptr<Seen> seen) {
    set_neural_feature_library(
        {.make = [seen](const NeuralFeatureNetSettings& s) { return std::make_unique<RecordingNetwork>(s, seen); },
         .load = [](const std::string& stored, bool /*single_thread*/) {
           NeuralFeatureNetSettings s;
           const size_t a = stored.find('|'), b = stored.rfind('|');
           s.n_features = std::stoll(stored.substr(0, a));
           s.vocab_sizes.assign(std::stoul(stored.substr(a + 1, b - a - 1)), 1);
           s.numeric = std::stoll(stored.substr(b + 1));
           return std::make_unique<RecordingNetwork>(s, nullptr);
         }});
  }
  void TearDown() override {
    set_neural_feature_library({});
    TransformersTest::TearDown();
  }
};

TEST_F(NeuralFeatures, NamesAndDescriptionsComeFromTheSortedColumns) {
  struct Case {
    std::vector<std::string> num, cat;
    std::int64_t n;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{{{"x2", "x1"}, {"c1"}, 2, {"NNfeat:x1:x2c1.0", "NNfeat:x1:x2c1.1"}},
                                         {{"x1"}, {}, 1, {"NNfeat:x1.0"}},
                                         {{}, {"c2", "c1"}, 1, {"NNfeat:c1:c2.0"}}}) {
    NeuralNetFeaturesTransformer t(c.n, {1.0}, "BatchNorm_ELU", true, c.num, c.cat, 64, 42);
    EXPECT_EQ(t.feature_names(), c.names);
  }
  NeuralNetFeaturesTransformer t(3, {1.0}, "BatchNorm_ELU", true, {"x2", "x1"}, {"c1"}, 64, 42);
  EXPECT_EQ(t.input_feature_names(), (std::vector<std::string>{"x1", "x2", "c1"}));
  EXPECT_EQ(t.get_feature_names(), t.input_feature_names());
  EXPECT_EQ(t.feature_desc()[2],
            "Encoded columns ['x1', 'x2', 'c1'] into 3-dimensional space by neural net.  Column 2.");
  // Hidden widths: int(m x min_neurons), none without neurons.
  NeuralNetFeaturesTransformer w(2, {4.0, 1.5, 0.1}, "BatchNorm_ELU", true, {"a"}, {}, 8, 42);
  EXPECT_EQ(w.hidden_widths(), (std::vector<std::int64_t>{32, 12, 0}));
  EXPECT_TRUE(NeuralNetFeaturesTransformer(2, {4.0}, "BatchNorm_ELU", true, {"a"}, {}, 0, 42).hidden_widths().empty());
}

using test_support::message_of;

// The refusals are assertions, in the order the lists, the multipliers,
// the activation and then the whole-number conversions are checked.
TEST_F(NeuralFeatures, ConstructionRefusals) {
  EXPECT_THROW(NeuralNetFeaturesTransformer(2, {1.0}, "SELU_AlphaDropout", true, {"a"}, {}, 64, 42), AssertionError);
  const auto one = core::Value::list({core::Value("a")});
  const auto bound = [&](core::Value layers, core::Value num_cols,
                         core::Value activation = core::Value("BatchNorm_ELU"),
                         core::Value n_features = core::Value(3.9)) {
    core::ValueMap m;
    m.set("n_features", n_features);
    m.set("layers", layers);
    m.set("activation", activation);
    m.set("classification", true);
    m.set("num_cols", num_cols);
    m.set("cat_cols", core::Value());
    m.set("min_neurons", 64);
    m.set("random_state", 7);
    m.set("output_features_to_drop", core::Value());
    m.set("gpu", false);
    return m;
  };
  const auto floats = core::Value::list({core::Value(1.0)});
  const auto ints = core::Value::list({core::Value(1), core::Value(0.5)});
  const auto tuple = core::Value::tuple({core::Value("a")});
  struct Case {
    core::ValueMap bound;
    std::string message;
  };
  for (
      const Case& c : std::vector<Case>{
          {bound(ints, one),
           "NeuralNetFeaturesTransformer: layers=[1, 0.5] is not accepted: a list of floating-point multipliers is"},
          // The column lists are checked before the multipliers.
          {bound(ints, tuple),
           "NeuralNetFeaturesTransformer: num_cols=('a',) is not accepted: a list of column names is"},
          // The activation before the whole-number conversions.
          {bound(floats, one, core::Value("SELU_AlphaDropout"), core::Value("x")),
           "activation should be 'BatchNorm_ELU'"},
      }) {
    EXPECT_EQ(message_of<AssertionError>([&] { NeuralNetFeaturesTransformer::make(c.bound); }), c.message);
  }
  const auto t = std::dynamic_pointer_cast<NeuralNetFeaturesTransformer>(
      NeuralNetFeaturesTransformer::make(bound(floats, one)));
  EXPECT_EQ(t->feature_names().size(), 3u);  // 3.9 cut toward zero
  // No output feature is no refusal: no names, no descriptions.
  const NeuralNetFeaturesTransformer none(0, {1.0}, "BatchNorm_ELU", true, {"a"}, {}, 64, 42);
  EXPECT_TRUE(none.feature_names().empty());
  EXPECT_TRUE(NeuralNetFeaturesTransformer(none).feature_desc().empty());
}

TEST_F(NeuralFeatures, EncodedInputsHoldOutAFifthAndOneHotEveryClass) {
  auto seen = std::make_shared<Seen>();
  install(seen);
  // 101 rows; class 2 only in the last row, wherever the split puts it.
  std::vector<std::optional<std::string>> cat;
  std::vector<double> num, y;
  for (int r = 0; r < 101; ++r) {
    cat.push_back(r % 3 == 0 ? std::optional<std::string>("b") : std::optional<std::string>("a"));
    num.push_back(r == 5 ? std::nan("") : static_cast<double>(r % 4));
    y.push_back(r == 100 ? 2 : r % 2);
  }
  const Frame X({Column::from_strings(cat), Column::from_vector(num)}, {"c", "x"});
  NeuralNetFeaturesTransformer t(2, {1.0}, "BatchNorm_ELU", true, {"x"}, {"c"}, 8, 42);
  const Frame out = t.fit_transform(X, Column::from_vector(y));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"NNfeat:xc.0", "NNfeat:xc.1"}));
  EXPECT_EQ(seen->train_rows, 80);
  EXPECT_EQ(seen->valid_rows, 21);
  EXPECT_EQ(seen->settings.classes, 3);
  EXPECT_EQ(seen->settings.vocab_sizes, (std::vector<std::int64_t>{3}));  // "a", "b" and the unseen code
  EXPECT_EQ(seen->settings.hidden, (std::vector<std::int64_t>{8}));
  EXPECT_EQ(seen->ycols, 3);
  double ones = 0;
  for (float v : seen->y_train) ones += v;
  for (float v : seen->y_valid) ones += v;
  EXPECT_EQ(ones, 101);  // every row has its class's unit, class 2 included
  // Codes: "a" first seen in row 1 (code 2 would be "b", seen in row 0: 1).
  EXPECT_EQ(out.column(0).get(0).as_double(), 1);
  EXPECT_EQ(out.column(0).get(1).as_double(), 2);
  // The missing number became the column mean, 0 once standardised.
  EXPECT_NEAR(out.column(1).get(5).as_double(), 0.0, 1e-6);
  // A category not seen at fit gets code 0.
  const Frame later({Column::from_strings(std::vector<std::optional<std::string>>{"z", "b"}),
                     Column::from_vector(std::vector<double>{1, 1})},
                    {"c", "x"});
  const Frame f = t.transform(later);
  EXPECT_EQ(f.column(0).get(0).as_double(), 0);
  EXPECT_EQ(f.column(0).get(1).as_double(), 1);
  EXPECT_TRUE(round_trip(std::make_shared<NeuralNetFeaturesTransformer>(t))->transform(later).equals(f));
}

TEST_F(NeuralFeatures, TwoClassAndRegressionTargetsPassUnchanged) {
  auto seen = std::make_shared<Seen>();
  install(seen);
  std::vector<double> num, y;
  for (int r = 0; r < 10; ++r) {
    num.push_back(r);
    y.push_back(r * 1.5);
  }
  const Frame X({Column::from_vector(num)}, {"x"});
  NeuralNetFeaturesTransformer t(1, {1.0}, "BatchNorm_ELU", false, {"x"}, {}, 8, 42);
  t.fit(X, Column::from_vector(y));
  EXPECT_EQ(seen->settings.classes, 1);
  EXPECT_EQ(seen->ycols, 1);
  EXPECT_EQ(seen->train_rows + seen->valid_rows, 10);
  EXPECT_EQ(seen->valid_rows, 2);
  // The network's values as they come: float32 whatever the precision.
  for (const framekit::DType precision : {framekit::DType::float32, framekit::DType::float64}) {
    const metrics::ScopedDtypeGlobal scoped(precision);
    const Frame out = t.transform(X);
    ASSERT_EQ(out.ncols(), 1u);
    EXPECT_EQ(out.column(0).stype(), framekit::SType::float32);
  }
  EXPECT_THROW(t.fit(X, std::nullopt), ValueError);
  EXPECT_THROW(NeuralNetFeaturesTransformer(1, {1.0}, "BatchNorm_ELU", false, {"x"}, {}, 8, 42).transform(X),
               AttributeError);
}

// Each instance draws its identifier; the network runs on one thread in a
// reproducible run unless the networks may use every core, and keeps that
// through its stored form.
TEST_F(NeuralFeatures, InstanceIdAndTheSingleThreadRule) {
  const std::regex id("NNFeat_[0-9a-f]{5}");
  const NeuralNetFeaturesTransformer a(1, {1.0}, "BatchNorm_ELU", false, {"x"}, {}, 8, 42);
  EXPECT_TRUE(std::regex_match(a.id(), id)) << a.id();
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.insert(NeuralNetFeaturesTransformer(1, {1.0}, "BatchNorm_ELU", false, {"x"}, {}, 8, 42).id());
  EXPECT_GT(ids.size(), 1u);

  auto seen = std::make_shared<Seen>();
  install(seen);
  std::vector<double> num;
  for (int r = 0; r < 10; ++r) num.push_back(r);
  const Frame X({Column::from_vector(num)}, {"x"});
  struct Case {
    bool reproducible, all_cores, single;
  };
  for (const Case c : {Case{.reproducible = true, .all_cores = false, .single = true},
                       Case{.reproducible = true, .all_cores = true, .single = false},
                       Case{.reproducible = false, .all_cores = false, .single = false}}) {
    set("reproducible", core::Value(c.reproducible));
    set("tensorflow_use_all_cores_even_if_reproducible_true", core::Value(c.all_cores));
    NeuralNetFeaturesTransformer t(1, {1.0}, "BatchNorm_ELU", false, {"x"}, {}, 8, 42);
    // Read at construction: a later change of the settings does not reach it.
    set("reproducible", core::Value(!c.reproducible));
    EXPECT_EQ(t.single_thread(), c.single) << c.reproducible << c.all_cores;
    t.fit(X, Column::from_vector(num));
    EXPECT_EQ(seen->settings.single_thread, c.single) << c.reproducible << c.all_cores;
    const auto back = round_trip(std::make_shared<NeuralNetFeaturesTransformer>(t));
    EXPECT_EQ(back->single_thread(), c.single);
    EXPECT_EQ(back->id(), t.id());
  }
}

}  // namespace neural_features_test

}  // namespace
}  // namespace vennelcore::transformers
