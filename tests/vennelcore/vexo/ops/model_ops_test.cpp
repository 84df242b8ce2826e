/*
 * Builds the model steps of an export pipeline (boosters, a nested pipeline, a count vectoriser)
 * and checks what they refuse and what they write. Parameters are checked at construction through
 * make. A finished step is then written in two forms: a record with its archive entries, through
 * write_op or toprotobuf, and a text form, through tovexo and write_aux_files. Two pieces of state
 * outlive a step: the booster behind a shared pointer, which writing can rename, and the
 * process-wide vocabulary count, so expected vocabulary names are worked out from its current
 * value.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "../table_ops_test_util.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/models/xgboost/estimator.h"
#include "vennelcore/models/xgboost/vexo_booster.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::vexo {
namespace {

using core::Value;
using test_support::frame_of;
using test_support::L;
using test_support::thrown;

// A small fitted booster whose features are "f_a", "f_b", ...
models::XgbBooster fitted_booster(std::size_t features) {
  // x is filled row after row, as from_vector is told to read it with 30 rows and the given number
  // of columns. Row 3, column 1 holds (3 * 3) % 5 = 4. The targets cycle through 0 to 3, so there
  // is something to split on.
  std::vector<double> x, y;
  for (int i = 0; i < 30; ++i) {
    for (std::size_t j = 0; j < features; ++j) x.push_back(static_cast<double>((i * (j + 2)) % 5));
    y.push_back(i % 4);
  }
  std::vector<std::string> names;
  for (std::size_t j = 0; j < features; ++j) names.push_back(std::string("f_") + static_cast<char>('a' + j));
  // Two rounds of depth 2 on one thread keep the fit small. The tests depend on the names and the
  // number of features, not on how well the model predicts.
  auto est =
      models::XgbEstimator::regressor(Value::dict({{"n_estimators", 2}, {"max_depth", 2}, {"n_jobs", 1}}));
  // The names travel with the data, so the fitted booster starts out as f_a, f_b and so on. Later
  // checks tell these apart from the names of a pipeline frame.
  est.fit({.values = framekit::NdArray::from_vector(x, 30, features), .feature_names = names},
          framekit::NdArray::from_vector(y));
  // The estimator ends with this function, so the caller gets a copy of the booster that it can
  // move or rename.
  return est.get_booster().copy();
}

// Reads the names from the serialised model, not from the booster object, because the two can
// differ after an export. If a key is absent the lookup yields a JSON null and get throws, so a
// changed layout fails the test and does not pass as an empty list.
std::vector<std::string> model_feature_names(const std::string& json) {
  return nlohmann::json::parse(json)["learner"]["feature_names"].get<std::vector<std::string>>();
}

// The entries the text form of `op` writes under `base_dir`.
auto text_form_entries(const VexoTransformer& op, std::string_view base_dir) {
  // The scratch directory must outlive both the writing and the reading; the result is built
  // before dir is destroyed at the return.
  test_support::ScratchDir dir;
  {
    // The inner block ends the writer before the same path is opened for reading.
    PipelineArchive ziph(dir.path() / "t.vexo");
    op.write_aux_files(ziph, base_dir);
    ziph.close();
  }
  return test_support::read_archive(dir.path() / "t.vexo");
}

TEST(XGBoostOp, WritesTheBoosterUnderBothNamesWithThePipelineFeatureNames) {
  const auto booster = std::make_shared<models::XgbVexoBooster>(fitted_booster(3));
  const auto in = frame_of({"float32", "float32", "float32"}, "x");
  // The booster still carries f_a to f_c here, while the input frame has x0 to x2. The tree limit
  // is left out on purpose, to see its default.
  const auto op = make<VqT_XGBoost>(in, frame_of({"float32"}, "xgb."),
                                    {{"booster", Value(booster)}, {"filename", "xgb_7.model"}});
  // The booster is taken out of the parameters at construction, which keeps it out of the text
  // listing checked at the end.
  EXPECT_FALSE(op->params().contains("booster"));
  // The base directory ends in a slash here and the entry name below still has a single one.
  const auto w = test_support::write_op(*op, "pipe/");
  EXPECT_EQ(w.record.xgb_op().num_tree_limit(), 0);
  EXPECT_EQ(w.record.xgb_op().file_name(), "pipe/xgb_7.model");
  EXPECT_EQ(w.order, std::vector<std::string>{"pipe/xgb_7.model"});
  EXPECT_EQ(model_feature_names(w.entries.at("pipe/xgb_7.model").data),
            (std::vector<std::string>{"x0", "x1", "x2"}));
  // Writing renames the shared booster itself, not a private copy. Anyone else who holds the
  // pointer sees x0 to x2 from now on; the LightGBM step below behaves differently.
  EXPECT_EQ(booster->feature_names(), (std::vector<std::string>{"x0", "x1", "x2"}));

  // With an empty base directory the entry sits at the top of the archive. The text form adds
  // .capnp to the filename, yet holds the same bytes as the entry of the record.
  const auto text = text_form_entries(*op, "");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].name, "xgb_7.model.capnp");
  EXPECT_EQ(text[0].method, 0);
  EXPECT_EQ(text[0].data, w.entries.at("pipe/xgb_7.model").data);
  // The text form lists filename and nothing of the booster.
  EXPECT_EQ(op->tovexo().find("booster"), std::string::npos);
  EXPECT_NE(op->tovexo().find("  filename = \"xgb_7.model\"\n"), std::string::npos);
}

TEST(XGBoostOp, RefusesFramesAndLimitsTheBoosterCannotTake) {
  // Four features match the four columns of f32, so the cases below that use f32 fail for their
  // parameters and not for the column count.
  const Value four = Value(std::make_shared<models::XgbVexoBooster>(fitted_booster(4)));
  const auto f32 = frame_of({"float32", "float32", "float32", "float32"});
  const auto out = frame_of({"float32"}, "o");
  // Runs one construction and hands back the kind and text of the error. The frame and the
  // parameters are taken by value, so a case cannot disturb the next one.
  auto xgb = [&](VexoFrame in, ValueMap kws) { return thrown([&] { make<VqT_XGBoost>(in, out, kws); }); };
  const auto count = xgb(frame_of({"float32", "float32", "float32"}), {{"booster", four}, {"filename", "m"}});
  EXPECT_EQ(
      count.text,
      "Length of input frame does not match number of features required for booster (expected 4, got 3)");
  // The count is right in this case and the next, so it is the column types that are refused:
  // first a float64 among float32 columns, then integers.
  EXPECT_EQ(
      xgb(frame_of({"float32", "float64", "float32", "float32"}), {{"booster", four}, {"filename", "m"}})
          .kind,
      "AssertionError");
  EXPECT_EQ(xgb(frame_of({"int32", "int32", "int32", "int32"}), {{"booster", four}, {"filename", "m"}}).kind,
            "AssertionError");
  // A missing parameter is reported by its quoted name alone, as Python prints a KeyError.
  EXPECT_EQ(xgb(f32, {{"filename", "m"}}).text, "'booster'");
  EXPECT_EQ(xgb(f32, {{"booster", four}}).text, "'filename'");
  // One value is negative and the other is not an integer; both must fail the same assertion.
  for (const Value& bad : {Value(-1), Value(2.5)})
    EXPECT_EQ(xgb(f32, {{"booster", four}, {"filename", "m"}, {"num_tree_limit", bad}}).kind,
              "AssertionError");
  // An explicit null is not the same as leaving the limit out. Left out, it becomes 0, but a null
  // reaches the comparison with 0 and fails there with a TypeError.
  const auto none_limit = xgb(f32, {{"booster", four}, {"filename", "m"}, {"num_tree_limit", Value()}});
  EXPECT_EQ(none_limit.kind, "TypeError");
  EXPECT_EQ(none_limit.text, "'>=' not supported between instances of 'NoneType' and 'int'");
  // Parameters that no check has consumed are refused by name, so a misspelt key cannot pass
  // unnoticed.
  EXPECT_EQ(xgb(f32, {{"booster", four}, {"filename", "m"}, {"seed", 1}}).text,
            "Invalid parameters {'seed': 1} in VqT_XGBoost");
  // filename becomes an entry name: it may not leave the pipeline's folder.
  for (const char* bad : {"/etc/m", "../m"})
    EXPECT_EQ(xgb(f32, {{"booster", four}, {"filename", bad}}).kind, "ValueError") << bad;
  // A booster without feature names is refused, also over an empty input frame.
  models::XgbBooster unnamed = fitted_booster(4);
  // The names must be cleared before the booster is moved into the shared wrapper on the next
  // line.
  unnamed.set_feature_names(std::nullopt);
  const Value nameless = Value(std::make_shared<models::XgbVexoBooster>(std::move(unnamed)));
  // The empty frame has 0 columns against 4 features, which would also be a count mismatch. The
  // TypeError shows that the names are looked at before the counts are compared.
  for (const VexoFrame& in : {frame_of(std::vector<std::string>{}), f32}) {
    const auto refused = xgb(in, {{"booster", nameless}, {"filename", "m"}});
    EXPECT_EQ(refused.kind, "TypeError");
    EXPECT_EQ(refused.text, "object of type 'NoneType' has no len()");
  }

  // The accepted case: the limit 3 is above the 2 rounds that fitted_booster trains and is still
  // written as given, without being capped.
  const auto op = make<VqT_XGBoost>(f32, out, {{"booster", four}, {"filename", "m"}, {"num_tree_limit", 3}});
  EXPECT_EQ(test_support::write_op(*op).record.xgb_op().num_tree_limit(), 3);
}

// The filename is taken as given: its text form names the model file entry,
// while the record's path join needs a text and fails on anything else,
// after the record and the booster's names are filled.
TEST(XGBoostOp, AFilenameThatIsNoTextNamesTheModelEntryButNotTheRecord) {
  const auto booster = std::make_shared<models::XgbVexoBooster>(fitted_booster(2));
  const auto in = frame_of({"float64", "float64"}, "x");
  // The filename is the integer 7. Construction accepts it, and the difference appears when the
  // two forms are written.
  const auto op = make<VqT_XGBoost>(in, frame_of({"float64"}, "o"),
                                    {{"booster", Value(booster)}, {"filename", 7}, {"num_tree_limit", 2}});
  // The text form turns 7 into text and joins it to the folder, which gives pipe/7.capnp.
  const auto text = text_form_entries(*op, "pipe");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].name, "pipe/7.capnp");
  EXPECT_EQ(text[0].method, 0);

  test_support::ScratchDir dir;
  vexopb::Transform record;
  // Puts the old names back, so that the x0 and x1 found at the end can come from toprotobuf alone
  // and not from the text form written above.
  booster->set_feature_names(std::vector<std::string>{"f_a", "f_b"});
  {
    PipelineArchive ziph(dir.path() / "p.vexo");
    const auto failed = thrown([&] { op->toprotobuf(record, ziph, "pipe"); });
    EXPECT_EQ(failed.kind, "TypeError");
    EXPECT_EQ(failed.text, "join() argument must be str, bytes, or os.PathLike object, not 'int'");
    ziph.close();
  }
  // The path join fails before the model is written, so the archive closes without entries.
  EXPECT_TRUE(test_support::read_archive(dir.path() / "p.vexo").empty());
  // The record is not rolled back: inputs, outputs and tree limit are already set when the error
  // is thrown. A caller that catches it holds a half-filled record.
  EXPECT_EQ(std::vector<std::string>(record.inputs().begin(), record.inputs().end()),
            (std::vector<std::string>{"x0", "x1"}));
  EXPECT_EQ(record.outputs_size(), 1);
  EXPECT_EQ(record.xgb_op().num_tree_limit(), 2);
  EXPECT_EQ(booster->feature_names(), (std::vector<std::string>{"x0", "x1"}));
  // Its text form must stay inside the pipeline's folder all the same.
  EXPECT_EQ(thrown([&] {
              // Here the filename is text again, and the step back out of the folder is refused at
              // construction, before there is an archive.
              make<VqT_XGBoost>(in, frame_of({"float64"}, "o"), {{"booster", Value(booster)}, {"filename", "../m"}});
            }).kind,
            "ValueError");
}

TEST(LightGBMOp, ExportsUnderTheInputNamesWithoutRenamingTheModel) {
  // The step takes an XGBoost model as its model parameter, so the test can reuse fitted_booster.
  const auto model = std::make_shared<models::XgbVexoBooster>(fitted_booster(2));
  const auto op =
      make<VqT_LightGBM>(frame_of({"float64", "float64"}, "z"), frame_of({"float64"}, "lgbm."),
                         {{"model", Value(model)}, {"num_tree_limit", 0}, {"filename", "lgbm_1.model"}});
  const auto w = test_support::write_op(*op, "");
  EXPECT_EQ(w.record.lgbm_op().file_name(), "lgbm_1.model");
  EXPECT_EQ(w.record.lgbm_op().num_tree_limit(), 0);
  // The exported model carries the pipeline names z0 and z1 while the shared model keeps f_a and
  // f_b. The names are replaced for the export and not in the object the caller holds.
  EXPECT_EQ(model_feature_names(w.entries.at("lgbm_1.model").data), (std::vector<std::string>{"z0", "z1"}));
  EXPECT_EQ(model->feature_names(), (std::vector<std::string>{"f_a", "f_b"}));
  // A limit that was given is listed in the text form even when it is 0.
  EXPECT_NE(op->tovexo().find("  num_tree_limit = 0\n"), std::string::npos);

  // No feature count is checked; the float rule is.
  EXPECT_NO_THROW(make<VqT_LightGBM>(VexoFrame(), frame_of({"float64"}, "o"),
                                     {{"model", Value(model)}, {"filename", "m"}}));
  // The count fits the model here, so the refusal comes from mixing float64 with float32.
  EXPECT_EQ(thrown([&] {
              make<VqT_LightGBM>(frame_of({"float64", "float32"}), frame_of({"float64"}, "o"),
                                 {{"model", Value(model)}, {"filename", "m"}});
            }).kind,
            "AssertionError");
  EXPECT_EQ(thrown([&] {
              make<VqT_LightGBM>(VexoFrame(), frame_of({"float64"}, "o"), {{"filename", "m"}});
            }).text,
            "'model'");
}

TEST(ExecPipeOp, NamesTheNestedRecordBelowItsFolder) {
  // An empty writer is enough, because the step refers to the nested pipeline and writes none of
  // its entries.
  const auto nested = std::make_shared<VexoWriter>();
  // The filename other.toml is required and kept as a parameter, but the record does not use it:
  // the nested record is called pipeline.pb in the folder given by pwd.
  auto exec = [&](std::string pwd) {
    return make<VqT_ExecPipe>(frame_of({"float64"}), frame_of({"float64"}, "o"),
                              {{"writer", Value(nested)}, {"filename", "other.toml"}, {"pwd", pwd}});
  };
  struct Case {
    std::string base_dir, pwd, file_name;
  };
  // The cases cover a plain base directory, an empty one, which must not leave a leading slash,
  // and one that ends in a slash. The last pwd has two levels, so nested folders are allowed.
  for (const auto& c :
       std::vector<Case>{{"pipe", "text_transformer_1", "pipe/text_transformer_1/pipeline.pb"},
                         {"", "text_transformer_1", "text_transformer_1/pipeline.pb"},
                         {"pipe/", "predict_3/fold_0", "pipe/predict_3/fold_0/pipeline.pb"}}) {
    const auto w = test_support::write_op(*exec(c.pwd), c.base_dir);
    EXPECT_EQ(w.record.exec_pipe_op().file_name(), c.file_name);
    // The input frame has one column, yet the record lists none.
    EXPECT_EQ(w.record.inputs_size(), 0);
    EXPECT_TRUE(w.entries.empty());
  }
  const auto op = exec("p");
  EXPECT_EQ(op->pwd(), "p");
  EXPECT_EQ(op->tovexo().find("writer"), std::string::npos);
  EXPECT_NE(op->tovexo().find("  pwd = \"p\"\n"), std::string::npos);

  // The last path starts inside the folder but leaves it: a/.. comes back to the start and the
  // second .. climbs above it. A check of the first characters alone would let it through.
  for (const char* bad : {"/abs", "../up", "a/../../b"})
    EXPECT_EQ(thrown([&] { exec(bad); }).kind, "ValueError") << bad;
  EXPECT_EQ(thrown([&] {
              make<VqT_ExecPipe>(VexoFrame(), VexoFrame(), {{"filename", "f"}, {"pwd", "p"}});
            }).text,
            "'writer'");
  EXPECT_EQ(thrown([&] {
              make<VqT_ExecPipe>(VexoFrame(), VexoFrame(), {{"writer", Value(nested)}, {"pwd", "p"}});
            }).text,
            "'filename'");
}

// ---- count vectoriser

ValueMap word_params(Value vocabulary) {
  // A full set for the word analyzer. Tests change or remove one key at a time, and the insertion
  // order matters because error texts list leftover parameters in map order.
  return {{"vocabulary", vocabulary}, {"binary", false},          {"analyzer", "word"},
          {"strip_accents", Value()}, {"lowercase", true},        {"ngram_min", 1},
          {"ngram_max", 2},           {"stop_words", L({"the"})}, {"token_pattern", "(?u)\\b\\w\\w+\\b"}};
}

// The number of outputs is passed apart from the vocabulary, so a test can make the two disagree.
std::shared_ptr<VqT_CountVectorizer> count_vec(const ValueMap& params, std::size_t outputs) {
  std::vector<std::string> dtypes(outputs, "int32");
  return make<VqT_CountVectorizer>(frame_of({"str"}, "t"), frame_of(dtypes, "t.countvec."), params);
}

// Vocabulary entries are numbered by one count of the whole process, across
// pipelines; a construction its checks refuse takes no number.
TEST(CountVectorizerOp, NumbersVocabulariesByOneCountOfTheProcess) {
  const Value voc = Value::dict({{"b", 1}, {"a", 0}});
  // Reading ID() takes no number; it gives the one the next accepted step will get. Other tests in
  // the same process may have used some already, hence the relative names.
  const std::int64_t start = VqT_CountVectorizer::ID();
  const auto file = [](std::int64_t n) {
    return Value("CountVectorizer_vocabulary_" + std::to_string(n) + ".toml");
  };
  // Round 0 uses start and start + 1, round 1 uses start + 2 and start + 3, and the count ends at
  // start + 4. The writer is new in each round, so a count kept per writer would repeat names.
  for (int round = 0; round < 2; ++round) {
    VexoWriter writer;
    const auto first = count_vec(word_params(voc), 2);
    // Three outputs do not fit two terms. This sits between the two good constructions so that a
    // number lost here would show up in the second one's name.
    EXPECT_THROW(count_vec(word_params(voc), 3), AssertionError);
    const auto second = count_vec(word_params(voc), 2);
    writer += first;
    writer += second;
    EXPECT_EQ(first->params().at("vocabulary_file"), file(start + 2 * round)) << round;
    EXPECT_EQ(second->params().at("vocabulary_file"), file(start + 2 * round + 1)) << round;
    // The generated file name is appended behind the caller's parameters.
    EXPECT_EQ(first->params().item(first->params().size() - 1).first, Value("vocabulary_file"));
  }
  EXPECT_EQ(VqT_CountVectorizer::ID(), start + 4);
}

TEST(CountVectorizerOp, WritesItsVocabularyTwiceAndEveryTokenisingRule) {
  VexoWriter writer;
  // Three terms go with three outputs although the largest index is 5: the outputs are matched
  // against the number of terms, not the highest index. One term holds quotes, to test the
  // escaping.
  ValueMap p = word_params(Value::dict({{"zeta", 2}, {"\"q\"", 0}, {"alpha", 5}}));
  p.set("strip_accents", "ascii");
  // Must be read before the construction, which takes this number and moves the count on.
  const std::string entry = "CountVectorizer_vocabulary_" + std::to_string(VqT_CountVectorizer::ID());
  const auto op = count_vec(p, 3);
  writer += op;
  EXPECT_FALSE(op->params().contains("vocabulary"));
  // The pattern is stored with (?U) put in front of what the caller gave, and the record below
  // carries the same changed pattern.
  EXPECT_EQ(op->params().at("token_pattern"), Value("(?U)(?u)\\b\\w\\w+\\b"));

  const auto w = test_support::write_op(*op, "pipe");
  const auto& cv = w.record.count_vectorizer_op();
  EXPECT_EQ(cv.vocabulary_file_name(), "pipe/" + entry + ".pb");
  EXPECT_EQ(w.order, std::vector<std::string>{"pipe/" + entry + ".pb"});
  vexopb::Vocabulary voc;
  ASSERT_TRUE(voc.ParseFromString(w.entries.at(cv.vocabulary_file_name()).data));
  EXPECT_EQ(voc.voc().size(), 3u);
  EXPECT_EQ(voc.voc().at("alpha"), 5);
  EXPECT_EQ(cv.analyzer(), vexopb::WORD);
  EXPECT_EQ(cv.strip(), vexopb::ASCII);
  EXPECT_EQ(cv.stop_words_size(), 1);
  EXPECT_EQ(cv.token_pattern(), "(?U)(?u)\\b\\w\\w+\\b");
  EXPECT_EQ(cv.ngram_max(), 2);
  EXPECT_TRUE(cv.lowercase());
  EXPECT_EQ(w.record.inputs_size(), 1);
  EXPECT_EQ(w.record.outputs(2), "t.countvec.2");

  // The second form of the same vocabulary: a .toml entry in place of the .pb one, under the same
  // number.
  test_support::ScratchDir dir;
  {
    PipelineArchive ziph(dir.path() / "t.vexo");
    op->write_aux_files(ziph, "pipe/");
    ziph.close();
  }
  const auto text = test_support::read_archive(dir.path() / "t.vexo");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].name, "pipe/" + entry + ".toml");
  // The terms keep their insertion order, neither sorted by name nor by index, and size counts the
  // terms.
  EXPECT_EQ(text[0].data,
            "size = 3\n\n[vocabulary]\n    \"zeta\" = 2\n    \"\\\"q\\\"\" = 0\n    \"alpha\" = 5\n");

  // Character analyzers reach the record too, with no word settings.
  struct Case {
    std::string analyzer;
    Value strip;
    vexopb::Analyzer a;
    vexopb::Strip s;
  };
  for (const auto& c : std::vector<Case>{{"char", Value(), vexopb::CHAR, vexopb::NONE},
                                         {"char_wb", "unicode", vexopb::CHAR_WB, vexopb::UNICODE}}) {
    // stop_words and token_pattern are left out because the character analyzers do not consume
    // them and would refuse them as unknown parameters.
    ValueMap cp = {{"vocabulary", Value::dict({})},
                   {"binary", true},
                   {"analyzer", c.analyzer},
                   {"strip_accents", c.strip},
                   {"lowercase", false},
                   {"ngram_min", 2},
                   {"ngram_max", 2}};
    const auto ch = count_vec(cp, 0);
    writer += ch;
    const auto cw = test_support::write_op(*ch, "");
    EXPECT_EQ(cw.record.count_vectorizer_op().analyzer(), c.a);
    EXPECT_EQ(cw.record.count_vectorizer_op().strip(), c.s);
    EXPECT_EQ(cw.record.count_vectorizer_op().stop_words_size(), 0);
    EXPECT_EQ(cw.record.count_vectorizer_op().token_pattern(), "");
    // An empty vocabulary still gets its entry; a protobuf message with no fields set serialises
    // to zero bytes.
    EXPECT_EQ(cw.entries.at(cw.record.count_vectorizer_op().vocabulary_file_name()).data, "");
  }
}

// Terms are user text: quotes, backslashes, newlines, control characters,
// brackets, "=" and non-ASCII letters all come back from a TOML parser as
// they went in.
TEST(CountVectorizerOp, VocabularyEntryRoundTripsAwkwardTerms) {
  // The term with the zero byte needs its length of 5 spelled out, since a plain literal would end
  // at the zero. The term [vocabulary] looks like the section header, and the last term is empty.
  const std::vector<std::string> terms = {"say \"hi\"", "back\\slash", "two\nlines", "tab\there", std::string("nul\0x", 5),
                                          "\x01\x1f\x7f", "[vocabulary]", "a = b", "é école", "'single'", "#hash", ""};
  core::ValueMap vocabulary;
  // Each term maps to its position, so a mixed-up pair shows as a wrong number.
  for (std::size_t i = 0; i < terms.size(); ++i) vocabulary.set(Value(terms[i]), Value(static_cast<std::int64_t>(i)));
  VexoWriter writer;
  const auto op = count_vec(word_params(Value::dict(std::move(vocabulary))), terms.size());
  writer += op;
  test_support::ScratchDir dir;
  {
    PipelineArchive ziph(dir.path() / "t.vexo");
    op->write_aux_files(ziph, "pipe/");
    ziph.close();
  }
  const auto text = test_support::read_archive(dir.path() / "t.vexo");
  ASSERT_EQ(text.size(), 1u);
  // In its default build the parser throws on malformed text, so a badly escaped term already
  // fails here.
  const toml::table parsed = toml::parse(text[0].data);
  EXPECT_EQ(parsed["size"].value<std::int64_t>(), static_cast<std::int64_t>(terms.size()));
  const toml::table* voc = parsed["vocabulary"].as_table();
  ASSERT_TRUE(voc);
  // The size is compared as well as the lookups, so a term that spilled over into an additional
  // key is noticed.
  EXPECT_EQ(voc->size(), terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i)
    EXPECT_EQ((*voc)[terms[i]].value<std::int64_t>(), static_cast<std::int64_t>(i)) << i;
}

TEST(CountVectorizerOp, RefusesSettingsTheRuntimeCannotFollow) {
  const Value voc = Value::dict({{"a", 0}});
  // Changes one setting of an otherwise valid set, with one output for the one term, so that the
  // error can be traced to that setting.
  auto with = [&](const char* key, Value v) {
    ValueMap p = word_params(voc);
    p.set(key, v);
    return thrown([&] { count_vec(p, 1); });
  };
  auto without = [&](const char* key) {
    ValueMap p = word_params(voc);
    p.erase(key);
    return thrown([&] { count_vec(p, 1); });
  };
  // The values are close to valid ones: the integer 1 in place of a boolean, wrong letter case, a
  // maximum of 0 below the minimum of 1, a bare text where a list belongs, and a fraction as an
  // index.
  for (const auto& [key, v] : std::vector<std::pair<const char*, Value>>{
           {"binary", 1},
           {"analyzer", "Word"},
           {"strip_accents", "ASCII"},
           {"ngram_min", 0},
           {"ngram_max", 0},
           {"stop_words", "the"},
           {"stop_words", L({1})},
           {"token_pattern", Value()},
           {"vocabulary", Value::dict({{"a", 0.5}})},
       })
    EXPECT_EQ(with(key, v).kind, "AssertionError") << key;
  // Two terms against one output is wrong too, but the error names the key 7, so keys are checked
  // before the outputs are counted.
  EXPECT_EQ(with("vocabulary", Value::dict({{"a", 0}, {7, 1}})).text, "7 (<class 'int'>)");
  // The file name is generated by the step, and a caller may not supply it.
  EXPECT_EQ(with("vocabulary_file", "x.toml").kind, "AssertionError");
  EXPECT_EQ(without("stop_words").text, "'stop_words'");
  EXPECT_EQ(without("binary").text, "'binary'");
  EXPECT_NO_THROW(with("stop_words", L({})));
  EXPECT_NO_THROW(without("strip_accents"));

  ValueMap chars = word_params(voc);
  // With a character analyzer the two word settings are left over. The message prints them in map
  // order, with backslashes doubled as in a Python repr and without the (?U) prefix.
  chars.set("analyzer", "char");
  EXPECT_EQ(
      thrown([&] { count_vec(chars, 1); }).text,
      "Invalid parameters {'stop_words': ['the'], 'token_pattern': '(?u)\\\\b\\\\w\\\\w+\\\\b'} in VqT_CountVectorizer");
  EXPECT_EQ(thrown([&] {
              make<VqT_CountVectorizer>(frame_of({"int32"}), frame_of({"int32"}, "o"), word_params(voc));
            }).kind,
            "AssertionError");
}

}  // namespace
}  // namespace vennelcore::vexo
