// The scoring package's generated texts against the golden texts of
// tests/tools/make_scoring_golden.py, over a schema of awkward column names,
// and the rules the goldens do not show on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/scoring/curl_text.h"
#include "vennelcore/scoring/identifiers.h"
#include "vennelcore/scoring/inproc_examples.h"
#include "vennelcore/scoring/package_files.h"
#include "vennelcore/scoring/schema_text.h"
#include "vennelcore/scoring/scoring_samples.h"
#include "vennelcore/scoring/template_text.h"
#include "vennelcore/scoring/thrift_text.h"
#include "vennelcore/system/command.h"

namespace vennelcore::scoring {
namespace {

// Compares generated package texts with golden files and checks the rules behind them. A JSON
// schema is split into inputs and target, the inputs are sampled, and the samples feed the Thrift,
// Python and curl generators, whose texts also fill the shipped templates for a syntax check. One
// random generator is passed from call to call, so the order of the draws is part of what the
// goldens fix. The later tests use small columns built by hand to pin naming, sampling, number
// conversion, template reading and table layout.
const std::string kDir = VENNEL_TEST_DATA_DIR "/scoring/package/";

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened leaves the
// stream failed without end of file, so the check reports its name and the caller compares against
// an empty text.
std::string golden(const std::string& name) {
  std::ifstream f(kDir + name + ".txt", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_TRUE(f.good() || f.eof()) << name;
  return s.str();
}

// Builds a column whose raw name equals its name and whose min, max and missing flag keep their
// defaults. The raw name is copied from the member because the parameter has already been moved
// from.
SchemaColumn column(std::string name, std::string dtype, std::int64_t typecode, std::vector<Value> levels) {
  SchemaColumn c;
  c.name = std::move(name);
  c.raw_name = c.name;
  c.dtype = std::move(dtype);
  c.typecode = typecode;
  c.sample_levels = std::move(levels);
  return c;
}

// The schema in the shape the generators take it: the inputs in file order, with the target held
// apart.
struct Awkward {
  std::vector<SchemaColumn> inputs;
  SchemaColumn target;
  std::vector<std::string> missing_values;
};

// Loads the schema and sorts its columns by name: the one called as the target goes to target, the
// others to inputs. The lookups use at, so a key missing from the JSON ends the test rather than
// leaving a default.
Awkward load_awkward() {
  std::ifstream f(kDir + "schema.json", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  const Value doc = core::parse_py_json(s.str());
  Awkward a;
  const std::string target = doc.as_dict().at(Value("target")).as_string();
  for (const Value& v : doc.as_dict().at(Value("missing_values")).as_list())
    a.missing_values.push_back(v.as_string());
  for (const Value& v : doc.as_dict().at(Value("columns")).as_list()) {
    const ValueMap& m = v.as_dict();
    SchemaColumn c = column(m.at(Value("name")).as_string(), m.at(Value("dtype")).as_string(),
                            m.at(Value("typecode")).as_int(), m.at(Value("sample_levels")).as_list());
    // The helper set the raw name to the name; the schema gives the two separately, so it is
    // overwritten here.
    c.raw_name = m.at(Value("raw_name")).as_string();
    c.min = m.at(Value("min"));
    c.max = m.at(Value("max"));
    c.has_na = m.at(Value("has_na")).truthy();
    if (c.name == target)
      a.target = c;
    else
      a.inputs.push_back(c);
  }
  return a;
}

TEST(PackageText, EveryGeneratorMatchesItsGoldenOnAwkwardNames) {
  const Awkward a = load_awkward();
  core::PyRandom rng(99);  // reseeded by the sampling
  const Sampling s = make_scoring_samples(10, a.inputs, rng);
  std::string members;
  // Flattens the sampling to one line per member, holding name, type and samples parted by blanks,
  // with no break after the last line. This pins the draws themselves, so a failure here points at
  // the sampling rather than at the generators below.
  for (const auto& e : s) {
    if (!members.empty()) members += '\n';
    members += e.member_name + " " + e.member_type;
    for (const auto& v : e.samples) members += " " + v;
  }
  EXPECT_EQ(members, golden("members"));
  EXPECT_EQ(pretty_print_schema(a.inputs), golden("schema"));
  EXPECT_EQ(pretty_print_schema({}), golden("schema_empty"));

  const ThriftPartials t = make_thrift_partials(s);
  EXPECT_EQ(t.row_struct_doc, golden("thrift_row_struct_doc"));
  EXPECT_EQ(t.row_struct, golden("thrift_row_struct"));
  EXPECT_EQ(t.score_type, golden("thrift_score_type"));
  EXPECT_EQ(t.destructure_row, golden("thrift_destructure_row"));
  EXPECT_EQ(t.destructure_rows, golden("thrift_destructure_rows"));
  EXPECT_EQ(t.destructure_matrix, golden("thrift_destructure_matrix"));
  EXPECT_EQ(t.json_row, golden("thrift_json_row"));

  EXPECT_EQ(make_inproc_score_example(5, s), golden("score"));
  // The trailing true picks the variant kept in the golden with the lumex suffix; without it the
  // plain one is made.
  EXPECT_EQ(make_inproc_score_example(2, s, true), golden("score_lumex"));
  EXPECT_EQ(make_quantile_bin_example(2, s), golden("quantile_bin"));
  EXPECT_EQ(make_lumex_df_example(2, s), golden("lumex_df"));
  EXPECT_EQ(make_inproc_score_pred_contribs_example(1, s), golden("score_pred_contribs"));
  EXPECT_EQ(make_inproc_transform_example(2, s), golden("transform"));
  EXPECT_EQ(make_inproc_score_batch_example(s, a.missing_values), golden("score_batch"));
  EXPECT_EQ(make_inproc_score_batch_example(s, a.missing_values, true), golden("score_batch_lumex"));
  EXPECT_EQ(make_inproc_score_batch_pred_contribs_example(2), golden("batch_pred_contribs_2"));
  EXPECT_EQ(make_inproc_score_batch_pred_contribs_example(3), golden("batch_pred_contribs_3"));

  EXPECT_EQ(make_thrift_score_example(5, s), golden("thrift_score"));
  EXPECT_EQ(make_thrift_score_example(2, s, true), golden("thrift_score_lumex"));
  EXPECT_EQ(make_thrift_quantile_bin_example(2, s), golden("thrift_quantile_bin"));
  EXPECT_EQ(make_thrift_score_batch_example(5), golden("thrift_score_batch"));

  // The later draws of a build continue the sampling's sequence, in build order.
  EXPECT_EQ(make_inproc_transform_batch_example(10, a.target, rng), golden("transform_batch"));
  // These rows are drawn from where the transform example left the generator. Moving this line
  // above that call would change both texts, and neither would match its golden.
  const auto rows = make_sample_rows(5, a.inputs, rng, false);
  EXPECT_EQ(make_curl_score_example(rows), golden("curl_score"));
  EXPECT_EQ(make_curl_score_example(rows, true), golden("curl_score_lumex"));
  EXPECT_EQ(make_curl_score_batch_example(rows), golden("curl_score_batch"));
  EXPECT_EQ(make_curl_score_batch_example({}), golden("curl_score_batch_empty"));
  EXPECT_EQ(make_curl_score_example({}), "");
  // A NaN among the sample values is refused in the words the experiment
  // takes for an unstable model.
  try {
    make_curl_score_example({Value::dict({{Value("x"), Value(std::nan(""))}})});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    // Looks for the shared constant rather than a copied text, so rewording the refusal without
    // the constant fails here.
    EXPECT_NE(std::string_view(e.what()).find(experiment::kScoringPackageNaNCause), std::string_view::npos)
        << e.what();
  }
}

// The shipped templates filled with the awkward names' texts are valid
// Thrift, Python and shell: every name and value stays inside its comment,
// literal or here-document.
TEST(PackageText, FilledTemplatesCompileWithAwkwardNames) {
  namespace fs = std::filesystem;
  const Awkward a = load_awkward();
  core::PyRandom rng;
  const Sampling s = make_scoring_samples(10, a.inputs, rng);
  const ThriftPartials t = make_thrift_partials(s);
  const std::string schema = pretty_print_schema(a.inputs);
  const auto rows = make_sample_rows(5, a.inputs, rng, false);
  // One map serves several templates, so it may hold names a given template does not use. A
  // placeholder without an entry would end the fill with a KeyError.
  const TemplateValues values{
      {"module_name", "scoring_vennel_experiment_x"},
      {"module_hash", "vennel_experiment_x"},
      {"score_type", t.score_type},
      {"row_struct_doc", t.row_struct_doc},
      {"row_struct", t.row_struct},
      {"destructure_row", t.destructure_row},
      {"destructure_rows", t.destructure_rows},
      {"destructure_matrix", t.destructure_matrix},
      {"json_row", t.json_row},
      {"record_format", schema},
      {"score_samples", make_inproc_score_example(5, s)},
      {"score_batch_samples", make_inproc_score_batch_example(s, a.missing_values)},
      {"score_pred_contribs_samples", make_inproc_score_pred_contribs_example(1, s)},
      {"score_batch_pred_contribs_samples", make_inproc_score_batch_pred_contribs_example(3)},
      {"transform_batch_samples", make_inproc_transform_batch_example(10, a.target, rng)},
      {"framekit_wheel", "None"},
      {"xgboost_wheel", "None"},
      {"vennel_wheel", "None"}};
  const fs::path src = fs::path(VENNEL_SOURCE_DIR) / "templates/vennel_scorer/scoring-pipeline";
  // The process id keeps two runs at the same time from writing into each other's folder.
  const fs::path out = fs::temp_directory_path() / ("vz_filled_templates_" + std::to_string(::getpid()));
  fs::create_directories(out);
  // Reads a template, fills it and writes it under the same name in the output folder. The output
  // stream is a temporary, closed at the end of its statement, so the file is complete before the
  // tools below read it.
  const auto fill = [&](const std::string& file, TemplateValues v) {
    std::ifstream in(src / file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream(out / file, std::ios::binary) << munge(text.str(), v);
  };
  for (const char* f : {"scoring.thrift", "example.py", "http_server.py", "tcp_server.py", "setup.py"})
    fill(f, values);
  // The client template uses the same two placeholder names but needs calls through Thrift, so a
  // copy of the map replaces just those two entries.
  TemplateValues client = values;
  client["score_samples"] = make_thrift_score_example(5, s);
  client["score_batch_samples"] = make_thrift_score_batch_example(5);
  fill("example_client.py", client);
  TemplateValues curl = values;
  curl["score_samples"] = make_curl_score_example(rows);
  curl["score_batch_samples"] = make_curl_score_batch_example(rows);
  fill("run_http_client.sh", curl);
  // Generating Python code makes the Thrift compiler parse the whole file, so a column name that
  // broke out of its comment or gave a bad field name would fail here.
  const auto thrift = system::run_command(
      {"/usr/bin/thrift", "--gen", "py", "-out", out.string(), (out / "scoring.thrift").string()});
  EXPECT_TRUE(thrift.ok()) << thrift.err << thrift.out;
  for (const char* f : {"example.py", "http_server.py", "tcp_server.py", "example_client.py", "setup.py"}) {
    // py_compile only compiles: the scripts' imports are not carried out, so the packages they
    // name need not be installed.
    const auto r = system::run_command({"/usr/bin/python3", "-m", "py_compile", (out / f).string()});
    EXPECT_TRUE(r.ok()) << f << ": " << r.err;
  }
  // With -n bash parses the script without running it, so no request is sent.
  const auto sh = system::run_command({"/usr/bin/bash", "-n", (out / "run_http_client.sh").string()});
  EXPECT_TRUE(sh.ok()) << sh.err;
  // Nothing of a sample value runs in the shell: each body is a quoted here-document.
  std::ifstream in(out / "run_http_client.sh");
  std::stringstream text;
  text << in.rdbuf();
  // The first check shows that a value holding a command substitution really reached the script;
  // without it the second could pass on harmless data. An unquoted EOF marker would let the shell
  // expand that value inside the body.
  EXPECT_NE(text.str().find("$(touch /tmp/pwned)"), std::string::npos);
  EXPECT_EQ(text.str().find("<<EOF"), std::string::npos);
  fs::remove_all(out);
}

// Each JSON case gives a template, its values and one expected end: a result, the key a KeyError
// names, or the text of a ValueError.
TEST(PackageText, TemplateFillingMatchesTheTemplateType) {
  std::ifstream f(kDir + "munge_cases.json", std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  const Value cases = core::parse_py_json(text.str());
  for (const Value& c : cases.as_list()) {
    const ValueMap& m = c.as_dict();
    const std::string tmpl = m.at(Value("template")).as_string();
    TemplateValues values;
    for (const auto& [k, v] : m.at(Value("values")).as_dict()) values[k.as_string()] = v.as_string();
    SCOPED_TRACE(tmpl);
    if (const Value* r = m.find(Value("result"))) {
      EXPECT_EQ(munge(tmpl, values), r->as_string());
    } else if (const Value* k = m.find(Value("key_error"))) {
      try {
        munge(tmpl, values);
        ADD_FAILURE() << "no error";
      } catch (const KeyError& e) {
        // As in Python, the text of a KeyError is the repr of the key, so the expected key is
        // quoted before it is compared.
        EXPECT_EQ(e.py_str(), core::py_repr_string(k->as_string()));
      }
    } else {
      try {
        munge(tmpl, values);
        ADD_FAILURE() << "no error";
      } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), m.at(Value("value_error")).as_string());
      }
    }
  }
}

TEST(PackageText, IdentifiersAndLetterCases) {
  EXPECT_EQ(to_snake_case("My Column"), "My_Column");
  EXPECT_EQ(to_title_case("ABC def"), "AbcDef");
  // A digit ends a word, so the letter after it becomes a capital: c1abc gives C1Abc.
  EXPECT_EQ(to_title_case("c1abc"), "C1Abc");
  EXPECT_EQ(to_title_case("Q4 2019 sales"), "Q42019Sales");
  EXPECT_EQ(to_camel_case("X"), "x");
  EXPECT_EQ(to_camel_case(""), "");
  // A fixed total: adding or dropping a reserved word has to be matched here.
  EXPECT_EQ(package_reserved_words().size(), 37U + 35U);

  // One namespace serves all the cases, so their order matters. Both a b and a_b become aB, so the
  // second gets aB1; a b 1 then also gives aB1 and becomes aB11. Since x1 was handed out by
  // itself, the second x skips it and gets x2. A name with nothing usable, such as %%%, falls back
  // to the second argument, column 3, which is put in camel case too.
  Namespace ns(package_reserved_words(), [](std::string_view s) { return to_camel_case(s); });
  struct Case {
    const char* name;
    const char* want;
  };
  // Counted identifiers are recorded as well, so no two members share a name.
  const Case cases[] = {{.name = "class", .want = "class1"}, {.name = "None", .want = "none"},
                        {.name = "i8", .want = "i81"},       {.name = "a b", .want = "aB"},
                        {.name = "a_b", .want = "aB1"},      {.name = "a b 1", .want = "aB11"},
                        {.name = "x1", .want = "x1"},        {.name = "x", .want = "x"},
                        {.name = "x", .want = "x2"},         {.name = "%%%", .want = "column3"},
                        {.name = "list", .want = "list1"},   {.name = "list", .want = "list2"}};
  for (const Case& c : cases) EXPECT_EQ(ns.get(c.name, "column 3"), c.want) << c.name;
}

TEST(PackageText, SamplesAndTheirRefusals) {
  core::PyRandom rng;
  const SchemaColumn nan_levels = column("n", "float64", 11, {Value(1.0), Value(std::nan(""))});
  EXPECT_THROW(make_scoring_samples(1, {nan_levels}, rng), AssertionError);
  const SchemaColumn none_levels = column("n", "object", 13, {Value("a"), Value()});
  // Asks for no samples and is still refused, so the levels are checked before the first draw.
  EXPECT_THROW(make_scoring_samples(0, {none_levels}, rng), AssertionError);
  const SchemaColumn bad = column("b", "object", 14, {Value("a")});
  // The type code, not the dtype, decides here: 14 has no member type, though object columns with
  // code 13 are accepted elsewhere in this test.
  EXPECT_THROW(make_scoring_samples(1, {bad}, rng), ValueError);
  // No Thrift integer holds a U64: the sampling ends, naming the type.
  try {
    make_scoring_samples(1, {column("u", "uint64", 8, {Value(std::int64_t{1})})}, rng);
    ADD_FAILURE() << "a U64 column was given a Thrift type";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Cannot handle Thrift type: U64");
  }
  // A column missing in every training row has no levels: its first draw
  // fails, and without draws it gets no samples.
  const SchemaColumn empty = column("e", "float64", 11, {});
  try {
    make_scoring_samples(2, {empty}, rng);
    ADD_FAILURE() << "a column without levels was given samples";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "empty range for randrange() (0,0, 0)");
  }
  EXPECT_TRUE(make_scoring_samples(0, {empty}, rng)[0].samples.empty());
  EXPECT_EQ(field_type_to_thrift_type(5), "i16");
  EXPECT_EQ(field_type_to_thrift_type(9), "double");

  // Equal arguments give equal samples whatever was drawn between the calls.
  const SchemaColumn ab = column("s", "object", 13, {Value("a"), Value("b")});
  const auto first = make_scoring_samples(6, {ab}, rng);
  // Moves the generator on, so the next call can repeat the first samples only by reseeding.
  rng.random();
  EXPECT_EQ(make_scoring_samples(6, {ab}, rng)[0].samples, first[0].samples);
  // A name's line break never ends its comment: the rest of the name would
  // stand in the example script as code.
  const auto crafted = make_scoring_samples(1, {column("a\nimport os\r", "object", 13, {Value("x")})}, rng);
  // Both the line feed and the carriage return become blanks, which is why a blank stands before
  // the real line break.
  EXPECT_EQ(make_inproc_score_example(1, crafted), "print(scorer.score([\n    'x',  # a import os \n]))");
  // More rows than samples is an index error, not a read past the end.
  EXPECT_THROW(make_inproc_score_example(7, first), IndexError);
  EXPECT_EQ(make_inproc_score_example(0, first), "");
  // Without columns each asked row still gives a call, with an empty list.
  EXPECT_EQ(make_inproc_score_example(2, {}), "print(scorer.score([\n]))\nprint(scorer.score([\n]))");

  // Record-form rows: int32 wrap-around, float32 rounding, infinities clipped.
  const SchemaColumn big = column("i", "int64", 4, {Value(std::int64_t{4294967297})});
  // The level 0.1 has no exact float32. Rounded to float32 and widened again it reads
  // 0.10000000149011612, which the loop below expects.
  const SchemaColumn f = column("f", "float64", 11, {Value(0.1)});
  const SchemaColumn inf = column("g", "float64", 11, {Value(-INFINITY), Value(1)});
  const auto rows = make_sample_rows(8, {big, f, inf}, rng, false);
  for (const Value& r : rows) {
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1.
    EXPECT_EQ(r.as_dict().at(Value("i")).as_int(), 1);
    EXPECT_EQ(r.as_dict().at(Value("f")).as_double(), 0.10000000149011612);
    const Value& g = r.as_dict().at(Value("g"));
    // One level is the integer 1, yet the record must hold a double whichever level was drawn.
    EXPECT_TRUE(g.is_double());
    // Minus infinity becomes the lowest finite float32. Eight draws need not hit both levels, so
    // either value is accepted.
    EXPECT_TRUE(g.as_double() == 1.0 || g.as_double() == -3.4028234663852886e+38) << g.as_double();
  }
  // With true the rows are lists in column order, and the values keep their full width: the same
  // level that wrapped to 1 in a record stays whole here.
  const auto lists = make_sample_rows(2, {big}, rng, true);
  EXPECT_EQ(lists[0].as_list()[0].as_int(), 4294967297);
}

TEST(PackageText, RangeAndLevelGenerators) {
  core::PyRandom rng(7);
  // Both ends belong to the range, so equal ends leave a single value.
  EXPECT_EQ(make_integer_sample(3, 3, rng), 3);
  int ones = 0;
  for (int i = 0; i < 200; ++i) {
    const std::int64_t v = make_integer_sample(0, 1, rng);
    ASSERT_TRUE(v == 0 || v == 1) << v;
    ones += static_cast<int>(v);
  }
  // About 100 ones are expected in 200 draws. The bounds are wide, and the fixed seed makes each
  // run draw the same numbers.
  EXPECT_GT(ones, 60);
  EXPECT_LT(ones, 140);
  EXPECT_THROW(make_integer_sample(2, 1, rng), ValueError);
  EXPECT_EQ(make_float_sample(2.5, 2.5, rng), 2.5);
  for (int i = 0; i < 50; ++i) {
    // Unlike the integer range, this one leaves out its upper end, except where both ends are
    // equal, as above.
    const double v = make_float_sample(1, 2, rng);
    EXPECT_TRUE(v >= 1 && v < 2) << v;
    const double w = make_float_sample(0, INFINITY, rng);  // not finite: a fresh draw of [0, 1)
    EXPECT_TRUE(w >= 0 && w < 1) << w;
  }
  EXPECT_THROW(make_categorical_sample({}, rng), ValueError);
  const std::vector<Value> one{Value("only")};
  EXPECT_EQ(make_categorical_sample(one, rng).as_string(), "only");
}

TEST(PackageText, TemplatesAreReadAsStrictUtf8WithLineFeeds) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vennel_package_text_read_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The literal is split because a hex escape takes in every hex digit that follows: the a after
  // \xBF would be read as part of it. The input mixes a byte order mark, both kinds of carriage
  // return and a two-byte letter.
  std::ofstream(dir / "t.txt", std::ios::binary) << "\xEF\xBB\xBF"
                                                    "a\r\nb\rc\xC3\xA9\n";
  // The pair \r\n and the lone \r each become one \n, while the byte order mark and the letter's
  // bytes stay as they were.
  EXPECT_EQ(read_text(dir.string(), "t.txt"),
            "\xEF\xBB\xBF"
            "a\nb\nc\xC3\xA9\n");
  // The position counts bytes from zero: o, k and the line feed take 0 to 2, so the bad byte is
  // number 3.
  std::ofstream(dir / "bad.txt", std::ios::binary) << "ok\n\xFF\n";
  try {
    read_text(dir.string(), "bad.txt");
    ADD_FAILURE() << "a template that is not UTF-8 was read";
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("bad.txt is not UTF-8 text (byte 3)"), std::string::npos)
        << e.what();
  }
  std::filesystem::remove_all(dir);
}

TEST(PackageText, TableRowsMustFitTheHeader) {
  EXPECT_THROW(pretty_print_table({"a"}, {{"x", "y"}}), ValueError);
  // Each column is as wide as its longest cell, here three characters for both, and three blanks
  // part them. The line break inside a cell becomes a blank, since a real one would end the
  // comment line, and no break follows the last rule.
  EXPECT_EQ(pretty_print_table({"a", "bb"}, {{"xyz", "c\nd"}}),
            "# ------------\n# a     bb \n# ------------\n# xyz   c d\n# ------------");
}

}  // namespace
}  // namespace vennelcore::scoring
