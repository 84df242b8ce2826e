// Pipelines written by the engine's own ops and save, run by the program:
// what the writer puts in the archive is what the runtime reads (table null
// positions, repeated keys, nested folders, vocabularies, model entries).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "scratch.h"
#include "test_paths.h"
#include "vennelcore/models/xgboost/vexo_booster.h"
#include "vennelcore/system/command.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::vexo {
namespace {

using vexo_runtime::testing::ScratchTest;

// Builds pipelines from the engine's op classes, saves them to an archive, runs the vexo-runtime
// program on a CSV text and compares the CSV it writes. A test fills a VexoWriter with the input
// frame, then the steps, then the output frame, whose column order is the order of the output
// cells. The fixture's score method takes that writer through saving, running and reading back,
// all in the scratch folder. Expected values stand in the tests, except for the XGBoost margins,
// which come from a JSON data file.
Value L(std::initializer_list<Value> items) { return Value::list(items); }

// Columns are numbered from 0 after the prefix: two types with "text.countvec." give
// text.countvec.0 and text.countvec.1.
VexoFrame frame_of(const std::vector<std::string>& dtypes, const std::string& prefix) {
  VexoFrame f;
  for (std::size_t i = 0; i < dtypes.size(); ++i) f += VexoColumn(prefix + std::to_string(i), dtypes[i]);
  return f;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a run without
// output shows up as a failed comparison.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class EngineExport : public ScratchTest {
 protected:
  // The whole save (text and protobuf forms), or the protobuf form alone.
  std::string score(VexoWriter& writer, const std::string& csv, bool record_only = false) {
    if (record_only) {
      PipelineArchive ziph(dir_ / "p.vexo");
      vexopb::Pipeline p;
      // The archive is passed along while the record is filled, so the record is serialised only
      // after this call, and the archive is closed before the program opens it.
      write_pipeline_record(writer, p, ziph, "");
      ziph.add_entry(std::string(kPipelineRecordName), p.SerializeAsString());
      ziph.close();
    } else {
      save_pipeline_archive(writer, dir_ / "p.vexo");
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(dir_ / "in.csv") << csv;
    const auto r = system::run_command({VENNEL_BINARY_DIR "/vexo-runtime", (dir_ / "p.vexo").string(),
                                        (dir_ / "in.csv").string(), (dir_ / "out.csv").string()});
    // An ASSERT macro needs a function returning void, so a failed run is only recorded here and
    // the caller still compares whatever text comes back.
    EXPECT_TRUE(r.ok()) << r.err;
    return slurp(dir_ / "out.csv");
  }
};

TEST_F(EngineExport, TablesCastsAndArithmeticAsTheWriterSavesThem) {
  VexoColumn cat("cat", "str"), x("x", "float64");
  auto writer = std::make_shared<VexoWriter>();
  writer->add_frame(VexoFrame{cat, x}, "input");
  // Four column objects share the name "x" (x, xs, x2, x3). Steps are wired by the object, not the
  // name, so two of them can stand side by side in the output with different values.
  VexoColumn code("code", "float64"), cat2("cat", "str"), bin("bin", "float64"), xs("x", "str"), x2("x", "float64"),
      x3("x", "float64");
  // A real "" category and a null one, and "b" twice: the first pair wins.
  *writer += make<VqT_Map>(VexoFrame{cat}, VexoFrame{code},
                           {{"map", L({L({L({"b"}), L({2.0})}), L({L({""}), L({1.0})}), L({L({"b"}), L({3.0})}),
                                       L({L({Value()}), L({4.0})})})},
                            {"missing", L({0.0})}});
  *writer += make<VqT_Replace>(VexoFrame{cat}, VexoFrame{cat2}, {{"map", L({L({"None", Value()}), L({"", Value()})})}});
  *writer += make<VqT_IntervalMap>(VexoFrame{x}, VexoFrame{bin},
                                   {{"breakpoints", L({1.0, 5.0})},
                                    {"values", L({L({0.5}), L({3.0}), L({9.0}), L({Value()})})}});
  *writer += make<VqT_AsType>(VexoFrame{x}, VexoFrame{xs}, {{"type", "str"}});
  *writer += make<VqT_ConstBinaryOp>(VexoFrame{x}, VexoFrame{x2}, {{"op", "multiply"}, {"const", 2.0}, {"pos", "right"}});
  *writer += make<VqT_FillNa>(VexoFrame{x2}, VexoFrame{x3}, {{"repl", -1.0}});
  // x2 is left out because it only feeds FillNa. In the table below, x = 1 falls in the first
  // interval and x = 5 in the second, so an interval includes its upper breakpoint; the missing x
  // takes the fourth value, a null. The quoted "" maps to 1.0 and the bare empty cell to 4.0,
  // while "None" and "zz" are not in the map and get 0.0.
  writer->add_frame(VexoFrame{code, cat2, bin, xs, x3}, "output");
  // The text form cannot render the null keys and values yet, so this
  // pipeline is saved in its protobuf form alone.
  EXPECT_EQ(score(*writer, "cat,x\nb,1\n\"\",5\n,7\nNone,\nzz,1e-5\n", true),
            "code,cat,bin,x,x\n"
            "2.0,b,0.5,1.0,2.0\n"
            "1.0,,3.0,5.0,10.0\n"
            "4.0,,9.0,7.0,14.0\n"
            "0.0,,,,-1.0\n"
            "0.0,zz,0.5,1e-05,2e-05\n");
}

TEST_F(EngineExport, NestedPipelinesAndVocabularies) {
  VexoColumn text("text", "str");
  auto writer = std::make_shared<VexoWriter>();
  writer->add_frame(VexoFrame{text}, "input");
  auto nested = std::make_shared<VexoWriter>(writer);
  const VexoFrame counts = frame_of({"int32", "int32"}, "text.countvec.");
  *nested += make<VqT_CountVectorizer>(VexoFrame{text}, counts,
                                       {{"vocabulary", Value::dict({{"ab", 0}, {"ba", 1}})},
                                        {"binary", false},
                                        {"analyzer", "char"},
                                        {"strip_accents", "unicode"},
                                        {"lowercase", true},
                                        {"ngram_min", 2},
                                        {"ngram_max", 2}});
  *writer += make<VqT_ExecPipe>(VexoFrame{text}, counts,
                                {{"writer", Value(nested)}, {"filename", "pipeline.toml"}, {"pwd", "text_transformer_1"}});
  writer->add_frame(counts, "output");
  // Lowercased, "ABab" is "abab" with the pairs ab, ba, ab, hence 2,1. "Ábá" loses its accents and
  // becomes "aba", hence 1,1. The blank line is still a row and counts nothing.
  EXPECT_EQ(score(*writer, "text\nABab\nÁbá\n\n"), "text.countvec.0,text.countvec.1\n2,1\n1,1\n0,0\n");
}

TEST_F(EngineExport, XGBoostMarginsThroughTheWrittenModel) {
  const std::string data_dir = std::string(VENNEL_TEST_DATA_DIR) + "/vexo_runtime/";
  const auto data = nlohmann::json::parse(slurp(data_dir + "xgb_multi_data.json"));
  const VexoFrame in = frame_of({"float32", "float32", "float32", "float32", "float32"}, "f");
  const VexoFrame out = frame_of({"float32", "float32", "float32"}, "xgb.");
  auto writer = std::make_shared<VexoWriter>();
  writer->add_frame(in, "input");
  auto booster = models::XgbBooster::load_raw(slurp(data_dir + "xgb_multi.json"));
  // The booster's feature names differ from the pipeline's f0 to f4, so the margins must come out
  // right without the two sets of names agreeing.
  booster.set_feature_names(std::vector<std::string>{"a", "b", "c", "d", "e"});
  *writer += make<VqT_XGBoost>(in, out, {{"booster", models::vexo_booster_value(std::move(booster))}, {"filename", "xgb_3.model"}});
  writer->add_frame(out, "output");
  std::string csv = "f0,f1,f2,f3,f4\n";
  for (const auto& r : data["rows"]) {
    // A null becomes an empty cell, the CSV form of a missing value. The fmt "{}" form of a float
    // is the shortest text that reads back as the same float, so no input bit is lost on the way.
    for (std::size_t j = 0; j < r.size(); ++j)
      csv += fmt::format("{}{}", j ? "," : "", r[j].is_null() ? std::string() : fmt::format("{}", r[j].get<float>()));
    csv += '\n';
  }
  std::istringstream got(score(*writer, csv));
  std::string line;
  std::getline(got, line);
  EXPECT_EQ(line, "xgb.0,xgb.1,xgb.2");
  for (const auto& want : data["margins"]) {
    // Stops at the first absent row, as the cells parsed below would otherwise be those of an old
    // line.
    ASSERT_TRUE(std::getline(got, line));
    std::istringstream cells(line);
    for (const auto& m : want) {
      std::string cell;
      std::getline(cells, cell, ',');
      const float a = std::stof(cell), b = m.get<float>();
      // Comparing bytes is stricter than ==, which would let 0.0 pass for -0.0.
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << line;
    }
  }
}

}  // namespace
}  // namespace vennelcore::vexo
