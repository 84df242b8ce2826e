// Every inline and table op, made by the engine's catalogue from the
// parameters of its golden case, saved as the engine saves pipelines and run
// by the program on a CSV file: the outputs equal what NumPy, pandas and
// scikit-learn give (tests/tools/make_vexo_runtime_fixtures.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "scratch.h"
#include "test_paths.h"
#include "vennelcore/system/command.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/base/catalogue.h"

namespace vennelcore::vexo {
namespace {

using vexo_runtime::testing::ScratchTest;

// Turns the cases of goldens.json into one-step pipelines and checks the program's output cell by
// cell. For a case, the JSON parameters become engine values, the catalogue finds the op class by
// name, and the saved pipeline runs on a CSV made from the case's inputs. The result is read back
// as text, so that a missing value, an integer and a real number can be held to different rules.
// The cases share one scratch folder and the same file names, one after the other.
Value from_json(const nlohmann::json& j) {
  if (j.is_null()) return Value();
  if (j.is_boolean()) return Value(j.get<bool>());
  if (j.is_number_integer()) return Value(j.get<std::int64_t>());
  if (j.is_number_float()) return Value(j.get<double>());
  if (j.is_string()) return Value(j.get<std::string>());
  // What is left is taken as an array and converted item by item, so [[1, null], 0.5] becomes a
  // list holding a list and a double.
  Value::List items;
  for (const auto& e : j) items.push_back(from_json(e));
  return Value::list(items);
}

// Text is written without quotes, so golden texts must hold no commas, quotes or line breaks.
std::string cell(const nlohmann::json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  return fmt::format("{}", v.get<double>());
}

std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string c;
    while (std::getline(s, c, ',')) cells.push_back(c);
    // std::getline yields no cell after a final comma: "1," would give one cell instead of two. An
    // empty line is a row of one missing cell.
    if (line.empty() || line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

class Goldens : public ScratchTest {};

TEST_F(Goldens, EveryOpGivesItsGoldenOutput) {
  std::ifstream f(std::string(VENNEL_TEST_DATA_DIR) + "/vexo_runtime/goldens.json");
  const auto goldens = nlohmann::json::parse(f);
  for (const auto& c : goldens["cases"]) {
    SCOPED_TRACE(c["op"].get<std::string>() + " " + c["params"].dump());
    VexoFrame in, out;
    for (const auto& col : c["inputs"]) in += VexoColumn(col["name"].get<std::string>(), col["dtype"].get<std::string>());
    for (const auto& col : c["outputs"]) out += VexoColumn(col["name"].get<std::string>(), col["dtype"].get<std::string>());
    ValueMap params;
    for (const auto& [k, v] : c["params"].items()) params.set(Value(k), from_json(v));
    const OpClass* cls = find_op_class(c["op"].get<std::string>());
    // An unknown op name gives a null pointer, which is used below, so the test has to end here.
    ASSERT_NE(cls, nullptr);
    auto writer = std::make_shared<VexoWriter>();
    writer->add_frame(in, "input");
    *writer += cls->make(in, out, params);
    writer->add_frame(out, "output");
    save_pipeline_archive(*writer, dir_ / "p.vexo");

    std::ofstream csv(dir_ / "in.csv");
    const auto& inputs = c["inputs"];
    for (std::size_t j = 0; j < inputs.size(); ++j) csv << (j ? "," : "") << inputs[j]["name"].get<std::string>();
    csv << '\n';
    // The first input sets the row count; the other inputs must have as many values.
    for (std::size_t r = 0; r < inputs[0]["values"].size(); ++r) {
      for (std::size_t j = 0; j < inputs.size(); ++j) csv << (j ? "," : "") << cell(inputs[j]["values"][r]);
      csv << '\n';
    }
    // The stream lives until the end of the loop body, so without this close the program could
    // read a file that is not fully written.
    csv.close();
    const auto run = system::run_command({VENNEL_BINARY_DIR "/vexo-runtime", (dir_ / "p.vexo").string(),
                                          (dir_ / "in.csv").string(), (dir_ / "out.csv").string()});
    ASSERT_TRUE(run.ok()) << run.err;
    const auto rows = read_csv(dir_ / "out.csv");
    const auto& outputs = c["outputs"];
    // One more for the header row.
    ASSERT_EQ(rows.size(), outputs[0]["values"].size() + 1);
    for (std::size_t j = 0; j < outputs.size(); ++j) {
      EXPECT_EQ(rows[0][j], outputs[j]["name"].get<std::string>());
      for (std::size_t r = 0; r < outputs[j]["values"].size(); ++r) {
        const auto& want = outputs[j]["values"][r];
        const std::string& got = rows[r + 1].at(j);
        if (want.is_null()) {
          EXPECT_EQ(got, "") << "column " << j << " row " << r;
        } else if (want.is_number_integer()) {
          // Integers are compared as text, so "3.0" does not pass for 3.
          EXPECT_EQ(got, std::to_string(want.get<std::int64_t>())) << "column " << j << " row " << r;
        } else {
          ASSERT_FALSE(got.empty()) << "column " << j << " row " << r;
          const double g = std::stod(got), w = want.get<double>();
          // The tolerance is relative above 1 and absolute below: 2e-10 for a wanted 2000, 1e-13
          // for a wanted 0.001.
          EXPECT_NEAR(g, w, 1e-13 * std::max(1.0, std::abs(w))) << "column " << j << " row " << r;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vennelcore::vexo
