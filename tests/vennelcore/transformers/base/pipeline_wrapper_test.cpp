/*
 * Checks how a PipelineWrapper picks usable rows, encodes the target and drives a feature union,
 * both while fitting and when applied to further data. Recorder sits inside the union and keeps
 * the frame, target, keywords and random state that reached it; Shift acts as the target step of a
 * regression, and Doubler as a step in front of the union. Tests compare what the wrapper returns
 * with what these steps saw. A later call overwrites what Recorder holds, so its fields must be
 * read before the wrapper is called again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/feature_union.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"
#include "vennelcore/transformers/base/target.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/transformers/numeric/filter.h"

namespace vennelcore::transformers {
namespace {

namespace pipeline_wrapper_test {

using namespace testing;

// Passes column x through and remembers what reached it.
class Recorder : public FrameTransformer {
 public:
  Recorder() { output_features_to_drop_ = std::vector<std::string>{}; }
  // Errors that name the class of a step therefore say FilterTransformer when a Recorder causes
  // them, as WrapperChecks expects.
  const TransformerClassInfo& class_info() const override { return transformer_class("FilterTransformer"); }
  Recorder& fit(const Frame& X, const Target& y, const FitParams& p) override {
    seen_x = X;
    seen_y = y;
    seen_params = p;
    return *this;
  }
  Frame transform(const Frame& X, const Target& y, const FitParams& p) override {
    seen_x = X;
    seen_y = y;
    seen_params = p;
    // Nothing in this class draws random numbers, so the snapshot is the state the caller left for
    // this step.
    rng_at_transform = core::process_rng().snapshot();
    Frame out = X.select({"x"});
    // Needs a frame with at least one row, since the row count is reduced by one without a check.
    // The test that sets the flag passes four rows.
    if (drop_last_row) out = out.head(out.nrows() - 1);
    output_feature_names_ = out.names();
    // With describes off, f_desc_ stays unset on a fresh object, which is how a test provokes the
    // missing attribute error.
    if (describes) f_desc_ = out.names();
    return out;
  }
  Frame fit_transform(const Frame& X, const Target& y, const FitParams& p) override {
    fit(X, y, p);
    // The inner transform gets no target and no keywords, and its recording replaces the one fit
    // just made. The two assignments after it put the real target and keywords back, so a test
    // reads the same values whether the union called fit or fit_transform.
    FitParams none;
    Frame out = transform(X, std::nullopt, none);
    seen_y = y;
    seen_params = p;
    return out;
  }
  Frame seen_x;
  Target seen_y;
  FitParams seen_params;
  core::ProcessRngState rng_at_transform;
  bool drop_last_row = false;
  bool describes = true;
};

// A regression target transform: y + 100, and back.
class Shift : public TargetStep {
 public:
  Column transform(const Column& y) const override { return add(y, 100); }
  Column fit_transform(const Column& y) override {
    // Kept before shifting, so a test can see which target rows were used for fitting, in their
    // original units.
    fitted_on = y;
    return transform(y);
  }
  Column inverse_transform(const Column& y) const override { return add(y, -100); }
  static Column add(const Column& y, double d) {
    // The cast makes the double spans below valid for integer targets too. The values are then
    // copied into a new vector, so the column passed in is not changed.
    const Column f = y.cast(framekit::SType::float64);
    std::vector<double> out(f.span<double>().begin(), f.span<double>().end());
    for (double& v : out) v += d;
    return Column::from_vector(out);
  }
  std::optional<Column> fitted_on;
};

// Doubles x: stands for the time-series preprocessing step.
class Doubler : public FrameTransformer {
 public:
  Doubler() {
    // Both name lists are set here because fit does nothing and transform does not update them.
    input_feature_names_ = std::vector<std::string>{"x"};
    output_feature_names_ = std::vector<std::string>{"x"};
  }
  const TransformerClassInfo& class_info() const override { return transformer_class("FilterTransformer"); }
  Doubler& fit(const Frame&, const Target&, const FitParams&) override { return *this; }
  Frame transform(const Frame& X, const Target&, const FitParams&) override {
    // Only x is returned, so other columns of the input, such as the target, do not get past this
    // step.
    return Frame({scaled(X)}, {"x"});
  }
  static Column scaled(const Frame& X) {
    const Column f = X.column("x").cast(framekit::SType::float64);
    std::vector<double> out(f.span<double>().begin(), f.span<double>().end());
    for (double& v : out) v *= 2;
    return Column::from_vector(out);
  }
};

// Builds a new frame on each call, so a test can compare the frame it handed to the wrapper with
// an untouched one.
Frame fixture() {
  return Frame(
      {texts({"red", "red", "blue", "red", "blue", "green"}), texts({"S", "S", "S", "L", "S", "S"}),
       reals({1.5, 2.5, 3.5, 4.5, 5.5, 6.5}),
       scalars({Scalar("yes"), Scalar("no"), Scalar("yes"), Scalar(), Scalar("maybe"), Scalar("no")})},
      {"colour", "size", "x", "target"});
}

std::shared_ptr<LabelEncoder> encoder(const Column& labels) {
  auto e = std::make_shared<LabelEncoder>();
  e->fit(labels);
  return e;
}

std::shared_ptr<SequentialFeatureUnion> union_of(std::vector<UnionEntry> genes,
                                                 std::vector<std::string> drop = {}) {
  // The union is given the target name "target" even in tests whose wrapper uses "t". Names in
  // drop carry the gene prefix, as in "0_x".
  return std::make_shared<SequentialFeatureUnion>(std::move(genes), "target", std::move(drop));
}

TEST_F(TransformersTest, WrapperFitsThenTransformsTheSameColumnsAndSurvivesItsStoredForm) {
  const Frame X = fixture();
  auto pipe = union_of(
      {{.gene_id = "0",
        .transformer = std::make_shared<FrequentTransformer>(std::vector<std::string>{"colour", "size"})},
       {.gene_id = "1", .transformer = std::make_shared<FilterTransformer>(std::vector<std::string>{"x"})}});
  // The encoder knows two classes, matching the class count of 2 that follows it. From the codes
  // expected below, "no" is 0 and "yes" is 1.
  auto wrapper = std::make_shared<PipelineWrapper>(nullptr, pipe, "target", encoder(texts({"no", "yes"})), 2,
                                                   std::vector<std::string>{},
                                                   std::vector<std::string>{"colour", "size", "x"});
  // Names and descriptions are empty until a fit has produced features.
  EXPECT_TRUE(wrapper->output_feature_names().empty());
  EXPECT_TRUE(wrapper->feature_desc_map().empty());
  EXPECT_EQ(wrapper->drop_type(), std::nullopt);

  const auto [features, codes] = wrapper->fit_transform(X, X.column("target"));
  // "maybe" is no class the encoder knows and row 3 has no target.
  EXPECT_EQ(*wrapper->orig_row_indices(), (std::vector<int64_t>{0, 1, 2, 5}));
  // The kept rows 0, 1, 2 and 5 hold yes, no, yes, no.
  EXPECT_EQ(codes.to_scalars(), (std::vector<Scalar>{1, 0, 1, 0}));
  const std::vector<std::string> names = {"0_Freq:colour:size", "1_x"};
  EXPECT_EQ(features.names(), names);
  // red/S twice among the 4 kept rows.
  EXPECT_EQ(values(features, "0_Freq:colour:size"), (std::vector<Scalar>{0.5, 0.5, 0.25, 0.25}));
  EXPECT_EQ(wrapper->output_feature_names(), names);
  ASSERT_NE(wrapper->feature_desc_map().find("1_x"), nullptr);
  EXPECT_EQ(*wrapper->feature_desc_map().find("1_x"), "x (original)");
  // The caller's frame is as it was.
  EXPECT_TRUE(X.equals(fixture()));

  // Applying the fitted wrapper to just the kept rows must give the features that fitting
  // returned, so the frequencies are the learned ones. No target goes in and none comes out.
  const Transformed applied = wrapper->transform(X.rows(std::vector<int64_t>{0, 1, 2, 5}));
  EXPECT_FALSE(applied.y.has_value());
  EXPECT_TRUE(applied.X.equals(features));

  const auto loaded = round_trip(wrapper);
  EXPECT_EQ(loaded->output_feature_names(), names);
  EXPECT_EQ(loaded->input_feature_names(), wrapper->input_feature_names());
  EXPECT_EQ(loaded->feature_desc_map(), wrapper->feature_desc_map());
  EXPECT_EQ(loaded->orig_row_indices(), wrapper->orig_row_indices());
  EXPECT_EQ(loaded->num_classes(), 2);
  EXPECT_EQ(loaded->target(), "target");
  // No seed was passed to the constructor, so this is the default one surviving the round trip.
  EXPECT_EQ(loaded->seed(), 1234);
  // Rows 3 and 4 borrow the targets of rows 1 and 2, so all six labels are known to the encoder:
  // yes, no, yes, no, yes, no. Unlike fit_transform, transform is expected to return all six.
  const Transformed again =
      loaded->transform(X, X.column("target").take(std::vector<int64_t>{0, 1, 2, 1, 2, 5}));
  EXPECT_TRUE(again.X.equals(wrapper->transform(X).X));
  EXPECT_EQ(again.y->to_scalars(), (std::vector<Scalar>{1, 0, 1, 0, 1, 0}));
}

TEST_F(TransformersTest, WrapperLeavesTheSharedEncoderAsItWas) {
  // Integer classes and an integer target: rows are matched by value, and
  // the encoder the individual shares keeps its integer classes.
  const Frame X({reals({1, 2, 3, 4})}, {"x"});
  auto rec = std::make_shared<Recorder>();
  auto enc = encoder(ints({0, 1}));
  PipelineWrapper w(nullptr, union_of({{.gene_id = "0", .transformer = rec}}), "target", enc, 2);
  // The value 7 is not among the classes 0 and 1, so row 2 is dropped and rows 0, 1 and 3 give the
  // codes 1, 0, 1.
  const auto [features, codes] = w.fit_transform(X, ints({1, 0, 7, 1}));
  EXPECT_EQ(*w.orig_row_indices(), (std::vector<int64_t>{0, 1, 3}));
  EXPECT_EQ(codes.to_scalars(), (std::vector<Scalar>{1, 0, 1}));
  EXPECT_EQ(enc->classes()->stype(), framekit::SType::int64);

  // A target of numbers against text classes matches no row.
  PipelineWrapper texts_enc(nullptr, union_of({{.gene_id = "0", .transformer = rec}}), "target",
                            encoder(texts({"a", "b"})), 2);
  // Caught by hand because the assertion may arrive wrapped in another exception, and because the
  // message is compared as well.
  try {
    texts_enc.fit_transform(X, ints({1, 0, 1, 1}));
    ADD_FAILURE();
  } catch (const Exception& e) {
    // fit_transform runs traced: a plain error raised from the assertion.
    EXPECT_TRUE(is_or_caused_by<AssertionError>(e));
    EXPECT_EQ(e.message(), "No rows during fit_transform 2");
  }
}

TEST_F(TransformersTest, WrapperChecks) {
  auto rec = std::make_shared<Recorder>();
  auto pipe = union_of({{.gene_id = "0", .transformer = rec}});
  // Three classes in the encoder against a class count of 2 are refused in the constructor, before
  // there is any data. A wrapper without an encoder has nothing to compare and is accepted.
  EXPECT_THROW(PipelineWrapper(nullptr, pipe, "t", encoder(texts({"a", "b", "c"})), 2), AssertionError);
  EXPECT_NO_THROW(PipelineWrapper(nullptr, pipe, "t", nullptr, 2));

  const Frame X({reals({1, 2, 3, 4})}, {"x"});
  struct Case {
    const char* what;
    Frame X;
    std::optional<Column> y;
    // Union outputs to leave out. The single gene here yields only "0_x", so dropping it leaves no
    // features at all.
    std::vector<std::string> drop;
    bool drop_row;
    // Compared exactly; an empty text stands for an assertion raised without a message.
    const char* message;
  };
  // The number that ends the "No rows" messages tells the stages apart: 1 is for a frame that
  // arrives without rows, 2 for one that loses them all because no target is usable.
  const std::vector<Case> cases = {
      {"no target", X, std::nullopt, {}, false, ""},
      {"no rows", X.head(0), reals({}), {}, false, "No rows during fit_transform 1"},
      {"no columns", Frame(), reals({}), {}, false, "No rows during fit_transform 1"},
      {"every target missing",
       X,
       scalars({Scalar(), Scalar(), Scalar(), Scalar()}),
       {},
       false,
       "No rows during fit_transform 2"},
      {"no features", X, reals({1, 0, 1, 0}), {"0_x"}, false, "fit_transform created no features"},
      {"rows dropped", X, reals({1, 0, 1, 0}), {}, true, "fit_transform dropped rows 4 -> 3"},
  };
  for (const Case& c : cases) {
    // A new Recorder per case keeps the row-dropping flag and the fitted state of one case out of
    // the next.
    auto r = std::make_shared<Recorder>();
    r->drop_last_row = c.drop_row;
    PipelineWrapper w(nullptr, union_of({{.gene_id = "0", .transformer = r}}, c.drop), "t", nullptr, 2);
    try {
      w.fit_transform(c.X, c.y);
      ADD_FAILURE() << c.what;
    } catch (const Exception& e) {
      EXPECT_TRUE(is_or_caused_by<AssertionError>(e)) << c.what;
      EXPECT_EQ(e.message(), c.message) << c.what;
    }
  }

  // A gene whose transformer keeps no descriptions fails the fit.
  auto silent = std::make_shared<Recorder>();
  silent->describes = false;
  PipelineWrapper undescribed(nullptr, union_of({{.gene_id = "0", .transformer = silent}}), "t", nullptr, 2);
  try {
    undescribed.fit_transform(X, reals({1, 0, 1, 0}));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_TRUE(is_or_caused_by<AttributeError>(e));
    EXPECT_EQ(e.message(), "'FilterTransformer' object has no attribute 'f_desc'");
  }

  // A target of another length than the transformed rows: a bare assertion.
  PipelineWrapper fitted(nullptr, union_of({{.gene_id = "0", .transformer = rec}}), "t", nullptr, 2);
  // Fitting succeeds first, so the failure below can only come from transform being given three
  // targets for four rows.
  fitted.fit_transform(X, reals({1, 0, 1, 0}));
  try {
    fitted.transform(X, reals({1, 0, 1}));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_TRUE(is_or_caused_by<AssertionError>(e));
    EXPECT_EQ(e.message(), "");
  }
}

TEST_F(TransformersTest, RegressionTargetComesFromTheDataWhenPartlyMissing) {
  auto rec = std::make_shared<Recorder>();
  auto shift = std::make_shared<Shift>();
  // A class count of 1 goes with the regression step, where the classification tests pass 2.
  PipelineWrapper w(nullptr, union_of({{.gene_id = "0", .transformer = rec}}), "t", shift, 1);
  const Frame X(
      {reals({1, 2, 3, 4, 5}), scalars({Scalar(10.0), Scalar(), Scalar(30.0), Scalar(), Scalar(50.0)})},
      {"x", "t"});
  const auto [features, trg] = w.fit_transform(X, X.column("t"));
  EXPECT_EQ(*w.orig_row_indices(), (std::vector<int64_t>{0, 2, 4}));
  // Only the known values reach the target step, so fitting never sees the gaps in rows 1 and 3.
  EXPECT_EQ(shift->fitted_on->to_scalars(), (std::vector<Scalar>{10.0, 30.0, 50.0}));
  EXPECT_EQ(trg.to_scalars(), (std::vector<Scalar>{110.0, 130.0, 150.0}));

  // The caller's y is ignored: the column's own values are transformed and
  // handed on, and no target is returned.
  const Transformed partly = w.transform(X, reals({0, 0, 0, 0, 0}));
  EXPECT_FALSE(partly.y.has_value());
  ASSERT_TRUE(rec->seen_y.has_value());
  // Row 1 has no target in the frame, and the gap is still a gap after 100 is added. Row 4 shows
  // the transformed value, 50 + 100 = 150.
  EXPECT_TRUE(std::isnan(rec->seen_y->get(1).as_double()));
  EXPECT_EQ(rec->seen_y->get(4), Scalar(150.0));

  // A complete target column is not read: the caller's y is used.
  const Frame full({reals({1, 2}), reals({1, 2})}, {"x", "t"});
  const Transformed given = w.transform(full, reals({5, 6}));
  EXPECT_EQ(given.y->to_scalars(), (std::vector<Scalar>{105.0, 106.0}));
  // A complete target column is not returned as a target when the caller gives none.
  EXPECT_FALSE(w.transform(full).y.has_value());

  // Undoes the shift: 105 - 100 = 5.
  EXPECT_EQ(w.target_inverse_transform(reals({105})).to_scalars(), (std::vector<Scalar>{5.0}));
  PipelineWrapper cls(nullptr, union_of({{.gene_id = "0", .transformer = rec}}), "t", nullptr, 2);
  const Column preds = reals({0.2, 0.8});
  // Without a target step there is nothing to undo, so the predictions come back with the same
  // data.
  EXPECT_EQ(cls.target_inverse_transform(preds).data(), preds.data());

  // fit: the same rows and transformed target reach the union.
  w.fit(X, X.column("t"));
  EXPECT_EQ(rec->seen_y->to_scalars(), (std::vector<Scalar>{110.0, 130.0, 150.0}));
  EXPECT_EQ(rec->seen_x.nrows(), 3u);
}

TEST_F(TransformersTest, WrapperEditsTheKeywordsAndReseedsOnEveryCall) {
  auto rec = std::make_shared<Recorder>();
  // The last argument, 7, is the seed that the wrapper must restore before it transforms.
  PipelineWrapper w(std::make_shared<Doubler>(), union_of({{.gene_id = "0", .transformer = rec}}), "t",
                    nullptr, 2, {}, {}, 7);
  const Frame X({reals({1, 2}), ints({0, 1})}, {"x", "t"});
  const FitParams kwargs = {{core::Value("uses_gpu"), core::Value(true)},
                            {core::Value("description"), core::Value("d")},
                            {core::Value("proc_type"), core::Value("NORMAL")},
                            {core::Value("other"), core::Value(1)}};
  w.fit_transform(X, X.column("t"), kwargs);
  // uses_gpu is forced to False, description and proc_type are removed, and other passes through
  // unchanged. The text form also fixes the order of the remaining keys.
  EXPECT_EQ(py_repr(core::Value(rec->seen_params)), "{'uses_gpu': False, 'other': 1}");

  // Moves the process generator away from the wrapper's seed, so the comparison below can only
  // hold if transform itself seeds with 7.
  core::process_rng().seed(99);
  const Transformed out = w.transform(X, std::nullopt, kwargs);
  EXPECT_EQ(py_repr(core::Value(rec->seen_params)), "{'uses_gpu': False, 'other': 1}");
  // Seeding here reproduces the state expected at the moment the Recorder ran. It also means that
  // nothing between the wrapper's reseeding and the Recorder may draw a number.
  core::process_rng().seed(7);
  EXPECT_EQ(rec->rng_at_transform, core::process_rng().snapshot());
  // The preprocessing step reached the union; the caller's frame kept its values.
  EXPECT_EQ(values(out.X, "0_x"), (std::vector<Scalar>{2.0, 4.0}));
  EXPECT_EQ(values(X, "x"), (std::vector<Scalar>{1.0, 2.0}));
  // fit preprocesses too.
  w.fit(X, X.column("t"));
  EXPECT_EQ(values(rec->seen_x, "x"), (std::vector<Scalar>{2.0, 4.0}));
}

}  // namespace pipeline_wrapper_test

}  // namespace
}  // namespace vennelcore::transformers

namespace vennelcore::transformers {
namespace {

namespace pipeline_wrapper_test {

using namespace testing;

// transform also accepts a path: the frame is read from the file and must give the features
// computed from the same frame in memory.
TEST_F(TransformersTest, WrapperTransformsAFrameFile) {
  auto pipe = union_of(
      {{.gene_id = "0", .transformer = std::make_shared<FilterTransformer>(std::vector<std::string>{"x"})}});
  PipelineWrapper w(nullptr, pipe, "t", nullptr, 2);
  const Frame X({reals({1, 2, 3}), ints({0, 1, 0})}, {"x", "t"});
  const auto [features, y] = w.fit_transform(X, X.column("t"));
  const std::filesystem::path file = dir_ / "valid.jay";
  storage::write_dataframe_dt(X, file.string());
  const Transformed from_file = w.transform(file, X.column("t"));
  EXPECT_TRUE(from_file.X.equals(features));
  // With no encoder, the labels come back with the values they were passed in with.
  EXPECT_EQ(from_file.y->to_scalars(), X.column("t").to_scalars());
}

}  // namespace pipeline_wrapper_test

}  // namespace
}  // namespace vennelcore::transformers
