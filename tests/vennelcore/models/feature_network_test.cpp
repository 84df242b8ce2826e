// The neural-network feature transformer's network: the rate table, the
// loop on a scripted network (rates per epoch, the best epoch with ties to
// the later one, the unseen code's row zeroed), and the transformer on the
// network library: bottleneck columns for a numeric and categorical
// fixture with an unseen category, and its reload.
#include <gtest/gtest.h>

#include <cmath>

#include "models_test_util.h"
#include "vennelcore/models/networks/feature_network.h"
#include "vennelcore/models/networks/loader.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/transformers/numeric/neural_features.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
namespace tr = transformers;

TEST(FeatureNetwork, OneThreadWhenAskedElseWhatABatchKeepsBusy) {
  testing::load_settings();
  const net::FeatureNetSpec wide{
      .numeric = 2000, .vocab_sizes = {}, .dims = 5, .hidden = {64}, .n_features = 2, .classes = 1, .seed = 42};
  const net::RuntimeConfig one = feature_network_runtime(wide, true);
  EXPECT_EQ(one.intra_op_parallelism_threads, 1);
  EXPECT_EQ(one.inter_op_parallelism_threads, 1);
  // 128 rows x 2000 inputs keep about 15 threads busy: the budget decides.
  const net::RuntimeConfig many = feature_network_runtime(wide, false);
  EXPECT_EQ(many.intra_op_parallelism_threads, std::min<std::int64_t>(15, std::max(1, pools::current_thread_budget())));
}

TEST(FeatureNetwork, RateTable) {
  const std::vector<std::pair<std::int64_t, std::optional<double>>> table{
      {-1, std::nullopt}, {0, 0.001}, {1, 0.1}, {2, 0.01}, {3, 0.01}, {4, 0.01}, {5, 0.001}, {100, 0.001}};
  for (const auto& [x, rate] : table) EXPECT_EQ(neural_feature_rate(x), rate) << x;
}

// Its one weight is the number of epochs trained; the validation loss of
// epoch k is script[k].
class ScriptedFeatureNet final : public net::FeatureNet {
 public:
  explicit ScriptedFeatureNet(std::vector<double> script) : script_(std::move(script)) {}
  double train_batch(const net::FeatureBatch& b) override {
    if (!trained_) rates.push_back(lr_);
    trained_ = true;
    rows += b.rows;
    return 1;
  }
  double eval_loss(const net::FeatureBatch&) override {
    if (trained_) ++epoch_;
    trained_ = false;
    return script_.at(static_cast<std::size_t>(epoch_ - 1));
  }
  net::Tensor features(const net::FeatureBatch& b) override {
    return {.shape = {b.rows, 1}, .data = std::vector<float>(static_cast<std::size_t>(b.rows), float(epoch_))};
  }
  double lr() const override { return lr_; }
  void set_lr(double v) override { lr_ = v; }
  net::WeightSet get_weights() const override { return {net::Tensor{.shape = {1}, .data = {float(epoch_)}}}; }
  void set_weights(const net::WeightSet& w) override { loaded = static_cast<int>(w.at(0).data.at(0)); }
  void zero_unseen_codes() override { zeroed = true; }
  std::vector<std::string> summary() const override { return {}; }

  std::vector<double> rates;
  std::int64_t rows = 0;
  int loaded = -1;
  bool zeroed = false;

 private:
  std::vector<double> script_;
  double lr_ = 1e-3;
  bool trained_ = false;
  int epoch_ = 0;
};

TEST(FeatureNetwork, LoopSetsTheRatesKeepsTheLaterBestEpochAndZeroesTheUnseenCode) {
  ScriptedFeatureNet* last = nullptr;
  tr::NeuralFeatureNetSettings settings;
  settings.numeric = 1;
  FeatureNetworkModel m(settings, [&](const net::FeatureNetSpec&) {
    auto n = std::make_unique<ScriptedFeatureNet>(std::vector<double>{0.5, 0.4, 0.4});
    last = n.get();
    return std::unique_ptr<net::FeatureNet>(std::move(n));
  });
  tr::NeuralFeatureInputs train{.rows = 300, .numeric = std::vector<float>(300, 1.0f), .codes = {}};
  tr::NeuralFeatureInputs valid{.rows = 70, .numeric = std::vector<float>(70, 1.0f), .codes = {}};
  m.fit(train, std::vector<float>(300, 0.0f), valid, std::vector<float>(70, 0.0f), 1);
  EXPECT_EQ(last->rates, (std::vector<double>{0.001, 0.1, 0.01}));
  EXPECT_EQ(last->rows, 3 * 300);  // batches of 128: 128, 128, 44 per epoch
  EXPECT_EQ(last->loaded, 3);      // 0.4 twice: the later epoch
  EXPECT_TRUE(last->zeroed);
  EXPECT_EQ(m.val_loss(), (std::vector<double>{0.5, 0.4, 0.4}));

  // A loss that is never a number beats no epoch: the weights from before
  // the first epoch come back.
  FeatureNetworkModel lost(settings, [&](const net::FeatureNetSpec&) {
    auto n = std::make_unique<ScriptedFeatureNet>(std::vector<double>(3, std::nan("")));
    last = n.get();
    return std::unique_ptr<net::FeatureNet>(std::move(n));
  });
  lost.fit(train, std::vector<float>(300, 0.0f), valid, std::vector<float>(70, 0.0f), 1);
  EXPECT_EQ(last->loaded, 0);
  EXPECT_TRUE(last->zeroed);
}

TEST(FeatureNetwork, TransformerOnTheLibraryGivesBottleneckColumnsAndReloads) {
  try {
    (void)network_backend();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "the network library did not load: " << e.what();
  }
  testing::load_settings();
  register_neural_feature_networks();
  std::vector<double> a, y;
  std::vector<std::optional<std::string>> c;
  for (int r = 0; r < 300; ++r) {
    a.push_back(std::sin(r * 0.7));
    c.push_back(std::string(1, static_cast<char>('p' + r % 4)));
    y.push_back((a.back() > 0) != (r % 4 == 1) ? 1 : 0);
  }
  const fk::Frame X({fk::Column::from_vector(a), fk::Column::from_strings(c)}, {"a", "c"});
  auto t = std::make_shared<tr::NeuralNetFeaturesTransformer>(3, std::vector<double>{1.0}, "BatchNorm_ELU", true,
                                                              std::vector<std::string>{"a"},
                                                              std::vector<std::string>{"c"}, 16, 42);
  const fk::Frame out = t->fit_transform(X, fk::Column::from_vector(y));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"NNfeat:ac.0", "NNfeat:ac.1", "NNfeat:ac.2"}));
  ASSERT_EQ(out.nrows(), 300u);
  double spread = 0;
  for (std::size_t r = 0; r < 300; ++r) {
    ASSERT_TRUE(std::isfinite(out.column(0).get(r).as_double()));
    spread = std::max(spread, std::abs(out.column(0).get(r).as_double() - out.column(0).get(0).as_double()));
  }
  EXPECT_GT(spread, 0);
  // Two categories never seen share the zeroed embedding row: equal features.
  const fk::Frame later({fk::Column::from_vector(std::vector<double>{0.3, 0.3}),
                         fk::Column::from_strings(std::vector<std::optional<std::string>>{"zz", "yy"})},
                        {"a", "c"});
  const fk::Frame f = t->transform(later);
  for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(f.column(j).get(0).as_double(), f.column(j).get(1).as_double());
  const std::string env = storage::dumps_obj(t);
  const auto back = storage::loads_envelope<std::shared_ptr<tr::NeuralNetFeaturesTransformer>>(
      storage::decode_envelope(env, "neural features"), "neural features");
  const fk::Frame again = back->transform(X);
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t r = 0; r < 300; ++r)
      EXPECT_NEAR(again.column(j).get(r).as_double(), out.column(j).get(r).as_double(), 1e-6);
  // No bottleneck unit: built without names, refused by the network at fit.
  tr::NeuralNetFeaturesTransformer none(0, std::vector<double>{1.0}, "BatchNorm_ELU", true,
                                        std::vector<std::string>{"a"}, std::vector<std::string>{}, 16, 42);
  EXPECT_THROW(none.fit(X, fk::Column::from_vector(y)), ValueError);
  tr::set_neural_feature_library({});
}

}  // namespace
}  // namespace vennelcore::models
