// The report's data section on small experiment directories: summaries and
// the training summary's archive entry, the dataset comparison, shift
// findings and their figures, unseen categorical levels, missing values and
// the sampling description.
#include "vennelcore/report/sections/data_information.h"

#include <zip.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../../engine_test.h"
#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/report/loaders/dataset_loader.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/plot/histograms.h"
#include "vennelcore/report/tables/report_table.h"

namespace vennelcore::report {
namespace {

namespace fs = std::filesystem;

// Entry names of a ZIP archive, in order.
std::vector<std::string> entries(const fs::path& archive) {
  std::vector<std::string> out;
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  // An archive that does not open gives an empty list, which a comparison with expected names then
  // reports.
  if (!z) return out;
  // The names belong to the archive handle, so they are copied into strings before it is closed.
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) out.emplace_back(zip_get_name(z, i, 0));
  zip_close(z);
  return out;
}

std::string entry_bytes(const fs::path& archive, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  zip_stat_t st;
  zip_stat(z, name.c_str(), 0, &st);
  // The stat gives the uncompressed size, which sizes the buffer for a single read.
  std::string out(st.size, '\0');
  zip_file_t* f = zip_fopen(z, name.c_str(), 0);
  zip_fread(f, out.data(), st.size);
  zip_fclose(f);
  zip_close(z);
  return out;
}

// Lays out a base directory with one experiment, exp1, in it. Tests write CSV files into the base,
// and make() summarises them and builds the section; summaries and the archive land in exp1,
// figures in its images folder.
class DataSection : public test_support::EngineTest {
 protected:
  DataSection() : EngineTest("vz_datainfo_") {}
  void SetUp() override {
    EngineTest::SetUp();
    base = fs::path(path("base"));
    fs::create_directories(base / "exp1" / "report" / "images");
    images = (base / "exp1" / "report" / "images").string();
    // Four rows and three columns, with n missing in the last row. Tests that need other training
    // data overwrite this file before they call make().
    write("train.csv", "y,n,c\n1,1.5,a\n0,2.5,b\n1,3.5,a\n0,,b\n");
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(base / name) << text; }
  // Reads the file when called, so a record keeps describing the old contents after the file is
  // rewritten.
  records::RecordPtr data(const std::string& name) {
    return summarise_frame_file((base / name).string(), base.string(), name);
  }
  records::RecordPtr model(const std::string& warnings = "null",
                           const std::string& summary = "exp1/summary.zip") {
    // warnings is spliced in as JSON, either null or a list of strings, whereas summary is placed
    // between quotes as plain text.
    return build_record("Model", parse_py_json(R"({"summary_path": ")" + summary + R"(", "warnings": )" +
                                               warnings + R"(, "parameters": {"target_col": "y"}})"));
  }
  DataInformation make(records::RecordPtr m, records::RecordPtr valid = nullptr,
                       records::RecordPtr test = nullptr, const std::string& type = "md") {
    // The training record is built afresh from train.csv on each call; a null valid or test record
    // means that the dataset was not provided.
    return DataInformation(std::move(m), data("train.csv"), std::move(valid), std::move(test), type, images,
                           base.string(), logging::LoggerArg::discard());
  }

  fs::path base;
  std::string images;
};

TEST_F(DataSection, TrainingOnlyGetsNotProvidedFormsAndOneArchiveEntry) {
  const auto d = make(model());
  for (const Value* s : {&d._valid_summary, &d._test_summary}) {
    EXPECT_EQ(py_repr(s->get(Value("file_path"))), "'Not provided'");
    // An absent dataset still has a summary table, with the two usual columns and blank cells, so
    // a template can print it without asking first.
    const auto t = s->get(Value("data_summary")).as_object<ReportTable>();
    EXPECT_EQ(t->names(), (std::vector<std::string>{"ncols", "nrows"}));
    EXPECT_TRUE(t->cell(0, 0).is_null() && t->cell(0, 1).is_null());
  }
  // In place of a table of missing values there is a sentence the report can print.
  EXPECT_EQ(d._valid_missing_df.as_string(), "a validation frame was not provided");
  EXPECT_EQ(d._test_missing_df.as_string(), "a test frame was not provided");
  EXPECT_EQ(d._comparison_string.as_string(), "train data and another dataset");
  EXPECT_TRUE(d._unseen_categorical_values.as_dict().empty());
  EXPECT_EQ(py_repr(d._sampling_desc), "{'downsampled': False}");
  EXPECT_TRUE(d._shift_info.is_null() && d._shift_table.is_null());
  // The comparison keeps three rows, blank counts for the absent datasets.
  EXPECT_EQ(d.get_data_comparison().as_string(),
            "| data       | file path    |   number of rows |   number of columns |\n"
            "|:-----------|:-------------|-----------------:|--------------------:|\n"
            "| training   | train.csv    |                4 |                   3 |\n"
            "| validation | Not provided |                  |                     |\n"
            "| testing    | Not provided |                  |                     |");
  // The archive is created with the summary; a second report adds nothing.
  const fs::path archive = base / "exp1" / "summary.zip";
  // The archive entry and the loose file beside it hold the same bytes after the first report.
  const std::string first = entry_bytes(archive, "train_data_summary.csv");
  EXPECT_EQ(first, logging::testing::slurp(base / "exp1" / "train_data_summary.csv"));
  // Other training data make the second summary differ. The loose file is then rewritten, while
  // the archive keeps its single entry with the first report's bytes.
  write("train.csv", "y,n,c\n1,9.5,a\n0,2.5,b\n");
  make(model());
  EXPECT_EQ(entries(archive), std::vector<std::string>{"train_data_summary.csv"});
  EXPECT_EQ(entry_bytes(archive, "train_data_summary.csv"), first);
  EXPECT_NE(logging::testing::slurp(base / "exp1" / "train_data_summary.csv"), first);
}

TEST_F(DataSection, SummaryPathWithoutDirectoryFailsBeforeWriting) {
  try {
    // A bare file name has no directory part, so there is no experiment directory to resolve.
    make(model("null", "summary.zip"));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "get_absolute_path p is empty");
  }
  // The base is where the summary would land if the empty directory were taken as the base itself.
  EXPECT_FALSE(fs::exists(base / "train_data_summary.csv"));
  // An absolute summary path is used as it stands inside the base, and
  // refused outside it.
  make(model("null", (base / "exp1" / "summary.zip").string()));
  EXPECT_TRUE(fs::exists(base / "exp1" / "train_data_summary.csv"));
  // The path has the same shape as the accepted one but lies outside the base, so it is refused
  // before anything is written there.
  EXPECT_THROW(make(model("null", "/var/exp1/summary.zip")), ValueError);
  EXPECT_FALSE(fs::exists("/var/exp1/train_data_summary.csv"));
}

TEST_F(DataSection, ComparisonPhraseFollowsTheDatasetsGiven) {
  write("other.csv", "y,n,c\n1,1.5,a\n");
  // The training data are named in every phrase; an absent dataset is left out rather than called
  // missing.
  EXPECT_EQ(make(model(), data("other.csv"))._comparison_string.as_string(), "train and validation data");
  EXPECT_EQ(make(model(), nullptr, data("other.csv"))._comparison_string.as_string(), "train and test data");
  EXPECT_EQ(make(model(), data("other.csv"), data("other.csv"))._comparison_string.as_string(),
            "train, validation, and test data");
}

TEST_F(DataSection, ShiftWarningsGiveFindingsTableAndFigures) {
  write("valid.csv", "y,n,c\n1,7.5,a\n0,8.5,b\n");
  write("test.csv", "y,n,c\n1,5.5,a\n");
  const std::string line =
      "Significant difference detected between %s and %s data distribution for feature "
      "<<<%s>>> (AUC: 0.9)%s";
  // Each pass replaces the first "%s" still left, so the values fill the places in order: two
  // dataset names, the column, the tail. A value containing "%s" itself would be filled by the
  // next one.
  const auto fill = [&](const char* a, const char* b, const char* col, const char* tail) {
    std::string s = line;
    for (const char* v : {a, b, col, tail}) s.replace(s.find("%s"), 2, v);
    return s;
  };
  // The validation-test warning comes first and does not parse; both pair
  // warnings with the training data are read; lower-case "significant" and
  // unknown columns are no findings.
  const std::string warnings = py_repr(Value::list(
      {Value("No significant difference detected"), Value(fill("validation", "test", "n", "")),
       Value("Before. " + fill("training", "validation", "n", ". Dropping this feature.") + "\n" +
             fill("training", "validation", "c", "") + "\n" + fill("training", "validation", "gone", "")),
       Value(fill("training", "test", "n", "") + "\n" + fill("training", "Test", "y", ""))}));
  // The repr quotes its strings with single quotes and JSON wants double ones. Swapping them all
  // is enough only because no warning text contains a quote; the escaped newlines read the same in
  // both.
  std::string json = warnings;
  for (char& ch : json)
    if (ch == '\'') ch = '"';
  std::pair<std::string, std::string> out;
  DataInformation* made = nullptr;
  // The section has no value until the lambda runs, yet must outlive it for the checks below,
  // hence the optional.
  std::optional<DataInformation> d;  // built inside the capture
  out = logging::testing::capture_output(base, [&] {
    // Passes a null logger instead of the discarding one that make() uses, so that the message
    // about the unknown label can be found in the captured output.
    d.emplace(DataInformation(model(json), data("train.csv"), data("valid.csv"), data("test.csv"), "md",
                              images, base.string(), nullptr));
  });
  made = &*d;
  const auto& f = made->_shift_info.as_sequence();
  // Two findings for validation, n and c, and two for test, n and y. The column "gone" is in no
  // dataset and adds none.
  ASSERT_EQ(f.size(), 4u);
  // The triple angle brackets become bold markers, and the text before and after the sentence on
  // the same line is kept. The other lines of that warning do not leak into this finding.
  EXPECT_EQ(
      py_repr(f[0]),
      "{'shift_col': 'n', 'shift_data': 'validation', 'shift_warning': 'Before. Significant difference detected "
      "between training and validation data distribution for feature **n** (AUC: 0.9). Dropping this "
      "feature.', 'data_type': 'real', 'filename': 'n_validation', 'relative_path': "
      "'./images/n_validation.png'}");
  // A text column is not drawn; nor is a label of another case, which is logged.
  EXPECT_EQ(f[1].get(Value("data_type")).as_string(), "str");
  EXPECT_FALSE(f[1].contains(Value("filename")));
  EXPECT_EQ(f[2].get(Value("relative_path")).as_string(), "./images/n_test.png");
  EXPECT_FALSE(f[3].contains(Value("filename")));
  // The label "Test" is neither "validation" nor "test", so no dataset can be picked for its
  // figure. The error is logged and the finding stays, without a file name.
  EXPECT_NE(out.first.find("ValueError: shift detected on neither validation or test"), std::string::npos)
      << out.first;
  EXPECT_TRUE(fs::exists(fs::path(images) / "n_validation.png") &&
              fs::exists(fs::path(images) / "n_test.png"));
  // Findings keep the order of the warnings, and n has a row for each dataset. Underscores in the
  // headings are escaped for Markdown.
  EXPECT_EQ(
      made->_shift_table.as_string(),
      "| shift\\_col   | shift\\_data   |\n|:-------------|:--------------|\n| n            | validation    |\n"
      "| c            | validation    |\n| n            | test          |\n| y            | Test          |");
}

TEST_F(DataSection, ColumnNamesWithSlashesDrawInsideTheImagesFolder) {
  write("train.csv", "y,a/b\n1,1\n0,2\n1,3\n");
  write("test.csv", "y,a/b\n1,5\n0,6\n");
  // The slash would otherwise make "a" a subfolder of the images folder; it becomes an underscore
  // in the file name, while the column is still looked up by its real name.
  const std::string w =
      R"(["Significant difference detected between training and test data distribution for )"
      "feature <<<a/b>>> (AUC: 0.8)\"]";
  const DataInformation d(model(w), data("train.csv"), nullptr, data("test.csv"), "md", images, base.string(),
                          logging::LoggerArg::discard());
  const Value& f = d._shift_info.at(0);
  EXPECT_EQ(f.get(Value("filename")).as_string(), "a_b_test");
  EXPECT_TRUE(fs::exists(fs::path(images) / "a_b_test.png"));
}

TEST_F(DataSection, ValidationTestShiftAloneLeavesNoFindings) {
  write("other.csv", "y,n,c\n1,1.5,a\n");
  const std::string w =
      "[\"Significant difference detected between validation and test data distribution for "
      "feature <<<n>>> (AUC: 0.9)\"]";
  // Both datasets are given, so the null results come from the warning's pair and not from missing
  // data. No findings means null, not an empty list.
  const auto d = make(model(w), data("other.csv"), data("other.csv"));
  EXPECT_TRUE(d._shift_info.is_null() && d._shift_table.is_null());
}

TEST_F(DataSection, UnseenLevelsAreCountedInTheirOwnDataAndCached) {
  // Training has the levels a and b, so x (twice) and y (once) are unseen here and a is not
  // counted.
  write("valid.csv", "y,n,c\n1,1,x\n0,2,x\n1,3,a\n1,4,y\n");
  // Here z occurs seven times and x once. x also occurs in the validation data but still counts as
  // unseen, because only the training levels are compared.
  write("test.csv", "y,n,c\n1,1,z\n1,1,z\n1,1,z\n1,1,z\n1,1,z\n1,1,z\n1,1,z\n0,1,x\n0,1,a\n");
  const auto d = make(model(), data("valid.csv"), data("test.csv"));
  // Called without a limit, which lists all unseen levels, the most frequent first.
  EXPECT_EQ(py_repr(d.get_unseen_validation_categoricals()),
            "{'c': '| Value   |   Frequency |\\n|:--------|------------:|\\n| x       |           2 |\\n"
            "| y       |           1 |'}");
  // Per column cut; the test list ignores what validation holds.
  EXPECT_EQ(py_repr(d.get_unseen_test_categoricals(Value(1))),
            "{'c': '| Value   |   Frequency |\\n|:--------|------------:|\\n| z       |           7 |'}");
  // A limit of 0 cuts nothing: x is listed after z, whereas the limit of 1 above left only z.
  const std::string all = d.get_unseen_test_categoricals(Value(0)).get(Value("c")).as_string();
  EXPECT_TRUE(all.find("| z       |           7 |") < all.find("| x       |           1 |")) << all;
  // Answers are kept per key: the files are not read again.
  fs::remove(base / "valid.csv");
  EXPECT_EQ(py_repr(d.get_unseen_validation_categoricals()).substr(0, 6), "{'c': ");
  // A key joins the dataset's name and the limit, so each limit has its own answer. The keys
  // appear in the order of first use, and the second validation call added none.
  EXPECT_EQ(py_repr(d._unseen_categorical_values.as_dict().keys()),
            "['validation_None', 'test_1', 'test_0']");
  // The templates may leave `top_n` out, but give no more than it.
  EXPECT_EQ(py_repr(d.call("get_unseen_test_categoricals", {Value(1)})),
            py_repr(d.get_unseen_test_categoricals(Value(1))));
  EXPECT_TRUE(d.call("get_unseen_test_categoricals", {}).is_dict());
  // One argument more than the method takes is a TypeError, as it would be in Python.
  EXPECT_THROW(d.call("get_unseen_test_categoricals", {Value(1), Value(2)}), TypeError);
  // No dataset: none, cached under its key; opens nothing.
  const auto alone = make(model());
  EXPECT_TRUE(alone.get_unseen_test_categoricals().is_null());
  EXPECT_EQ(py_repr(alone._unseen_categorical_values), "{'test_None': None}");
}

TEST_F(DataSection, UnseenLevelsRefuseFramesOutsideTheBase) {
  write("valid.csv", "y,n,c\n1,1,x\n");
  auto moved = data("valid.csv");
  // The path is changed after the summary was made, so construction still succeeds and the refusal
  // comes when the frame is to be opened.
  moved->set("bin_file_path", Value("/etc/passwd"));
  const auto d = make(model(), moved);
  EXPECT_THROW(d.get_unseen_validation_categoricals(), ValueError);
  // A failed read leaves no entry behind, so a later call does not find a stored answer for it.
  EXPECT_TRUE(d._unseen_categorical_values.as_dict().empty());
}

TEST_F(DataSection, MissingValuesAndSamplingDescription) {
  std::string rows = "y,b,c,d\n";
  // b is filled in the first 90 rows and d in the first 60, so 10 and 40 values are missing. y and
  // c are complete and must not appear in the table.
  for (int i = 0; i < 100; ++i)
    rows += std::to_string(i % 2) + "," + (i < 90 ? "1" : "") + ",q," + (i < 60 ? "2" : "") + "\n";
  write("valid.csv", rows);
  // The file beside the summary archive replaces the default description, even when it holds an
  // empty object.
  std::ofstream(base / "exp1" / "experiment_sampling_description.json") << "{}";
  const auto d = make(model(), data("valid.csv"));
  EXPECT_EQ(d._valid_missing_df.as_string(),
            "| Feature Name   |   Total Missing |\n|:---------------|----------------:|\n"
            "| b              |              10 |\n| d              |              40 |");
  // The training data miss one n, so a table is expected; if it is not a string, the comparison
  // prints what came instead.
  EXPECT_EQ(py_repr(d._train_missing_df.is_string() ? Value("table") : d._train_missing_df), "'table'");
  EXPECT_EQ(py_repr(d._sampling_desc), "{}");
  // Another output kind keeps the frame; complete data give the int 0.
  write("train.csv", "y,n,c\n1,1.5,a\n0,2.5,b\n");
  const auto other = make(model(), nullptr, nullptr, "txt");
  EXPECT_EQ(py_repr(other._train_missing_df), "0");
  EXPECT_TRUE(other._col_type_counts_df.is_object());
  // Cut off in the middle of a literal, so the parse fails; the message must name the file.
  std::ofstream(base / "exp1" / "experiment_sampling_description.json") << "{\"downsampled\": tru";
  try {
    make(model());
    ADD_FAILURE();
  } catch (const ValueError& e) {
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(e.what()).rfind("experiment_sampling_description.json: ", 0), 0u) << e.what();
  }
}


TEST_F(DataSection, EveryColumnKindCarriesTheHistogramItsPanelDraws) {
  // Text with a missing value and a tie, flags, many distinct texts, numbers.
  std::vector<std::optional<std::string>> t{"b", "a", std::nullopt, "b", "c", "a", "b", "d"};
  // All four columns need 30 rows, so the text column is padded with missing values; b is left
  // with three, a with two, c and d with one each.
  t.resize(30, std::nullopt);
  std::vector<std::string> many;
  // The zero padding gives texts of equal length, v00 to v24, each seen once so far.
  for (int i = 0; i < 25; ++i) many.push_back("v" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  // Five more v24 bring it to six, which makes the last text seen the most frequent.
  many.resize(30, "v24");
  std::vector<framekit::Scalar> flags;
  // Of the numbers 0 to 29, ten divide by 3 and give true. Row 1 would be false but is missing,
  // which leaves 19 false.
  for (int i = 0; i < 30; ++i) flags.push_back(i == 1 ? framekit::Scalar::na() : framekit::Scalar(i % 3 == 0));
  std::vector<std::int64_t> n;
  for (int i = 0; i < 30; ++i) n.push_back(i);
  framekit::write_frame_file(framekit::Frame({{"t", framekit::Column::from_strings(t)},
                                              {"f", framekit::Column::from_scalars(flags)},
                                              {"many", framekit::Column::from_strings(many)},
                                              {"n", framekit::Column::from_vector(n)}}),
                             (base / "kinds.jay").string());
  const records::RecordPtr d = data("kinds.jay");
  const std::vector<ColumnStats> columns = dataset_columns(*d);
  const auto hist = [&](std::size_t col) {
    const ColumnStats& c = columns.at(col);
    // Only text columns keep their histogram in the non-numeric block; flags are read from the
    // numeric one, though their ticks are texts.
    const HistStats& h = c.data_type == "str" ? c.non_numeric : c.numeric;
    Value::List counts;
    // The counts are stored as doubles; converting them makes the repr print 3 rather than 3.0.
    for (double n : h.hist_counts) counts.emplace_back(static_cast<std::int64_t>(n));
    return py_repr(Value::list(h.hist_ticks)) + " " + py_repr(Value::list(std::move(counts)));
  };
  // The most frequent text first, a tie in the order first seen.
  EXPECT_EQ(hist(0), "['b', 'a', 'c', 'd'] [3, 2, 1, 1]");
  // Flags in value order, labelled as texts; the missing one counted nowhere.
  EXPECT_EQ(hist(1), "['False', 'True'] [19, 10]");
  // At most twenty texts, the most frequent first.
  std::string ticks = "['v24'", counts = "[6";
  // v24 and nineteen others make twenty. The others tie at one, so first-seen order keeps v00 to
  // v18 and drops v19 to v23.
  for (int i = 0; i < 19; ++i) {
    ticks += ", 'v" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "'";
    counts += ", 1";
  }
  EXPECT_EQ(hist(2), ticks + "] " + counts + "]");
  // Ten equal bins over 0 to 29 are 2.9 wide. The first holds 0, 1 and 2, the next 3, 4 and 5, and
  // the last includes its upper edge, so 29 is counted with 27 and 28.
  EXPECT_EQ(hist(3), "[0.0, 2.9, 5.8, 8.7, 11.6, 14.5, 17.4, 20.3, 23.2, 26.1, 29.0] "
                     "[3, 3, 3, 3, 3, 3, 3, 3, 3, 3]");
  // Every panel has its bars: one per shown value, one per bin.
  std::vector<DisplayList> drawn;
  feature_hist_plots(columns, {"t", "f", "many", "n"}, images, 4, false, &drawn);
  // The four panels share one figure, so a single display list holds the bars of every column, 36
  // in all.
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].with_role("bar").size(), 4u + 2u + 20u + 10u);
}

}  // namespace
}  // namespace vennelcore::report
