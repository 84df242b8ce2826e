// The gene: validation, index and active flag, mutation, identity keys,
// building the transformer and the stored form.
#include "vennelcore/genes/gene.h"

#include <gtest/gtest.h>

#include "genes_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/transformers/numeric/filter.h"

namespace vennelcore::genes::testing {
namespace {

using GeneTest = GenesTest;

// The columns are given as x2, x1 on purpose: each test that expects ['x1', 'x2'] from a gene
// built here also relies on the sorting at construction. The seed is a required argument because a
// gene of this kind is refused without one.
ValueMap svd_params(int n_components, int random_state, Value drop = Value::list()) {
  return {{Value("num_cols"), texts({"x2", "x1"})},
          {Value("n_components"), Value(n_components)},
          {Value("random_state"), Value(random_state)},
          {Value("output_features_to_drop"), drop}};
}

TEST_F(GeneTest, ConstructionSortsColumnListsAndAddsTheDropList) {
  const Gene g(base_gene_class(),
               {{Value("num_cols"), texts({"b", "a"})}, {Value("random_state"), Value(42)}});
  // The map prints in insertion order, so the added empty drop list comes last, after the
  // parameters the caller gave.
  EXPECT_EQ(py_repr(Value(g.parameters())),
            "{'num_cols': ['a', 'b'], 'random_state': 42, 'output_features_to_drop': []}");
  // An index of -1 means that none has been set yet.
  EXPECT_EQ(g.index(), -1);
  EXPECT_TRUE(g.active());

  // A drop list that is given is kept, not replaced by the empty default, and is sorted like the
  // columns: z, y becomes y, z.
  const Gene dropped(base_gene_class(), {{Value("num_cols"), texts({"a"})},
                                         {Value("random_state"), Value(1)},
                                         {Value("output_features_to_drop"), texts({"z", "y"})}});
  EXPECT_EQ(py_repr(dropped.parameters().at(Value("output_features_to_drop"))), "['y', 'z']");
}

TEST_F(GeneTest, OrderedListsKeepTheirOrder) {
  // Network layer factors are a shape, not a set.
  ValueMap p = kind("NeuralNetFeaturesNumClassifGene").get_default_params();
  // One gene holds both sorts of list, so a single construction shows the difference: num_cols
  // turns from b, a into a, b, while layers stays 4, 2, 1 and does not become 1, 2, 4.
  p.set(Value("num_cols"), texts({"b", "a"}));
  p.set(Value("layers"), Value::list({4.0, 2.0, 1.0}));
  p.set(Value("random_state"), Value(3));
  const Gene g(kind("NeuralNetFeaturesNumClassifGene"), p);
  EXPECT_EQ(py_repr(g.parameters().at(Value("layers"))), "[4.0, 2.0, 1.0]");
  EXPECT_EQ(py_repr(g.parameters().at(Value("num_cols"))), "['a', 'b']");
}

TEST_F(GeneTest, ConstructionErrors) {
  const GeneClass& base = base_gene_class();
  // A bare string is refused even though it could be read as one column name. The message quotes
  // the value that was passed, not the name of the parameter.
  EXPECT_EQ(message_of<AssertionError>([&] {
              Gene(base, {{Value("num_cols"), Value("a")}, {Value("random_state"), Value(1)}});
            }),
            "a must be a List[str]");
  // An empty list has the right type, so it passes the list check and fails on the count instead.
  EXPECT_EQ(message_of<ValueError>([&] {
              Gene(base, {{Value("num_cols"), Value::list()}, {Value("random_state"), Value(1)}});
            }),
            "too few columns passed to the gene: [], expected 1");
  // This map has two mistakes, the unknown foo and no random_state. The expected message pins the
  // order of the checks: unknown names are reported before missing ones.
  EXPECT_EQ(message_of<ValueError>([&] {
              Gene(base, {{Value("num_cols"), texts({"a"})}, {Value("foo"), Value(3)}});
            }),
            "Invalid parameter foo = 3 for gene Gene");
  // The map in the message has no output_features_to_drop, so the check for missing parameters
  // reports the parameters as the caller gave them, before the default drop list is added.
  EXPECT_EQ(message_of<ValueError>([&] {
              Gene(base, {{Value("num_cols"), texts({"a"})}});
            }),
            "Parameter random_state is missing in {'num_cols': ['a']} for gene 'Gene'");
  // Every column list is checked: the second of a two-list kind too.
  ValueMap p = kind("NeuralNetFeaturesClassifGene").get_default_params();
  p.set(Value("num_cols"), texts({"a"}));
  // The first list, num_cols, is valid, so only a check that goes on to the second list can raise
  // the error expected below.
  p.set(Value("cat_cols"), Value::list());
  p.set(Value("random_state"), Value(1));
  EXPECT_EQ(message_of<ValueError>([&] { Gene(kind("NeuralNetFeaturesClassifGene"), p); }),
            "too few columns passed to the gene: [], expected 1");
}

TEST_F(GeneTest, PassThroughGeneDropsAGivenRandomState) {
  // A seed passed to this kind is not an error as an unknown parameter would be: it is taken out,
  // so the key reads the same with or without it.
  const Gene g(kind("FilterGene"), {{Value("num_cols"), texts({"x1"})}, {Value("random_state"), Value(42)}});
  EXPECT_FALSE(g.parameters().contains(Value("random_state")));
  EXPECT_EQ(g.key(), "FilterGene(num_cols=['x1'], output_features_to_drop=[])");
}

TEST_F(GeneTest, IndexIsSetOnceAndActiveFlagToggles) {
  Gene g(kind("FilterGene"), {{Value("num_cols"), texts({"x1"})}});
  // Setting -1 on a gene without an index leaves it unset, so the real index can still be given
  // afterwards. Once it is 3, another value throws and the 3 stays.
  g.set_index(-1);
  g.set_index(3);
  EXPECT_EQ(message_of<AssertionError>([&] { g.set_index(4); }), "Cannot modify existing index of a gene");
  EXPECT_EQ(g.index(), 3);
  // Without an argument the call flips the flag, so two calls bring it back to true. With an
  // argument it assigns: two calls with false end at false, where two flips would have ended at
  // true.
  g.toggle_active();
  g.toggle_active();
  EXPECT_TRUE(g.active());
  g.toggle_active(false);
  g.toggle_active(false);
  EXPECT_FALSE(g.active());
  EXPECT_EQ(g.str(), "FilterGene(num_cols=['x1'], output_features_to_drop=[]):disabled");
}

TEST_F(GeneTest, MutationDrawsTwoValuesOnlyWhenItCanChangeSomething) {
  core::RandomState rnd(7);
  Gene filter(kind("FilterGene"), {{Value("num_cols"), texts({"x1"})}});
  Gene inactive(kind("TruncSvdNumGene"), svd_params(1, 1), false);
  // Comparing the whole generator state, not just the results, proves that neither gene draws
  // anything. A stray draw would shift each later random choice made from the same generator.
  const core::RandomStateState before = rnd.get_state();
  filter.mutate(rnd);
  inactive.mutate(rnd);
  EXPECT_EQ(rnd.get_state(), before);
  // The mutation is counted even though this kind has nothing to change, so the count tells how
  // often mutate ran on an active gene, not how often a value changed.
  EXPECT_EQ(filter.count_perturb(), 1);
  EXPECT_EQ(py_repr(inactive.parameters().at(Value("n_components"))), "1");

  Gene svd(kind("TruncSvdNumGene"), svd_params(1, 1));
  // The twin has the same seed as rnd, which is still untouched after the two mutations above, so
  // both stand at the same point of the stream. The test then makes on the twin the calls that
  // mutate is expected to make on rnd.
  core::RandomState twin(7);
  // The result can only be 0 and is not used. The call is here to keep the twin's sequence of
  // calls the same as the gene's.
  twin.randint(0, 1);
  const std::int64_t expected = twin.choice_one(3) + 1;
  svd.mutate(rnd);
  EXPECT_EQ(svd.parameters().at(Value("n_components")).as_int(), expected);
  // Equal states show that mutate made no further draw after choosing the value. Equal values
  // alone would not show that.
  EXPECT_EQ(rnd.get_state(), twin.get_state());
  EXPECT_EQ(svd.count_perturb(), 1);
}

TEST_F(GeneTest, MutationNeverChangesATruthyProblemType) {
  // The single-class text network lists num_classes 2 only; a stored 5 stays.
  ValueMap p = kind("TextCNNClassifierSingleGene").get_default_params();
  p.set(Value("txt_cols"), texts({"t"}));
  // If mutation treated this parameter like the others, it could replace the 5 by the one listed
  // value, 2. Thirty rounds give it many chances to do so.
  p.set(Value("num_classes"), Value(5));
  Gene g(kind("TextCNNClassifierSingleGene"), p);
  core::RandomState rnd(0);
  for (int i = 0; i < 30; ++i) g.mutate(rnd);
  EXPECT_EQ(g.parameters().at(Value("num_classes")).as_int(), 5);
}

TEST_F(GeneTest, IdentityKeysOfTheWorkedExample) {
  Gene g(kind("TruncSvdNumGene"), svd_params(2, 42));
  EXPECT_EQ(
      g.key(),
      "TruncSvdNumGene(num_cols=['x1', 'x2'], n_components='2', random_state='42', output_features_to_drop=[])");
  // Each shorter key leaves out one part: this one the seed, the next one the drop list. The
  // remaining parts keep their order and their quotes.
  EXPECT_EQ(g.key_no_random_state(),
            "TruncSvdNumGene(num_cols=['x1', 'x2'], n_components='2', output_features_to_drop=[])");
  EXPECT_EQ(g.key_matches_predropped_data(),
            "TruncSvdNumGene(num_cols=['x1', 'x2'], n_components='2', random_state='42')");
  // With both parts left out the style changes as well: scalars lose their quotes, so
  // n_components='2' becomes n_components=2. The text can therefore not be compared with that of
  // the other keys.
  EXPECT_EQ(g.key_no_random_state_or_output_features_to_drop(),
            "TruncSvdNumGene(num_cols=['x1', 'x2'], n_components=2)");
  EXPECT_EQ(g.str(),
            "TruncSvdNumGene(num_cols=['x1', 'x2'], n_components='2', random_state='42', "
            "output_features_to_drop=[]):active");

  // This gene differs from g in the seed, 7 against 42, and in the drop list, ['f'] against [].
  // Ignoring the seed alone still leaves the drop lists unequal, so only the comparison that
  // ignores both holds.
  const Gene other(kind("TruncSvdNumGene"), svd_params(2, 7, texts({"f"})));
  EXPECT_FALSE(g == other);
  EXPECT_FALSE(g.equal_except_random_state(other));
  EXPECT_TRUE(g.equal_except_random_state_and_output_features_to_drop(other));
}

TEST_F(GeneTest, KeysFollowEveryChangeOfTheParameters) {
  // The union's feature cache takes the key as the gene's identity: a key
  // read before a change must not survive it.
  Gene g(kind("TruncSvdNumGene"), svd_params(1, 1));
  // All three keys are read before the mutation, so that any text kept from a first reading would
  // exist by now and show up as a stale key below.
  const std::string before = g.key(), before_seedless = g.key_no_random_state(),
                    before_predropped = g.key_matches_predropped_data();
  // A mutation may draw 1 again, which would leave the keys rightly unchanged. The loop therefore
  // goes on until n_components differs from 1.
  core::RandomState rnd(7);
  while (g.parameters().at(Value("n_components")).as_int() == 1) g.mutate(rnd);
  const std::string n = py_str(g.parameters().at(Value("n_components")));
  EXPECT_EQ(g.key(), "TruncSvdNumGene(num_cols=['x1', 'x2'], n_components='" + n +
                         "', random_state='1', output_features_to_drop=[])");
  EXPECT_NE(g.key_no_random_state(), before_seedless);
  EXPECT_NE(g.key_matches_predropped_data(), before_predropped);
  EXPECT_NE(g.key(), before);

  // Parameter lists are shared values: one changed in place through a copy
  // of the value shows in the next key too.
  const std::string unchanged = g.key_matches_predropped_data();
  // The copy shares its list with the gene, so the push_back below changes the gene without a call
  // to any of its methods. A key refreshed only by the gene's own setters would miss this change.
  Value drop = g.parameters().at(Value("output_features_to_drop"));
  drop.as_list().push_back(Value("x1"));
  EXPECT_EQ(g.key(), "TruncSvdNumGene(num_cols=['x1', 'x2'], n_components='" + n +
                         "', random_state='1', output_features_to_drop=['x1'])");
  // This key leaves the drop list out, so it must stay the same while the full key changes.
  EXPECT_EQ(g.key_matches_predropped_data(), unchanged);
  // The new gene has the same columns, n_components and seed but an empty drop list, so equality
  // must see the x1 that was added in place.
  EXPECT_FALSE(g == Gene(kind("TruncSvdNumGene"), svd_params(std::stoi(n), 1)));
}

TEST_F(GeneTest, KeysShowValuesByKind) {
  // Reals, booleans, none, number lists and functions, in both key styles.
  ValueMap p = kind("ClusterIDTargetEncodeSingleGene").get_default_params();
  // Only the columns are set, and the seed 42 in the key comes from the kind's default parameters.
  p.set(Value("num_cols"), texts({"a"}));
  const Gene te(kind("ClusterIDTargetEncodeSingleGene"), p);
  EXPECT_EQ(
      te.key(),
      "ClusterIDTargetEncodeSingleGene(num_cols=['a'], clust_num='10', unique_vals='False', l2_norm='False', "
      "num_folds='5', random_state='42', cv_type='KFold', inflection_point='10', steepness='3', "
      "min_rows='10', multi_class='False', output_features_to_drop=[])");

  ValueMap d = kind("DateGene").get_default_params();
  d.set(Value("dt_cols"), texts({"when"}));
  // These values are picked for how they print, not for use in a transformer: a real as the seed,
  // none for two parameters and integers in the drop list.
  d.set(Value("random_state"), Value(0.5));
  d.set(Value("encoder"), Value::none());
  d.set(Value("datetime_format"), Value::none());
  d.set(Value("output_features_to_drop"), Value::list({1, 2}));
  const Gene date(kind("DateGene"), d);
  // Quotes go around each element of a list as well, so the integers 1 and 2 print as '1' and '2',
  // and functions print by their names.
  EXPECT_EQ(
      date.key(),
      "DateGene(dt_cols=['when'], funcs=['get_dayofyear', 'get_weekday', 'get_day', 'get_week'], "
      "random_state='0.5', output_features_to_drop=['1', '2'], encoder='None', datetime_format='None')");
  // The encoder is missing here together with the seed. That is not because it is none, since
  // datetime_format is none too and is still shown.
  EXPECT_EQ(date.key_no_random_state(),
            "DateGene(dt_cols=['when'], funcs=['get_dayofyear', 'get_weekday', 'get_day', 'get_week'], "
            "output_features_to_drop=['1', '2'], datetime_format='None')");
  // In the unquoted style the function names and None stand bare, while the column names keep
  // their quotes.
  EXPECT_EQ(date.key_no_random_state_or_output_features_to_drop(),
            "DateGene(dt_cols=['when'], funcs=[get_dayofyear, get_weekday, get_day, get_week], "
            "datetime_format=None)");
}

TEST_F(GeneTest, KeysFollowTheValidParameterOrderAndListRepeats) {
  // The linear text genes list output_features_to_drop twice.
  ValueMap p{{Value("output_features_to_drop"), Value::list()}, {Value("txt_cols"), texts({"t"})}};
  for (const auto& [k, v] : kind("TextLinClassifierGene").get_default_params()) p.set(k, v);
  const Gene g(kind("TextLinClassifierGene"), p);
  // The map was filled with the drop list first and the columns second, yet the key starts with
  // txt_cols: the order comes from the kind, not from the map.
  EXPECT_EQ(
      g.key(),
      "TextLinClassifierGene(txt_cols=['t'], cv_folds='5', random_state='42', cv_type='KFold', "
      "max_ngram='1', C='1', classification='True', output_features_to_drop=[], output_features_to_drop=[])");
}

TEST_F(GeneTest, BuildingTheTransformerStoresItsSeedAndDropList) {
  Gene g(kind("FilterGene"), {{Value("num_cols"), texts({"x1"})}});
  EXPECT_EQ(g.key(), "FilterGene(num_cols=['x1'], output_features_to_drop=[])");
  auto t = g.make_transformer();
  ASSERT_NE(std::dynamic_pointer_cast<transformers::FilterTransformer>(t), nullptr);
  // The gene had no seed and none was passed, so building stores the default 42 in its parameters.
  // Building is thus a change to the gene, although the key of this kind does not show the seed.
  EXPECT_EQ(g.parameters().at(Value("random_state")).as_int(), 42);
  EXPECT_EQ(t->input_feature_names(), std::vector<std::string>{"x1"});

  // A stored seed wins over the argument; a given drop list replaces the
  // stored one, and the keys show it at once.
  g.make_transformer(5, false, std::vector<std::string>{"x1"});
  EXPECT_EQ(g.parameters().at(Value("random_state")).as_int(), 42);
  EXPECT_EQ(g.key(), "FilterGene(num_cols=['x1'], output_features_to_drop=['x1'])");
  // No drop list and an empty one mean different things: nullopt keeps the stored ['x1'], while
  // the empty vector further down counts as given and clears it.
  g.make_transformer(5, false, std::nullopt);
  EXPECT_EQ(g.key(), "FilterGene(num_cols=['x1'], output_features_to_drop=['x1'])");
  g.make_transformer(5, false, std::vector<std::string>{});
  EXPECT_EQ(g.key(), "FilterGene(num_cols=['x1'], output_features_to_drop=[])");

  // The pass-through gene is rebuilt with the seed it was given.
  const Gene again = Gene::from_value(g.to_value());
  EXPECT_EQ(again, g);
}

TEST_F(GeneTest, BuildingFailsForAnInactiveGeneOrAMissingTransformer) {
  Gene off(kind("FilterGene"), {{Value("num_cols"), texts({"x1"})}}, false);
  EXPECT_EQ(message_of<AssertionError>([&] { off.make_transformer(); }),
            "Cannot make transformer for an inactive gene");
  // The refusal comes before anything is stored, so a failed build of an inactive gene leaves its
  // parameters as they were.
  EXPECT_FALSE(off.parameters().contains(Value("random_state")));

  // This is a copy, not a reference, so changing the transformer name leaves the shared catalogue
  // entry alone for the other tests.
  GeneClass unbuilt = kind("FrequentGene");
  unbuilt.transformer_name = "NoSuchTransformer";
  // Creating the gene succeeds although no such transformer exists, because the name is looked up
  // only when the transformer is built.
  Gene missing = make_default_gene(unbuilt, "c1", "categorical");
  EXPECT_EQ(message_of<NotImplementedError>([&] { missing.make_transformer(); }),
            "Transformer NoSuchTransformer of gene FrequentGene is not available in this build");
}

TEST_F(GeneTest, InputFeatureNames) {
  Gene svd(kind("TruncSvdNumGene"), svd_params(1, 1));
  EXPECT_EQ(svd.input_feature_names(), (std::vector<std::string>{"x1", "x2"}));

  ValueMap p{{Value("time_column"), texts({"date"})},
             {Value("tgc"), texts({"store", "date"})},
             {Value("lag_feature"), Value("sales")},
             {Value("random_state"), Value(1)}};
  // A gene is refused when a parameter of its kind is missing, so the ones that play no part in
  // this test are filled with none.
  for (const char* k : {"pred_gap", "pred_periods", "lag_sizes", "target", "nan_value", "mfr", "n_jobs"})
    p.set(Value(k), Value::none());
  Gene lags(kind("LagsGene"), p);
  // Names come in the order of first appearance over the three parameters, not sorted: date is
  // listed once although tgc repeats it, and the plain string sales counts as one name.
  EXPECT_EQ(lags.input_feature_names(), (std::vector<std::string>{"date", "store", "sales"}));
}

TEST_F(GeneTest, CheckedInputNamesBuildTheGenesTransformer) {
  // The check builds the transformer from the gene itself: a pass-through
  // gene, which has no seed, keeps the one the build stores.
  config::config().set("hard_asserts", Value(true));
  Gene g(kind("FilterGene"), {{Value("num_cols"), texts({"x1"})}});
  EXPECT_EQ(g.input_feature_names(), std::vector<std::string>{"x1"});
  // The stored 42 is the sign that a transformer was really built, since this gene had no seed
  // before the names were asked for.
  EXPECT_EQ(g.parameters().at(Value("random_state")).as_int(), 42);

  // Asking for names fails here only because the check has to build a transformer, which an
  // inactive gene refuses.
  Gene off(kind("FilterGene"), {{Value("num_cols"), texts({"x1"})}}, false);
  EXPECT_EQ(message_of<AssertionError>([&] { off.input_feature_names(); }),
            "Cannot make transformer for an inactive gene");

  config::config().set("hard_asserts", Value(false));
  // A fresh gene is needed, because g already holds the seed from its checked call. With the check
  // off nothing is built, so no seed appears.
  Gene unchecked(kind("FilterGene"), {{Value("num_cols"), texts({"x1"})}});
  EXPECT_EQ(unchecked.input_feature_names(), std::vector<std::string>{"x1"});
  EXPECT_FALSE(unchecked.parameters().contains(Value("random_state")));
}

TEST_F(GeneTest, StoredFormRebuildsTheGene) {
  Gene g(kind("TruncSvdNumGene"), svd_params(3, 9), false, 4);
  core::RandomState rnd(1);
  // The gene was created inactive and must be switched on first, since mutate leaves an inactive
  // gene unchanged.
  g.toggle_active(true);
  g.mutate(rnd);
  // The entry makes the later check on the rebuilt gene meaningful: its info is empty because the
  // stored form leaves it out, not because there was nothing to store.
  g.info()["train_X_path"].push_back("/x");
  const Gene back = Gene::from_value(g.to_value());
  // The addresses are compared: the rebuilt gene refers to the same kind object, not to an equal
  // copy.
  EXPECT_EQ(&back.gene_class(), &g.gene_class());
  EXPECT_EQ(py_repr(Value(back.parameters())), py_repr(Value(g.parameters())));
  EXPECT_TRUE(back.active());
  EXPECT_EQ(back.index(), 4);
  EXPECT_EQ(back.count_perturb(), 0);
  EXPECT_EQ(back.info().size(), 0u);
  EXPECT_EQ(back, g);
}

TEST_F(GeneTest, KindsDecideEquality) {
  const ValueMap p{{Value("num_cols"), texts({"x1"})},
                   {Value("clust_num"), Value(3)},
                   {Value("unique_vals"), Value(false)},
                   {Value("l2_norm"), Value(false)},
                   {Value("random_state"), Value(1)}};
  // Both genes take exactly the same parameters, so the kind is the only difference, and it
  // decides even in the loosest comparison.
  const Gene a(kind("ClusterIdGene"), p), b(kind("ClusterDistGene"), p);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a.equal_except_random_state_and_output_features_to_drop(b));
  EXPECT_TRUE(a == Gene(kind("ClusterIdGene"), p));
}

}  // namespace
}  // namespace vennelcore::genes::testing
