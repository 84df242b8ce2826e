/*
 * These tests hold the fold splitters and the row partitioning built on them to recorded
 * placements, exact error texts and the order in which checks fire. The first test replays a JSON
 * fixture, turning each case into options and labels and comparing row numbers one by one. The
 * error tests put two faults in one input where they can, so the message that comes back shows
 * which check ran first. The remaining tests work on small hand-made labels and check properties:
 * test parts that cover the rows without overlap, seeds that repeat, rare classes present in every
 * part, and groups kept whole.
 */
#include "vennelcore/utils/folds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/learnkit/splitters/kfold.h"
#include "vennelcore/learnkit/splitters/shuffle_split.h"
#include "vennelcore/utils/robust_split.h"
#include "vennelcore/utils/utils_test_util.h"

namespace vennelcore::utils {
namespace {

using testing::ints;
using testing::texts;

Value fixtures() {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/folds/sklearn_folds.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return parse_py_json(ss.str());
}

std::vector<std::int64_t> to_ints(const Value& list) {
  std::vector<std::int64_t> out;
  for (const Value& v : list.as_list()) out.push_back(v.as_int());
  return out;
}

// The first element picks the array type for the whole list, so a list must be non-empty and of
// one kind. Lists that start with neither a string nor a double are read as integers.
framekit::NdArray labels_of(const Value& list) {
  if (list.as_list().front().is_string()) {
    std::vector<std::string> s;
    for (const Value& v : list.as_list()) s.push_back(v.as_string());
    return texts(s);
  }
  if (list.as_list().front().is_double()) {
    std::vector<double> d;
    for (const Value& v : list.as_list()) d.push_back(v.as_double());
    return testing::reals(d);
  }
  return ints(to_ints(list));
}

// Each entry of want is a pair, with train rows at 0 and test rows at 1, and row order counts as
// well as membership. The size assertion comes first because the loop indexes want by the folds of
// got; when it fails, it leaves this helper but not the calling test.
void expect_folds(const std::vector<learnkit::Fold>& got, const Value& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t f = 0; f < got.size(); ++f) {
    EXPECT_EQ(got[f].train, to_ints(want.at(static_cast<std::int64_t>(f)).at(0))) << what << " fold " << f;
    EXPECT_EQ(got[f].test, to_ints(want.at(static_cast<std::int64_t>(f)).at(1))) << what << " fold " << f;
  }
}

// An integer must stay an integer, since a size can mean a number of rows or a fraction of them,
// and the type of the value is what tells the two apart.
learnkit::TrainSize size_of(const Value& v) {
  if (v.is_int()) return v.as_int();
  return v.as_double();
}

// The splitters place rows exactly as the reference library does for the
// same seed (the fixtures were made with it).
TEST(Splitters, MatchTheReferencePlacement) {
  const Value f = fixtures();
  for (const Value& c : f.get(Value("kfold")).as_list()) {
    learnkit::KFoldOptions o{static_cast<int>(c.get(Value("k")).as_int()), true,
                             c.get(Value("seed")).as_int()};
    expect_folds(learnkit::kfold_split(c.get(Value("n")).as_int(), o), c.get(Value("folds")), "kfold");
  }
  for (const Value& c : f.get(Value("stratified")).as_list()) {
    learnkit::KFoldOptions o{static_cast<int>(c.get(Value("k")).as_int()), true,
                             c.get(Value("seed")).as_int()};
    expect_folds(learnkit::stratified_kfold_split(labels_of(c.get(Value("y"))), o), c.get(Value("folds")),
                 "stratified");
  }
  for (const Value& c : f.get(Value("group")).as_list()) {
    // Group folds are compared without a seed or shuffle: just the number of splits is set, and
    // the rest keeps its defaults.
    learnkit::KFoldOptions o;
    o.n_splits = static_cast<int>(c.get(Value("k")).as_int());
    expect_folds(learnkit::group_kfold_split(labels_of(c.get(Value("groups"))), o), c.get(Value("folds")),
                 "group");
  }
  for (const Value& c : f.get(Value("split")).as_list()) {
    const auto parts = learnkit::shuffle_split(c.get(Value("n")).as_int(), size_of(c.get(Value("size"))),
                                               c.get(Value("seed")).as_int());
    EXPECT_EQ(parts.train, to_ints(c.get(Value("train"))));
    EXPECT_EQ(parts.test, to_ints(c.get(Value("test"))));
  }
  for (const Value& c : f.get(Value("stratified_split")).as_list()) {
    // Unlike the stratified folds above, this splitter does not take the label array itself, so
    // the labels are first turned into keys.
    const auto parts =
        learnkit::stratified_shuffle_split(learnkit::label_keys(labels_of(c.get(Value("y")))),
                                           size_of(c.get(Value("size"))), c.get(Value("seed")).as_int());
    EXPECT_EQ(parts.train, to_ints(c.get(Value("train"))));
    EXPECT_EQ(parts.test, to_ints(c.get(Value("test"))));
  }
}

// The input checks of the reference splitters, with their texts and in their
// order: a seed without shuffling, then missing and infinite labels (before
// the row count for stratified folds, after it for groups).
TEST(Splitters, RejectWhatTheReferenceRejects) {
  // Returns the text of a ValueError. An exception of another type passes through and fails the
  // test, and a call that throws nothing yields "no error", which matches none of the expected
  // texts.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const ValueError& e) {
      return e.message();
    }
    return std::string("no error");
  };
  const double nan = std::nan(""), inf = HUGE_VAL;
  const std::string seed_unused =
      "Setting a random_state has no effect since shuffle is False. You should leave random_state to its "
      "default (None), or set shuffle=True.";
  const std::string y_nan = "Input y contains NaN.";
  const std::string y_inf = "Input y contains infinity or a value too large for dtype('float64').";
  // The fields are number of splits, shuffle and seed, so this one carries a seed of 1 that has no
  // use without shuffling.
  learnkit::KFoldOptions unshuffled{2, false, 1};
  learnkit::KFoldOptions two{2, true, 1}, five{5, true, 1};
  // The calls are stored as functions so that nothing throws while the table is built; each one
  // runs later, inside the try block of message.
  const struct {
    std::function<void()> call;
    std::string want;
  } cases[] = {
      {[&] { learnkit::kfold_split(4, unshuffled); }, seed_unused},
      {[&] {
         learnkit::stratified_kfold_split(ints({0, 1, 0, 1}), unshuffled);
       },
       seed_unused},
      {[&] { get_folds(4, std::nullopt, 2, 1, "KFold", false, false); }, seed_unused},
      {[&] {
         // The infinity stands at row 1 and the NaN at row 2, yet NaN is reported: the check for
         // missing labels covers the whole array before infinity is considered.
         learnkit::stratified_kfold_split(testing::reals({0, inf, nan, 1}), two);
       },
       y_nan},
      {[&] {
         learnkit::stratified_kfold_split(testing::reals({0, inf, 2, 1}), two);
       },
       y_inf},
      {[&] {
         // Five splits of four rows would be an error too, so getting the NaN text proves that
         // labels are checked before the row count.
         learnkit::stratified_kfold_split(testing::reals({0, nan, 2, 1}), five);
       },
       y_nan},
      {[&] {
         // The same fault in a float array must name float32, so the message follows the element
         // type of the input.
         learnkit::stratified_kfold_split(framekit::NdArray::from_vector<float>({0.0f, INFINITY, 1.0f, 1.0f}),
                                          two);
       },
       "Input y contains infinity or a value too large for dtype('float32')."},
      {[&] {
         // This table and the next two differ in their first cell alone. With 1 the 4 by 2 table
         // holds just zeros and ones and is a multilabel indicator; a 2 makes it
         // multiclass-multioutput, and .5 makes it continuous-multioutput.
         learnkit::stratified_kfold_split(framekit::NdArray::from_vector<double>({1, 0, 0, 1, 1, 0, 0, 1}, 4, 2), two);
       },
       "Supported target types are: ('binary', 'multiclass'). Got 'multilabel-indicator' instead."},
      {[&] {
         learnkit::stratified_kfold_split(framekit::NdArray::from_vector<double>({2, 0, 0, 1, 1, 0, 0, 1}, 4, 2), two);
       },
       "Supported target types are: ('binary', 'multiclass'). Got 'multiclass-multioutput' instead."},
      {[&] {
         learnkit::stratified_kfold_split(framekit::NdArray::from_vector<double>({.5, 0, 0, 1, 1, 0, 0, 1}, 4, 2), two);
       },
       "Supported target types are: ('binary', 'multiclass'). Got 'continuous-multioutput' instead."},
      {[&] {
         learnkit::group_kfold_split(testing::reals({0, nan, 2, 1}), two);
       },
       "Input groups contains NaN."},
      {[&] {
         learnkit::group_kfold_split(testing::reals({0, inf, 2, 1}), two);
       },
       "Input groups contains infinity or a value too large for dtype('float64')."},
      {[&] {
         // The same labels and options as in the stratified case above, but for groups the row
         // count is reported first and the NaN is not reached.
         learnkit::group_kfold_split(testing::reals({0, nan, 2, 1}), five);
       },
       "Cannot have number of splits n_splits=5 greater than the number of samples: n_samples=4."},
      {[&] {
         // Two NaN rows are used on purpose: as a pair they are not a single-row class, so they
         // stay in the split and reach the label check.
         robust_train_test_split(testing::reals({0, 0, 0, 1, 1, nan, nan}), TrainSize{3}, 2);
       },
       y_nan},
      {[&] {
         robust_train_test_split(testing::reals({0, 0, 0, 1, 1, inf, inf}), TrainSize{3}, 2);
       },
       y_inf},
      {[&] {
         // A size of 9 for 7 rows is refused before the NaN labels are noticed, and the 7 in the
         // text counts the NaN rows too.
         robust_train_test_split(testing::reals({0, 0, 0, 1, 1, nan, nan}), TrainSize{9}, 2);
       },
       "train_size=9 should be either positive and smaller than the number of samples 7 or a float in the "
       "(0, "
       "1) range"},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.call), c.want);
  // Unshuffled folds without a seed are fine, and a single missing label is a
  // single-row class that sits out the split.
  EXPECT_EQ(get_folds(4, std::nullopt, 2, std::nullopt, "KFold", false, false).size(), 2u);
  // Six rows go in, the lone NaN row is set aside, and the training part still has the 3 rows
  // asked for.
  EXPECT_EQ(robust_train_test_split(testing::reals({0, 0, 0, 1, 1, nan}), TrainSize{3}, 2).first.size(), 3u);
}

TEST(GetFolds, ChecksInOrderWithTheirMessages) {
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const AssertionError& e) {
      return e.message();
    }
    return std::string("no error");
  };
  // Both the fold count and the cv_type are wrong here; the text shows that the count is checked
  // first.
  EXPECT_EQ(message([] { get_folds(10, std::nullopt, 1, 0, "Bogus"); }), "n_folds must be >= 2");
  EXPECT_EQ(message([] { get_folds(1000, ints(std::vector<std::int64_t>(999, 0)), 5, 0); }),
            "wrong length of y. must be 1000, but is 999");
  EXPECT_EQ(message([] { get_folds(10, std::nullopt, 2, 0, "GroupKFold"); }),
            "cv_type must be one of [StratifiedKFold, KFold], but is GroupKFold.");
  // Too many splits is a ValueError, which the message helper does not catch, so this case has its
  // own try block. FAIL records a failure and returns rather than throwing, so the catch cannot
  // hide it.
  try {
    get_folds(3, std::nullopt, 5, 0);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_NE(e.message().find("Cannot have number of splits"), std::string::npos);
  }
}

TEST(GetFolds, PartitionsTheRowsAndRepeatsForASeed) {
  const framekit::Frame rows({{"a", framekit::Column::range(0, 1000)}});
  const FoldSet folds = get_folds(rows, std::nullopt, 5, 17);
  ASSERT_EQ(folds.size(), 5u);
  std::set<std::int64_t> seen;
  for (const Fold& f : folds) {
    EXPECT_EQ(f.test.size(), 200u);
    EXPECT_EQ(f.train.size(), 800u);
    seen.insert(f.test.begin(), f.test.end());
  }
  // Five test parts of 200 rows make 1000 entries; 1000 distinct values among them means that no
  // row is tested twice and none is left out.
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(get_folds(rows, std::nullopt, 5, 17), folds);
  EXPECT_NE(get_folds(rows, std::nullopt, 5, 18), folds);
  // With the last argument true the result holds a single fold, and it equals the first fold of
  // the full set. Passing the count 1000 also has to give the same folds as passing a frame of
  // 1000 rows.
  EXPECT_EQ(get_folds(1000, std::nullopt, 5, 17, "KFold", true).size(), 1u);
  EXPECT_EQ(get_folds(1000, std::nullopt, 5, 17, "KFold", true).front(), folds.front());
}

TEST(IidFoldMaker, SeedsEachRepetitionWithSeedPlusIPlusOne) {
  const framekit::NdArray y = ints(std::vector<std::int64_t>(50, 0));
  const auto sets = iid_fold_maker(3, 3, false, y, 42, 1);
  ASSERT_EQ(sets.size(), 3u);
  // With base seed 42 the repetitions use seeds 43, 44 and 45, so each set can be rebuilt alone
  // with get_folds.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sets[i], get_folds(50, y, 3, 43 + i)) << i;
  EXPECT_TRUE(iid_fold_maker(3, 0, false, y, 42, 1).empty());
  for (const auto& s : iid_fold_maker(3, 2, true, y, 42, 1)) EXPECT_EQ(s.size(), 1u);
}

TEST(IidFoldMaker, ChoosesStratifiedForRareClassesAndMulticlass) {
  // Builds 1000 labels with the minority class at rows 0, 7, 14 and so on. The highest index,
  // (minority - 1) * 7, must stay below 1000, so minority can be at most 143.
  auto two_class = [](int minority) {
    std::vector<std::int64_t> v(1000, 0);
    for (int i = 0; i < minority; ++i) v[static_cast<std::size_t>(i * 7)] = 1;
    return ints(v);
  };
  EXPECT_EQ(iid_fold_type(two_class(10), 2), "KFold");  // exactly 1% is not rare
  // 9 of 1000 rows is 0.9 percent, just under the limit that the 10 rows above sit on.
  EXPECT_EQ(iid_fold_type(two_class(9), 2), "StratifiedKFold");
  // Each class holds a third of the rows, so rarity plays no part; three classes are enough to
  // choose stratified folds.
  EXPECT_EQ(iid_fold_type(ints({0, 1, 2, 0, 1, 2}), 3), "StratifiedKFold");
  EXPECT_EQ(iid_fold_type(testing::reals({0.5, 1.5, 2.5}), 1), "KFold");
  // A stratified fold set keeps the one rare class in every validation part.
  const auto sets = iid_fold_maker(5, 1, false, two_class(9), 1, 2);
  for (const Fold& f : sets.front()) {
    int rare = 0;
    // Recovers the rare rows from their positions: multiples of 7 up to 56. Row 63 is also a
    // multiple, but 63 / 7 is 9 and so is not counted. Nine rare rows over five parts leave at
    // least one for each.
    for (const auto p : f.test) rare += p % 7 == 0 && p / 7 < 9;
    EXPECT_GE(rare, 1);
  }
}

TEST(GroupFoldMaker, KeepsGroupsTogetherAndRepeatsTheSameFolds) {
  const framekit::NdArray y = texts({"a", "b", "a", "c", "d", "b", "e", "e", "a", "c"});
  // No seed is passed, so nothing varies between repetitions and the three sets must be equal.
  const auto sets = group_fold_maker(3, 3, false, y);
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0], sets[1]);
  EXPECT_EQ(sets[1], sets[2]);
  for (const Fold& f : sets[0]) {
    std::set<std::string> train_labels;
    for (const auto p : f.train) train_labels.insert(std::string(*y.str_at(static_cast<std::size_t>(p))));
    for (const auto p : f.test)
      EXPECT_FALSE(train_labels.count(std::string(*y.str_at(static_cast<std::size_t>(p)))));
  }
  try {
    // Eight rows would be enough for five folds, but they hold four distinct groups; the limit is
    // the number of groups, not of rows.
    group_fold_maker(5, 1, false, ints({1, 2, 3, 4, 1, 2, 3, 4}));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_NE(e.message().find("Cannot have number of splits"), std::string::npos);
  }
  // A frame with one column serves as the group labels in place of an array. Its three distinct
  // values allow three folds, of which the true flag keeps one.
  const framekit::Frame fold_column(
      {{"fold", framekit::Column::from_vector<std::int64_t>({1, 1, 2, 2, 3, 3})}});
  EXPECT_EQ(group_fold_maker(3, 1, true, fold_column).front().size(), 1u);
}

}  // namespace
}  // namespace vennelcore::utils
