/*
 * Saves small pipelines into scratch archives and checks what comes back out. The fullest case
 * puts a nested writer inside an outer one, saves both in one go, then compares entry names and
 * order, the head of the text form, the parsed binary records and the storage method. Another case
 * fills the binary record directly and checks which null rows go with which step. The last one
 * expects an error when a pipeline contains itself.
 */
#include "vennelcore/vexo/archive/save.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../table_ops_test_util.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::vexo {
namespace {

using core::Value;
using test_support::frame_of;
using test_support::L;

// Collects standard output until end of file and drops the exit status. If the pipe cannot be
// opened the result is empty, which the caller takes as nothing to check.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The single vocabulary key "ab" is two characters long, in line with ngram_min and ngram_max both
// being 2, and its one index goes with the one-column count frames below.
ValueMap char_vectoriser() {
  return {{"vocabulary", Value::dict({{"ab", 0}})},
          {"binary", false},
          {"analyzer", "char"},
          {"lowercase", true},
          {"ngram_min", 2},
          {"ngram_max", 2}};
}

TEST(SaveVexo, WritesTheRecordTheTextFormAndEveryOpsEntries) {
  const auto in = frame_of({"str", "float64"}, "in");
  auto writer = std::make_shared<VexoWriter>();
  writer->add_frame(in, "input");
  const VexoFrame cat = in.select("in0");
  const auto code = frame_of({"float64"}, "code");
  *writer += make<VqT_Map>(
      cat, code, {{"map", L({L({L({""}), L({1.0})}), L({L({"b"}), L({2.0})})})}, {"missing", L({0.0})}});
  const auto counts = frame_of({"int32"}, "cnt");
  // Read before the first vectoriser is made, so entry(0), entry(1) and entry(2) name the files of
  // the three vectorisers in the order they are built below. Making another one before this line's
  // uses would shift the numbers.
  const std::int64_t n = VqT_CountVectorizer::ID();
  const auto entry = [n](std::int64_t k) { return "CountVectorizer_vocabulary_" + std::to_string(n + k); };
  *writer += make<VqT_CountVectorizer>(cat, counts, char_vectoriser());
  // Same column name as counts on purpose: "cnt0" repeats while the column ids differ, which the
  // count over p.columns() checks later.
  const auto counts2 = frame_of({"int32"}, "cnt");
  *writer += make<VqT_CountVectorizer>(cat, counts2, char_vectoriser());

  // A nested pipeline in a folder of its own.
  auto nested = std::make_shared<VexoWriter>(writer);
  const auto scaled = frame_of({"float64"}, "r");
  *nested += make<VqT_Replace>(in.select("in1"), scaled, {{"map", L({L({1.5, 2.5})})}});
  const auto counts3 = frame_of({"int32"}, "cnt");
  *nested += make<VqT_CountVectorizer>(cat, counts3, char_vectoriser());
  // Column order matters here. The nested inputs are in1 then in0, and the outputs are the
  // replaced column then counts3, so counts3 is at index 1 of the inner record's outputs.
  VexoFrame nested_in = in.select("in1");
  nested_in.cbind(cat);
  VexoFrame nested_out = scaled;
  nested_out.cbind(counts3);
  *writer +=
      make<VqT_ExecPipe>(nested_in, nested_out,
                         {{"writer", Value(nested)}, {"filename", "pipeline.toml"}, {"pwd", "sub/nest_1"}});
  // The declared outputs leave out counts2 and the nested results, yet their steps are still
  // expected in the saved record.
  VexoFrame outputs = code;
  outputs.cbind(counts);
  writer->add_frame(outputs, "output");

  test_support::ScratchDir dir;
  const auto path = dir.path() / "pipeline.vexo";
  save_pipeline_archive(*writer, path);

  std::vector<std::string> names;
  std::map<std::string, std::string> data;
  // The vector keeps the archive order for the position checks, while the map gives access to the
  // bytes by entry name.
  for (const auto& e : test_support::read_archive(path)) {
    names.push_back(e.name);
    data[e.name] = e.data;
  }
  // Six entries come from the outer record (three Map tables, two vocabularies, pipeline.pb), two
  // are outer vocabulary texts, six belong to the nested folder, and the outer pipeline.toml comes
  // last: 6 + 2 + 6 + 1 = 15.
  ASSERT_EQ(names.size(), 15u);
  EXPECT_TRUE(names[0].starts_with("map-key-"));
  EXPECT_TRUE(names[2].starts_with("map-missing-"));
  EXPECT_EQ(names[3], entry(0) + ".pb");
  EXPECT_EQ(names[4], entry(1) + ".pb");
  EXPECT_EQ(names[5], "pipeline.pb");
  EXPECT_EQ(names[6], entry(0) + ".toml");
  EXPECT_EQ(names[7], entry(1) + ".toml");
  EXPECT_TRUE(names[8].starts_with("sub/nest_1/replace-key-"));
  EXPECT_EQ(names[10], "sub/nest_1/" + entry(2) + ".pb");
  EXPECT_EQ(names[11], "sub/nest_1/pipeline.pb");
  EXPECT_EQ(names[12], "sub/nest_1/" + entry(2) + ".toml");
  EXPECT_EQ(names[13], "sub/nest_1/pipeline.toml");
  EXPECT_EQ(names[14], "pipeline.toml");
  // The 56 characters are 24 for the inputs line, 28 for the outputs line, one for the blank line
  // and three of the first table header, so no step content is compared.
  EXPECT_EQ(data["pipeline.toml"].substr(0, 56),
            "inputs = [\"in0\", \"in1\"]\noutputs = [\"code0\", \"cnt0\"]\n\n[[t");

  vexopb::Pipeline p;
  ASSERT_TRUE(p.ParseFromString(data["pipeline.pb"]));
  EXPECT_EQ(p.input_ids_size(), 2);
  EXPECT_EQ(p.output_ids(0), code.get_column(0).id());
  // Map, two vectorisers and the nested pipeline, which counts as a single step whatever it holds.
  ASSERT_EQ(p.steps_size(), 4);
  // Names repeat ("cnt0" three times) but ids do not.
  int cnt = 0;
  for (const auto& c : p.columns()) cnt += c.name() == "cnt0";
  EXPECT_EQ(cnt, 3);
  EXPECT_EQ(p.steps(0).input_ids(0), cat.get_column(0).id());
  EXPECT_EQ(p.steps(0).output_ids(0), code.get_column(0).id());
  // A real "" category is not a null.
  EXPECT_EQ(p.steps(0).table_nulls_size(), 0);
  // The op was given "pipeline.toml", but the binary record must point at the binary file in the
  // nested folder.
  EXPECT_EQ(p.steps(3).transform().exec_pipe_op().file_name(), "sub/nest_1/pipeline.pb");
  vexopb::Pipeline inner;
  ASSERT_TRUE(inner.ParseFromString(data["sub/nest_1/pipeline.pb"]));
  EXPECT_EQ(inner.steps_size(), 2);
  // No add_frame was called on the nested writer, so its two inputs have to come from the frames
  // of the op that runs it.
  EXPECT_EQ(inner.input_ids_size(), 2);
  EXPECT_EQ(inner.output_ids(1), counts3.get_column(0).id());

  // What any ZIP tool shows: every entry stored.
  const std::string listing = run("unzip -lv '" + path.string() + "' 2>&1");
  if (!listing.empty()) {
    EXPECT_EQ(listing.find("Defl"), std::string::npos) << listing;
    // Counts the word once per entry line, so the total has to equal the number of entries.
    std::size_t stored = 0;
    for (std::size_t at = listing.find("Stored"); at != std::string::npos;
         at = listing.find("Stored", at + 1))
      ++stored;
    EXPECT_EQ(stored, names.size()) << listing;
  }
}

TEST(SaveVexo, EachStepCarriesTheNullRowsOfItsOwnTables) {
  const auto cat = frame_of({"str"}, "c");
  VexoWriter writer;
  writer +=
      make<VqT_Replace>(cat, frame_of({"str"}, "r"), {{"map", L({L({"", "empty"}), L({"x", Value()})})}});
  writer += make<VqT_Map>(
      cat, frame_of({"int64"}, "m"),
      {{"map", L({L({L({Value()}), L({3})}), L({L({""}), L({Value()})})})}, {"missing", L({0})}});
  writer += make<VqT_Replace>(cat, frame_of({"str"}, "s"), {{"map", L({L({"a", "b"})})}});
  test_support::ScratchDir dir;
  PipelineArchive ziph(dir.path() / "p.vexo");
  vexopb::Pipeline p;
  // Fills p in memory, so the steps can be inspected without reading the archive back.
  write_pipeline_record(writer, p, ziph, "");
  ASSERT_EQ(p.steps_size(), 3);
  const auto& replace = p.steps(0);
  // The keys are "" and "x", the values "empty" and null. The real "" gives no null row, so just
  // the value table is listed, with row 1.
  ASSERT_EQ(replace.table_nulls_size(), 1);
  EXPECT_EQ(replace.table_nulls(0).file_name(), replace.transform().replace_op().value().file_name());
  EXPECT_EQ(std::vector<std::int64_t>(replace.table_nulls(0).positions().begin(),
                                      replace.table_nulls(0).positions().end()),
            std::vector<std::int64_t>{1});
  const auto& map = p.steps(1);
  // The pairs are null to 3 and "" to null. The key column is therefore null at row 0 and the
  // value column at row 1, and the missing table has no nulls to list.
  ASSERT_EQ(map.table_nulls_size(), 2);
  EXPECT_EQ(map.table_nulls(0).file_name(), map.transform().map_op().key(0).file_name());
  EXPECT_EQ(map.table_nulls(0).positions(0), 0);
  EXPECT_EQ(map.table_nulls(1).file_name(), map.transform().map_op().value(0).file_name());
  EXPECT_EQ(map.table_nulls(1).positions(0), 1);
  // Comes after two steps with nulls, so a list carried over from an earlier step would show up
  // here.
  EXPECT_EQ(p.steps(2).table_nulls_size(), 0);
  // The whole archive, text form included, saves with NA elements in the tables.
  EXPECT_NO_THROW(save_pipeline_archive(writer, dir.path() / "whole.vexo"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "whole.vexo"));
}

// The op's writer is the very writer it is added to, so following the nesting would never end.
// Saving must raise ValueError and leave no file at the target path.
TEST(SaveVexo, APipelineThatRunsItselfIsRefused) {
  auto writer = std::make_shared<VexoWriter>();
  const auto a = frame_of({"float64"}, "a");
  *writer += make<VqT_ExecPipe>(a, frame_of({"float64"}, "b"),
                                {{"writer", Value(writer)}, {"filename", "pipeline.toml"}, {"pwd", "again"}});
  test_support::ScratchDir dir;
  EXPECT_THROW(save_pipeline_archive(*writer, dir.path() / "loop.vexo"), ValueError);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "loop.vexo"));
}

}  // namespace
}  // namespace vennelcore::vexo
