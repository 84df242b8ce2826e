// The GLM final model's coefficient and scaler tables: the record's rows for
// one and for several coefficient blocks, the text table and the JSON file,
// and the refusal of a coefficient list that does not fill whole blocks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/final/glm_artifacts.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/glm/scaler_value.h"

namespace vennelcore::experiment {
namespace {

namespace fk = framekit;

class GlmArtifacts : public testing::EngineTest {
 protected:
  // A GLM fitted on three features; `classes` 1 (a regression) or 3.
  std::unique_ptr<models::GLMModel> fitted(std::int64_t classes) {
    const auto ctx = system::RundriverRuntimeContext::make(dir_.string(), "e", dir_.string());
    auto m = std::make_unique<models::GLMModel>(
        ctx, std::nullopt, std::nullopt,
        ValueMap{{"n_gpus", 0},
                 {"num_classes", classes},
                 {"objective", classes == 1 ? "reg:squarederror" : "multi:softprob"},
                 {"n_estimators", 5},
                 {"n_jobs", 1}});
    std::vector<double> x, y;
    for (int i = 0; i < 60; ++i) {
      x.insert(x.end(),
               {static_cast<double>(i % 7), static_cast<double>((i * 3) % 11) * 100, (i % 5) * 0.01});
      y.push_back(classes == 1 ? static_cast<double>(i % 7) * 2 : static_cast<double>(i % 3));
    }
    m->fit(fk::to_frame(fk::NdArray::from_vector(x, 60, 3), {"a", "b", "c"}), fk::NdArray::from_vector(y));
    return m;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

std::vector<std::string> keys(const Value& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : d.as_dict()) out.push_back(k.as_string());
  return out;
}

TEST_F(GlmArtifacts, OneBlockAndTheFiles) {
  auto m = fitted(1);
  write_glm_artifacts(*m, dir_.string(), nullptr);
  const Value record = glm_artifact_record(*m);
  EXPECT_EQ(keys(record),
            (std::vector<std::string>{"Features", "Coefficients", "Means", "Scales", "Variances"}));
  EXPECT_EQ(record.get("Features"), Value::list({"a", "b", "c"}));
  const std::vector<double> coef = m->coef_();
  ASSERT_EQ(record.get("Coefficients").size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(record.get("Coefficients").at(i).as_double(), coef[i]);
  EXPECT_EQ(record.get("Means").at(1).as_double(), models::scaler_of(m->scaler)->mean()[1]);

  // The text file: the heading, then the table with the row names first.
  const std::string text = read("ensemble_glm_coefs_scalers.tab.txt");
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 1u + 4 + 5);
  EXPECT_EQ(all[0], "GLM Coefficients and Scalers");
  EXPECT_EQ(all[1].front(), '+');
  // The label column is as wide as its longest name; every cell is text, left-aligned.
  EXPECT_EQ(all[2].rfind("|              | 0 ", 0), 0u) << all[2];
  EXPECT_EQ(all[4].rfind("| Features     | a ", 0), 0u) << all[4];
  EXPECT_EQ(all[5].rfind("| Coefficients | " + core::py_str(Value(coef[0])) + " ", 0), 0u) << all[5];
  // The JSON file: the same record, indented by four.
  const std::string json = read("ensemble_glm_coefs_scalers.json");
  EXPECT_EQ(json.rfind("{\n    \"Features\": [\n        \"a\",", 0), 0u) << json;
  EXPECT_NE(json.back(), '\n');
  EXPECT_EQ(core::parse_py_json(json), record);
}

TEST_F(GlmArtifacts, ClassBlocksAndAMismatch) {
  auto m = fitted(3);
  const Value record = glm_artifact_record(*m);
  EXPECT_EQ(keys(record),
            (std::vector<std::string>{"Features", "Coefficients_Class_0", "Coefficients_Class_1",
                                      "Coefficients_Class_2", "Means", "Scales", "Variances"}));
  const std::vector<double> coef = m->coef_();
  ASSERT_EQ(coef.size(), 9u);
  // Block k holds positions k*n to (k+1)*n-1 of the list.
  EXPECT_EQ(record.get("Coefficients_Class_1").at(0).as_double(), coef[3]);
  m->feature_names_fitted = std::vector<std::string>{"a", "b", "c", "d"};
  try {
    glm_artifact_record(*m);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Unexpected number of features vs. GLM coefficients: 9 4");
  }
}

}  // namespace
}  // namespace vennelcore::experiment
