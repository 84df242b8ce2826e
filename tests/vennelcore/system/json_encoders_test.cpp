/*
 * Checks two JSON writers against exact output text. Both turn arrays, frames and series into
 * JSON, but they part ways on a value they cannot encode: the robust one reports it and throws,
 * while the super robust one writes a marker string in its place. Two small value types supply the
 * hard cases, one that offers a JSON form of itself and one that has only a repr.
 */
#include "vennelcore/system/json_encoders.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"

namespace vennelcore::system {
namespace {

// The key redis_pwd appears at the top and again in a dict inside a list, so one expected text
// shows that dropping secrets reaches nested containers.
class Credentials : public ValueObject, public JsonEncodable {
 public:
  std::string type_name() const override { return "Credentials"; }
  std::string repr() const override { return "<Credentials>"; }
  Value json_value() const override {
    return Value::dict({{"user", "u"},
                        {"redis_pwd", "secret"},
                        {"stores", Value::list({Value::dict({{"redis_pwd", "s2"}, {"host", "h"}})})}});
  }
};

// Has no JSON form, which leaves an encoder only its repr; the quotes inside that repr make the
// escaping visible.
class Opaque : public ValueObject {
 public:
  std::string type_name() const override { return "Opaque"; }
  std::string repr() const override { return "<Opaque \"x\">"; }
};

// Floats that are no numbers are written as Python's json writes them, in
// the document and in a frame's map text, and read back as the same floats.
TEST(JsonEncoders, ArraysFramesAndMissingValues) {
  const auto f32 = framekit::NdArray::from_vector<float>({1.5f, NAN, INFINITY, -INFINITY});
  EXPECT_EQ(super_robust_json_dumps(array_value(f32)), "[1.5, NaN, Infinity, -Infinity]");
  EXPECT_EQ(super_robust_json_dumps(Value::list({NAN, 1})), "[NaN, 1]");
  EXPECT_EQ(super_robust_json_dumps(Value::dict({{"t", Value::tuple({Value(NAN)})}})), "{\"t\": [NaN]}");
  const Value back =
      core::parse_py_json(super_robust_json_dumps(Value::dict({{"t", NAN}, {"a", array_value(f32)}})));
  EXPECT_TRUE(std::isnan(back.get("t").as_double()));
  EXPECT_TRUE(std::isnan(back.get("a").at(1).as_double()));
  // Infinity equals itself, so plain equality works here, while the NaN checks above need isnan.
  EXPECT_EQ(back.get("a").at(3).as_double(), -INFINITY);
  const auto m = framekit::NdArray::from_vector<std::int64_t>({1, 2, 3, 4}, 2, 2);
  EXPECT_EQ(robust_json_dumps(Value::dict({{"m", array_value(m)}, {"e", array_value(framekit::NdArray())}})),
            "{\"m\": [[1, 2], [3, 4]], \"e\": []}");
  // A missing cell: NaN in a real column, null in a text column.
  const framekit::Frame f(
      {{"a", framekit::Column::from_vector<double>({1.0, NAN})},
       {"s", framekit::Column::from_strings(std::vector<std::optional<std::string>>{"x", std::nullopt})}});
  // A frame is encoded twice: its map of column to row label to cell becomes JSON text, and that
  // text is then written as a JSON string, hence the outer quotes and the escaped inner ones.
  EXPECT_EQ(robust_json_dumps(frame_value(f)),
            R"("{\"a\": {\"0\": 1.0, \"1\": NaN}, \"s\": {\"0\": \"x\", \"1\": null}}")");
  EXPECT_EQ(robust_json_dumps(series_value(framekit::Column::from_vector<std::int64_t>({7}))),
            R"("{\"0\": 7}")");
  EXPECT_EQ(robust_default(Value()), Value("None"));
}

TEST(JsonEncoders, SuperRobustNeverFailsAndDropsSecrets) {
  RobustJsonOptions o;
  o.secret_keys = {"redis_pwd"};
  EXPECT_EQ(super_robust_json_dumps(Value(std::make_shared<Credentials>()), o),
            R"({"user": "u", "stores": [{"host": "h"}]})");
  // The marker is already quoted JSON text when it is encoded again, so a single quote mark of the
  // repr comes out as three backslashes and a quote.
  EXPECT_EQ(super_robust_json_dumps(Value::list({Value(std::make_shared<Opaque>())})),
            R"(["\"COULDNOTENCODE:<Opaque \\\"x\\\">\""])");
  EXPECT_EQ(super_robust_json_dumps(Value::bytes("a")), R"("\"COULDNOTENCODE:b'a'\"")");
  o.dump.indent = 4;
  EXPECT_EQ(super_robust_json_dumps(Value::dict({{"k", 1}}), o), "{\n    \"k\": 1\n}");
}

TEST(JsonEncoders, RobustReportsAndFails) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The report goes to both streams before the throw, and only the stdout copy ends in a line
  // feed.
  EXPECT_THROW(robust_json_dumps(Value::list({Value::bytes("z")})), TypeError);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "RobustEncoder Issue: b'z'\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RobustEncoder Issue: b'z'");
}

TEST(JsonEncoders, TypeTests) {
  EXPECT_TRUE(is_npfloat(framekit::DType::float32));
  EXPECT_FALSE(is_npfloat(framekit::DType::int64));
  EXPECT_TRUE(is_npint(framekit::DType::int8));
  // Booleans do not count as integers here, nor does an integer Value count as a float below.
  EXPECT_FALSE(is_npint(framekit::DType::bool_));
  EXPECT_TRUE(is_float(Value(1.0)));
  EXPECT_FALSE(is_float(Value(1)));
}

}  // namespace
}  // namespace vennelcore::system
