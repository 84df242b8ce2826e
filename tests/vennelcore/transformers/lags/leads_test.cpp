// The leads transformer and the slot for an injected lags transformer.
#include "vennelcore/transformers/lags/leads.h"

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;
using LeadP = LeadsTransformer::Params;

// Lead columns are addressed by position, which follows the ascending lead sizes. The values are
// copied so that the result does not depend on the frame.
std::vector<double> col(const Frame& f, std::size_t i) {
  const auto s = f.column(i).span<double>();
  return {s.begin(), s.end()};
}

// One store with ten times the time as its sales, so an expected lead names its source: 90 comes
// from time 9.
Frame sales(std::vector<std::int64_t> times) {
  std::vector<double> v;
  for (const std::int64_t t : times) v.push_back(static_cast<double>(t) * 10);
  std::vector<std::string> g(times.size(), "A");
  return Frame{{"date", Column::from_vector(times)}, {"store", Column::from_strings(g)},
               {"sales", Column::from_vector(v)}};
}

TEST_F(TransformersTest, LeadSizesNamesAndWarnings) {
  {
    logging::UserWarningCollector warned;
    // Sizes below 1 are dropped and the rest sorted, leaving 1 and 3. The date moves to the front
    // of the groups and the second store goes. In the names the date is left out and the others
    // are sorted.
    LeadsTransformer t(LeadP{.time_column = "date",
                             .tgc = {"store", "date", "dept", "store"},
                             .lead_sizes = {3, 0, -2, 1},
                             .lead_feature = "sales"});
    EXPECT_EQ(t.lead_sizes(), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(warned.texts(), (std::vector<std::string>{"Invalid lead sizes dropped: [-2, 0]",
                                                        "Time column should be first element of passed TGC."}));
    EXPECT_EQ(t.feature_names(), (std::vector<std::string>{"Lead:dept:store.sales.1", "Lead:dept:store.sales.3"}));
    EXPECT_EQ(t.feature_desc()[1], "Lead of feature sales for groups ['dept', 'store'] by 3 time periods ");
  }
  LeadsTransformer target(LeadP{.time_column = "date", .tgc = {"date"}, .lead_sizes = {1}});
  EXPECT_EQ(target.feature_names(), std::vector<std::string>{"TargetLead:1"});
  EXPECT_EQ(target.feature_desc(), std::vector<std::string>{"Lead of target for groups [] by 1 time period"});
  // With every size dropped there is nothing to compute, so this fails just like the empty list
  // that follows.
  EXPECT_THROW(LeadsTransformer(LeadP{.time_column = "date", .tgc = {"date"}, .lead_sizes = {0, -1}}),
               ValueError);
  EXPECT_THROW(LeadsTransformer(LeadP{.time_column = "date", .tgc = {"date"}, .lead_sizes = {}}), ValueError);
  // A column that is part of the key cannot also be the value looked up.
  EXPECT_THROW(
      LeadsTransformer(
          LeadP{.time_column = "date", .tgc = {"date", "store"}, .lead_sizes = {1}, .lead_feature = "store"}),
      ValueError);
  // The time column keys the memo: it cannot also be its value, even where
  // the given groups leave it out.
  EXPECT_THROW(LeadsTransformer(
                   LeadP{.time_column = "date", .tgc = {"store"}, .lead_sizes = {1}, .lead_feature = "date"}),
               ValueError);
  {
    // A repeated size would give two columns of one name: it is kept once.
    logging::UserWarningCollector warned;
    LeadsTransformer twice(LeadP{.time_column = "date", .tgc = {"date"}, .lead_sizes = {2, 2}});
    EXPECT_EQ(twice.lead_sizes(), std::vector<std::int64_t>{2});
    EXPECT_EQ(warned.texts(), std::vector<std::string>{"Repeated lead sizes removed: [2]"});
  }
  EXPECT_EQ(target.class_info().flags.interpretability, 0);
  vexo::VexoWriter w;
  // Leads refuse to be written to this format, even from an empty frame and without having been
  // fitted.
  EXPECT_THROW(target.write_to_vexo(w, vexo::VexoFrame{}), NotImplementedError);
}

TEST_F(TransformersTest, LeadsLookForwardAndUpdate) {
  for (const std::int64_t jobs : {1, 4}) {
    LeadsTransformer t(LeadP{.time_column = "date",
                             .tgc = {"date", "store"},
                             .lead_sizes = {1, 2},
                             .lead_feature = "sales",
                             .n_jobs = jobs});
    EXPECT_THROW(t.transform(sales({1})), Exception);
    t.fit(sales({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    const Frame out = t.transform(sales({8, 9, 10}));
    // Time 8 reads 90 at time 9 and time 9 reads 100 at time 10. Nothing is hidden at the end of
    // training, unlike with lags; time 10 gets the marker because time 11 is not known yet.
    EXPECT_EQ(col(out, 0), (std::vector<double>{90, 100, -1}));
    EXPECT_EQ(col(out, 1), (std::vector<double>{100, -1, -1}));
    // Fitted at 1..10, then rows at 5..12 with new values: an update keeps
    // 1..4, takes 5..12 from the new rows.
    Frame more = sales({5, 6, 7, 8, 9, 10, 11, 12});
    more.set_column("sales", reals({5, 6, 7, 8, 9, 10, 11, 12}));
    t.update_memo(more);
    EXPECT_EQ(t.t_end(), 12);
    EXPECT_EQ(t.memo()->size(), 12u);
    // Time 3 still finds the old 40 at time 4, time 4 finds the new 5 at time 5, and time 11 finds
    // the added 12. The sales in the transformed frame itself play no part.
    EXPECT_EQ(col(t.transform(sales({3, 4, 11})), 0), (std::vector<double>{40, 5, 12}));
    // A refused update keeps what the transformer held.
    Frame narrow = sales({13});
    // A 32-bit date is refused before anything is stored, so t_end stays at 12 and does not become
    // 13.
    narrow.set_column("date", Column::from_vector(std::vector<std::int32_t>{13}));
    EXPECT_THROW(t.update_memo(narrow), ValueError);
    EXPECT_EQ(t.memo()->size(), 12u);
    EXPECT_EQ(t.t_end(), 12);
  }
  // Dropped outputs are left out, by their pipeline names; with every one
  // dropped the input's rows remain, without a column.
  LeadP p{.time_column = "date", .tgc = {"date", "store"}, .lead_sizes = {1, 2}, .lead_feature = "sales"};
  p.output_features_to_drop = std::vector<std::string>{"7_Lead:store.sales.1", "3_Other"};
  LeadsTransformer some(p);
  const Frame kept = some.fit_transform(sales({1, 2, 3}));
  EXPECT_EQ(kept.names(), std::vector<std::string>{"Lead:store.sales.2"});
  EXPECT_EQ(col(kept, 0), (std::vector<double>{30, -1, -1}));
  // Dropping removes columns from the frame, but this list still names both leads.
  EXPECT_EQ(some.output_feature_names().size(), 2u);
  p.output_features_to_drop->push_back("7_Lead:store.sales.2");
  LeadsTransformer none(p);
  EXPECT_EQ(none.fit_transform(sales({1, 2, 3})).shape(), (std::pair<std::size_t, std::size_t>{3, 0}));
}

// A fit refused after its time column was accepted has already moved the
// end of training; a refused time column moves nothing, and the values the
// transformer remembers stay as they were.
TEST_F(TransformersTest, RefusedLeadFitsKeepTheRaisedEndOfTraining) {
  LeadsTransformer t(LeadP{.time_column = "date", .tgc = {"date", "store"}, .lead_sizes = {1}});
  t.fit(sales({1, 2, 3}), reals({1, 2, 3}));
  // The dates are valid, so t_end rises to 9 before the missing y is noticed. The three remembered
  // rows are not touched.
  EXPECT_THROW(t.fit(sales({4, 5, 9})), ValueError);  // the target is led: y is needed
  EXPECT_EQ(t.t_end(), 9);
  EXPECT_EQ(t.memo()->size(), 3u);
  Frame narrow = sales({20});
  narrow.set_column("date", Column::from_vector(std::vector<std::int32_t>{20}));
  // Here y is given and the date type is the fault. It is found first, so 20 never becomes the end
  // of training.
  EXPECT_THROW(t.fit(narrow, reals({1})), ValueError);
  EXPECT_EQ(t.t_end(), 9);

  LeadsTransformer f(LeadP{.time_column = "date", .tgc = {"date"}, .lead_sizes = {1}, .lead_feature = "b"});
  f.fit(Frame{{"date", ints({1})}, {"b", reals({1})}});
  const Frame flags{{"date", ints({6})}, {"b", Column::from_scalars({Scalar(true)})}};
  // The same order holds for updates: time 6 is taken over, then the boolean feature is refused
  // and the single fitted row remains.
  EXPECT_THROW(f.update_memo(flags), ValueError);
  EXPECT_EQ(f.t_end(), 6);
  EXPECT_EQ(f.memo()->size(), 1u);
}

// The checks come in a fixed order: fitted, groups, lag feature, then mfr. Each step below repairs
// one mismatch so that the next one becomes visible, which means the order of these lines matters.
TEST_F(TransformersTest, InjectedLagsMustMatchAndBeFittedWithoutMfr) {
  LagsBasedTransformerMixin m;
  EXPECT_EQ(m.injected_lags_transformer(), nullptr);
  auto lags = [](bool mfr, bool fit) {
    // The groups are given unordered and with a repeat. The constructor turns them into date,
    // store, and that form is what has to match the groups of the mixin.
    auto t = std::make_shared<LagsTransformer>(LagsTransformer::Params{
        .time_column = "date", .tgc = {"store", "date", "store"}, .lag_sizes = {1}, .lag_feature = "sales", .mfr = mfr});
    if (fit) t->fit(sales({1, 2, 3}));
    return t;
  };
  // Returns the text of the refusal, or an empty string if the transformer was accepted.
  // Exceptions other than ValueError pass through and fail the test.
  auto message = [&](std::shared_ptr<const LagsTransformer> t) {
    try {
      m.set_injected_lags_transformer(std::move(t));
    } catch (const ValueError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message(lags(false, false)), "LagsTransformer injection failed: Instance not fitted yet.");
  EXPECT_EQ(message(lags(false, true)), "LagsTransformer injection failed: TGC's are different.");
  m.tgc = {"date", "store"};
  EXPECT_EQ(message(lags(false, true)), "LagsTransformer injection failed: Lag-Features differ.");
  m.lag_feature = "sales";
  // Fitting with mfr switched on is enough for the refusal; no training rows have been transformed
  // here.
  EXPECT_EQ(message(lags(true, true)), "LagsTransformer injection failed: Instance has been fitted with MFR.");
  const auto good = lags(false, true);
  // Different lag sizes are no obstacle: the mixin asks for 5 and 9 while the injected transformer
  // was built with 1, and it is still accepted.
  m.lag_sizes = {5, 9};
  EXPECT_EQ(message(good), "");
  EXPECT_EQ(m.injected_lags_transformer(), good);
  EXPECT_NE(message(lags(true, true)), "");
  // A refused injection must leave the one accepted before in place, as the very same object.
  EXPECT_EQ(m.injected_lags_transformer(), good);
}

}  // namespace
}  // namespace vennelcore::transformers
