#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/storage/arff.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/import_summary.h"
#include "vennelcore/storage/storage_test_util.h"

namespace vennelcore::storage {
namespace {

namespace fs = std::filesystem;
using framekit::Frame;
using framekit::SType;
using testing::storage_fixture;

class ImportTest : public testing::StorageTest {
 protected:
  std::string copy_fixture(const std::string& fixture, const std::string& as) {
    fs::copy_file(storage_fixture(fixture), dir_ / as, fs::copy_options::overwrite_existing);
    return path(as);
  }
  // The import's console output (no logger: every message goes there).
  std::string import_output(const std::string& p, Frame* out = nullptr) {
    return logging::testing::capture_output(dir_,
                                            [&] {
                                              Frame f = import_to_dt(p);
                                              if (out) *out = f;
                                            })
        .first;
  }
  // The report of a failed import (and, when asked, its console output).
  std::string failed_import(const std::string& p, std::string* output = nullptr) {
    std::string text;
    bool imported = false;
    const std::string out = logging::testing::capture_output(dir_, [&] {
                              try {
                                (void)import_to_dt(p);
                                imported = true;
                              } catch (const InvalidDataError& e) {
                                text = e.message();
                              }
                            }).first;
    if (output) *output = out;
    EXPECT_FALSE(imported) << p;
    return text;
  }
  // A named pipe at `name` and a thread that writes `bytes` into it.
  std::thread pipe_writer(const std::string& name, const std::string& bytes) {
    EXPECT_EQ(::mkfifo(path(name).c_str(), 0600), 0);
    return std::thread([p = path(name), bytes] { std::ofstream(p, std::ios::binary) << bytes; });
  }
  static std::string methods_line(const std::string& p, const std::string& methods) {
    return "Couldn't read data from file '" + p + "' with the following methods: " + methods + "\n";
  }
};

TEST_F(ImportTest, DispatchByNameAndContent) {
  struct Case {
    std::string fixture, as;
    bool binary_attempt;
  };
  const std::vector<Case> cases = {{"small.csv", "data.CSV", false},     {"multi.zip", "data.Zip", false},
                                   {"small.csv.bz2", "data.BZ2", false}, {"small.csv.gz", "data.GZ", false},
                                   {"small.csv", "data.txt", true},      {"small.csv", "data.FEATHER", true}};
  for (const Case& c : cases) {
    Frame f;
    const std::string out = import_output(copy_fixture(c.fixture, c.as), &f);
    EXPECT_EQ(out.find("in open_dt") != std::string::npos, c.binary_attempt) << c.as << "\n" << out;
    EXPECT_EQ(f.names(), (std::vector<std::string>{"name", "age", "score"})) << c.as;
    EXPECT_EQ(f.nrows(), 3u) << c.as;
    EXPECT_EQ(f.column("age").ltype(), framekit::LType::int_) << c.as;
    EXPECT_TRUE(f.column("age").is_na(1)) << c.as;
    EXPECT_NE(out.find("Data of size (3, 3) loaded successfully. Original features:"), std::string::npos)
        << c.as;
    EXPECT_NE(out.find("  Feature 2: age int [42. nan 37.]"), std::string::npos) << out;
  }
  // A multi-file zip imports its first member and says so.
  const std::string out = import_output(copy_fixture("multi.zip", "m.zip"));
  EXPECT_NE(out.find("Found multiple data sources: ["), std::string::npos) << out;
  EXPECT_NE(out.find("Importing the first data source only: "), std::string::npos) << out;

  // A frame file is opened as such, without a summary.
  write_dataframe(Frame{{"a", framekit::Column::from_vector(std::vector<int32_t>{1, 2})}}, path("f.jay"));
  Frame f;
  const std::string fout = import_output(path("f.jay"), &f);
  EXPECT_EQ(f.nrows(), 2u);
  EXPECT_EQ(fout.find("loaded successfully"), std::string::npos);
}

TEST_F(ImportTest, SummaryOfElevenRowsShowsFirstAndLastFive) {
  std::string csv = "v\n";
  for (int i = 1; i <= 11; ++i) csv += std::to_string(i) + "\n";
  testing::write_all(dir_ / "eleven.csv", csv);
  const std::string out = import_output(path("eleven.csv"));
  EXPECT_NE(
      out.find(
          "Data of size (11, 1) loaded successfully. Original features (values of first and last 5 rows):"),
      std::string::npos);
  EXPECT_NE(out.find("  Feature 1: v int [1 2 3 4 5] ... [ 7  8  9 10 11]"), std::string::npos) << out;
}

// The summary's sample values in NumPy's printed array form (reference texts
// made by tests/tools/storage/make_array_text_fixtures.py).
TEST(ImportSummary, SampleValuesPrintAsNumpyArrays) {
  std::ifstream in(storage_fixture("array_text.jsonl"));
  ASSERT_TRUE(in) << "array_text.jsonl";
  size_t cases = 0;
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line);
    const std::string kind = j["kind"];
    std::vector<framekit::Scalar> values;
    for (const auto& v : j["values"]) {
      if (v.is_null()) {
        values.emplace_back();
      } else if (v.is_boolean()) {
        values.emplace_back(v.get<bool>());
      } else if (v.is_string() && kind != "str") {
        values.emplace_back(v.get<std::string>() == "inf" ? HUGE_VAL : -HUGE_VAL);
      } else if (v.is_string()) {
        values.emplace_back(v.get<std::string>());
      } else if (kind == "int") {
        values.emplace_back(v.get<int64_t>());
      } else {
        values.emplace_back(v.get<double>());
      }
    }
    const std::map<std::string, SType> stypes = {{"int", SType::int64},
                                                 {"float64", SType::float64},
                                                 {"float32", SType::float32},
                                                 {"bool", SType::bool8},
                                                 {"str", SType::str32}};
    const framekit::Column c = framekit::Column::from_scalars(values, stypes.at(kind));
    EXPECT_EQ(array_text(c, 0, c.nrows()), j["text"].get<std::string>()) << line;
    ++cases;
  }
  EXPECT_GT(cases, 0u);
}

TEST_F(ImportTest, FailedMethodsAndTheReport) {
  testing::write_all(dir_ / "empty.csv", "");
  testing::write_all(dir_ / "empty.txt", "");
  EXPECT_NE(failed_import(path("empty.csv")).find(methods_line(path("empty.csv"), "['framekit', 'pandas']")),
            std::string::npos);
  set("hard_asserts", true);  // one binary-frame trial instead of ten
  const std::string txt = failed_import(path("empty.txt"));
  set("hard_asserts", false);
  EXPECT_NE(txt.find(methods_line(path("empty.txt"), "['framekit', 'framekit', 'pandas']")),
            std::string::npos)
      << txt;
  // The last reader's report gives the error of the first one's: one
  // banner, one head.
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(txt, std::string(112, '*')), 2u) << txt;
  EXPECT_EQ(count(txt, "First few lines of the file"), 1u) << txt;
  EXPECT_EQ(txt.find("InvalidDataError: \n"), std::string::npos) << txt;

  // Feather ends the import; the text reader is not tried.
  copy_fixture("small.csv", "x.feather");
  const std::string feather = failed_import(path("x.feather"));
  EXPECT_NE(feather.find(methods_line(path("x.feather"), "['feather']")), std::string::npos) << feather;
  EXPECT_NE(feather.find("Feather files cannot be read by this build"), std::string::npos);

  // Parquet is told by content whatever the name, and the import goes on
  // with the other methods (here the text readers, which refuse the bytes).
  std::string parquet;
  (void)failed_import(copy_fixture("tiny.parquet", "tiny.csv"), &parquet);
  EXPECT_NE(
      parquet.find("Failed to ingest binary file with Parquet: Parquet files cannot be read by this build"),
      std::string::npos)
      << parquet;
}

TEST_F(ImportTest, TextTheTypedReaderRefusesIsReadByTheFallBack) {
  // Bytes that are not UTF-8.
  struct Case {
    std::string name, data;
    size_t rows;
  };
  for (const Case& c : {Case{"bytes.csv", "n,s\n1,x\xff\n2,y\n", 2}}) {
    testing::write_all(dir_ / c.name, c.data);
    Frame f;
    const std::string out = import_output(path(c.name), &f);
    size_t at = 0;
    for (const std::string& line :
         {std::string("Framekit failed to parse."), std::string("Framekit parse exception:"),
          std::string("Falling back to pandas parser."),
          "Pandas parsed the file successfully - but may be invalid data. Please check: " + path(c.name),
          std::string("Converted object column s to string type."), std::string("loaded successfully")}) {
      at = out.find(line, at);
      EXPECT_NE(at, std::string::npos) << c.name << ": " << line << "\n" << out;
    }
    // Numbers are still told from text.
    EXPECT_EQ(f.nrows(), c.rows) << c.name;
    EXPECT_EQ(f.column("n").ltype(), framekit::LType::int_) << c.name;
    EXPECT_EQ(f.column("s").ltype(), framekit::LType::str) << c.name;
    EXPECT_EQ(out.find("Converted object column n "), std::string::npos) << out;
  }
}

// A quote never closed fails both readers, as it fails a data-frame reader:
// the lines after it are not read as one text of a row.
TEST_F(ImportTest, AQuoteNeverClosedFailsTheImportNamingItsLine) {
  testing::write_all(dir_ / "quote.csv", "n,s\n1,\"x\n2,y\n3,z\n");
  std::string out;
  const std::string report = failed_import(path("quote.csv"), &out);
  EXPECT_NE(report.find(methods_line(path("quote.csv"), "['framekit', 'pandas']")), std::string::npos) << report;
  EXPECT_NE(report.find("Unbalanced quote on line 2 of " + path("quote.csv")), std::string::npos) << report;
  EXPECT_EQ(out.find("Pandas parsed the file successfully"), std::string::npos) << out;
}

// A line with fewer fields than the header: its missing fields are missing
// values, unless the caller refuses such lines; then the refusal names the
// data set, the file and the line, and no other reader is tried.
TEST_F(ImportTest, ShortLinesAreFilledOrRefusedAsTheCallerSays) {
  testing::write_all(dir_ / "short.csv", "a,b,c\n1,x,2\n3,y\n4,z,5\n");
  Frame f = import_to_dt(path("short.csv"));
  ASSERT_EQ(f.nrows(), 3u);
  EXPECT_TRUE(f.column("c").is_na(1));
  // The filled line is named in the log of the run that read the file (the
  // full log, as the data's name is in it), not only on the console.
  {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = "short";
    o.tmp_dir = dir_;
    (void)import_to_dt(path("short.csv"), logging::make_experiment_logger(o));
    const std::string log = testing::read_all(dir_ / "vennel_experiment_short.log");
    EXPECT_NE(log.find("DATA   : Filled 1 line of " + path("short.csv") +
                       " with NA: fewer fields than the 3 columns, the first on line 3"),
              std::string::npos)
        << log;
    EXPECT_EQ(testing::read_all(dir_ / "vennel_experiment_short_anonymized.log").find("Filled"), std::string::npos);
  }
  std::string text;
  const std::string out =
      logging::testing::capture_output(dir_, [&] {
        try {
          (void)import_to_dt(path("short.csv"), nullptr, {}, {.refused_in = "validation"});
        } catch (const InvalidDataError& e) {
          text = e.message();
        }
      }).first;
  EXPECT_EQ(
      text.rfind(
          "The validation data hold a line with fewer fields than the header (Too few fields on line 3 of " +
              path("short.csv") + ": expected 3, found 2",
          0),
      0u)
      << text;
  EXPECT_EQ(out.find("Falling back"), std::string::npos) << out;
}

TEST_F(ImportTest, ReportMasksTheHeadAndMarksTheErrorText) {
  testing::write_all(dir_ / "people.csv", "Ann,42\n" + std::string(600, 'b'));
  const InvalidDataError r =
      anonymize_parse_exception(path("people.csv"), {}, ValueError("bad value 'Ann' on line 1"));
  const std::string& m = r.message();
  EXPECT_NE(m.find("with the following methods: []\n"), std::string::npos);
  EXPECT_NE(m.find("Data must be in one of the following formats: ['.csv', '.tsv', "), std::string::npos);
  EXPECT_NE(m.find("ValueError: <<<bad value 'Ann' on line 1>>>"), std::string::npos) << m;
  const std::string title = "First few lines of the file (anonymized):\n\n";
  const std::string head = m.substr(m.find(title) + title.size());
  EXPECT_EQ(head, "Xxx,55\n" + std::string(493, 'x'));
  // In the anonymised log the quoted cell is masked too.
  EXPECT_EQ(logging::anonymize_message(m).find("'Ann'"), std::string::npos);

  // Control characters of the head and of the error text never reach a
  // terminal as they are; a binary head is shown once.
  testing::write_all(dir_ / "term.csv", std::string("\x1b]0;owned\x07\x1b[2J\r\n") + '\0' + "\x9b");
  const std::string term = failed_import(path("term.csv"));
  EXPECT_EQ(term.find('\x1b'), std::string::npos) << term;
  EXPECT_EQ(term.find('\x07'), std::string::npos) << term;
  EXPECT_NE(term.find("\\x1b]0;xxxxx\\x07\\x1b[5X"), std::string::npos) << term;
  EXPECT_EQ(term.find("First few lines"), term.rfind("First few lines")) << term;
  const InvalidDataError esc =
      anonymize_parse_exception(path("people.csv"), {}, ValueError("cell \x1b[2J\xc2\x9b here"));
  EXPECT_NE(esc.message().find("ValueError: <<<cell \\x1b[2J\\x9b here>>>"), std::string::npos)
      << esc.message();

  // A head that cannot be read is raised in the report's place: a directory,
  // and a file gone before its head was read, which a failed import then
  // passes to its caller.
  EXPECT_THROW((void)anonymize_parse_exception(dir_.string(), {"framekit"}, OSError("cannot read")), OSError);
  EXPECT_THROW((void)anonymize_parse_exception(path("gone.csv"), {}, OSError("cannot read")),
               FileNotFoundError);
}

TEST_F(ImportTest, ArffThroughAPrivateTemporaryCsv) {
  Frame f;
  const std::string out = import_output(storage_fixture("weather.arff").string(), &f);
  // The data are logged as those of a text read: thread line, then summary.
  const auto threads_line = out.find("Framekit dt.options.nthreads = ");
  EXPECT_NE(threads_line, std::string::npos) << out;
  EXPECT_LT(threads_line, out.find("Data of size (3, 5) loaded successfully.")) << out;
  EXPECT_EQ(f.names(), (std::vector<std::string>{"outlook", "temperature", "wind speed", "remark", "note"}));
  EXPECT_EQ(f.nrows(), 3u);
  EXPECT_EQ(f.column("remark").str(1), "say \"hi\"");
  EXPECT_EQ(f.column("note").str(0), "first, day");
  EXPECT_TRUE(f.column("temperature").is_na(1));
  // Nothing is left in the data directory.
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find("arff"), std::string::npos) << e.path();
  }

  // arff_to_csv on its own writes next to the input by default, without an
  // index column; quotes inside fields are never doubled, so a text holding
  // one (the fixture's remark) is refused before anything is written.
  const std::string src = copy_fixture("weather.arff", "w.arff");
  try {
    (void)arff_to_csv(src);
    ADD_FAILURE() << "a quote inside a field was written";
  } catch (const Exception& e) {
    EXPECT_EQ(e.traceback_line(), "Error: need to escape, but no escapechar set");
  }
  EXPECT_FALSE(fs::exists(src + ".csv"));
  testing::write_all(dir_ / "plain.arff",
                     "@relation r\n@attribute a {x, y}\n@attribute n numeric\n@data\nx,1\n'y',2.5\n");
  EXPECT_EQ(arff_to_csv(path("plain.arff")), path("plain.arff") + ".csv");
  EXPECT_EQ(testing::read_all(path("plain.arff") + ".csv"), "a,n\nx,1.0\ny,2.5\n");

  // A column with bytes that are not UTF-8 stays undecoded, as byte strings.
  testing::write_all(dir_ / "raw.arff",
                     "@relation r\n@attribute a string\n@attribute b string\n@data\n'\xff',ok\n");
  const Frame raw = read_arff(path("raw.arff"));
  EXPECT_EQ(raw.column("a").str(0), "b'\\xff'");
  EXPECT_EQ(raw.column("b").str(0), "ok");

  // A broken ARFF file ends the import with "arff" as the last method.
  testing::write_all(dir_ / "bad.arff", "@relation r\n@attribute a {x, y}\n@data\nz\n");
  const std::string bad = failed_import(path("bad.arff"));
  EXPECT_NE(bad.find("with the following methods: ['arff']"), std::string::npos) << bad;
}

TEST_F(ImportTest, InputThatIsNotTextIsRefused) {
  // A program, a Parquet file under a text name, and bytes that are not
  // UTF-8 (but hold no NUL).
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>(0x80 + i % 0x40);
  testing::write_all(dir_ / "ls.dat", std::string("\x7f"
                                                  "ELF\x02\x01\x01",
                                                  7) +
                                          std::string(9, '\0') + "x\n");
  testing::write_all(dir_ / "noise.txt", noise);
  copy_fixture("tiny.parquet", "p.csv");
  const struct {
    std::string name, methods, why;
  } cases[] = {
      {"ls.dat", "['framekit', 'framekit', 'pandas']", "are not text: it holds a NUL byte (at byte 7)>>>"},
      {"noise.txt", "['framekit', 'framekit', 'pandas']", "% of its first 4096 bytes are not UTF-8>>>"},
      {"p.csv", "['parquet', 'framekit', 'pandas']", "are not text: it holds a NUL byte (at byte "},
  };
  for (const auto& c : cases) {
    const std::string report = failed_import(path(c.name));
    EXPECT_NE(report.find(methods_line(path(c.name), c.methods)), std::string::npos) << report;
    EXPECT_NE(report.find("The data of '" + path(c.name) + "' are not text: "), std::string::npos) << report;
    EXPECT_NE(report.find(c.why), std::string::npos) << report;
  }

  // Judged by its head before it is read: a sparse file far larger than
  // memory is refused at once, not read (nor allocated) whole.
  {
    std::ofstream(path("sparse.csv")) << "";
    fs::resize_file(dir_ / "sparse.csv", std::uintmax_t{1} << 40);
  }
  const std::string sparse = failed_import(path("sparse.csv"));
  EXPECT_NE(sparse.find("it holds a NUL byte (at byte 0)"), std::string::npos) << sparse;
  fs::remove(dir_ / "sparse.csv");
}

// One line, and one decoded input, cost what the settings allow: a line
// longer than import_line_limit_mb is refused as it arrives (from a
// decoder too), and a compressed input that is not text is refused from its
// decoded head, before it is decoded whole.
TEST_F(ImportTest, LinesAndDecodedInputsAreBoundedAndJudgedEarly) {
  set("import_line_limit_mb", int64_t{1});
  set("import_decompressed_limit_mb", int64_t{2});
  const auto gzip = [this](const std::string& name, const std::string& bytes) {
    gzFile gz = gzopen(path(name).c_str(), "wb");
    EXPECT_NE(gz, nullptr);
    gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(gz);
  };
  const std::string long_line = "a,b\n" + std::string(size_t(3) << 19, '7') + ",1\n";
  testing::write_all(dir_ / "long.csv", long_line);
  gzip("long.csv.gz", long_line);
  gzip("zeros.csv.gz", std::string(size_t(8) << 20, '\0'));
  std::string short_cr;
  while (short_cr.size() < (size_t(3) << 20)) short_cr += "1,2\r";
  testing::write_all(dir_ / "cr.csv", "a,b\r" + short_cr);
  const struct {
    std::string name, expected;
  } refused[] = {
      {"long.csv", "the setting import_line_limit_mb bounds it (now 1 MB)"},
      {"long.csv.gz", "the setting import_line_limit_mb bounds it (now 1 MB)"},
      {"zeros.csv.gz", "it holds a NUL byte (at byte 0)"},
  };
  for (const auto& c : refused) {
    const std::string report = failed_import(path(c.name));
    EXPECT_NE(report.find(c.expected), std::string::npos) << c.name << "\n" << report;
  }
  // Lines that end in a carriage return alone are lines too.
  Frame f;
  (void)import_output(path("cr.csv"), &f);
  EXPECT_EQ(f.nrows(), short_cr.size() / 4);
}

// A name without a text ending goes through the retrying frame-file open
// first, with its trials and their warnings, and then to the text readers,
// which refuse a frame file's bytes themselves.
TEST_F(ImportTest, NamesWithoutATextEndingTryTheRetryingOpenFirst) {
  testing::write_all(dir_ / "data.txt", "a,b\n1,2\n");
  std::string out;
  Frame f;
  out = import_output(path("data.txt"), &f);
  EXPECT_EQ(f.shape(), (std::pair<size_t, size_t>{1, 2}));
  EXPECT_NE(out.find("trial #9 in open_dt: temporarily unable to open " + path("data.txt")),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Framekit dt.options.nthreads"), std::string::npos) << out;

  // A frame file cut short: one trial under hard_asserts, then the text
  // readers, which refuse it.
  const Frame two{{"a", framekit::Column::from_vector(std::vector<int32_t>{1, 2})}};
  write_dataframe(two, path("whole.jay"));
  const std::string whole = testing::read_all(dir_ / "whole.jay");
  testing::write_all(dir_ / "cut.jay", whole.substr(0, whole.size() - 40));
  set("hard_asserts", true);
  const std::string cut = failed_import(path("cut.jay"), &out);
  set("hard_asserts", false);
  EXPECT_NE(cut.find(methods_line(path("cut.jay"), "['framekit', 'framekit', 'pandas']")), std::string::npos)
      << cut;
  EXPECT_NE(cut.find("begins as a binary frame file does"), std::string::npos) << cut;
  EXPECT_NE(out.find("is truncated"), std::string::npos) << out;
  testing::write_all(dir_ / "frame.csv", whole);
  EXPECT_NE(failed_import(path("frame.csv")).find("begins as a binary frame file does"), std::string::npos);

  // A file still being copied in opens on a later trial.
  testing::write_all(dir_ / "late.jay", whole.substr(0, 10));
  std::thread copier([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    testing::write_all(dir_ / "late.jay", whole);
  });
  Frame late;
  (void)import_output(path("late.jay"), &late);
  copier.join();
  EXPECT_TRUE(late.equals(two));
}

TEST_F(ImportTest, PipesAreReadOnceAndDevicesNever) {
  auto old = ::signal(SIGPIPE, SIG_IGN);
  // A pipe under a name that is not text-only: no frame-file attempt reads
  // it away from the text reader.
  std::thread writer = pipe_writer("in.txt", testing::read_all(storage_fixture("small.csv")));
  Frame f;
  (void)import_output(path("in.txt"), &f);
  writer.join();
  EXPECT_EQ(f.shape(), (std::pair<size_t, size_t>{3, 3}));

  // The report of a pipe shows the head of the bytes read.
  writer = pipe_writer("bad.txt", std::string("Ann\0,42\n", 8));
  const std::string bad = failed_import(path("bad.txt"));
  writer.join();
  EXPECT_NE(bad.find("(anonymized):\n\nXxx"), std::string::npos) << bad;

  // A pipe holding more than the setting allows.
  set("import_stream_limit_mb", int64_t{1});
  std::string many;
  while (many.size() < (size_t(3) << 20)) many += "1\n";
  writer = pipe_writer("many.txt", many);
  const std::string big = failed_import(path("many.txt"));
  writer.join();
  EXPECT_NE(big.find("the setting import_stream_limit_mb bounds it (now 1 MB)"), std::string::npos) << big;
  ::signal(SIGPIPE, old);

  // A device is refused before anything reads it.
  const std::string dev = failed_import("/dev/null");
  EXPECT_NE(dev.find(methods_line("/dev/null", "[]")), std::string::npos) << dev;
  EXPECT_NE(dev.find("'/dev/null' is a character device, not a data file"), std::string::npos) << dev;
}

TEST_F(ImportTest, DecompressionStopsAtTheSetting) {
  set("import_decompressed_limit_mb", int64_t{1});
  std::string text = "a\n";
  while (text.size() < (size_t(2) << 20)) text += "12345\n";
  gzFile gz = gzopen(path("big.csv.gz").c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
  gzclose(gz);
  const std::string report = failed_import(path("big.csv.gz"));
  EXPECT_NE(report.find("it decompresses to more than 1048576 bytes"), std::string::npos) << report;
  EXPECT_NE(report.find("the setting import_decompressed_limit_mb bounds it"), std::string::npos);
  set("import_decompressed_limit_mb", int64_t{3});
  Frame f;
  (void)import_output(path("big.csv.gz"), &f);
  EXPECT_EQ(f.nrows(), (text.size() - 2) / 6);
}

TEST_F(ImportTest, ArffColumnsKeepTheirDeclaredKinds) {
  testing::write_all(dir_ / "t.arff",
                     "@relation r\n@attribute code string\n@attribute kind {a, NA, None}\n"
                     "@attribute x numeric\n@data\n'007',a,1\n'1e3','NA',?\n'NA',None,3\n?,a,4\n");
  Frame f;
  const std::string out = import_output(path("t.arff"), &f);
  ASSERT_EQ(f.stypes(), (std::vector<SType>{SType::str32, SType::str32, SType::float64}));
  EXPECT_EQ(f.column("code").str(0), "007");
  EXPECT_EQ(f.column("code").str(1), "1e3");
  EXPECT_EQ(f.column("code").str(2), "NA");
  EXPECT_TRUE(f.column("code").is_na(3));
  EXPECT_EQ(f.column("kind").str(1), "NA");
  EXPECT_EQ(f.column("kind").str(2), "None");
  EXPECT_TRUE(f.column("x").is_na(1));
  EXPECT_NE(out.find("  Feature 1: code str ['007' '1e3' 'NA' None]"), std::string::npos) << out;
  // No temporary file or directory is made on the way.
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find("arff_import"), std::string::npos) << e.path();
  }
}

TEST_F(ImportTest, ArffNumbersAreDecimalOrRefusedNamingTheLine) {
  testing::write_all(dir_ / "n.arff", "@relation r\n@attribute x numeric\n@data\n1.5e2\ninf\n-2\n");
  const Frame ok = read_arff(path("n.arff"));
  const std::vector<double> want = {150.0, INFINITY, -2.0};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(ok.column("x").get(i).as_double(), want[i]) << i;
  // strtod's hexadecimal forms, which Python's float() refuses.
  for (const char* bad : {"0x10", "0X1p3", "-0x2"}) {
    testing::write_all(dir_ / "bad.arff", std::string("@relation r\n@attribute x numeric\n@data\n1\n") + bad + "\n");
    try {
      (void)read_arff(path("bad.arff"));
      ADD_FAILURE() << bad << " was read";
    } catch (const ValueError& e) {
      EXPECT_EQ(e.message(), "ARFF file " + path("bad.arff") + ", line 5: value of numeric attribute 'x' is not a number")
          << bad;
    }
  }
}

TEST_F(ImportTest, SummaryCutsLongCellsAndNames) {
  const std::string name(300, 'n'), cell(5000, 'c');
  testing::write_all(dir_ / "long.csv", name + "\n" + cell + "\nshort\n");
  const std::string out = import_output(path("long.csv"));
  EXPECT_NE(out.find("  Feature 1: " + std::string(100, 'n') + "... str ['" + std::string(100, 'c') + "...'"),
            std::string::npos)
      << out.substr(0, 2000);
  EXPECT_LT(out.size(), 2000u);
}

TEST_F(ImportTest, ReadDataAndColumnHelpers) {
  EXPECT_THROW(
      {
        try {
          (void)read_data(nullptr, path("nothing.csv"), std::string("training"), false);
        } catch (const Exception& e) {
          EXPECT_EQ(e.message(), "Path to data '" + path("nothing.csv") + "' does not exist.");
          throw;
        }
      },
      Exception);
  Frame f;
  const std::string out =
      logging::testing::capture_output(dir_, [&] {
        f = read_data(nullptr, storage_fixture("small.csv").string(), std::string("training"));
      }).first;
  EXPECT_NE(out.find("Data shape: (3, 3)"), std::string::npos);
  EXPECT_NE(out.find("Time to read the training dataset with framekit: "), std::string::npos);

  set_dt_col(f, int64_t{-1}, framekit::Column::from_vector(std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(f.column("score").get(0).as_int(), 7);
  EXPECT_EQ(&set_dt_col(f, std::string("new"), framekit::Column::from_strings({"a", "b", "c"})), &f);
  EXPECT_EQ(f.ncols(), 4u);
  EXPECT_THROW(set_dt_col(f, int64_t{4}, framekit::Column::from_strings({"a", "b", "c"})), IndexError);
  replace_missing_in_col(f, std::string("age"), framekit::Scalar(), framekit::Scalar(0));
  EXPECT_EQ(f.column("age").get(1).as_int(), 0);
  EXPECT_TRUE(f.column("name").get(0) == framekit::Scalar("Ann"));

  EXPECT_EQ(write_datacsv(f.select({"age"}), std::nullopt), "age\n42\n0\n37\n");
}

}  // namespace
}  // namespace vennelcore::storage
