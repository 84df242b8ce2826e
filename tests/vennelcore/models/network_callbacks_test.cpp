// The network family's training callbacks and schedules without the
// network library: a recording context stands in for the network, and the
// worked tables of each schedule are the expected values.
#include <gtest/gtest.h>

#include <cmath>

#include "models_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/networks/callbacks.h"

namespace vennelcore::models {
namespace {

// A "network" whose one weight is a number the test sets; rates and
// momenta are plain fields.
class FakeContext : public net::TrainContext {
 public:
  double lr_ = 0, momentum_ = 0, beta_1_ = 0;
  bool has_momentum_ = true, has_beta_1_ = true;
  float weight = 0;
  double lr() const override { return lr_; }
  void set_lr(double v) override { lr_ = v; }
  bool has_momentum() const override { return has_momentum_; }
  double momentum() const override { return momentum_; }
  void set_momentum(double m) override { momentum_ = m; }
  bool has_beta_1() const override { return has_beta_1_; }
  double beta_1() const override { return beta_1_; }
  void set_beta_1(double b) override { beta_1_ = b; }
  net::WeightSet get_weights() const override { return {net::Tensor{.shape = {1}, .data = {weight}}}; }
  void set_weights(const net::WeightSet& w) override { weight = w.at(0).data.at(0); }
};

class NetworkCallbacks : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
};

TEST_F(NetworkCallbacks, BestWeightsPutBackTheLowestEpochAndKeepTheLastWithoutTheKey) {
  struct Case {
    std::vector<std::optional<double>> values;  // none: key absent that epoch
    float expected_weight;
    std::int64_t stopped;
  };
  const double nan = std::nan("");
  // Weight before training is 100; after epoch e it is e.
  const Case cases[] = {
      {{0.5, 0.4, 0.4}, 2, 2},                             // ties: the later epoch
      {{0.3, 0.9, 0.8}, 0, 0},                             // the first epoch stays best
      {{nan, nan, nan}, 100, 0},                           // no value ever improves
      {{std::nullopt, std::nullopt, std::nullopt}, 2, 0},  // never reported: the last epoch's weights stay
      {{std::nullopt, 0.7, std::nullopt}, 1, 1},
  };
  for (const Case& c : cases) {
    FakeContext ctx;
    ctx.weight = 100;
    BestModelWeights cb;
    cb.on_train_begin(ctx);
    for (std::size_t e = 0; e < c.values.size(); ++e) {
      ctx.weight = static_cast<float>(e);
      net::Logs logs{{"loss", 1.0}};
      if (c.values[e]) logs.push_back({"val_loss", *c.values[e]});
      cb.on_epoch_end(ctx, static_cast<std::int64_t>(e), logs);
    }
    cb.on_train_end(ctx);
    EXPECT_EQ(ctx.weight, c.expected_weight);
    EXPECT_EQ(cb.stopped_epoch, c.stopped);
  }
  // A second fit starts again from infinity and its own initial weights.
  FakeContext ctx;
  BestModelWeights cb("loss");
  cb.on_train_begin(ctx);
  cb.on_epoch_end(ctx, 0, {{"loss", 0.1}});
  ctx.weight = 7;
  cb.on_train_begin(ctx);
  ctx.weight = 8;
  cb.on_epoch_end(ctx, 0, {{"loss", 0.5}});
  cb.on_train_end(ctx);
  EXPECT_EQ(ctx.weight, 8);
  EXPECT_EQ(cb.best, 0.5);
}

TEST_F(NetworkCallbacks, SnapshotScheduleTable) {
  struct Case {
    std::int64_t epochs, snapshots, check;
    std::vector<std::int64_t> after;
  };
  const Case cases[] = {{10, 3, 3, {2, 5, 8}}, {30, 2, 15, {14, 29}}, {31, 3, 10, {9, 19, 29}},
                        {4, 2, 2, {1, 3}},     {3, 2, 1, {1, 2}},     {2, 2, 1, {1}},
                        {1, 1, 1, {}}};
  for (const Case& c : cases) {
    FakeContext ctx;
    SnapshotModelCheckpoint cb(c.epochs, c.snapshots);
    EXPECT_EQ(cb.check, c.check);
    for (std::int64_t e = 0; e < c.epochs; ++e) {
      ctx.weight = static_cast<float>(e);
      cb.on_epoch_end(ctx, e, {});
    }
    std::vector<std::int64_t> got;
    for (const auto& w : cb.models_weights) got.push_back(static_cast<std::int64_t>(w.at(0).data.at(0)));
    EXPECT_EQ(got, c.after) << c.epochs << "/" << c.snapshots;
  }
  // A second fit appends after the first.
  FakeContext ctx;
  SnapshotModelCheckpoint cb(2, 2);
  cb.on_epoch_end(ctx, 1, {});
  cb.on_epoch_end(ctx, 1, {});
  EXPECT_EQ(cb.models_weights.size(), 2u);
  // No snapshots at all is a division by zero at once; more snapshots than
  // epochs leave a spacing of 0: a one-epoch fit completes without a
  // snapshot, the end of a later epoch fails.
  EXPECT_THROW(SnapshotModelCheckpoint(3, 0), ZeroDivisionError);
  SnapshotModelCheckpoint wide(1, 2);
  EXPECT_EQ(wide.check, 0);
  wide.on_epoch_end(ctx, 0, {});
  EXPECT_TRUE(wide.models_weights.empty());
  EXPECT_THROW(wide.on_epoch_end(ctx, 1, {}), ZeroDivisionError);
}

TEST_F(NetworkCallbacks, CyclicRatesTable) {
  // base 0.25, max 1.25, step 2; exp_range with gamma 0.5.
  const std::vector<std::tuple<double, double, double, double>> table = {
      {0, 0.25, 0.25, 0.25},     {1, 0.75, 0.75, 0.5},  {2, 1.25, 1.25, 0.5},
      {3, 0.75, 0.75, 0.3125},   {4, 0.25, 0.25, 0.25}, {5, 0.75, 0.5, 0.265625},
      {6, 1.25, 0.75, 0.265625}, {8, 0.25, 0.25, 0.25}, {10, 1.25, 0.5, 0.2509765625}};
  CyclicLR tri(0.25, 1.25, 2, "triangular"), tri2(0.25, 1.25, 2, "triangular2"),
      exp(0.25, 1.25, 2, "exp_range", 0.5), exp1(0.25, 1.25, 2, "exp_range");
  for (const auto& [c, a, b, e] : table) {
    for (CyclicLR* cb : {&tri, &tri2, &exp, &exp1}) cb->clr_iterations = c;
    EXPECT_DOUBLE_EQ(tri.clr(), a) << c;
    EXPECT_DOUBLE_EQ(tri2.clr(), b) << c;
    EXPECT_DOUBLE_EQ(exp.clr(), e) << c;
    EXPECT_DOUBLE_EQ(exp1.clr(), a) << c;  // gamma 1 is triangular
  }
  // A custom scale function sees the cycle number or the iteration count.
  std::vector<double> seen;
  const auto record = [&](double v) {
    seen.push_back(v);
    return 1.0;
  };
  CyclicLR cyc(0, 1, 2, "nonsense", 1.0, record, "cycle");
  CyclicLR its(0, 1, 2, "nonsense", 1.0, record, "iterations");
  cyc.clr_iterations = its.clr_iterations = 5;
  (void)cyc.clr();
  (void)its.clr();
  EXPECT_EQ(seen, (std::vector<double>{2.0, 5.0}));

  // Training: the first batch runs at base_lr; a reset restarts the count;
  // a second fit continues where the first stopped.
  FakeContext ctx;
  tri.reset();
  tri.on_train_begin(ctx);
  EXPECT_DOUBLE_EQ(ctx.lr(), 0.25);
  tri.on_batch_end(ctx, 0, {});
  tri.on_batch_end(ctx, 1, {});
  EXPECT_DOUBLE_EQ(ctx.lr(), 1.25);
  tri.on_train_begin(ctx);
  EXPECT_DOUBLE_EQ(ctx.lr(), 1.25);
  tri.reset(0.0);
  EXPECT_EQ(tri.base_lr, 0.0);
  tri.on_batch_end(ctx, 0, {});
  EXPECT_DOUBLE_EQ(ctx.lr(), 0.625);
  EXPECT_EQ(tri.trn_iterations, 3.0);

  // An unknown mode and a step size of 0 are made without complaint; the
  // first fit starts at base_lr and its first batch end fails, both counters
  // advanced.
  for (CyclicLR bad : {CyclicLR(0.1, 1, 2, "triangle"), CyclicLR(0.1, 1, 0)}) {
    FakeContext c;
    bad.on_train_begin(c);
    EXPECT_DOUBLE_EQ(c.lr(), 0.1);
    EXPECT_ANY_THROW(bad.on_batch_end(c, 0, {}));
    EXPECT_EQ(bad.trn_iterations, 1.0);
    EXPECT_EQ(bad.clr_iterations, 1.0);
  }
  EXPECT_THROW(CyclicLR(0.1, 1, 2, "triangle").clr(), AttributeError);
  EXPECT_THROW(CyclicLR(0.1, 1, 0).clr(), ZeroDivisionError);
  // "exp_range" with a gamma above 1: a power beyond the double range fails
  // the batch instead of setting an infinite (or NaN) rate.
  CyclicLR grow(0.1, 1, 2, "exp_range", 2.0);
  grow.clr_iterations = 1023;
  EXPECT_TRUE(std::isfinite(grow.clr()));
  grow.clr_iterations = 1024;
  EXPECT_THROW(grow.on_batch_end(ctx, 0, {}), OverflowError);
  EXPECT_EQ(grow.clr_iterations, 1025.0);
}

TEST_F(NetworkCallbacks, OneCycleCurvesAndTheSevenStepCase) {
  OneCycleLR cb(10, 10, 0.01);
  EXPECT_EQ(cb.num_iterations, 100);
  EXPECT_EQ(cb.mid_cycle_id, 45);
  EXPECT_DOUBLE_EQ(cb.scale, 0.1);
  EXPECT_TRUE(cb.update_momentum);
  const std::vector<std::tuple<double, double>> lrs = {{0, 0.001},     {1, 0.0012},   {45, 0.01},
                                                       {46, 0.0098},   {90, 0.001},   {91, 0.000901},
                                                       {95, 0.000505}, {100, 0.00001}};
  for (const auto& [c, lr] : lrs) {
    cb.clr_iterations = c;
    EXPECT_NEAR(cb.compute_lr(), lr, 1e-12) << c;
  }
  EXPECT_EQ(cb.clr_iterations, 0);  // the cycle completed at c = N
  const std::vector<std::tuple<double, double>> moms = {{0, 0.95}, {45, 0.85}, {90, 0.95}, {97, 0.95}};
  for (const auto& [c, m] : moms) {
    cb.clr_iterations = c;
    EXPECT_NEAR(cb.compute_momentum(), m, 1e-12) << c;
  }

  OneCycleLR seven(1, 7, 0.01);
  EXPECT_EQ(seven.mid_cycle_id, 3);
  const double expect[] = {0.001, 0.004, 0.007, 0.01, 0.007, 0.004, 0.001, 0.00001};
  for (int c = 0; c <= 7; ++c) {
    seven.clr_iterations = c;
    EXPECT_NEAR(seven.compute_lr(), expect[c], 1e-12) << c;
  }

  OneCycleLR scaled(10, 10, 0.01, 0.1, 0.2);
  scaled.clr_iterations = 0;
  EXPECT_NEAR(scaled.compute_lr(), 0.002, 1e-12);
  scaled.clr_iterations = 45;
  EXPECT_NEAR(scaled.compute_lr(), 0.04, 1e-12);
  scaled.clr_iterations = 100;
  EXPECT_NEAR(scaled.compute_lr(), 0.00002, 1e-12);

  // Two batches in all: the rising phase is kept at one iteration instead
  // of dividing by zero at the start of training.
  OneCycleLR tiny(1, 2, 0.01);
  EXPECT_EQ(tiny.mid_cycle_id, 1);
  FakeContext ctx;
  tiny.on_train_begin(ctx);
  EXPECT_NEAR(ctx.lr(), 0.001, 1e-12);
}

TEST_F(NetworkCallbacks, OneCycleTrainingRecordsAndRefusals) {
  for (const double bad : {-0.1, 1.1}) try {
      OneCycleLR(1, 1, 0.01, bad);
      FAIL();
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "`end_percentage` must be between 0 and 1");
    }
  EXPECT_NO_THROW(OneCycleLR(10, 1, 0.01, 0.0));
  EXPECT_NO_THROW(OneCycleLR(10, 1, 0.01, 1.0));
  try {
    OneCycleLR(1, 1, 0.01, 0.1, 1.5);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "`scale_percentage` must be between 0 and 1");
  }

  // Adam as the network model uses it: beta_1 recorded before each update,
  // the logs after, in their order; the verbose report prints the last.
  OneCycleLR cb(2, 2, 0.01, 0.1, std::nullopt, "Adam", 0.95, 0.85, true);
  FakeContext ctx;
  cb.on_train_begin(ctx);
  EXPECT_NEAR(ctx.beta_1(), 0.95, 1e-12);
  cb.on_batch_end(ctx, 0, {{"loss", 3.0}, {"lr", 9.0}});
  cb.on_batch_end(ctx, 1, {{"loss", 2.0}});
  ASSERT_EQ(cb.history.items().size(), 3u);
  EXPECT_EQ(cb.history.items()[0].first, "lr");
  EXPECT_EQ(cb.history.items()[1].first, "beta_1");
  EXPECT_EQ(cb.history.items()[2].first, "loss");
  EXPECT_EQ(cb.history.at("lr").size(), 3u);  // the logs' "lr" joins the same list
  EXPECT_NEAR(cb.history.at("lr")[0], 0.001, 1e-12);
  EXPECT_EQ(cb.epoch_report(), pyformat(" - lr: %0.5f - beta_1: %0.2f ", cb.history.at("lr").back(),
                                        cb.history.at("beta_1").back()));

  const auto fails = [](OneCycleLR cb2, FakeContext c, const char* text) {
    try {
      cb2.on_train_begin(c);
      ADD_FAILURE() << text;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  FakeContext no_beta;
  no_beta.has_beta_1_ = false;
  fails(OneCycleLR(1, 10, 0.01, 0.1, std::nullopt, "Adam"), no_beta,
        "beta_1 can be updated only on Adam optimizer !");
  FakeContext no_mom;
  no_mom.has_momentum_ = false;
  fails(OneCycleLR(1, 10, 0.01), no_mom, "Momentum can be updated only on SGD optimizer !");
  fails(OneCycleLR(1, 10, 0.01, 0.1, std::nullopt, "sgd"), FakeContext{},
        "Optimizer can be 'SGD' or 'Adam', got sgd");
  // Without momentum any optimizer text is accepted and the report is short.
  OneCycleLR plain(1, 10, 0.01, 0.1, std::nullopt, "whatever", std::nullopt);
  FakeContext c2;
  plain.on_train_begin(c2);
  plain.on_batch_end(c2, 0, {});
  EXPECT_EQ(plain.epoch_report(), " - lr: 0.00100 ");
}

TEST_F(NetworkCallbacks, RangeFinderRatesSmoothingStopAndProposal) {
  LRFinder f(1e-5, 1e-2, 3);
  FakeContext ctx;
  f.on_train_begin(ctx);
  for (int i = 0; i < 5; ++i) f.on_batch_end(ctx, i, {{"loss", 1.0}});
  const std::vector<double>& lr = f.history.at("lr");
  const double expect[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(lr[static_cast<std::size_t>(i)] / expect[i], 1.0, 1e-9);
  EXPECT_EQ(f.history.at("iterations"), (std::vector<double>{1, 2, 3, 4, 5}));

  LRFinder s(1e-5, 1e-2, 3);
  FakeContext c2;
  s.on_train_begin(c2);
  s.on_batch_end(c2, 0, {{"loss", 2.0}});
  s.on_batch_end(c2, 1, {{"loss", 1.0}});
  EXPECT_DOUBLE_EQ(s.history.at("avg_loss")[0], 2.0);
  EXPECT_NEAR(s.history.at("avg_loss")[1], 0.0592 / 0.0396, 1e-12);

  // Stop rule: exactly 4 x best continues, above stops without a record.
  LRFinder stop(1e-5, 1e-2, 3, 0.0);  // beta 0: the smoothed loss is the loss
  FakeContext c3;
  stop.on_train_begin(c3);
  stop.on_batch_end(c3, 0, {{"loss", 1.0}});
  stop.on_batch_end(c3, 1, {{"loss", 4.0}});
  EXPECT_FALSE(c3.stop_training);
  const double rate = c3.lr();
  stop.on_batch_end(c3, 2, {{"loss", 4.0000001}});
  EXPECT_TRUE(c3.stop_training);
  EXPECT_EQ(stop.history.at("lr").size(), 2u);
  EXPECT_EQ(c3.lr(), rate);
  EXPECT_EQ(stop.iteration, 3);

  // Without a step size, or with a minimum rate of 0, the first batch end
  // fails when it asks for the multiplier: the loss is averaged, nothing is
  // recorded and the rate stays at min_lr.
  for (LRFinder bad : {LRFinder(1e-5, 1e-2), LRFinder(0.0, 1e-2, 3), LRFinder(1e-5, 1e-2, 0.0)}) {
    FakeContext c;
    bad.on_train_begin(c);
    const double start = c.lr();
    EXPECT_ANY_THROW(bad.on_batch_end(c, 0, {{"loss", 2.0}}));
    EXPECT_EQ(bad.iteration, 1);
    EXPECT_DOUBLE_EQ(bad.best_loss, 2.0);
    EXPECT_EQ(bad.history.find("lr"), nullptr);
    EXPECT_EQ(c.lr(), start);
  }
  EXPECT_THROW(LRFinder(1e-5, 1e-2).clr(), TypeError);
  EXPECT_THROW(LRFinder(0.0, 1e-2, 3).clr(), ZeroDivisionError);
  EXPECT_THROW(stop.on_batch_end(c3, 3, {}), ValueError);
}

TEST_F(NetworkCallbacks, RangeFinderProposalWindowAndFallbacks) {
  const auto run = [](std::vector<double> losses) {
    LRFinder f(1e-5, 0.1, 100, 0.0);
    FakeContext ctx;
    f.on_train_begin(ctx);
    for (std::size_t i = 0; i < losses.size(); ++i)
      f.on_batch_end(ctx, static_cast<std::int64_t>(i), {{"loss", losses[i]}});
    return std::make_pair(f.get_learning_rate(), f.history.at("lr"));
  };
  // 20 records: only records 11 to 15 count; the earliest lowest wins.
  std::vector<double> l20(20, 1.0);
  l20[2] = 0.3;  // outside the window
  l20[12] = 0.5;
  l20[13] = 0.5;
  auto [lr20, rates20] = run(l20);
  EXPECT_DOUBLE_EQ(lr20, rates20[12] * 0.1);
  // 16 records: the window is record 11 alone.
  auto [lr16, rates16] = run(std::vector<double>(16, 1.0));
  EXPECT_DOUBLE_EQ(lr16, rates16[10] * 0.1);
  // 15 records leave an empty window: the search fails, naming the count.
  try {
    run(std::vector<double>(15, 1.0));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("recorded 15 batches"), std::string::npos) << e.what();
  }
  EXPECT_THROW(LRFinder(1e-5, 0.1, 100).get_learning_rate(), KeyError);
  // A NaN loss stays in the running average, and the first NaN of the
  // window counts as its lowest: a NaN at record 11 takes record 11's rate
  // even when a later finite record is lower.
  std::vector<double> l_nan(20, 1.0);
  l_nan[10] = std::nan("");
  auto [lrn, ratesn] = run(l_nan);
  EXPECT_DOUBLE_EQ(lrn, ratesn[10] * 0.1);
  std::vector<double> l_late(20, 1.0);
  l_late[12] = 0.5;
  l_late[14] = std::nan("");
  auto [lrl, ratesl] = run(l_late);
  EXPECT_DOUBLE_EQ(lrl, ratesl[14] * 0.1);
}

TEST_F(NetworkCallbacks, OrthogonalityPenaltyExamples) {
  const auto t = [](std::int64_t r, std::int64_t c, std::vector<float> d) {
    return net::Tensor{.shape = {r, c}, .data = std::move(d)};
  };
  const net::Tensor x = t(2, 2, {1, 0, 1, 1});
  EXPECT_DOUBLE_EQ((OrtRegularizer{0.5, 0.01}).penalty(x), 1.0);
  EXPECT_DOUBLE_EQ((OrtRegularizer{0.001, 0.01}).penalty(x), 0.0);
  EXPECT_DOUBLE_EQ((OrtRegularizer{0.001, 0.0}).penalty(x), 0.002);
  EXPECT_DOUBLE_EQ((OrtRegularizer{0.5, 1.0}).penalty(x), 0.0);                   // equal to tau: strict
  EXPECT_DOUBLE_EQ((OrtRegularizer{1, 0}).penalty(t(2, 2, {1, 1, 2, -2})), 0.0);  // rows orthogonal
  EXPECT_DOUBLE_EQ((OrtRegularizer{1, 0}).penalty(t(3, 2, {1, 0, 0, 1, 1, 1})), 4.0);
  EXPECT_DOUBLE_EQ((OrtRegularizer{1, 0}).penalty(t(1, 3, {1, 2, 3})), 0.0);
  EXPECT_DOUBLE_EQ((OrtRegularizer{}).penalty(x), 0.0);
  const OrtRegularizer r{0.5, 0.2};
  EXPECT_EQ(r.get_config(), (std::vector<std::pair<std::string, double>>{{"alpha", 0.5}}));
  EXPECT_EQ(OrtRegularizer::from_config(0.5).tau, 0.01);
}

TEST_F(NetworkCallbacks, StepCountsAndCosineSchedule) {
  const std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t> steps[] = {
      {1000, 64, 3, 18}, {1000, 100, 4, 12}, {10, 64, 4, 4},  {2, 64, 4, 2},
      {0, 64, 1, 0},     {640, 64, 1, 10},   {641, 64, 1, 11}};
  for (const auto& [n, b, c, s] : steps) EXPECT_EQ(calc_steps(n, b, c), s) << n << " " << b << " " << c;
  EXPECT_THROW(calc_steps(10, 0, 1), ValueError);
  EXPECT_THROW(calc_steps(10, 1, 0), ValueError);

  EXPECT_DOUBLE_EQ(cosine_anneal_schedule(0, 30, 2, 0.01), 0.01);
  EXPECT_DOUBLE_EQ(cosine_anneal_schedule(15, 30, 2, 0.01), 0.01);
  EXPECT_NEAR(cosine_anneal_schedule(5, 30, 2, 0.01), 0.0075, 1e-15);
  EXPECT_NEAR(cosine_anneal_schedule(14, 30, 2, 0.01), 0.000109, 1e-6);
  EXPECT_NEAR(cosine_anneal_schedule(29, 30, 2, 0.01), 0.000109, 1e-6);
  for (int t = 0; t < 5; ++t) EXPECT_DOUBLE_EQ(cosine_anneal_schedule(t, 5, 2, 1.0), t % 2 ? 0.5 : 1.0);
  EXPECT_DOUBLE_EQ(cosine_anneal_schedule(1, 3, 2, 0.3), 0.3);  // P = 1
  EXPECT_DOUBLE_EQ(cosine_anneal_schedule(30, 31, 3, 0.2), 0.2);
}

}  // namespace
}  // namespace vennelcore::models
