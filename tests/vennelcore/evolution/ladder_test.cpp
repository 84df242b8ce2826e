// The bootstrapped ladder: recording the first valid score, the accept and
// reject rule, the paired bootstrap's seeds and task split, the weights
// repair, the sizing policy and the individual's side of it.
#include "vennelcore/evolution/individual/ladder.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "evolution_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/pools/thread_budget.h"

namespace vennelcore::evolution::testing {
namespace {

using framekit::NdArray;

class LadderTest : public EvolutionTest {};

// Scorers are called with actual values, predictions, weights and labels, the last two as null
// pointers when absent.
metrics::ScorerFn rmse() {
  return metrics::scorer_entry("RMSE").score_f;
}

NdArray arr(std::vector<double> v) {
  return NdArray::from_vector(v);
}

// 200 actual values and predictions off by one at row 0 only.
struct Fixture {
  // The single error of 1 in 200 rows gives a base RMSE of sqrt(1 / 200), about 0.0707, against
  // which the cases below are judged.
  std::vector<double> actual, base;
  Fixture() {
    for (int i = 0; i < 200; ++i) {
      actual.push_back(i % 7);
      base.push_back(i % 7);
    }
    base[0] += 1.0;
  }
};

// The ladder replaces its record only when the new score differs from it by more than the spread
// of the bootstrap samples. Both directions count: a clearly worse score is recorded just as a
// clearly better one is.
TEST_F(LadderTest, AcceptRejectTable) {
  const Fixture f;
  struct Case {
    const char* what;
    std::function<std::vector<double>(std::vector<double>)> change;
    std::int64_t iters;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {"equal score", [](auto p) { return p; }, 20, false},
      {"error moves to another row",
       [](auto p) {
         // The error leaves row 0 and a slightly larger one appears in row 1. The full score moves
         // from sqrt(1 / 200) to sqrt(1.0002 / 200), far less than resampling the rows does, so
         // the old record stays.
         p[0] -= 1.0;
         p[1] += 1.0001;
         return p;
       },
       20, false},
      {"much better",
       [](auto p) {
         // Removing the only error takes the score from about 0.0707 to 0.
         p[0] -= 1.0;
         return p;
       },
       20, true},
      {"much worse",
       [](auto p) {
         // Half of the rows are now off by 3 and row 0 by 4, which gives sqrt(907 / 200), about
         // 2.13.
         for (std::size_t i = 0; i < p.size(); i += 2) p[i] += 3.0;
         return p;
       },
       20, true},
      {"one sample: threshold 0",
       [](auto p) {
         // The change in score is only a few millionths, but a single sample has no spread, so any
         // difference exceeds the threshold.
         p[5] += 0.01;
         return p;
       },
       1, true},
  };
  for (const Case& c : cases) {
    BootstrappedLadder l(rmse(), arr(f.actual), c.iters, std::nullopt, std::nullopt, std::nullopt, 200);
    // The twin generator has the same seed and is never drawn from, so equal states prove that the
    // ladder took no random numbers.
    core::RandomState rnd(1), untouched(1);
    const double first = l.score(arr(f.base), rnd);
    EXPECT_EQ(first, l.empirical_loss) << c.what;
    EXPECT_EQ(rnd.get_state(), untouched.get_state()) << c.what;  // the first score draws nothing
    const NdArray next = arr(c.change(f.base));
    const double new_score = rmse()(arr(f.actual), next, nullptr, nullptr);
    const double got = l.score(next, rnd);
    // A recorded score replaces the score and the predictions together. After a rejection the
    // caller gets the old score back, not the one just computed, and the old predictions stay as
    // the base of the next comparison.
    if (c.recorded) {
      EXPECT_DOUBLE_EQ(got, new_score) << c.what;
      EXPECT_TRUE(framekit::allclose(*l.predictions, next)) << c.what;
    } else {
      EXPECT_DOUBLE_EQ(got, first) << c.what;
      EXPECT_TRUE(framekit::allclose(*l.predictions, arr(f.base))) << c.what;
    }
  }
}

TEST_F(LadderTest, MissingScoresRecordNothing) {
  const Fixture f;
  BootstrappedLadder l(rmse(), arr(f.actual), 10);
  core::RandomState rnd(2), untouched(2);
  std::vector<double> bad = f.base;
  // One NaN prediction is enough to turn the mean of squares, and so the score, into NaN.
  bad[3] = std::nan("");
  EXPECT_TRUE(std::isnan(l.score(arr(bad), rnd)));
  EXPECT_FALSE(l.predictions.has_value());
  // Infinity is the loss of a ladder that has recorded nothing. It has to survive the NaN, or the
  // next valid score would be compared with a missing record instead of becoming the first.
  EXPECT_EQ(l.empirical_loss, std::numeric_limits<double>::infinity());
  EXPECT_EQ(rnd.get_state(), untouched.get_state());
  const double first = l.score(arr(f.base), rnd);  // recorded as the first
  EXPECT_EQ(l.empirical_loss, first);
  // Predictions of strings are refused before scoring, even though a valid record exists by now.
  EXPECT_THROW(l.score(NdArray::from_strings({std::string("a")}), rnd), AssertionError);
}

// Seeds are drawn from the caller's generator up front, one per sample, so the results and the
// generator's final state do not depend on how the samples are divided into tasks.
TEST_F(LadderTest, BootstrapDrawsOneSeedPerSampleWhateverTheSplit) {
  const Fixture f;
  BootstrappedLadder l(rmse(), arr(f.actual), 7, std::nullopt, std::nullopt, std::nullopt, 50);
  // Setting the record directly gives the bootstrap something to compare with and spares a call to
  // score().
  l.predictions = arr(f.base);
  core::RandomState rnd(9), replay(9);
  const auto [c, n] = l.bootstrapped_scores(arr(f.actual), rnd);
  EXPECT_EQ(c.size(), 7u);  // 200 rows: one task, the count stays
  std::vector<std::int64_t> seeds;
  // Repeats the expected draws on a second generator. The equal states afterwards show that seven
  // samples cost exactly seven draws from this range.
  for (int i = 0; i < 7; ++i) seeds.push_back(replay.randint(0, 1000000));
  EXPECT_EQ(rnd.get_state(), replay.get_state());
  const NdArray a = arr(f.actual), s = arr(f.base), p = arr(f.actual);
  // The inputs hold pointers, so the arrays are named locals that outlive the calls below;
  // temporaries would dangle.
  const SampleInputs in{.scorer = rmse(), .actuals = &a, .self_preds = &s, .preds = &p, .sample_size = 50};
  const auto whole = score_samples(0, 7, seeds, 200, in);
  // The seed list covers just the given range and starts at its first sample, whereas the index in
  // a result counts over the whole run. That is why head and tail joined equal the undivided call,
  // indices included.
  auto head = score_samples(0, 3, {seeds.begin(), seeds.begin() + 3}, 200, in);
  const auto tail = score_samples(3, 7, {seeds.begin() + 3, seeds.end()}, 200, in);
  head.insert(head.end(), tail.begin(), tail.end());
  EXPECT_EQ(whole, head);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(std::get<1>(whole[i]), c[i]);
    EXPECT_EQ(std::get<2>(whole[i]), n[i]);
    EXPECT_EQ(std::get<2>(whole[i]), 0.0);  // the new predictions are exact
  }
  EXPECT_TRUE(score_samples(4, 4, {}, 200, in).empty());
  // Sizes that would divide by zero are refused.
  BootstrappedLadder none(rmse(), arr(f.actual), 0);
  none.predictions = arr(f.base);
  EXPECT_THROW(none.bootstrapped_scores(arr(f.actual), rnd), ValueError);
  std::vector<std::optional<std::pair<double, double>>> out(8);
  // Results are stored by the index they carry, so tasks may finish in any order. The target must
  // already have its full length: index 7 needs eight slots.
  insert_result(out, {{7, 1.0, 2.0}});
  EXPECT_EQ(out[7], std::make_pair(1.0, 2.0));
}

// A ladder without a record bootstraps against zeros of the engine's element
// type, which stay recorded.
TEST_F(LadderTest, BootstrapWithoutRecordFillsZerosOfTheGlobalType) {
  const Fixture f;
  for (const framekit::DType t : {framekit::DType::float32, framekit::DType::float64}) {
    // The element type is switched before the ladder is built and restored when the scope ends, so
    // one pass cannot affect the next.
    const metrics::ScopedDtypeGlobal scope(t);
    BootstrappedLadder l(rmse(), arr(f.actual), 3);
    core::RandomState rnd(4);
    const auto [c, n] = l.bootstrapped_scores(arr(f.base), rnd);
    // The bootstrap itself stores the zeros, so a call that looks like a pure computation changes
    // the ladder.
    ASSERT_TRUE(l.predictions);
    EXPECT_EQ(l.predictions->dtype(), t);
    EXPECT_EQ(framekit::sum(*l.predictions), 0.0);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_GT(c[0], 0.0);  // the zeros' error on the drawn rows
  }
}

TEST_F(LadderTest, BootstrapOfLargeHoldoutsSplitsIntoTasksWithTheSameSamples) {
  std::vector<double> actual, base;
  for (int i = 0; i < 15000; ++i) {
    actual.push_back(i % 11);
    // Every 97th row is off by one, which makes 155 errors in 15000 rows, so samples of 1000 rows
    // give differing scores.
    base.push_back(i % 11 + (i % 97 == 0 ? 1.0 : 0.0));
  }
  // The setting decides whether the tasks run in the pool or in the calling thread. Seeds and data
  // are the same in both runs, so the scores have to match exactly.
  auto run = [&](bool in_caller) {
    set("use_dummy_pool_predict", Value(in_caller));
    BootstrappedLadder l(rmse(), arr(actual), 5, std::nullopt, std::nullopt, std::nullopt, 1000, 1);
    l.predictions = arr(base);
    core::RandomState rnd(4);
    auto r = l.bootstrapped_scores(arr(actual), rnd);
    return std::make_pair(r, l.iters);
  };
  const auto threads = run(false);
  const auto caller = run(true);
  EXPECT_EQ(threads.first.first, caller.first.first);
  EXPECT_EQ(threads.second, caller.second);
  // The split can raise the number of samples, and the ladder's iters is updated with it. Callers
  // have to read the count from there and not assume the 5 they asked for.
  EXPECT_EQ(threads.first.first.size(), static_cast<std::size_t>(threads.second));
  EXPECT_GE(threads.second, 5);
}

TEST_F(LadderTest, ATaskSplitOverThreadsGivesTheScoresOfOneThread) {
  const Fixture f;
  auto run = [&](int threads) {
    // The budget applies to the code within this scope, so it has to exist before the bootstrap
    // asks for its threads.
    const pools::ThreadBudget budget(pools::ThreadShare{.count = threads});
    BootstrappedLadder l(rmse(), arr(f.actual), 40, std::nullopt, std::nullopt, std::nullopt, 50);
    l.predictions = arr(f.base);
    core::RandomState rnd(3);
    auto r = l.bootstrapped_scores(arr(f.base), rnd);
    return std::make_pair(r, rnd.get_state());
  };
  const auto one = run(1);
  // 40 samples do not divide evenly by 3, so uneven shares are covered too.
  for (int threads : {2, 3, 5}) {
    const auto split = run(threads);
    EXPECT_EQ(split.first, one.first) << threads;
    EXPECT_EQ(split.second, one.second) << threads;
  }
  EXPECT_EQ(one.first.first.size(), 40u);
}

// A scorer that fails its first `g_failures_left` calls with an error of
// the kind `g_failure_kind` picks; a negative count fails every call.
int g_failures_left = 0;
int g_failure_kind = 0;
int g_scorer_calls = 0;
double flaky_scorer(const NdArray& actual, const NdArray& predicted, const NdArray* w,
                    const NdArray* labels) {
  ++g_scorer_calls;
  if (g_failures_left != 0) {
    // Only a positive count runs down. A negative one stays as it is and so never lets a call
    // through.
    if (g_failures_left > 0) --g_failures_left;
    // Covers the engine's own error type and two unrelated standard exceptions, since the retry
    // must not depend on the type thrown.
    switch (g_failure_kind) {
      case 0:
        throw ValueError("engine's error");
      case 1:
        throw std::out_of_range("index error");
      default:
        throw std::runtime_error("library's error");
    }
  }
  return rmse()(actual, predicted, w, labels);
}

TEST_F(LadderTest, FailedBootstrapAttemptsAreRetriedWhateverTheirError) {
  const Fixture f;
  const NdArray a = arr(f.actual), s = arr(f.base), p = arr(f.actual);
  const SampleInputs in{
      .scorer = flaky_scorer, .actuals = &a, .self_preds = &s, .preds = &p, .sample_size = 50};
  const SampleInputs plain{.scorer = rmse(), .actuals = &a, .self_preds = &s, .preds = &p, .sample_size = 50};
  const std::vector<std::int64_t> seeds{11, 12};
  for (int kind : {0, 1, 2}) {
    // Nine failures within the first iteration: its tenth attempt scores a
    // later sample of the same stream; the second iteration is untouched.
    g_failure_kind = kind;
    g_failures_left = 9;
    // An attempt ends at its first failing scorer call, so nine failures use up nine attempts and
    // the tenth, the last one allowed, succeeds.
    const auto r = score_samples(0, 2, seeds, 200, in);
    ASSERT_EQ(r.size(), 2u) << kind;
    EXPECT_EQ(std::get<0>(r[1]), 1);
    // Scoring the second sample alone, with its seed 12 and a scorer that works, gives the same
    // result. Each sample has its own random stream, so retries in the first cannot shift the
    // second.
    EXPECT_EQ(r[1], score_samples(1, 2, {12}, 200, plain)[0]) << kind;
    // A scorer that always fails ends the call at the tenth attempt, with
    // its own error.
    g_failures_left = -1;
    g_scorer_calls = 0;
    bool thrown = false;
    try {
      score_samples(0, 2, seeds, 200, in);
    } catch (const std::exception& e) {
      thrown = true;
      // All three messages contain this word, so the check holds for each kind and shows that the
      // original text is passed on.
      EXPECT_NE(std::string(e.what()).find("error"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(thrown) << kind;
    // Ten calls mean one per attempt, and also that the second seed was never started.
    EXPECT_EQ(g_scorer_calls, 10) << kind;
  }
  // Leaves the scorer working for whatever test uses it next.
  g_failures_left = 0;
}

TEST_F(LadderTest, ZeroWeightsAreRepairedOnceAndForAll) {
  const Fixture f;
  // Weights that sum to zero would make the weighted mean divide by zero. The ladder keeps tiny
  // positive weights in their place, so later scores use the repaired ones too.
  BootstrappedLadder l(rmse(), arr(f.actual), 5, std::nullopt, arr(std::vector<double>(200, 0.0)));
  core::RandomState rnd(1);
  const double s = l.score(arr(f.base), rnd);
  EXPECT_TRUE(std::isfinite(s));
  ASSERT_TRUE(l.sample_weight);
  EXPECT_GT(framekit::sum(*l.sample_weight), 0.0);
  for (const double w : l.sample_weight->to_doubles()) EXPECT_LT(w, 1e-4);
}

TEST_F(LadderTest, LabelsAreHeldAsCodes) {
  BootstrappedLadder l(rmse(), arr({1, 2, 3}), 10,
                       NdArray::from_strings({std::string("b"), std::string("a"), std::string("c")}));
  ASSERT_TRUE(l.labels);
  // Codes follow the sorted order of the labels, a = 0, b = 1, c = 2, so the input b, a, c becomes
  // 1, 0, 2.
  EXPECT_EQ(l.labels->to_doubles(), (std::vector<double>{1, 0, 2}));
  EXPECT_FALSE(BootstrappedLadder(rmse(), arr({1.0})).labels);
  std::vector<double> held = {1, 2, 3};
  NdArray src = arr(held);
  BootstrappedLadder copy(rmse(), src);
  // Changes the source after the ladder is built; the held 1.0 shows that the ladder has its own
  // copy of the actual values.
  src.set<double>(0, 99.0);
  EXPECT_EQ(copy.actual_values_holdout_set.get(0), 1.0);
}

TEST_F(LadderTest, SizingTable) {
  set("aux_threshold_data_size_large", Value(5000));  // 100 rows keep the base values
  set("min_bootstrap_samples", Value(1));
  set("max_bootstrap_samples", Value(1000));
  set("min_bootstrap_sample_size_factor", Value(0));
  set("max_bootstrap_sample_size_factor", Value(100));
  struct Case {
    std::int64_t accuracy, rows, iters;
    double factor;
  };
  // Up to 100 rows the base values apply; beyond that both shrink in proportion. At accuracy 10
  // the base is 100 samples and factor 3: 200 rows halve them to 50 and 1.5, cut to 1, and 400
  // rows leave 25 and 0.75, cut to 0. Zero rows keep the base values instead of dividing by zero,
  // and accuracy 11, outside the table, gets 50 and 1.
  for (const Case& c : {Case{0, 100, 20, 1}, Case{3, 100, 20, 1}, Case{4, 100, 30, 1}, Case{6, 100, 50, 1},
                        Case{8, 100, 70, 2}, Case{9, 100, 90, 2}, Case{10, 100, 100, 3}, Case{11, 100, 50, 1},
                        Case{10, 200, 50, 1}, Case{10, 400, 25, 0}, Case{10, 0, 100, 3}}) {
    const auto [it, f] = get_bootstrap_iters_sample_size_factor(c.accuracy, c.rows);
    EXPECT_EQ(it, c.iters) << c.accuracy << " " << c.rows;
    EXPECT_EQ(f, c.factor) << c.accuracy << " " << c.rows;
  }
  set("min_bootstrap_samples", Value(60));
  set("max_bootstrap_samples", Value(40));
  // The bounds contradict each other here, and the upper one wins: it is applied last.
  EXPECT_EQ(get_bootstrap_iters_sample_size_factor(10, 100).first, 40);
  EXPECT_THROW(get_bootstrap_iters_sample_size_factor(std::nullopt, 100), TypeError);
  set("aux_threshold_data_size_large", Value(0));
  EXPECT_EQ(message_of<ZeroDivisionError>([] { get_bootstrap_iters_sample_size_factor(10, 100); }),
            "float division by zero");
}

TEST_F(LadderTest, IndividualLaddersPerHoldoutSet) {
  const genes::GenePool pool = library_pool();
  IndividualPtr ind = make_individual(pool);
  // Accuracy 8 selects 70 samples and factor 2, so the expected sample size below is 2 * 1234 =
  // 2468.
  ind->accuracy = 8;
  std::vector<double> hold(1234, 1.0);
  std::vector<double> w(1234, 1.0);
  NdArray weights = arr(w);
  EXPECT_FALSE(ind->check_ladder(0));
  BootstrappedLadder& l = ind->init_ladder(rmse(), arr(hold), 0, std::nullopt, weights);
  // The returned reference is the stored ladder itself and not a copy, so changes through it reach
  // the individual.
  EXPECT_EQ(&l, &ind->ladder(0));
  EXPECT_EQ(l.iters, 70);
  EXPECT_EQ(l.sample_size, 2468);
  EXPECT_TRUE(ind->check_ladder(0));
  EXPECT_FALSE(ind->check_ladder(1));
  weights.set<double>(0, 50.0);  // the stored ladder has its own weights
  EXPECT_EQ(ind->ladder(0).sample_weight->get(0), 1.0);
  const auto state = ind->rnd().get_state();
  const double first = ind->score_ladder(0, arr(std::vector<double>(1234, 1.5)));
  // Every prediction is off by 0.5 under equal weights, so the error is exactly 0.5. As a first
  // score it draws nothing from the individual's generator.
  EXPECT_DOUBLE_EQ(first, 0.5);
  EXPECT_EQ(ind->rnd().get_state(), state);
  // Ladders are looked up by holdout set, and a set without one is an error; none is created on
  // demand.
  EXPECT_THROW(ind->score_ladder(1, arr(hold)), KeyError);
  // Another row count: the sizes follow it before the scorer refuses the rows.
  EXPECT_THROW(ind->score_ladder(0, arr(std::vector<double>(617, 1.0))), Exception);
  // 2 * 617 rows. The new size stays although the call failed.
  EXPECT_EQ(ind->ladder(0).sample_size, 1234);
  // A new ladder for the same set starts empty.
  ind->init_ladder(rmse(), arr(hold), 0, std::nullopt, std::nullopt);
  EXPECT_FALSE(ind->ladder(0).predictions.has_value());
}

}  // namespace
}  // namespace vennelcore::evolution::testing
