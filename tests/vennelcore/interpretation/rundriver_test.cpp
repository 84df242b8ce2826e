#include "vennelcore/interpretation/rundriver.h"

#include <cmath>

#include <gtest/gtest.h>

#include "vennelcore/engine_test.h"
#include "vennelcore/interpretation/connection_check.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/scripted_server.h"

namespace vennelcore::interpretation {
namespace {

using scripted::Call;
using scripted::ScriptedServer;

const double NaN = std::nan("");

TEST(InterpretationEnumColumns, IntegerTextAndWholeFloatColumnsUnderTheCardinality) {
  struct Case {
    const char* what;
    framekit::Column column;
    bool is_enum;
  };
  std::vector<int64_t> nine(20), ten(20);
  // Integers with a missing value are float values with NaN: the missing value
  // is no distinct value of its own there.
  std::vector<framekit::Scalar> nine_and_na{framekit::Scalar()}, ten_and_na{framekit::Scalar()};
  for (int i = 0; i < 20; ++i) {
    nine[static_cast<std::size_t>(i)] = i % 9;
    ten[static_cast<std::size_t>(i)] = i % 10;
    nine_and_na.emplace_back(static_cast<int64_t>(i % 9));
    ten_and_na.emplace_back(static_cast<int64_t>(i % 10));
  }
  const std::vector<Case> cases = {
      {.what = "9 integers", .column = framekit::Column::from_vector(nine), .is_enum = true},
      {.what = "10 integers", .column = framekit::Column::from_vector(ten), .is_enum = false},
      {.what = "whole floats with a missing value",
       .column = framekit::Column::from_vector(std::vector<double>{1, 2, NaN, 3}),
       .is_enum = true},
      {.what = "whole floats without one", .column = framekit::Column::from_vector(std::vector<double>{1, 2, 3}), .is_enum = false},
      {.what = "rounding down passes", .column = framekit::Column::from_vector(std::vector<double>{1, 2.25, NaN}), .is_enum = true},
      {.what = "rounding up fails", .column = framekit::Column::from_vector(std::vector<double>{1, 2.75, NaN}), .is_enum = false},
      {.what = "all missing", .column = framekit::Column::from_vector(std::vector<double>{NaN, NaN}), .is_enum = false},
      {.what = "9 integers and a missing value", .column = framekit::Column::from_scalars(nine_and_na), .is_enum = true},
      {.what = "10 integers and a missing value", .column = framekit::Column::from_scalars(ten_and_na), .is_enum = false},
      {.what = "few texts", .column = framekit::Column::from_strings({"a", "b", "a"}), .is_enum = true},
  };
  for (const auto& c : cases) {
    const framekit::Frame df({{"w", framekit::Column::from_vector(std::vector<int64_t>(c.column.nrows(), 1))},
                              {"x", c.column}});
    const auto got = enum_columns(df, "w", 10);
    EXPECT_EQ(got == std::vector<std::int64_t>{1}, c.is_enum) << c.what;
  }
  // Nine texts and a missing value make ten values.
  const framekit::Frame texts(
      {{"t", framekit::Column::from_strings(std::vector<std::optional<std::string>>{"a", "b", "c", "d", "e", "f", "g", "h", "i", std::nullopt})}});
  EXPECT_TRUE(enum_columns(texts, "", 10).empty());
  EXPECT_EQ(enum_columns(texts, "", 11), std::vector<std::int64_t>{0});
}

TEST(InterpretationLimeMethod, OnlyTheTwoMethodsPass) {
  EXPECT_NO_THROW(check_lime_method("k-LIME"));
  EXPECT_NO_THROW(check_lime_method("LIME-SUP"));
  for (const char* bad : {"k-lime", "", "LIME"}) {
    try {
      check_lime_method(bad);
      FAIL() << bad;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), msg::kLimeMethodBad);
    }
  }
}

class ConnectionCheckTest : public test_support::EngineTest {
 protected:
  ConnectionCheckTest() : EngineTest("vz_interp_conn_") {}
};

TEST_F(ConnectionCheckTest, TheExpectedNameIsComparedAndNeverEchoed) {
  ScriptedServer server([](const Call&) { return std::pair<int, std::string>{200, R"({"cloud_name": " prod-1 "})"}; });
  using Env = std::map<std::string, std::string>;
  // Off: no request at all, even without a backend.
  check_qiro_3_connection(nullptr, "http://127.0.0.1:9", Env{});
  set("lumex_strict_version_check", Value(true));
  const auto error = [&](const Env& env) {
    try {
      check_qiro_3_connection(nullptr, server.address(), env);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(error(Env{}), msg::kTokenUnset);
  EXPECT_EQ(error(Env{{"TORVANE_SERVICE_TOKEN", "prod-1\n"}}), "");
  const std::string wrong = error(Env{{"TORVANE_SERVICE_TOKEN", "secret-name"}});
  EXPECT_NE(wrong.find("Incorrect backend detected for LUMEX"), std::string::npos);
  EXPECT_EQ(wrong.find("secret-name"), std::string::npos) << wrong;
  // The setting wins over the environment, which must still be set.
  set("lumex_cloud_name", Value("prod-1"));
  EXPECT_EQ(error(Env{{"TORVANE_SERVICE_TOKEN", "other"}}), "");
  EXPECT_EQ(server.calls().size(), 4u);
  EXPECT_FALSE(same_secret("Prod-1", "prod-1"));
  EXPECT_FALSE(same_secret("prod-1", "prod-12"));
}

}  // namespace
}  // namespace vennelcore::interpretation
