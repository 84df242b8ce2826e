/*
 * Removes the rows of classes with too few examples from small frames and checks the returned row
 * numbers, the frame left behind and the message sent to the user. The frames come from a helper
 * that lays classes out in blocks, so the expected row numbers can be worked out by hand. A
 * recording task stands in for the real progress channel. The engine precision demanded of real
 * targets and the natural ordering of labels are tested as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/prep/class_rows.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;

// Records every sync instead of sending it. The two vectors grow together, so an index means the
// same call in both.
struct ClassRowsTask : logging::TaskHandle {
  void sync(const std::string& key, const Value& progress) override {
    keys.push_back(key);
    progress_.push_back(progress);
  }
  void flush() override {}
  std::vector<std::string> keys;
  std::vector<Value> progress_;
};

class ClassRows : public testing::EngineTest {
 protected:
  // Writes each label n times in the order given. The second column holds the original position,
  // since the size is read before the element is added: 0, 1, 2 and so on.
  static Frame labels(const std::vector<std::pair<std::string, int>>& counts) {
    std::vector<Scalar> v, row;
    for (const auto& [label, n] : counts)
      for (int i = 0; i < n; ++i) {
        v.emplace_back(label);
        row.emplace_back(static_cast<int>(row.size()));
      }
    return Frame({{"y", Column::from_scalars(v)}, {"row", Column::from_scalars(row)}});
  }
};

TEST_F(ClassRows, RemovesTheRowsOfThinClasses) {
  set("min_rows_per_class", Value(3));
  Frame f = labels({{"b", 3}, {"a", 2}, {"c", 5}});
  auto task = std::make_shared<ClassRowsTask>();
  // The caller's minimum of 2 is below the setting of 3, and the larger one counts, so class a
  // with 2 rows is thin. After three rows of b its rows are 3 and 4. The numbers refer to the
  // frame before removal; the frame itself is changed in place, from 10 rows to 8.
  const auto removed = sanitize_response_class_distribution(
      nullptr, f, "y", 2, {.name = "training", .task = task, .experiment_id = std::string("e1")});
  EXPECT_EQ(removed, (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(f.nrows(), 8u);
  ASSERT_EQ(task->keys, (std::vector<std::string>{"e1"}));
  EXPECT_EQ(
      task->progress_[0].as_dict().at(Value("data")),
      Value(
          "Need at least 3 examples per class in column 'y', but found only 2 for class 'a'. Removing these rows "
          "from the training data."));

  // A caller's minimum above the setting wins; nothing below it: untouched.
  Frame g = labels({{"a", 4}, {"b", 4}});
  // With a minimum of 5 both classes of 4 are thin, so all rows go and an empty frame is left
  // without an error. With no minimum given, as for h, the setting of 3 alone applies.
  EXPECT_EQ(sanitize_response_class_distribution(nullptr, g, "y", 5).size(), 8u);
  EXPECT_EQ(g.nrows(), 0u);
  Frame h = labels({{"a", 4}, {"b", 4}});
  EXPECT_TRUE(sanitize_response_class_distribution(nullptr, h, "y", std::nullopt).empty());
  EXPECT_EQ(h.nrows(), 8u);

  // A task without an experiment id: a missing-key error before any row goes.
  Frame k = labels({{"a", 1}, {"b", 4}});
  EXPECT_THROW(sanitize_response_class_distribution(
                   nullptr, k, "y", 3, {.name = "training", .task = task, .experiment_id = std::nullopt}),
               KeyError);
  EXPECT_EQ(k.nrows(), 5u);
}

TEST_F(ClassRows, ClassListCutAtTenThousandCharacters) {
  set("min_rows_per_class", Value(2));
  // Labels of two-byte characters: a cut by bytes would split one.
  std::vector<std::pair<std::string, int>> counts;
  std::string label;
  for (int i = 0; i < 50; ++i) label += "\xc3\xa9";  // é
  // Each label has 50 accented characters and 4 digits, so 200 of them make 10800 characters even
  // before separators, enough to force the cut.
  for (int i = 0; i < 200; ++i) counts.emplace_back(label + std::to_string(1000 + i), 1);
  Frame f = labels(counts);
  auto task = std::make_shared<ClassRowsTask>();
  sanitize_response_class_distribution(
      nullptr, f, "y", 2, {.name = "training", .task = task, .experiment_id = std::string("e1")});
  ASSERT_EQ(task->keys.size(), 1u);
  const std::string text = task->progress_[0].as_dict().at(Value("data")).as_string();
  const std::string head = "Need at least 2 examples per class in column 'y', but found only ";
  const std::string tail = ". Removing these rows from the training data.";
  ASSERT_TRUE(text.starts_with(head));
  ASSERT_TRUE(text.ends_with(tail));
  const std::string list = text.substr(head.size(), text.size() - head.size() - tail.size());
  size_t characters = 0;
  // Continuation bytes in UTF-8 have the top bits 10; counting all other bytes counts characters.
  for (unsigned char c : list) characters += (c & 0xC0) != 0x80;
  EXPECT_EQ(characters, 10000u);
  EXPECT_NE(static_cast<unsigned char>(list.back()) & 0xC0, 0xC0u);  // no dangling lead byte
}

TEST_F(ClassRows, RealTargetsMustHaveTheEnginePrecision) {
  metrics::ScopedDtypeGlobal f32(framekit::DType::float32);
  // The scope above sets the engine to float32 while these doubles make a float64 column. The
  // minimum of 1 makes no class thin, so the error can come only from the type check.
  Frame f({{"y", Column::from_scalars({Scalar(1.0), Scalar(2.0)})}});  // float64
  EXPECT_THROW(sanitize_response_class_distribution(nullptr, f, "y", 1), AssertionError);
}

TEST(NaturalOrder, DigitRunsAsNumbers) {
  std::vector<std::string> v = {"c10", "c2", "c1", "a", "10", "9"};
  // Compared byte by byte, "10" would come before "9" and "c10" before "c2".
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return natural_less(a, b); });
  EXPECT_EQ(v, (std::vector<std::string>{"9", "10", "a", "c1", "c2", "c10"}));
}

}  // namespace
}  // namespace vennelcore::experiment
