/*
 * Compresses a short CSV text in memory with zlib, bzip2, liblzma and libzip, and expects read_csv
 * to return the same frame as for the plain file. Damaged and malformed inputs must raise errors
 * that name the path or the archive member. The fixture's helpers put bytes into a directory of
 * the running test and return the path to hand to the reader. Warning handler, strict mode and
 * core logger are process-wide settings, so the test that changes them also puts them back.
 */
#include <bzlib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framekit/compressed_input.h"
#include "framekit/csv_reader.h"
#include "framekit/warnings.h"
#include "framekit/errors.h"

namespace framekit {
namespace {

namespace fs = std::filesystem;

// The quoted comma in row 2 and the empty score after it make this text sensitive to lost or
// shifted bytes.
const std::string kCsv = "id,name,score\n1,ann,2.5\n2,\"b,ob\",\n3,cy,4\n";

class CompressedInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vennel_csv_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = (dir_ / name).string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string gzip(const std::string& s) {
        z_stream zs{};
        // 15 is the largest window size, and adding 16 makes zlib write a gzip header and trailer
        // instead of its own.
        deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        // Room for the worst case lets a single deflate call with Z_FINISH complete the stream.
        // The string is then cut to total_out.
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
        std::string out(s.size() * 2 + 600, '\0');
        // n goes in as the capacity of the buffer and comes back as the compressed size.
        unsigned n = static_cast<unsigned>(out.size());
        BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(s.data()), static_cast<unsigned>(s.size()), 9, 0, 0);
        out.resize(n);
        return out;
    }
    static std::string xz(const std::string& s) {
        std::string out(lzma_stream_buffer_bound(s.size()), '\0');
        // The encoder advances pos by the bytes it writes, so it ends up as the length of the
        // result.
        size_t pos = 0;
        lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(s.data()), s.size(),
                                reinterpret_cast<uint8_t*>(out.data()), &pos, out.size());
        out.resize(pos);
        return out;
    }
    std::string zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
        std::string p = (dir_ / name).string();
        int err = 0;
        zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        for (const auto& [n, body] : members) {
            // A name ending in '/' becomes a directory entry without a body. Names must not be
            // empty, as back() needs a character.
            if (n.back() == '/') {
                zip_dir_add(z, n.c_str(), 0);
                continue;
            }
            // The final 0 leaves the buffer with the caller. libzip reads it as late as zip_close,
            // so members has to stay alive until then.
            zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
            zip_file_add(z, n.c_str(), src, ZIP_FL_OVERWRITE);
        }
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
    // twice.gz is split after 20 bytes: 14 for the header line and 6 for `1,ann,`. The second gzip
    // member thus starts in the middle of a row, and the two must be joined before parsing.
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
    // Four entries give two sources: the directory and the __MACOSX member are passed over. The
    // rest keep archive order and are named by archive path, slash and member name.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].first, p + "/first.csv");
    EXPECT_EQ(sources[1].first, p + "/dir/second.csv");
    EXPECT_EQ(sources[1].second.names(), (std::vector<std::string>{"b", "c"}));
    // read_csv takes the first data source, and warns that it did.
    std::vector<std::string> warnings;
    // The handler refers to a local vector, so it must be removed before the test returns.
    set_warning_handler([&](const std::string& m) { warnings.push_back(m); });
    EXPECT_EQ(read_csv(p).names(), (std::vector<std::string>{"a"}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], p + " holds 2 data sources; reading the first, " + p + "/first.csv");
    // A strict process stops there.
    set_warnings_as_errors(true);
    // In strict mode the warning is thrown instead of being passed on, and no frame is returned.
    EXPECT_THROW(read_csv(p), FramekitWarning);
    set_warnings_as_errors(false);
    set_warning_handler(nullptr);
    // Verbose lines of a call without a logger go to the core logger.
    std::vector<std::string> core;
    set_core_logger([&](const std::string& m) { core.push_back(m); });
    CsvOptions verbose;
    verbose.verbose = true;
    read_csv_text("a\n1\n", verbose);
    set_core_logger(nullptr);
    EXPECT_FALSE(core.empty());
}

TEST_F(CompressedInput, DamagedInputsAreErrorsNamingTheFile) {
    std::string gz = gzip(kCsv);
    std::vector<std::string> paths = {
        write("cut.gz", gz.substr(0, gz.size() / 2)),
        write("bad.bz2", "BZh9" + std::string(40, 'x')),
        write("bad.xz", std::string("\xfd" "7zXZ\0", 6) + std::string(30, '\x01')),
        write("bad.zip", "PK\x03\x04" + std::string(30, '\0')),
        zip("empty.zip", {{"only/", ""}}),
    };
    // The bad.* files start with the right magic bytes, so they are recognized as compressed and
    // fail during decoding. empty.zip is a valid archive with nothing to read in it.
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
    // A file of zero bytes is an error, not a frame without columns.
    EXPECT_THROW(read_csv(write("empty.csv", "")), IOError);
}

// A spreadsheet's export: byte-order mark, CRLF, ';' separator, quotes.
TEST(CsvFixture, SpreadsheetExport) {
    Frame f = read_csv(std::string(VENNEL_TEST_DATA_DIR) + "/csv/spreadsheet_export.csv");
    // A byte-order mark left in the text would become part of the first name, which then would not
    // equal `id`.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"id", "name", "price", "in_stock"}));
    EXPECT_EQ(f.stypes(), (std::vector<SType>{SType::int32, SType::str32, SType::float64, SType::bool8}));
    EXPECT_EQ(f.column("name").str(0), "Widget; large");
    EXPECT_EQ(f.column("name").str(1), "Gadget \"pro\"");
    EXPECT_EQ(f.column("name").str(2), "Caf\xC3\xA9");
    EXPECT_TRUE(f.column("price").is_na(1));
    EXPECT_TRUE(f.column("in_stock").is_na(2));
}

TEST(Compression, DetectedByMagicBytes) {
    EXPECT_EQ(detect_compression("\x1f\x8b\x08"), Compression::gzip);
    EXPECT_EQ(detect_compression("BZh91AY"), Compression::bzip2);
    // The literal is split after \xfd because the hex escape would otherwise take in the 7. The
    // explicit length keeps the closing NUL, which a view made from a plain char pointer would
    // drop.
    EXPECT_EQ(detect_compression(std::string_view("\xfd" "7zXZ\0", 6)), Compression::xz);
    EXPECT_EQ(detect_compression("PK\x03\x04"), Compression::zip);
    // The byte after `BZh` has to be a block size digit, as the 9 is above; an x there means plain
    // data.
    EXPECT_EQ(detect_compression("BZhx"), Compression::none);
    EXPECT_EQ(detect_compression("a,b\n"), Compression::none);
    EXPECT_EQ(detect_compression(""), Compression::none);
}

}  // namespace
}  // namespace framekit
