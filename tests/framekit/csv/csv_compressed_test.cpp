/*
 * Feeds the reader gzip, bzip2, xz and zip data, pipes, device and kernel files, and checks the
 * resulting frame, the raw bytes or the error raised. The helpers of the fixture compress text in
 * memory with the codec libraries and write it to a directory of the running test, whose paths
 * then go to read_csv, read_csv_sources, open_input or Input::open. Other tests hand bytes
 * straight to decode_input, detect_compression or read_csv_text. Limits are tested from both
 * sides: input past a bound must name that bound, input exactly at it must read. The warning
 * handler, core logger, thread count and SIGPIPE action belong to the whole process, so tests that
 * change them set them again afterwards.
 */
#include <bzlib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>

#include "framekit/base/errors.h"
#include "framekit/base/thread_pool.h"
#include "framekit/base/warnings.h"
#include "framekit/csv/csv_reader.h"
#include "framekit/input/compressed_input.h"
#include "test_paths.h"

namespace framekit {
namespace {

namespace fs = std::filesystem;

// Holds a quoted comma and an empty last field, so a wrong decode or split shows up as a different
// shape or value: three rows of three columns, with row 2's score missing.
const std::string kCsv = "id,name,score\n1,ann,2.5\n2,\"b,ob\",\n3,cy,4\n";

class CompressedInput : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes running side by side out of each
        // other's files.
        dir_ = fs::temp_directory_path() / ("vennel_csv_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = (dir_ / name).string();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string read_file(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::string gzip(const std::string& s) {
        z_stream zs{};
        // Window bits of 15 select a 32 KiB window; adding 16 makes zlib write a gzip header and
        // trailer instead of its own.
        deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        // deflateBound depends on the parameters set by deflateInit2, so it comes after it. Room
        // for the worst case lets the single Z_FINISH call below complete the stream.
        std::string out(deflateBound(&zs, s.size()) + 64, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
        zs.avail_in = static_cast<uInt>(s.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }
    static std::string bzip2(const std::string& s) {
        // bzip2 can enlarge its input slightly, by up to 1% and 600 bytes, so this leaves ample
        // room even for tiny texts.
        std::string out(s.size() * 2 + 600, '\0');
        // Goes in as the buffer's capacity and comes back as the compressed length, to which the
        // string is then cut.
        unsigned n = static_cast<unsigned>(out.size());
        BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(s.data()), static_cast<unsigned>(s.size()),
                                 9, 0, 0);
        out.resize(n);
        return out;
    }
    static std::string xz(const std::string& s) {
        std::string out(lzma_stream_buffer_bound(s.size()), '\0');
        // The encoder writes at this offset and advances it, so starting from 0 it ends as the
        // compressed size.
        size_t pos = 0;
        lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(s.data()),
                                s.size(), reinterpret_cast<uint8_t*>(out.data()), &pos, out.size());
        out.resize(pos);
        return out;
    }
    // Members are added in the order given, which the tests of "the first data source" rely on. A
    // name ending in '/' becomes a directory entry and its body is ignored. Names must not be
    // empty, since back() is called on each.
    std::string zip(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& members) {
        std::string p = (dir_ / name).string();
        int err = 0;
        zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        for (const auto& [n, body] : members) {
            if (n.back() == '/') {
                zip_dir_add(z, n.c_str(), 0);
                continue;
            }
            // The last argument, 0, leaves the buffer owned by the caller. libzip does not copy it
            // and reads it only in zip_close, so the bodies in members must stay alive until then.
            zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
            zip_file_add(z, n.c_str(), src, ZIP_FL_OVERWRITE);
        }
        // Compression and writing happen here; until this call the archive is not on disk.
        zip_close(z);
        return p;
    }

    fs::path dir_;
};

TEST_F(CompressedInput, EveryKindReadsLikeThePlainFile) {
    Frame plain = read_csv(write("plain.csv", kCsv));
    ASSERT_EQ(plain.shape(), (std::pair<size_t, size_t>{3, 3}));
    // Told by content: the names do not say what the files hold.
    std::vector<std::string> paths = {
        write("a.csv.gz", gzip(kCsv)),
        write("a.bz2", bzip2(kCsv)),
        write("a.xz", xz(kCsv)),
        write("misnamed.csv", gzip(kCsv)),
        write("twice.gz", gzip(kCsv.substr(0, 20)) + gzip(kCsv.substr(20))),  // concatenated members
        zip("a.zip", {{"data.csv", kCsv}}),
    };
    // The file twice.gz is split at byte 20, just after "1,ann,", so a decoder stopping at the end
    // of the first member would lose most of the rows.
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        Frame f = read_csv(p);
        EXPECT_TRUE(f.equals(plain));
    }
}

TEST_F(CompressedInput, ZipOfSeveralFiles) {
    std::string p = zip("multi.zip", {{"dir/", ""},
                                      {"__MACOSX/._first.csv", "junk"},
                                      {"first.csv", "a\n1\n"},
                                      {"dir/second.csv", "b,c\nx,y\n"}});
    auto sources = read_csv_sources(p);
    // Four entries but two sources: the directory entry and the one under __MACOSX/ do not count
    // as data.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].first, p + "/first.csv");
    EXPECT_EQ(sources[1].first, p + "/dir/second.csv");
    EXPECT_EQ(sources[1].second.names(), (std::vector<std::string>{"b", "c"}));
    // read_csv takes the first data source, and warns that it did.
    std::vector<std::string> warnings;
    // The handler refers to a local vector, so it has to be replaced before that vector is
    // destroyed.
    set_warning_handler([&](const std::string& m) { warnings.push_back(m); });
    EXPECT_EQ(read_csv(p).names(), (std::vector<std::string>{"a"}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], p + " holds 2 data sources; reading the first, " + p + "/first.csv");
    // Only the member read is decoded: a damaged later one does not stop it.
    std::string damaged =
        zip("damaged.zip", {{"first.csv", "a\n1\n"}, {"second.csv", std::string(20000, 'y')}});
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The first occurrence of the name is in the member's local header, ahead of the central
        // directory at the end of the file. Adding the name's 10 characters puts the offset just
        // past it, towards the compressed data.
        size_t at = bytes.find("second.csv") + 10;
        // Inverting a byte is certain to change it, and overwriting in place keeps the file's
        // size, so the offsets in the central directory still hold.
        for (size_t k = 0; k < 8; ++k) bytes[at + 4 + k] = static_cast<char>(~bytes[at + 4 + k]);
        // The iterators above read through the stream's buffer and leave no end-of-file state on
        // the stream, so it can seek and write without a clear().
        f.seekp(0);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // This archive holds two sources as well, so reading it warns again; those messages are
    // dropped.
    set_warning_handler([](const std::string&) {});
    EXPECT_EQ(read_csv(damaged).names(), (std::vector<std::string>{"a"}));
    EXPECT_THROW(read_csv_sources(damaged), IOError);
    // A strict process stops there.
    set_warnings_as_errors(true);
    // EXPECT_THROW goes on after a failure, so the setting is turned off again below even if
    // nothing is thrown.
    EXPECT_THROW(read_csv(p), FramekitWarning);
    set_warnings_as_errors(false);
    set_warning_handler(nullptr);
    // Verbose lines of a call without a logger go to the core logger.
    std::vector<std::string> core;
    set_core_logger([&](const std::string& m) { core.push_back(m); });
    CsvOptions verbose;
    verbose.verbose = true;
    read_csv_text("a\n1\n", verbose);
    // The logger writes to the local vector and must be gone before the vector is.
    set_core_logger(nullptr);
    EXPECT_FALSE(core.empty());
}

TEST_F(CompressedInput, DamagedInputsAreErrorsNamingTheFile) {
    std::string gz = gzip(kCsv);
    // The xz magic ends in a NUL byte, so its length of 6 is passed explicitly; taken as a C
    // string it would lose that byte. Its literal is split after \xfd because the following 7 is a
    // hex digit and would join the escape. The last archive is well formed but holds only a
    // directory.
    std::vector<std::string> paths = {
        write("cut.gz", gz.substr(0, gz.size() / 2)),
        write("bad.bz2", "BZh9" + std::string(40, 'x')),
        write("bad.xz", std::string("\xfd"
                                    "7zXZ\0",
                                    6) +
                            std::string(30, '\x01')),
        write("bad.zip", "PK\x03\x04" + std::string(30, '\0')),
        zip("empty.zip", {{"only/", ""}}),
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        try {
            read_csv(p);
            FAIL() << "no error";
        } catch (const IOError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(p));
        }
    }
}

TEST_F(CompressedInput, ErrorsInsideAnArchiveNameTheMemberAndLine) {
    std::string p = zip("rows.zip", {{"in.csv", "a,b\n1,2\n3,4,5\n"}});
    try {
        read_csv(p);
        FAIL();
    } catch (const IOError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("line 3 of " + p + "/in.csv"));
    }
}

TEST_F(CompressedInput, PlainFileErrorsNameThePath) {
    std::string p = write("short.csv", "a,b\n1,2\n3\n");
    try {
        read_csv(p);
        FAIL();
    } catch (const IOError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Too few fields on line 3 of " + p));
    }
    EXPECT_THROW(read_csv(write("empty.csv", "")), IOError);
}

// A spreadsheet's export: byte-order mark, CRLF, ';' separator, quotes.
TEST(CsvFixture, SpreadsheetExport) {
    Frame f = read_csv(std::string(VENNEL_TEST_DATA_DIR) + "/csv/spreadsheet_export.csv");
    // The first name compares equal to plain "id", so the byte-order mark has not become part of
    // it.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"id", "name", "price", "in_stock"}));
    EXPECT_EQ(f.stypes(), (std::vector<SType>{SType::int32, SType::str32, SType::float64, SType::bool8}));
    EXPECT_EQ(f.column("name").str(0), "Widget; large");
    EXPECT_EQ(f.column("name").str(1), "Gadget \"pro\"");
    EXPECT_EQ(f.column("name").str(2), "Caf\xC3\xA9");
    // A missing price or in_stock value leaves the column's type as float64 or bool8.
    EXPECT_TRUE(f.column("price").is_na(1));
    EXPECT_TRUE(f.column("in_stock").is_na(2));
}

TEST(Compression, DetectedByMagicBytes) {
    EXPECT_EQ(detect_compression("\x1f\x8b\x08"), Compression::gzip);
    EXPECT_EQ(detect_compression("BZh91AY"), Compression::bzip2);
    EXPECT_EQ(detect_compression(std::string_view("\xfd"
                                                  "7zXZ\0",
                                                  6)),
              Compression::xz);
    EXPECT_EQ(detect_compression("PK\x03\x04"), Compression::zip);
    // "BZh" alone is not enough: a bzip2 header continues with a block size digit from 1 to 9.
    EXPECT_EQ(detect_compression("BZhx"), Compression::none);
    EXPECT_EQ(detect_compression("a,b\n"), Compression::none);
    EXPECT_EQ(detect_compression(""), Compression::none);
}

TEST_F(CompressedInput, DecodingStopsAtTheBound) {
    // A long run of one digit compresses to far less than the 64 KiB limit, so only the decoded
    // size, 1048583 bytes, can exceed it.
    const std::string text = "a,b\n" + std::string(size_t(1) << 20, '1') + ",2\n";
    const InputLimits limits{.max_decoded_bytes = size_t(64) << 10};
    const struct {
        std::string kind, bytes;
    } cases[] = {
        {"gzip", gzip(text)},
        {"bzip2", bzip2(text)},
        {"xz", xz(text)},
        {"zip", read_file(zip("big.zip", {{"big.csv", text}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        try {
            (void)decode_input("in." + c.kind, c.bytes, nullptr, limits);
            FAIL() << "no error";
        } catch (const InputLimitError& e) {
            // The text is also one very long line, so the kind of limit is checked as well as the
            // fact of an error.
            EXPECT_EQ(e.limit(), InputLimit::decoded);
            EXPECT_THAT(e.what(), ::testing::HasSubstr("more than 65536 bytes"));
        }
        // At the bound exactly, it reads.
        auto whole =
            decode_input("in." + c.kind, c.bytes, nullptr, InputLimits{.max_decoded_bytes = text.size()});
        EXPECT_EQ(whole.front().bytes, text);
    }
}

// One line may hold the bound's bytes and not one more, wherever it lies
// and however a decoder hands the text over; a carriage return alone ends a
// line too. The long lines sit among many short ones, so that a decoder's
// pieces end inside them.
TEST_F(CompressedInput, LinesAreBoundedToTheByte) {
    constexpr size_t kLimit = 1000;
    std::string many;
    // Each line is at most 6 bytes, as in "976,x\n", far below the line bound; only the lines put
    // between these blocks test it.
    for (int i = 0; many.size() < (size_t(600) << 10); ++i) many += std::to_string(i % 977) + ",x\n";
    const std::string at_bound(kLimit, '7'), past_bound(kLimit + 1, '7');
    // Grows to 667 lines of 6 bytes, 4002 in all. If a carriage return did not end a line, this
    // stretch would count as one line four times past the bound and be refused.
    std::string cr_lines;
    while (cr_lines.size() < 4 * kLimit) cr_lines += "12,ab\r";
    // Line ends do not count towards the bound: 1000 digits followed by "\r\n" are accepted, 1001
    // digits are refused with or without a line end.
    const struct {
        std::string what, text;
        bool refused;
    } cases[] = {
        {"lines at the bound", at_bound + "\n" + many + at_bound + "\n" + many + at_bound, false},
        {"a first line past it", past_bound + "\n" + many, true},
        {"a line past it inside", many + past_bound + "\n" + many, true},
        {"a last line past it, unended", many + past_bound, true},
        {"a last line past it, ended", many + past_bound + "\n", true},
        {"carriage-return lines", many + cr_lines + "\n" + many + cr_lines, false},
        {"a line past it after a carriage return", many + cr_lines + past_bound + "\n" + many, true},
        {"crlf lines at the bound", many + at_bound + "\r\n" + many, false},
    };
    for (const auto& c : cases) {
        // The "csv" entry is the text itself, so the bound is tested on input that needs no
        // decoding too.
        for (const auto& [kind, bytes] : {std::pair<std::string, std::string>{"csv", c.text},
                                          {"gzip", gzip(c.text)},
                                          {"bzip2", bzip2(c.text)},
                                          {"xz", xz(c.text)}}) {
            SCOPED_TRACE(c.what + ", " + kind);
            const InputLimits limits{.max_line_bytes = kLimit};
            if (!c.refused) {
                EXPECT_EQ(decode_input("in." + kind, bytes, nullptr, limits).front().bytes, c.text);
                continue;
            }
            try {
                (void)decode_input("in." + kind, bytes, nullptr, limits);
                // Unlike FAIL(), this does not return from the test, so the remaining cases still
                // run.
                ADD_FAILURE() << "no error";
            } catch (const InputLimitError& e) {
                EXPECT_EQ(e.limit(), InputLimit::line);
            }
        }
    }
}

// The bytes are read, not mapped: a file cut short after it was opened
// cannot fault the reader (a mapping would end in SIGBUS).
TEST_F(CompressedInput, AFileCutShortAfterOpeningStaysReadable) {
    std::string body = "a,b\n";
    while (body.size() < (size_t(4) << 20)) body += "12345,abcdef\n";
    const std::string p = write("cut.csv", body);
    auto sources = open_input(p);
    fs::resize_file(p, 0);
    // A view into sources, which must outlive it.
    const std::string_view bytes = sources.front().bytes;
    ASSERT_EQ(bytes.size(), body.size());
    // Summing touches every byte, so a page that was still backed by the emptied file would fault
    // here.
    EXPECT_EQ(std::accumulate(bytes.begin(), bytes.end(), size_t(0)),
              std::accumulate(body.begin(), body.end(), size_t(0)));
}

// A large file is read in pieces on several threads: every byte lands in
// its place, the last piece short included.
TEST_F(CompressedInput, ALargeFileReadOnSeveralThreadsIsWhole) {
    std::string body = "n\n";
    // The odd 12345 bytes on top of 40 MiB keep the size off a round number, which gives the last
    // piece its short length.
    for (size_t i = 0; body.size() < (size_t(40) << 20) + 12345; ++i) body += std::to_string(i) + "\n";
    const std::string p = write("large.csv", body);
    const int saved = get_nthreads();
    set_nthreads(4);
    const Input in = Input::open(p, InputLimits{.read_threads = 4});
    // Restored before the ASSERT below, which returns from the test when it fails.
    set_nthreads(saved);
    ASSERT_EQ(in.raw().size(), body.size());
    // Compared as a bool so that a mismatch does not print two texts of 40 MB.
    EXPECT_TRUE(in.raw() == body);
}

TEST_F(CompressedInput, WhatIsNotAFileOrAPipeIsRefused) {
    // A character device, and a file whose content does not match its size
    // (as a file changing under the reader does; sysfs gives every file the
    // size of a page).
    const struct {
        std::string path, reason;
    } cases[] = {{"/dev/null", "it is a character device, not a regular file or a pipe"},
                 {"/sys/devices/system/cpu/online", "the file changed while it was read"},
                 {dir_.string(), "it is a directory"}};
    for (const auto& c : cases) {
        try {
            (void)open_input(c.path);
            FAIL() << c.path;
        } catch (const IOError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("Cannot read " + c.path + ": " + c.reason));
        }
    }
}

// A kernel's generated file says it is empty and is read to its end; a
// file that is empty reads as empty, at once.
TEST_F(CompressedInput, FilesOfSizeZeroAreReadToTheirEnd) {
    const Input status = Input::open("/proc/self/status");
    EXPECT_TRUE(status.raw().starts_with("Name:")) << status.raw();
    EXPECT_NE(status.raw().find("\nPid:"), std::string_view::npos) << status.raw();
    // At this level an empty file is no error; it is read_csv that refuses one for holding no
    // data.
    const Input empty = Input::open(write("empty.csv", ""));
    EXPECT_EQ(empty.raw(), "");
}

TEST_F(CompressedInput, APipeIsReadAsAStreamUpToItsBound) {
    const std::string p = (dir_ / "in.csv").string();
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    // A reader that stops early closes the pipe under the writer.
    auto old = ::signal(SIGPIPE, SIG_IGN);
    // Opening a pipe for writing blocks until a reader opens it, so the writer needs a thread of
    // its own. It captures path and bytes by value because it may outlive the argument passed
    // here. Closing the stream is what gives the reader its end of input.
    auto feed = [&](const std::string& bytes) {
        return std::thread([p, bytes] { std::ofstream(p, std::ios::binary) << bytes; });
    };
    std::thread writer = feed(kCsv);
    const Frame f = read_csv(p);
    // Must come before writer is assigned again: assigning to a thread that is still joinable
    // terminates the program.
    writer.join();
    EXPECT_TRUE(f.equals(read_csv_text(kCsv)));

    // 1 MiB is more than a pipe buffers by default, so the writer is still blocked when the reader
    // gives up at 64 KiB. With SIGPIPE ignored its write then fails instead of killing the
    // process, and the join below can finish.
    writer = feed(std::string(size_t(1) << 20, 'x'));
    try {
        (void)Input::open(p, InputLimits{.max_stream_bytes = size_t(64) << 10});
        // FAIL() would return here and destroy a joinable thread, which terminates the program.
        ADD_FAILURE() << "no error";
    } catch (const InputLimitError& e) {
        EXPECT_EQ(e.limit(), InputLimit::stream);
    }
    writer.join();
    ::signal(SIGPIPE, old);

    // No writer: not a wait for ever, but an empty input after a while.
    const Input none = Input::open(p, InputLimits{.writer_wait = std::chrono::milliseconds(50)});
    EXPECT_TRUE(none.streamed());
    EXPECT_EQ(none.raw(), "");
}

TEST(CsvEncoding, Utf16IsRefusedWithOrWithoutAByteOrderMark) {
    // Widens ASCII to two bytes per character, the zero byte first when big: 'n' becomes 00 6E, or
    // 6E 00 otherwise.
    auto utf16 = [](std::string_view ascii, bool big) {
        std::string out;
        for (char c : ascii) {
            out += big ? '\0' : c;
            out += big ? c : '\0';
        }
        return out;
    };
    const std::string text = "name,age\nann,42\nbob,37\n";
    // The first two inputs carry no mark, so only the zero bytes between the characters can give
    // them away; the other two start with the mark matching their byte order.
    for (const std::string& bytes : {utf16(text, true), utf16(text, false), "\xFE\xFF" + utf16(text, true),
                                     "\xFF\xFE" + utf16(text, false)}) {
        try {
            (void)read_csv_text(bytes);
            ADD_FAILURE() << "read";
        } catch (const IOError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("is UTF-16 text"));
        }
    }
}

}  // namespace
}  // namespace framekit
