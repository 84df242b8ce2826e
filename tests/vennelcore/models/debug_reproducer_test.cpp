// The debug record of a fit or prediction: its gate, its file and its removal.

#include <gtest/gtest.h>

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/training/debug_reproducer.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {
namespace {

namespace fs = std::filesystem;
using testing::Settings;

// Writes debug records through pickle_model at several debug levels and checks when a record is
// made, where it lands, what it holds and whether remove_path_pickle deletes it. Each test works
// in a directory named after itself, so files of one test do not upset the emptiness checks of
// another. The requests point at the fixture's frame X_ instead of owning a copy, so they must not
// outlive the fixture.
class Reproducer : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    dir_ = (testing::scratch_dir() / "reproducers" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name())
               .string();
    fs::create_directories(dir_);
  }
  ReproducerInputs inputs(std::string which, Value params = Value::dict({{"booster", "gbtree"}})) {
    return {.which = std::move(which),
            .tmp_dir = dir_,
            .model_bytes = std::string("bytes"),
            .sample_weight = std::nullopt,
            .params = std::move(params),
            .scaler = Value(),
            .X = &X_,
            .y = framekit::NdArray::from_vector(std::vector<double>{1, 0}),
            .proba = Value()};
  }
  std::string dir_;
  framekit::Frame X_{{"a", framekit::Column::from_vector(std::vector<double>{1.5, 2.5})}};
};

TEST_F(Reproducer, ClosedGateWritesNothing) {
  Settings s{{"debug_tvnmodel_level", 1}, {"hard_asserts", false}};
  ValueMap kw;
  // The map lacks booster and kw lacks verbose, and both raise KeyError once the gate is open, so
  // a quiet false shows that the gate is tested first.
  EXPECT_FALSE(pickle_model(inputs("before", Value::dict()), kw));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Reproducer, LevelsDecideWhetherTheFileStays) {
  {
    // hard_asserts alone opens the gate at level 0, and the removal then really deletes the file.
    Settings s{{"debug_tvnmodel_level", 0}, {"hard_asserts", true}};
    ValueMap kw{{"verbose", Value()}};
    const auto path = pickle_model(inputs("before"), kw);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path).parent_path(), fs::path(dir_));
    EXPECT_TRUE(path->ends_with("_beforexgbobj.dat"));
    EXPECT_TRUE(kw.at("verbose").is_null());
    const Value record = storage::load_obj<Value>(*path);
    EXPECT_TRUE(record.get("kwargs").get("verbose").is_null());
    EXPECT_EQ(record.get("X").get("a").at(1), Value(2.5));
    remove_path_pickle(path);
    EXPECT_FALSE(fs::exists(*path));
    // A second removal, or one without a path, must pass without an error.
    remove_path_pickle(path);
    remove_path_pickle(std::nullopt);
  }
  {
    Settings s{{"debug_tvnmodel_level", 3}};
    ValueMap kw;
    const auto a = pickle_model(inputs("predict"), kw);
    const auto b = pickle_model(inputs("predict"), kw);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    // At level 3 the removal leaves the file in place, unlike at 0 and 2.
    remove_path_pickle(a);
    EXPECT_TRUE(fs::exists(*a));
  }
  {
    // Without a directory the pair goes to the current one.
    Settings s{{"debug_tvnmodel_level", 2}};
    ValueMap kw;
    ReproducerInputs in = inputs("predict");
    in.tmp_dir = std::nullopt;
    const auto path = pickle_model(in, kw);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path).parent_path(), fs::path("."));
    EXPECT_TRUE(fs::exists(fs::current_path() / fs::path(*path).filename()));
    remove_path_pickle(path);
    EXPECT_FALSE(fs::exists(*path));
  }
}

TEST_F(Reproducer, FailuresAfterAndBeforeTheFile) {
  Settings s{{"debug_tvnmodel_level", 2}};
  ValueMap kw;
  EXPECT_THROW(pickle_model(inputs("before"), kw), KeyError);  // no "verbose"
  EXPECT_THROW(pickle_model(inputs("predict", Value::dict()), kw), KeyError);
  EXPECT_TRUE(fs::is_empty(dir_));
  try {
    pickle_model(inputs("fit", Value::dict({{"booster", "gblinear"}})), kw);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "1 No such which=fit");
  }
  // An unknown which is refused after the file was made, unlike the two KeyErrors above, so this
  // failure leaves something on disk.
  EXPECT_FALSE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace vennelcore::models
