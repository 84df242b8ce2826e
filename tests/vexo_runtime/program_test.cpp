// The vexo-runtime program on good and bad archives and inputs: every
// failure is one clear line on stderr, a non-zero exit and no predictions
// file (not even a stray temporary).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "builder.h"
#include "scratch.h"
#include "test_paths.h"
#include "vennelcore/system/command.h"
#include "vexo_runtime/io.h"

namespace vexo_runtime::testing {
namespace {

class Program : public ScratchTest {
 protected:
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  std::string read(const std::string& name) {
    std::ifstream f(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  vennelcore::system::CommandResult run(const std::string& archive, const std::string& input = "in.csv",
                                        const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{VENNEL_BINARY_DIR "/vexo-runtime"};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const auto& a : {(dir_ / archive).string(), (dir_ / input).string(), (dir_ / "out.csv").string()})
      argv.push_back(a);
    return vennelcore::system::run_command(argv);
  }
  // A pipeline scaling x and passing the text column t through a replace.
  Builder scaling() {
    Builder b;
    const auto x = b.input("x", vexopb::FLOAT64);
    const auto t = b.input("t", vexopb::STR);
    const auto y = b.column("x", vexopb::FLOAT64);
    const auto n = b.column("t_is_na", vexopb::BOOL);
    b.output(y);
    b.output(n);
    b.output(t);
    auto* op = b.step({x}, {y}).mutable_transform()->mutable_scale_op();
    op->set_mean(1.0);
    op->set_scale(4.0);
    b.step({t}, {n}).mutable_transform()->mutable_is_na_op();
    b.record.add_na_values("?");
    return b;
  }
  // Expects a failed run whose message holds `text`, and no output.
  void expect_refused(const vennelcore::system::CommandResult& r, const std::string& text) {
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string().find("out.csv"), std::string::npos) << e.path();
  }
  // An archive written with libzip directly, so that it may hold what the
  // engine's writer refuses.
  void raw_zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* z = zip_open((dir_ / name).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [n, bytes] : entries) {
      zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
      ASSERT_GE(zip_file_add(z, n.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << n;
    }
    ASSERT_EQ(zip_close(z), 0);
  }
};

TEST_F(Program, ScoresAnInputFile) {
  scaling().save(dir_);
  write("in.csv", "t,x,unused\na,5,1\n?,-3,2\n\"\",,3\n\"a,b\",1e3,4\n");
  const auto r = run("p.vexo");
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(read("out.csv"), "x,t_is_na,t\n1.0,False,a\n-1.0,True,\n,False,\"\"\n249.75,False,\"a,b\"\n");
}

// The engine's markers: a number equal to one that reads as a number is
// missing, whatever text writes it, so every text of an infinity is
// missing under "inf" and "-inf", as the largest double under its text.
TEST_F(Program, NumbersEqualToANumericMarkerAreMissing) {
  Builder b = scaling();
  for (const char* m : {"", "nan", "NA", "unknown", "inf", "-inf", "1.7976931348623157e+308"})
    b.record.add_na_values(m);
  b.save(dir_);
  write("in.csv",
        "t,x\na,Inf\na,Infinity\na,+inf\na,1e309\na,1e400\na,inf\na,INF\na,-Infinity\na,-1e309\na,-1e400\n"
        "a,1.7976931348623157e+308\na,1.79769313486231570e308\na,5\na,?\na,unknown\n");
  const auto r = run("p.vexo");
  ASSERT_TRUE(r.ok()) << r.err;
  std::string want = "x,t_is_na,t\n";
  for (int i = 0; i < 12; ++i) want += ",False,a\n";
  want += "1.0,False,a\n,False,a\n,False,a\n";
  EXPECT_EQ(read("out.csv"), want);
  // Without the markers an infinity is a number like any other.
  scaling().save(dir_);
  write("in.csv", "t,x\na,Inf\na,-1e309\n");
  ASSERT_TRUE(run("p.vexo").ok());
  EXPECT_EQ(read("out.csv"), "x,t_is_na,t\ninf,False,a\n-inf,False,a\n");
}

TEST_F(Program, WritesTheSameFileInBatches) {
  scaling().save(dir_);
  write("in.csv", "t,x\na,5\n?,-3\nb,1\n");
  ASSERT_TRUE(run("p.vexo").ok());
  const std::string whole = read("out.csv");
  for (const char* n : {"1", "2", "0"}) {
    const auto r = run("p.vexo", "in.csv", {"--batch-rows", n});
    ASSERT_TRUE(r.ok()) << n << ": " << r.err;
    EXPECT_EQ(read("out.csv"), whole) << n;
  }
  for (const char* bad : {"", "-1", "2x", "many"}) {
    const auto r = run("p.vexo", "in.csv", {"--batch-rows", bad});
    EXPECT_EQ(r.exit_status, 2) << bad;
    EXPECT_NE(r.err.find("--batch-rows takes a whole number of rows"), std::string::npos) << r.err;
  }
}

TEST_F(Program, AFailureInALaterBatchLeavesNoFile) {
  Builder b;
  const auto t = b.input("t", vexopb::STR);
  const auto n = b.column("n", vexopb::INT64);
  b.output(n);
  b.step({t}, {n}).mutable_transform()->mutable_as_type_op();
  b.save(dir_);
  write("in.csv", "t\n1\n2\nx\n");
  expect_refused(run("p.vexo", "in.csv", {"--batch-rows", "1"}), "'x' in row 3 of column 't'");
}

TEST_F(Program, RefusesBadArchives) {
  const std::string good = scaling().record.SerializeAsString();
  write("in.csv", "x,t\n1,a\n");
  write("text.vexo", "not a zip at all");
  expect_refused(run("text.vexo"), "not a pipeline archive");
  raw_zip("abs.vexo", {{"pipeline.pb", good}, {"/etc/passwd", "x"}});
  expect_refused(run("abs.vexo"), "refusing the archive entry name '/etc/passwd'");
  raw_zip("dots.vexo", {{"pipeline.pb", good}, {"sub/../../x", "x"}});
  expect_refused(run("dots.vexo"), "refusing the archive entry name 'sub/../../x'");
  raw_zip("junk.vexo", {{"pipeline.pb", "\xff\xff\xff\xff"}});
  expect_refused(run("junk.vexo"), "does not parse as a Pipeline record");
  // A step's bytes are read apart from the rest of the record.
  raw_zip("step.vexo", {{"pipeline.pb", good + std::string("\x32\x02\xff\xff", 4)}});
  expect_refused(run("step.vexo"), "does not parse as a Pipeline record");
  raw_zip("empty.vexo", {{"other", "x"}});
  expect_refused(run("empty.vexo"), "has no entry 'pipeline.pb'");
  expect_refused(run("absent.vexo"), "not a pipeline archive");
  // One byte changed inside a stored entry still parses (an output renamed),
  // so only its CRC tells: the archive is refused, not scored.
  scaling().save(dir_, "damaged.vexo");
  std::string bytes = read("damaged.vexo");
  const auto at = bytes.find("t_is_na");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find("t_is_na", at + 1), std::string::npos);
  bytes[at + 6] = 'b';
  write("damaged.vexo", bytes);
  expect_refused(run("damaged.vexo"), "cannot read the archive entry 'pipeline.pb': CRC error");
}

TEST_F(Program, RefusesStepsNamingWhatTheArchiveLacks) {
  write("in.csv", "x,t\n1,a\n");
  Builder b = scaling();
  b.record.mutable_steps(0)->set_input_ids(0, 99);
  b.save(dir_, "id.vexo");
  expect_refused(run("id.vexo"), "no column has the id 99");
  // Faults of the column table, its names read where the record holds them.
  struct Fault {
    std::function<void(vexopb::Pipeline&)> make;
    std::string says;
  };
  const Fault faults[] = {
      {.make = [](vexopb::Pipeline& p) { p.mutable_columns(3)->set_type(vexopb::VEXO_TYPE_UNSPECIFIED); },
       .says = "the column table gives the column 't_is_na' (id 4) no type"},
      {.make = [](vexopb::Pipeline& p) { p.mutable_columns(3)->set_id(3); }, .says = "the column table repeats the id 3"},
      {.make = [](vexopb::Pipeline& p) { p.mutable_steps(0)->set_input_ids(0, 4); },
       .says = "the column id 4 ('t_is_na') has no values yet"},
  };
  for (const Fault& f : faults) {
    Builder t = scaling();
    f.make(t.record);
    t.save(dir_, "table.vexo");
    expect_refused(run("table.vexo"), f.says);
  }
  Builder r = scaling();
  const auto y = r.column("y", vexopb::STR);
  auto* op = r.step({r.record.input_ids(1)}, {y}).mutable_transform()->mutable_replace_op();
  op->mutable_key()->set_file_name("replace-key-gone");
  op->mutable_key()->set_data_type(vexopb::STR);
  r.save(dir_, "entry.vexo");
  expect_refused(run("entry.vexo"), "has no entry 'replace-key-gone'");
}

TEST_F(Program, RefusesNestedPipelinesThatLoopOrNestTooDeep) {
  write("in.csv", "x\n1\n");
  auto nested = [](const std::string& self, const std::string& next) {
    Builder n;
    const auto x = n.input("x", vexopb::FLOAT64);
    const auto y = n.column("x", vexopb::FLOAT64);
    n.output(y);
    n.step({x}, {y}).mutable_transform()->mutable_exec_pipe_op()->set_file_name(next);
    (void)self;
    return n.record.SerializeAsString();
  };
  // The outer pipeline runs "a/pipeline.pb", which runs itself.
  raw_zip("loop.vexo", {{"pipeline.pb", nested("pipeline.pb", "a/pipeline.pb")},
                        {"a/pipeline.pb", nested("a/pipeline.pb", "a/pipeline.pb")}});
  expect_refused(run("loop.vexo"), "nested pipeline 'a/pipeline.pb' runs itself");
  std::vector<std::pair<std::string, std::string>> chain{{"pipeline.pb", nested("", "d0/pipeline.pb")}};
  for (int i = 0; i < 20; ++i)
    chain.emplace_back("d" + std::to_string(i) + "/pipeline.pb", nested("", "d" + std::to_string(i + 1) + "/pipeline.pb"));
  raw_zip("deep.vexo", chain);
  expect_refused(run("deep.vexo"), "nesting deeper than 16 pipelines");
}

TEST_F(Program, RefusesInputsLackingColumnsOrValues) {
  scaling().save(dir_);
  // Read whole or a row at a time, a message names the file's row or line.
  for (const std::vector<std::string>& batch : {std::vector<std::string>{}, {"--batch-rows", "1"}}) {
    SCOPED_TRACE(batch.size());
    write("repeats.csv", "x,t,\"x\"\n1,a,2\n");
    expect_refused(run("p.vexo", "repeats.csv", batch), "the input names the pipeline's input column 'x' more than once");
    // The same behind a byte-order mark, or compressed.
    write("bom.csv", "\xEF\xBB\xBFx,t,x\n1,a,2\n");
    expect_refused(run("p.vexo", "bom.csv", batch), "the input names the pipeline's input column 'x' more than once");
    ASSERT_EQ(vennelcore::system::run_command({"/usr/bin/gzip", "-kf", (dir_ / "repeats.csv").string()}).exit_status, 0);
    expect_refused(run("p.vexo", "repeats.csv.gz", batch),
                   "the input names the pipeline's input column 'x' more than once");
    std::filesystem::remove(dir_ / "repeats.csv.gz");
    write("lacks.csv", "a,b\n1,2\n");
    expect_refused(run("p.vexo", "lacks.csv", batch),
                   "the input lacks the pipeline's input columns 'x', 't'");
    write("bad.csv", "x,t\n1,a\n2,b\nabc,c\n");
    expect_refused(run("p.vexo", "bad.csv", batch), "row 3, column 'x': 'abc' is not a float64 value");
    // A truncated row is refused naming its line, as a row too long is.
    write("short.csv", "x,t\n1,a\n2\n");
    expect_refused(run("p.vexo", "short.csv", batch), "Too few fields on line 3 of");
    write("long.csv", "x,t\n1,\"a\nb\"\n2,b,c\n");
    expect_refused(run("p.vexo", "long.csv", batch), "Too many fields on line 4 of");
    // Every row one field longer is no row name before its fields: x is 1
    // and 2 here, not 5 and 6.
    write("wide.csv", "x,t\n1,5,a\n2,6,b\n");
    expect_refused(run("p.vexo", "wide.csv", batch), "Too many fields on line 2 of");
    // A control byte in a value is shown escaped, so the message is whole
    // and one line.
    write("nul.csv", std::string("x,t\n1,a\n13\0,b\n", 13));
    expect_refused(run("p.vexo", "nul.csv", batch),
                   "nul.csv: row 2, column 'x': '13\\x00' is not a float64 value");
    write("break.csv", "x,t\n\"1\n2\",a\n");
    expect_refused(run("p.vexo", "break.csv", batch), "row 1, column 'x': '1\\n2' is not a float64 value");
    // A quote never closed would make the rows below it one text.
    write("unclosed.csv", "x,t\n1,a\n2,\"b\n3,c\n4,d\n");
    expect_refused(run("p.vexo", "unclosed.csv", batch), "Unbalanced quote on line 3 of");
    write("garbled.csv", "x,t\n\"1,a\n");
    const auto r = run("p.vexo", "garbled.csv", batch);
    EXPECT_NE(r.exit_status, 0);
  }
}

// An input that is a pipe is read once: its header is the one the reader
// read, not read again from the path (which would wait for a writer).
TEST_F(Program, ReadsAnInputFromAPipeOnce) {
  scaling().save(dir_);
  ASSERT_EQ(::mkfifo((dir_ / "in.fifo").c_str(), 0600), 0);
  std::thread writer([p = dir_ / "in.fifo"] { std::ofstream(p) << "x,t\n5,a\n"; });
  const auto r = vennelcore::system::run_command(
      {VENNEL_BINARY_DIR "/vexo-runtime", (dir_ / "p.vexo").string(), (dir_ / "in.fifo").string(),
       (dir_ / "out.csv").string()},
      {.timeout = 20});
  writer.join();
  EXPECT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(read("out.csv"), "x,t_is_na,t\n1.0,False,a\n");
}

// An output that is no regular file is written in place and stays what it
// was: a FIFO its reader reads, a device (as /dev/null is), standard output
// (the success line then on stderr, so the stream holds the scores alone);
// a link to a file replaces that file and stays a link.
TEST_F(Program, WritesAFifoADeviceOrStandardOutputInPlace) {
  scaling().save(dir_);
  write("in.csv", "t,x\na,5\n");
  const std::string scores = "x,t_is_na,t\n1.0,False,a\n";
  const auto score_to = [&](const std::filesystem::path& out) {
    return vennelcore::system::run_command(
        {VENNEL_BINARY_DIR "/vexo-runtime", (dir_ / "p.vexo").string(), (dir_ / "in.csv").string(), out.string()});
  };
  const auto kind = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & S_IFMT;
  };
  // The read end is open before the run (without waiting for a writer), so
  // the scores wait in the pipe's buffer until read after it.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const int reader = ::open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto fifo = score_to(dir_ / "fifo");
  EXPECT_TRUE(fifo.ok()) << fifo.err;
  EXPECT_EQ(fifo.out, "scores written to " + (dir_ / "fifo").string() + "\n");
  char buf[256] = {};
  const ssize_t n = ::read(reader, buf, sizeof buf - 1);
  ::close(reader);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), scores);
  EXPECT_EQ(kind(dir_ / "fifo"), static_cast<mode_t>(S_IFIFO));

  if (::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    const auto dev = score_to(dir_ / "null");
    EXPECT_TRUE(dev.ok()) << dev.err;
    struct stat st {};
    ASSERT_EQ(::lstat((dir_ / "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
  }

  // Standard output as /dev/stdout names it (through /dev/fd/1, whose
  // replacement a fault could not make: /proc takes no new file).
  const auto out = score_to("/dev/fd/1");
  EXPECT_TRUE(out.ok()) << out.err;
  EXPECT_EQ(out.out, scores);
  EXPECT_EQ(out.err, "scores written to /dev/fd/1\n");

  write("real.csv", "old\n");
  std::filesystem::create_symlink("real.csv", dir_ / "link.csv");
  EXPECT_TRUE(score_to(dir_ / "link.csv").ok());
  EXPECT_EQ(kind(dir_ / "link.csv"), static_cast<mode_t>(S_IFLNK));
  EXPECT_EQ(read("real.csv"), scores);
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

// An output that names the input or the pipeline is refused before either
// is read, and both stay as they were.
TEST_F(Program, RefusesAnOutputThatIsItsInput) {
  scaling().save(dir_);
  write("in.csv", "x,t\n1,a\n");
  std::filesystem::create_symlink(dir_ / "in.csv", dir_ / "link.csv");
  const std::string archive = read("p.vexo");
  for (const auto& [in, out, what] : {std::tuple{"in.csv", "in.csv", "input"}, std::tuple{"in.csv", "link.csv", "input"},
                                      std::tuple{"in.csv", "p.vexo", "pipeline"}}) {
    const auto r = vennelcore::system::run_command(
        {VENNEL_BINARY_DIR "/vexo-runtime", (dir_ / "p.vexo").string(), (dir_ / in).string(), (dir_ / out).string()});
    EXPECT_EQ(r.exit_status, 1) << out;
    EXPECT_NE(r.err.find(std::string("the output would overwrite the ") + what), std::string::npos) << r.err;
    EXPECT_EQ(read("in.csv"), "x,t\n1,a\n");
    EXPECT_EQ(read("p.vexo"), archive);
  }
}

// A number a float32 input cannot hold is refused, as the scoring package
// refuses it, rather than read as infinite; the largest float32 passes.
TEST_F(Program, RefusesANumberBeyondAFloat32Input) {
  Builder b;
  b.output(b.input("f", vexopb::FLOAT32));
  b.save(dir_);
  write("in.csv", "f\n3.4e38\n-inf\n");
  ASSERT_TRUE(run("p.vexo").ok());
  std::filesystem::remove(dir_ / "out.csv");
  write("big.csv", "f\n1\n-1e39\n");
  expect_refused(run("p.vexo", "big.csv"), "big.csv: row 2, column 'f': '-1e39' is beyond the range of float32");
}

// A line longer than the bound is refused as soon as it is read that far,
// plain or compressed, naming the bound and the option that sets it; a
// file longer than the bound in lines within it is read.
TEST_F(Program, RefusesALineOverTheLineLimit) {
  scaling().save(dir_);
  std::string rows = "x,t\n";
  while (rows.size() < (3u << 20)) rows += "1,abcdefghijklmnopqrstuvwxyz\n";
  write("many.csv", rows);
  const auto ok = run("p.vexo", "many.csv", {"--line-limit-mb", "1", "--batch-rows", "1000"});
  ASSERT_TRUE(ok.ok()) << ok.err;
  std::filesystem::remove(dir_ / "out.csv");
  const std::string wide = "x,t\n1,a\n2," + std::string(3u << 20, 'b') + "\n";
  write("wide.csv", wide);
  raw_zip("wide.zip", {{"wide.csv", wide}});
  for (const std::string name : {"wide.csv", "wide.zip"}) {
    SCOPED_TRACE(name);
    const auto r = run("p.vexo", name, {"--line-limit-mb", "1"});
    expect_refused(
        r,
        ": a line holds more than 1048576 bytes, the most that one line of text may hold; the option "
        "--line-limit-mb bounds it (now 1 MB)\n");
    EXPECT_EQ(r.err.rfind("vexo-runtime: Cannot read " + (dir_ / name).string(), 0), 0u) << r.err;
  }
  // 0 sets no bound; the default bound is the import's 64 MB.
  ASSERT_TRUE(run("p.vexo", "wide.csv", {"--line-limit-mb", "0"}).ok());
  EXPECT_EQ(RunOptions{}.line_limit_mb, 64u);
  const auto bad = run("p.vexo", "wide.csv", {"--line-limit-mb", "1MB"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_EQ(bad.err, "vexo-runtime: --line-limit-mb takes a whole number of MB (0: no bound), not '1MB'\n");
}

TEST_F(Program, TextsOfADateColumnMatchItsFittedFormat) {
  Builder b;
  const auto d = b.input("d", vexopb::STR);
  b.output(d);
  (*b.record.mutable_datetime_formats())[d] = "%Y-%m-%d";
  b.record.add_na_values("?");
  b.save(dir_);
  // Missing dates in every form pass as they are.
  write("in.csv", "d\n2020-07-01\n?\nNone\n\"\"\n\n");
  const auto r = run("p.vexo");
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(read("out.csv"), "d\n2020-07-01\n\nNone\n\"\"\n\n");
  std::filesystem::remove(dir_ / "out.csv");
  write("other.csv", "d\n2020-07-01\n2020/07/03\n");
  expect_refused(run("p.vexo", "other.csv"),
                 "other.csv: row 2, column 'd': time data '2020/07/03' does not match the format '%Y-%m-%d' fixed at fit");
  // Blanks around an unquoted field are no part of its text (as the engine
  // reads a CSV); inside quotes they are, and such a date matches no format
  // without them, as the package's scorer refuses it in a row or a frame.
  write("spaced.csv", "d\n 2020-07-01 \n\" 2020-07-01\"\n");
  expect_refused(run("p.vexo", "spaced.csv"),
                 "spaced.csv: row 2, column 'd': time data ' 2020-07-01' does not match the format '%Y-%m-%d' fixed at fit");
}

TEST_F(Program, EntriesAreBoundedByTheirKind) {
  Builder b = scaling();
  const auto y = b.column("y", vexopb::STR);
  auto* op = b.step({b.record.input_ids(1)}, {y}).mutable_transform()->mutable_replace_op();
  op->mutable_key()->set_file_name("tbl");
  op->mutable_key()->set_data_type(vexopb::STR);
  b.entries["tbl"] = std::string(4096, 'x');
  const ArchiveLimits limits{.pipeline_bytes = 1024, .table_bytes = 1024, .model_bytes = 8192};
  auto refusal = [&](const std::string& path) -> std::string {
    try {
      const Pipeline p = Pipeline::open_file(path, {.limits = limits});
      p.run({f64({1}), str({"a"})});
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  };
  // Within what any kind may hold, so the archive opens; over a table's cap
  // once the step reads it as one.
  const std::string table = refusal(b.save(dir_));
  EXPECT_NE(table.find("'tbl' holds 4096 bytes, over the cap of 1024 bytes for a table"), std::string::npos) << table;
  // Over every kind's cap: refused when the archive is opened.
  b.entries["big"] = std::string(16384, 'x');
  const std::string any = refusal(b.save(dir_, "big.vexo"));
  EXPECT_NE(any.find("'big' holds 16384 bytes, over the cap of 8192 bytes for any entry"), std::string::npos) << any;
}

TEST_F(Program, ColumnsOfEqualNamesAreBoundById) {
  // Two columns named "sum" (the std chain writes two), read by id.
  Builder b;
  const auto x = b.input("x", vexopb::FLOAT64);
  const auto s1 = b.column("sum", vexopb::FLOAT64);
  const auto s2 = b.column("sum", vexopb::FLOAT64);
  b.output(s2);
  b.output(s1);
  auto* op1 = b.step({x}, {s1}).mutable_transform()->mutable_const_binary_op();
  op1->set_type(vexopb::ADD);
  op1->set_pos(vexopb::RIGHT);
  op1->set_float64_val(1);
  auto* op2 = b.step({s1}, {s2}).mutable_transform()->mutable_const_binary_op();
  op2->set_type(vexopb::MULTIPLY);
  op2->set_pos(vexopb::RIGHT);
  op2->set_float64_val(10);
  b.save(dir_);
  write("in.csv", "x\n1\n2\n");
  ASSERT_TRUE(run("p.vexo").ok());
  EXPECT_EQ(read("out.csv"), "sum,sum\n20.0,2.0\n30.0,3.0\n");
}

}  // namespace
}  // namespace vexo_runtime::testing
