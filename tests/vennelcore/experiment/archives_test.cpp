/*
 * Runs the summary and log archiving code on a temporary experiment directory and reads the
 * results back with a small ZIP parser written here, so the checks rest on the bytes on disk and
 * not on the writer's own account. The fixture nests the experiment directory two levels below the
 * test's directory, because logs are looked for beside and above it. Tests write input files, call
 * the collecting functions, then compare entry names in order as well as data. The journal tests
 * replace PATH with a directory holding a fake reader, which keeps the host's real journal out of
 * the results.
 */
#include "vennelcore/experiment/outputs/archives.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

// What a ZIP reader sees of an archive: the central directory's entries,
// each checked against its local header and data.
struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t mode = 0;
  std::string data;
};

// Decodes n bytes stored least significant first by walking from the last byte down: the bytes 50
// 4b 05 06 give 0x06054b50. The value must fit 64 bits, so n is at most 8. The access through at()
// throws past the end, so a truncated archive ends the test instead of reading outside the string.
std::uint64_t le(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
  return v;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Walks the central directory and follows each entry's offset to its local header and data. The
// checks are EXPECT_ because ASSERT_ needs a function returning void; after a failed check the
// parsing goes on with whatever was read.
std::vector<ZipEntry> read_zip(const fs::path& p) {
  const std::string b = read_file(p);
  EXPECT_GE(b.size(), 22u);
  // The end record is found by its fixed size of 22 bytes, which holds only for an archive without
  // a trailing comment. For a file shorter than that the subtraction wraps round and the next read
  // throws.
  const std::size_t eocd = b.size() - 22;
  EXPECT_EQ(le(b, eocd, 4), 0x06054b50u);
  std::uint64_t count = le(b, eocd + 10, 2);
  std::uint64_t cd = le(b, eocd + 16, 4);
  // A count of 0xFFFF or an offset of 0xFFFFFFFF says that the real value is in the ZIP64 end
  // record. Its 20-byte locator lies directly before the plain end record and holds, at byte 8,
  // the position of the ZIP64 record.
  if (count == 0xFFFF || cd == 0xFFFFFFFF) {
    const std::size_t locator = eocd - 20;
    EXPECT_EQ(le(b, locator, 4), 0x07064b50u);
    const std::size_t z64 = le(b, locator + 8, 8);
    EXPECT_EQ(le(b, z64, 4), 0x06064b50u);
    count = le(b, z64 + 32, 8);
    cd = le(b, z64 + 48, 8);
  }
  std::vector<ZipEntry> out;
  std::size_t at = cd;
  for (std::uint64_t i = 0; i < count; ++i) {
    EXPECT_EQ(le(b, at, 4), 0x02014b50u);
    ZipEntry e;
    e.method = static_cast<std::uint16_t>(le(b, at + 10, 2));
    const std::uint32_t crc = static_cast<std::uint32_t>(le(b, at + 16, 4));
    // This is the uncompressed size, later used as the length of the data in the file, so the
    // reader handles stored entries only; a compressed one would fail the checksum. Sizes and
    // offsets come from the 32-bit fields without a look at ZIP64 extra fields, so test archives
    // must stay below 4 GiB.
    const std::uint64_t size = le(b, at + 24, 4);
    const std::size_t name_len = le(b, at + 28, 2), extra_len = le(b, at + 30, 2),
                      comment_len = le(b, at + 32, 2);
    // The upper half of the external attributes carries the Unix mode, file type bits included,
    // which is why S_ISDIR works on it.
    e.mode = static_cast<std::uint32_t>(le(b, at + 38, 4) >> 16);
    const std::uint64_t offset = le(b, at + 42, 4);
    e.name = b.substr(at + 46, name_len);
    EXPECT_EQ(le(b, offset, 4), 0x04034b50u) << e.name;
    // The local header has its own name and extra lengths, and the extra field may differ from the
    // central one. The start of the data must therefore be computed from these two: 30 fixed
    // bytes, then name, then extra.
    const std::size_t local_name = le(b, offset + 26, 2), local_extra = le(b, offset + 28, 2);
    EXPECT_EQ(b.substr(offset + 30, local_name), e.name);
    e.data = b.substr(offset + 30 + local_name + local_extra, size);
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())))
        << e.name;
    out.push_back(std::move(e));
    // A central record is 46 fixed bytes followed by name, extra field and comment; leaving out
    // one of the three would put the next signature check in the wrong place.
    at += 46 + name_len + extra_len + comment_len;
  }
  return out;
}

std::vector<std::string> names_of(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Creates missing parent directories first. The stream is a temporary that closes at the end of
// the statement, so the text is on disk before the caller goes on. An existing file is
// overwritten.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

class ArchivesTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    // The base class is set up before dir_, which is inherited from it, is used to build the
    // paths.
    testing::EngineTest::SetUp();
    data_ = dir_ / "data";
    exp_ = data_ / "vennel_experiment_abc";
    fs::create_directories(exp_);
  }
  // Logs into dir_, not into exp_, so the log file itself never becomes a candidate for the
  // summary archive. The tests read it back under the name exp_log("abc").
  std::shared_ptr<logging::Logger> experiment_logger() {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = "abc";
    o.tmp_dir = dir_;
    return logging::make_experiment_logger(o);
  }
  fs::path data_;  // the experiment logs' directory; the server's is two levels above exp_
  fs::path exp_;
};

TEST_F(ArchivesTest, ZipWriterKeepsRepeatedNamesModesAndDirectories) {
  write(exp_ / "a.log", "first");
  write(exp_ / "sub" / "a.log", "second");
  ::chmod((exp_ / "a.log").c_str(), 0640);
  const fs::path zip_path = exp_ / "x.zip";
  // The old content is not a ZIP at all; had it survived in part, the parser would stumble over
  // it.
  write(zip_path, "an old archive that is replaced");
  {
    storage::ZipWriter zip(zip_path);
    zip.add_path(exp_ / "a.log", "a.log");
    zip.add_path(exp_ / "sub" / "a.log", "details/a.log");
    // The same name is added twice on purpose: both entries must be kept, neither merged nor
    // refused.
    zip.add_path(exp_ / "sub" / "a.log", "details/a.log");
    zip.add_path(exp_ / "sub", "details/sub");
    // A missing source throws but leaves the writer usable: the bytes added next still arrive as
    // the fifth entry, and no trace of gone.log is listed.
    EXPECT_THROW(zip.add_path(exp_ / "gone.log", "gone.log"), OSError);
    zip.add_bytes("b.txt", "bytes");
    zip.close();
  }
  const auto entries = read_zip(zip_path);
  EXPECT_EQ(names_of(entries),
            (std::vector<std::string>{"a.log", "details/a.log", "details/a.log", "details/sub/", "b.txt"}));
  for (const auto& e : entries) EXPECT_EQ(e.method, 0) << e.name;
  EXPECT_EQ(entries[0].data, "first");
  EXPECT_EQ(entries[0].mode & 0777, 0640u);
  EXPECT_EQ(entries[1].data, "second");
  // A directory becomes an entry of its own with a slash appended to the name, the directory bit
  // in its mode and no data. Its files are not pulled in.
  EXPECT_TRUE(S_ISDIR(entries[3].mode));
  EXPECT_EQ(entries[3].data, "");
  EXPECT_EQ(entries[4].data, "bytes");
}

TEST_F(ArchivesTest, ZipWriterUsesZip64ForManyEntries) {
  const fs::path zip_path = exp_ / "many.zip";
  {
    storage::ZipWriter zip(zip_path);
    // 65540 entries exceed the 65535 that the 16-bit count can hold; cut to 16 bits the count
    // would read as 4. Every thousandth entry has one byte of data, so offsets are tested along
    // with the count.
    for (int i = 0; i < 65540; ++i) zip.add_bytes("e" + std::to_string(i), i % 1000 == 0 ? "x" : "");
  }  // closed by the destructor
  const auto entries = read_zip(zip_path);
  ASSERT_EQ(entries.size(), 65540u);
  EXPECT_EQ(entries.back().name, "e65539");
  EXPECT_EQ(entries[1000].data, "x");
}

// The archive order follows neither creation nor the alphabet: config.json is written first and
// comes out last. The hidden file, the best_individual and leaderboard files, coefs.txt and the
// file in the subdirectory all stay out.
TEST_F(ArchivesTest, SummaryGathersInTableOrderAndLeavesOutTheRest) {
  write(exp_ / "config.json", "{}");
  write(exp_ / "summary.txt", "summary");
  write(exp_ / "features.txt", "f");
  write(exp_ / "best_individual.iter3.features.json", "{}");
  write(exp_ / ".hidden.json", "{}");
  write(exp_ / "tuning_leaderboard_simple.txt", "t");
  write(exp_ / "coefs.txt", "c");
  write(exp_ / "deeper" / "summary.json", "{}");
  auto logger = experiment_logger();
  const auto path = collect_summary(exp_, logger, "abc");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (exp_ / "vennel_experiment_summary_abc.zip").string());
  EXPECT_EQ(names_of(read_zip(*path)),
            (std::vector<std::string>{"features.txt", "summary.txt", "config.json"}));
  const std::string log = read_file(dir_ / logging::exp_log("abc"));
  EXPECT_NE(log.find("Archiving experiment summary to " + *path), std::string::npos);

  // A second call replaces the archive and never takes the old one in.
  fs::remove(exp_ / "features.txt");
  const auto again = collect_summary(exp_, nullptr, "abc");
  EXPECT_EQ(names_of(read_zip(*again)), (std::vector<std::string>{"summary.txt", "config.json"}));
}

TEST_F(ArchivesTest, SummaryOfNothingWritesNothingButOnlyExcludedGivesAnEmptyArchive) {
  // An empty directory and a missing one are treated alike: no path is returned and no file is
  // made.
  EXPECT_FALSE(collect_summary(exp_, nullptr, "abc"));
  EXPECT_FALSE(collect_summary(dir_ / "missing", nullptr, "abc"));
  EXPECT_FALSE(fs::exists(exp_ / "vennel_experiment_summary_abc.zip"));
  // This file is excluded from the content, yet its presence is enough for an archive to be made,
  // which then has no entries. The id given, here "7", decides the archive's name independently of
  // the directory's.
  write(exp_ / "best_individual.iter1.coefs.json", "{}");
  const auto path = collect_summary(exp_, nullptr, "7");
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(*path).filename(), "vennel_experiment_summary_7.zip");
  EXPECT_TRUE(read_zip(*path).empty());
}

// A listed file that is gone when its turn comes (here a link whose target
// is gone) is passed over with a debug line; the other files still go in.
TEST_F(ArchivesTest, SummarySkipsAFileGoneBeforeItsTurn) {
  set("log_level", Value(2));
  write(exp_ / "summary.txt", "summary");
  fs::create_symlink(exp_ / "nowhere.json", exp_ / "summary.json");
  auto logger = experiment_logger();
  const auto path = collect_summary(exp_, logger, "abc");
  ASSERT_TRUE(path);
  EXPECT_EQ(names_of(read_zip(*path)), (std::vector<std::string>{"summary.txt"}));
  const std::string log = read_file(dir_ / logging::exp_log("abc"));
  EXPECT_NE(log.find("file " + (exp_ / "summary.json").string() + " did not exist during zip"),
            std::string::npos)
      << log;
}

TEST_F(ArchivesTest, WildcardCharactersOfTheDirectoryMatchOnlyThemselves) {
  // Read as a pattern, this name would match exp1x, the neighbouring directory. A single entry
  // holding "s" shows that the directory part is taken literally.
  const fs::path odd = dir_ / "exp[1]*";
  write(odd / "summary.txt", "s");
  write(dir_ / "exp1x" / "summary.txt", "other experiment");
  const auto path = collect_summary(odd, nullptr, "odd");
  ASSERT_TRUE(path);
  const auto entries = read_zip(*path);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data, "s");
}

TEST_F(ArchivesTest, LogsMembersWithServerLogsOff) {
  write(data_ / logging::exp_log("abc"), "log");
  write(data_ / logging::exp_log_anonymized("abc"), "anon");
  write(data_ / "vennel_server.log", "server");
  write(exp_ / "vennel_experiment_summary_abc.zip", "zip");
  for (const char* n : {"a.stack", "b.stack", "c.stack"}) write(exp_ / n, "s");
  // This one lies in the parent directory, which is searched for stack files as well.
  write(data_ / "parent.stack", "p");
  write(exp_ / "w.stdout", "o");
  write(exp_ / "fit_timings.txt", "t");
  const auto m = logs_archive_members(exp_, nullptr, "abc", false, {}, std::chrono::system_clock::now());
  ASSERT_EQ(m.toplevel.size(), 3u);
  EXPECT_EQ(fs::path(m.toplevel[0]).filename(), logging::exp_log("abc"));
  EXPECT_EQ(fs::path(m.toplevel[1]).filename(), logging::exp_log_anonymized("abc"));
  EXPECT_EQ(fs::path(m.toplevel[2]).filename(), "vennel_experiment_summary_abc.zip");
  // The order is w.stdout, the three stack files of exp_, the one from the parent directory, then
  // the timings. The order among the first three stack files is left unchecked. The server log is
  // in neither list.
  ASSERT_EQ(m.details.size(), 6u);
  EXPECT_EQ(fs::path(m.details[0]).filename(), "w.stdout");
  EXPECT_EQ(fs::path(m.details[4]).filename(), "parent.stack");
  EXPECT_EQ(fs::path(m.details[5]).filename(), "fit_timings.txt");
  EXPECT_FALSE(fs::exists(exp_ / kJournalExtractName));

  const auto path = collect_logs(exp_, nullptr, "abc", false, {}, std::chrono::system_clock::now());
  ASSERT_TRUE(path);
  const auto names = names_of(read_zip(*path));
  EXPECT_EQ(names.front(), logging::exp_log("abc"));
  // Top-level members keep their bare file names and come first, so with three of them index 3 is
  // the first detail, stored under "details/".
  EXPECT_EQ(names[3], "details/w.stdout");
  EXPECT_EQ(names.back(), "details/fit_timings.txt");
}

TEST_F(ArchivesTest, LogsAreSoughtBesideTheDirectoryOnly) {
  // Logs kept inside the experiment directory (a caller's own logger) are
  // not the archive's: only the summary archive is listed at the top.
  write(exp_ / logging::exp_log("abc"), "log");
  write(exp_ / logging::exp_log_anonymized("abc"), "anon");
  write(exp_ / "vennel_experiment_summary_abc.zip", "zip");
  const auto m = logs_archive_members(exp_, nullptr, "abc", false, {}, std::chrono::system_clock::now());
  ASSERT_EQ(m.toplevel.size(), 1u);
  EXPECT_EQ(fs::path(m.toplevel[0]).filename(), "vennel_experiment_summary_abc.zip");
}

TEST_F(ArchivesTest, LogsOfNothingWritesNothing) {
  EXPECT_FALSE(collect_logs(exp_, nullptr, "abc", false, {}, std::chrono::system_clock::now()));
  // Neither an archive nor a journal extract may be left behind when there is nothing to collect.
  EXPECT_TRUE(fs::is_empty(exp_));
}

// A PATH holding only the given fake journal reader (or none), for one test.
class ScopedPath {
 public:
  // PATH is saved before it is replaced. It belongs to the whole process, so while an object
  // lives, programs are found in this directory alone; that is why the scripts name head and tr by
  // full path. An empty script leaves the directory without a reader.
  ScopedPath(const fs::path& dir, const std::string& script)
      : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    fs::create_directories(dir);
    if (!script.empty()) {
      write(dir / "journalctl", script);
      ::chmod((dir / "journalctl").c_str(), 0755);
    }
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST_F(ArchivesTest, JournalExtractWithServerLogsOn) {
  set("collect_server_logs_in_experiment_logs", Value(true));
  {
    // The output has no final newline: the file ends with exactly one.
    ScopedPath path(dir_ / "bin1", "#!/bin/sh\nprintf 'line one\\nline two'\n");
    // Each of the three calls writes the same extract file anew: the last block expects it empty
    // although the one before left 17 MB in it.
    const auto m = logs_archive_members(exp_, nullptr, "abc", true, {}, std::chrono::system_clock::now());
    ASSERT_FALSE(m.details.empty());
    EXPECT_EQ(m.details.back(), (exp_ / kJournalExtractName).string());
    EXPECT_EQ(read_file(exp_ / kJournalExtractName), "line one\nline two\n");
  }
  {
    // A journal longer than the runner keeps of other programs' output is
    // written whole.
    ScopedPath path(dir_ / "bin3", "#!/bin/sh\n/usr/bin/head -c 17000000 /dev/zero | /usr/bin/tr '\\0' a\n");
    logs_archive_members(exp_, nullptr, "abc", true, {}, std::chrono::system_clock::now());
    // 17000000 letters from the script plus the one newline added at the end.
    EXPECT_EQ(fs::file_size(exp_ / kJournalExtractName), 17000001u);
  }
  {
    // No reader at all: a warning, an empty extract, still the last detail.
    ScopedPath path(dir_ / "bin2", "");
    auto logger = experiment_logger();
    const auto m = logs_archive_members(exp_, logger, "abc", true, {}, std::chrono::system_clock::now());
    EXPECT_EQ(m.details.back(), (exp_ / kJournalExtractName).string());
    EXPECT_EQ(read_file(exp_ / kJournalExtractName), "");
    const std::string log = read_file(dir_ / logging::exp_log("abc"));
    EXPECT_NE(log.find("No systemctl journalctl vaz.log.  Expected unless systemctl install: [Errno 2]"),
              std::string::npos);
  }
}

// The reader is waited for to its end: a slow journal is never cut short.
TEST(JournalReader, RunsWithoutATimeLimit) {
  const host::RunOptions o = journal_reader_options();
  EXPECT_TRUE(std::isinf(o.timeout) && o.timeout > 0) << o.timeout;
  EXPECT_TRUE(o.capture_stderr);
  // Kept apart from standard output, the reader's error messages cannot mix with the journal text.
  EXPECT_FALSE(o.merge_stderr);
}

TEST_F(ArchivesTest, TestLayoutSeeksHostLogsInTheTemporaryDirectory) {
  set("collect_server_logs_in_experiment_logs", Value(true));
  ScopedPath path(dir_ / "bin", "#!/bin/sh\nexit 1\n");
  write(exp_ / logging::exp_log("abc"), "log");
  write(exp_ / "qiro.log", "q");
  write(exp_ / "vennel.log", "v");
  write(exp_ / "vaz.log", "z");
  const fs::path cwd = fs::current_path();
  // Relative names such as "vaz.log" resolve against the working directory, so it is moved to
  // where the files are. It is put back before the first ASSERT_, which could leave the test early
  // and pass the changed directory on to later tests.
  fs::current_path(exp_);
  const auto m = logs_archive_members(exp_, nullptr, "abc", true, {}, std::chrono::system_clock::now());
  fs::current_path(cwd);
  ASSERT_EQ(m.toplevel.size(), 3u);
  EXPECT_EQ(fs::path(m.toplevel[0]).filename(), logging::exp_log("abc"));
  EXPECT_EQ(fs::path(m.toplevel[1]).filename(), "qiro.log");
  EXPECT_EQ(fs::path(m.toplevel[2]).filename(), "vennel.log");
  // "vaz.log" of the working directory, found in all three places.
  ASSERT_EQ(m.details.size(), 4u);
  // The hits are not merged, so one file appears three times. The fourth detail is only counted.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.details[i], "vaz.log");
}

TEST(JournalSince, LocalTimeWithMicrosecondsOnlyWhenNotZero) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 19;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 7;
  // With -1 the library works out whether daylight saving applies, so the time converted here and
  // formatted back as local time stays 09:05:07. Months count from 0, so 11 is December.
  tm.tm_isdst = -1;
  const auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(journal_since_text(t), "2026-12-19 09:05:07");
  // The fraction is padded to six digits: 42 microseconds become .000042.
  EXPECT_EQ(journal_since_text(t + std::chrono::microseconds(42)), "2026-12-19 09:05:07.000042");
}

}  // namespace
}  // namespace vennelcore::experiment
