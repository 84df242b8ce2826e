/*
 * Writes frames to single-file storage, opens them again and compares, then cuts, alters or
 * replaces files and expects a particular FrameFileProblem. Opening examines the file's structure
 * but not its column data, whose checksums are compared at a column's first use, so the damage
 * tests divide into those that fail on opening and those that fail on reading. problem_of serves
 * the first kind, extent_of and use_error the second. The race between reader and writer starts
 * this same program again as a child process, which learns its target path from an environment
 * variable.
 */
#include "framekit/file/frame_file.h"

#include "framekit/file/frame_file_layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
namespace frame_file_test {

using namespace framekit;

namespace {

class FrameFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // The random number keeps a run apart from leftovers of an earlier one that had the same
        // process id.
        dir_ = fs::temp_directory_path() / ("framekit_ff_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// One column of every storage type, each with a missing value and values at
// the edges of its type.
Frame every_type_frame() {
    const int8_t na8 = na_value<int8_t>();
    std::vector<Column> cols;
    cols.push_back(Column::from_values<int8_t>(SType::bool8, std::vector<int8_t>{1, 0, na8, 1}));
    cols.push_back(Column::from_values<int8_t>(SType::int8, std::vector<int8_t>{-127, 127, na8, 0}));
    cols.push_back(Column::from_values<int16_t>(SType::int16, std::vector<int16_t>{-32767, 32767, na_value<int16_t>(), 5}));
    cols.push_back(Column::from_values<int32_t>(SType::int32, std::vector<int32_t>{1, na_value<int32_t>(), -2, INT32_MAX}));
    cols.push_back(Column::from_values<int64_t>(SType::int64, std::vector<int64_t>{INT64_MAX, na_value<int64_t>(), 0, -1}));
    cols.push_back(Column::from_values<float>(SType::float32,
                                              std::vector<float>{1.5f, std::nanf(""), -0.0f, std::numeric_limits<float>::infinity()}));
    cols.push_back(Column::from_values<double>(SType::float64,
                                               std::vector<double>{0.1, -std::numeric_limits<double>::infinity(), std::nan(""), 1e300}));
    // The two string columns place NA and the empty string in different rows: NA is row 2 and ""
    // row 1 here, NA is row 0 and "" row 2 in the next. Non-ASCII text makes byte lengths differ
    // from character counts.
    cols.push_back(Column::from_strings(std::vector<std::optional<std::string>>{"a", "", std::nullopt, "Grüße"}, SType::str32));
    cols.push_back(Column::from_strings(std::vector<std::optional<std::string>>{std::nullopt, "x,y", "", "\"q\""}, SType::str64));
    cols.push_back(Column::from_values<int64_t>(SType::time64, std::vector<int64_t>{0, 1'600'000'000'123, na_value<int64_t>(), -86'400'000}));
    std::vector<std::string> names{"flag", "i8", "i16", "i32", "i64", "f32", "f64", "текст", "名前 64", "when"};
    return Frame(std::move(cols), std::move(names));
}

void expect_same(const Frame& a, const Frame& b) {
    // The assertions come first because the loops index b with the sizes of a. A failed assertion
    // returns from this helper only, and the calling test goes on.
    ASSERT_EQ(a.names(), b.names());
    ASSERT_EQ(a.stypes(), b.stypes());
    ASSERT_EQ(a.nrows(), b.nrows());
    for (size_t j = 0; j < a.ncols(); ++j) {
        EXPECT_TRUE(a.columns()[j].equals(b.columns()[j])) << "column " << a.names()[j];
        // The row-by-row NA comparison shows which row differs, which equals() alone would not.
        for (size_t i = 0; i < a.nrows(); ++i)
            EXPECT_EQ(a.columns()[j].is_na(i), b.columns()[j].is_na(i)) << a.names()[j] << " row " << i;
    }
}

// Returns the problem reported on opening p, and also checks that the message names the path. If
// the file opens, the test is marked as failed, so the value returned then is just a filler.
FrameFileProblem problem_of(const fs::path& p) {
    try {
        open_frame_file(p);
    } catch (const FrameFileError& e) {
        EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
        return e.problem();
    }
    ADD_FAILURE() << "opened " << p;
    return FrameFileProblem::corrupt;
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a caller opens it.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(FrameFileTest, RoundTripsEveryStorageTypeWithMissingValues) {
    Frame f = every_type_frame();
    // The same calls must work under any of these names, so the format can't be tied to the
    // extension.
    for (const char* name : {"every.jay", "every.bin", "no_extension"}) {
        fs::path p = dir_ / name;
        write_frame_file(f, p);
        Frame g = open_frame_file(p);
        expect_same(f, g);
        // "" is a value and NA is not, in both string widths.
        EXPECT_FALSE(g.column("текст").is_na(1));
        EXPECT_EQ(g.column("текст").str(1), "");
        EXPECT_TRUE(g.column("текст").is_na(2));
        EXPECT_EQ(g.column("текст").str(3), "Grüße");
        // -0.0f equals 0.0f in a comparison, so the sign bit has to be looked at to see that it
        // survived.
        EXPECT_TRUE(std::signbit(g.column("f32").values<float>()[2]));
        // Damage makes this call throw, so getting past it is the check.
        verify_frame_file(p);
    }
}

TEST_F(FrameFileTest, RoundTripsEmptyShapes) {
    struct Case {
        const char* label;
        Frame frame;
    };
    std::vector<Case> cases;
    cases.push_back({"no columns", Frame()});
    // Slice takes start, stop and step: {0, 0, 1} keeps the ten columns but no rows, and {3, 4, 1}
    // below keeps row 3 alone.
    cases.push_back({"no rows", every_type_frame().rows(Slice{0, 0, 1})});
    cases.push_back({"one row", every_type_frame().rows(Slice{3, 4, 1})});
    cases.push_back({"all NA strings", Frame({{"s", Column::make_na(SType::str32, 3)}})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one path, so after the first, each write also replaces the file of the
        // case before.
        fs::path p = dir_ / "shape.jay";
        write_frame_file(c.frame, p);
        Frame g = open_frame_file(p);
        expect_same(c.frame, g);
        FrameFileInfo info = read_frame_file_info(p);
        EXPECT_EQ(info.nrows, c.frame.nrows());
        EXPECT_EQ(info.names, c.frame.names());
        // verify_frame_file returns the same description as read_frame_file_info once the data
        // have passed, so the two are compared field by field.
        const FrameFileInfo checked = verify_frame_file(p);
        EXPECT_EQ(checked.nrows, info.nrows);
        EXPECT_EQ(checked.names, info.names);
        EXPECT_EQ(checked.stypes, info.stypes);
    }
}

// A column's checksum follows its content alone: the file's footer and the
// frame in memory agree, a file of other columns around it gives the same,
// and one changed value gives another.
TEST_F(FrameFileTest, ColumnChecksumsFollowTheColumnAlone) {
    const Frame f = every_type_frame();
    const fs::path whole = dir_ / "whole.bin", part = dir_ / "part.bin";
    write_frame_file(f, whole);
    const std::vector<uint64_t> sums = frame_checksums(f);
    EXPECT_EQ(read_frame_file_info(whole).checksums, sums);
    // Columns 2 and 0 are written in swapped order, and the expected sums are swapped with them:
    // neither a column's position nor its neighbours may enter its checksum.
    const std::vector<std::string> two = {f.names()[2], f.names()[0]};
    write_frame_file(f.select(two), part);
    EXPECT_EQ(read_frame_file_info(part).checksums, (std::vector<uint64_t>{sums[2], sums[0]}));
    // Here the sums are computed from the columns of an opened file and must match those of the
    // frame built in memory.
    EXPECT_EQ(frame_checksums(open_frame_file(whole)), sums);
    // Slice {1, 4, 1} drops row 0 and keeps three of the four rows, which changes the content of
    // every column.
    const Frame changed = f.rows(Slice{1, static_cast<int64_t>(f.nrows()), 1});
    const std::vector<uint64_t> other = frame_checksums(changed);
    for (size_t i = 0; i < sums.size(); ++i) EXPECT_NE(other[i], sums[i]) << f.names()[i];
}

TEST_F(FrameFileTest, ColumnsAreAlignedAndOutliveTheFileName) {
    fs::path p = dir_ / "big.bin";
    std::vector<double> v(100000);
    // Multiples of 0.5 of this size are exact in a double, so the test can compare the value read
    // back with ==.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) * 0.5;
    write_frame_file(Frame({{"x", Column::from_vector(v)},
                            {"s", Column::from_strings(std::vector<std::string>(100000, "abc"))}}),
                     p);
    Frame g = open_frame_file(p);
    // A writer replacing or removing the file does not disturb frames
    // already open, even before their columns were first used.
    fs::remove(p);
    EXPECT_EQ(g.column("x").values<double>()[99999], 99999 * 0.5);
    EXPECT_EQ(g.column("s").str(99999), "abc");
    // A file mapping starts on a page boundary, so a buffer in it is aligned to 64 bytes when its
    // offset in the file is a multiple of 64.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.column("x").data()->data()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.column("s").strdata()->data()) % 64, 0u);
}

TEST_F(FrameFileTest, SelectsColumnsInTheOrderAsked) {
    fs::path p = dir_ / "sel.jay";
    Frame f = every_type_frame();
    write_frame_file(f, p);
    // The file holds `flag` before `f64`; the result has to follow the request, not the file.
    Frame g = open_frame_file(p, std::vector<std::string>{"f64", "flag"});
    ASSERT_EQ(g.names(), (std::vector<std::string>{"f64", "flag"}));
    EXPECT_TRUE(g.column("f64").equals(f.column("f64")));
    // An empty list means no columns, unlike leaving the argument out, which opens the whole file.
    EXPECT_EQ(open_frame_file(p, std::vector<std::string>{}).ncols(), 0u);
    try {
        // One known name does not rescue the request: the unknown one makes the whole call throw,
        // and the message must give both the name and the path.
        open_frame_file(p, std::vector<std::string>{"i8", "nope"});
        FAIL() << "unknown column accepted";
    } catch (const KeyError& e) {
        EXPECT_NE(std::string(e.what()).find("`nope`"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos);
    }
}

TEST_F(FrameFileTest, ReplacesAnExistingFileAndLeavesNoTemporaryFiles) {
    fs::path p = dir_ / "same.bin";
    write_frame_file(Frame({{"a", Column::from_vector(std::vector<int32_t>{1, 2})}}), p);
    write_frame_file(Frame({{"b", Column::from_vector(std::vector<int32_t>{3})}}), p);
    EXPECT_EQ(open_frame_file(p).names(), std::vector<std::string>{"b"});
    // A frame whose columns map the file it is written back to.
    Frame mapped = open_frame_file(p);
    mapped.set_column("c", Column::from_vector(std::vector<int32_t>{4}));
    // Column `b` is still backed by the file being replaced. Overwriting that file in place would
    // destroy the source while it is being copied, so the new content has to be complete before it
    // takes over the name.
    write_frame_file(mapped, p);
    Frame again = open_frame_file(p);
    EXPECT_EQ(again.names(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(again.column("b").values<int32_t>()[0], 3);
    // The older frame still reads its value after the file under that name has changed.
    EXPECT_EQ(mapped.column("b").values<int32_t>()[0], 3);
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(dir_)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(FrameFileTest, WriteFailuresNameThePath) {
    Frame f({{"a", Column::from_vector(std::vector<int32_t>{1})}});
    fs::path missing = dir_ / "no_such_dir" / "x.jay";
    try {
        write_frame_file(f, missing);
        FAIL();
    } catch (const IOError& e) {
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    }
    fs::create_directories(dir_ / "frame_dir");
    // An existing directory can't be replaced by a file, and this too must surface as a
    // FrameFileError.
    EXPECT_THROW(write_frame_file(f, dir_ / "frame_dir"), FrameFileError);
}

TEST_F(FrameFileTest, TellsTruncatedFromCorruptFiles) {
    fs::path good = dir_ / "good.jay";
    write_frame_file(every_type_frame(), good);
    const std::string bytes = read_bytes(good);
    const fs::path p = dir_ / "bad.jay";

    struct Case {
        const char* label;
        std::string content;
        FrameFileProblem expected;
    };
    std::string flipped_footer = bytes;
    // The tail takes the last 32 bytes and the footer lies before it, so 40 from the end is 8
    // bytes into the footer's last part.
    flipped_footer[bytes.size() - 40] ^= 0x5a;  // inside the footer
    std::string newer = bytes;
    // Byte 8 carries the format version. A version the reader does not know must be told apart
    // from damage, so the expected problem is unsupported.
    newer[8] = 99;
    std::string bad_offset = bytes;
    // On a little-endian machine this flips bit 6 of the offset's lowest byte and moves it by 64:
    // a small shift, not a wild value, that must still be noticed.
    bad_offset[bytes.size() - 32] ^= 0x40;  // footer offset in the tail
    const std::vector<Case> cases{
        {"empty file", "", FrameFileProblem::truncated},
        {"header prefix", bytes.substr(0, 5), FrameFileProblem::truncated},
        {"header only", bytes.substr(0, 64), FrameFileProblem::truncated},
        {"cut in the data", bytes.substr(0, bytes.size() / 2), FrameFileProblem::truncated},
        {"cut in the tail", bytes.substr(0, bytes.size() - 3), FrameFileProblem::truncated},
        {"text file", "a,b\n1,2\n", FrameFileProblem::corrupt},
        {"long text file", std::string(500, 'x'), FrameFileProblem::corrupt},
        {"footer byte flipped", flipped_footer, FrameFileProblem::corrupt},
        {"footer offset damaged", bad_offset, FrameFileProblem::corrupt},
        {"newer version", newer, FrameFileProblem::unsupported},
    };
    // Content that begins like a frame file but stops early is truncated, and so is an empty file.
    // Content whose first bytes already differ is corrupt, however short it is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(p, c.content);
        EXPECT_EQ(problem_of(p), c.expected);
    }
    // A path with nothing at it has a problem value of its own, so callers can tell it from a
    // damaged file.
    EXPECT_EQ(problem_of(dir_ / "absent.jay"), FrameFileProblem::not_found);
}

TEST_F(FrameFileTest, VerifyFindsDamagedColumnData) {
    fs::path p = dir_ / "data.jay";
    write_frame_file(every_type_frame(), p);
    std::string bytes = read_bytes(p);
    bytes[64] ^= 0x01;  // first byte of the first column's buffer
    write_bytes(p, bytes);
    EXPECT_NO_THROW(open_frame_file(p));  // opening reads no data
    try {
        // Verification reads the column data and compares checksums, so a single flipped bit is
        // enough, and the message must name the column it belongs to.
        verify_frame_file(p);
        FAIL();
    } catch (const FrameFileError& e) {
        EXPECT_EQ(e.problem(), FrameFileProblem::corrupt);
        EXPECT_NE(std::string(e.what()).find("`flag`"), std::string::npos) << e.what();
    }
}

namespace {

// Where buffer `k` of column `name` lies in the file `bytes`.
frame_file_detail::BufferExtent extent_of(const std::string& bytes, const std::string& name, size_t k) {
    namespace ffd = frame_file_detail;
    // The tail is the last kTailSize bytes of the file, and its first two 8-byte words are the
    // footer's offset and size. memcpy is used because those bytes need not be aligned for a
    // uint64_t.
    uint64_t offset = 0, size = 0;
    std::memcpy(&offset, bytes.data() + bytes.size() - ffd::kTailSize, 8);
    std::memcpy(&size, bytes.data() + bytes.size() - ffd::kTailSize + 8, 8);
    ffd::Footer footer;
    // decode_footer returns an error text, which is empty on success.
    EXPECT_EQ(ffd::decode_footer({reinterpret_cast<const std::byte*>(bytes.data()) + offset, size}, footer),
              "");
    // A buffer index the column does not have makes at() throw. An unknown column name falls
    // through to the failure below.
    for (const auto& c : footer.columns)
        if (c.name == name) return c.buffers.at(k);
    ADD_FAILURE() << "no column " << name;
    return {};
}

// The FrameFileError that using column `name` of `f` throws.
std::optional<FrameFileError> use_error(const Frame& f, const std::string& name) {
    // Reads the column from its first row to its last, since opening the frame does not look at
    // the data. The lookup is inside the try as well, so an error counts wherever it arises.
    // nullopt means the entire column was readable.
    try {
        const Column& c = f.column(name);
        for (size_t i = 0; i < c.nrows(); ++i) (void)c.get(i);
    } catch (const FrameFileError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace

TEST_F(FrameFileTest, DamagedColumnFailsAtItsFirstUseNamingFileAndColumn) {
    const fs::path good = dir_ / "good.jay";
    write_frame_file(every_type_frame(), good);
    const std::string bytes = read_bytes(good);
    struct Case {
        const char* column;
        size_t buffer;  // 0: values or string offsets, 1: string bytes
        size_t at;      // byte within that buffer
    };
    const std::vector<Case> cases{
        {"flag", 0, 0},    {"f64", 0, 9}, {"текст", 1, 2},  // a byte of the text itself
        {"名前 64", 0, 8},                                  // an offset, still in order
        {"when", 0, 31},
    };
    const fs::path p = dir_ / "damaged.jay";
    // Byte 9 of `f64` lies in its second value, which takes bytes 8 to 15, and byte 31 of `when`
    // is the last of its four 8-byte values. The flip turns the first `flag` from 1 to 0, itself a
    // valid value, so the checksum is what gives it away.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        std::string damaged = bytes;
        const auto e = extent_of(bytes, c.column, c.buffer);
        damaged[e.offset + c.at] ^= 0x01;
        write_bytes(p, damaged);
        Frame f = open_frame_file(p);  // opening reads no column data
        // The second attempt makes sure that a failed check is not remembered as done: later uses
        // must fail the same way instead of handing out the damaged data.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto err = use_error(f, c.column);
            ASSERT_TRUE(err.has_value()) << "damaged column read without error";
            EXPECT_EQ(err->problem(), FrameFileProblem::corrupt);
            const std::string m = err->what();
            EXPECT_NE(m.find(p.string()), std::string::npos) << m;
            EXPECT_NE(m.find("column `" + std::string(c.column) + "`"), std::string::npos) << m;
        }
        // The other columns read as written.
        for (const auto& name : f.names()) {
            if (name == c.column) continue;
            EXPECT_FALSE(use_error(f, name).has_value()) << name;
        }
        // Writing the frame out again must not seal the damage under fresh
        // checksums.
        EXPECT_THROW(write_frame_file(f, dir_ / "copy.jay"), FrameFileError);
        // The refused write must not leave a partial file under the target name either.
        EXPECT_FALSE(fs::exists(dir_ / "copy.jay"));
    }
}

TEST_F(FrameFileTest, FileRewrittenInPlaceAfterOpeningIsAnErrorNotASignal) {
    // 1 << 20 values of 8 bytes make 8 MiB per column, so cutting the file to 4096 bytes below
    // removes nearly all of the data.
    std::vector<int64_t> v(1 << 20);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int64_t>(i);
    const Frame big({{"a", Column::from_vector(v)}, {"b", Column::from_vector(v)}});
    // The assertion inside returns from the lambda, not from the test, so the steps after a failed
    // call still run.
    const auto expect_changed = [](const Frame& f, const std::string& column, const fs::path& p) {
        auto err = use_error(f, column);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->problem(), FrameFileProblem::changed);
        const std::string m = err->what();
        EXPECT_NE(m.find(p.string()), std::string::npos) << m;
        EXPECT_NE(m.find("changed while it was read"), std::string::npos) << m;
    };

    // Cut short by name: seen before the data are touched.
    const fs::path p = dir_ / "cut.jay";
    write_frame_file(big, p);
    Frame f = open_frame_file(p);
    EXPECT_EQ(f.column("a").values<int64_t>()[5], 5);  // used before the cut: kept
    fs::resize_file(p, 4096);
    expect_changed(f, "b", p);
    // This element lies almost 8 MiB into the column, far past the new end of the file, and only
    // element 5 was read before the cut. First use therefore has to secure the whole column, not
    // just the page that was touched.
    EXPECT_EQ(f.column("a").values<int64_t>()[(1 << 20) - 1], (1 << 20) - 1);

    // Cut short through another name while the first name was given a new
    // file: only the read of the lost pages shows it (SIGBUS without the
    // guard).
    const fs::path q = dir_ / "shared.jay", alias = dir_ / "alias.jay";
    write_frame_file(big, q);
    Frame g = open_frame_file(q);
    // The link has to exist before q is written again. Afterwards alias is the remaining name of
    // the file that g has open, while q names a complete new file, so looking at q's size would
    // show nothing wrong.
    fs::create_hard_link(q, alias);
    write_frame_file(Frame({{"c", Column::from_vector(std::vector<int32_t>{1})}}), q);
    ::truncate(alias.c_str(), 4096);
    expect_changed(g, "a", q);
    // Reading `b` after `a` has failed checks that one lost read does not spoil the handling of
    // the next.
    expect_changed(g, "b", q);
}

TEST_F(FrameFileTest, RefusesFrameDirectoriesNamingTheSupportedForms) {
    // The name ends in .jay although it is a directory, so the answer must depend on what lies at
    // the path, not on its extension.
    fs::path d = dir_ / "old_frame.jay";
    fs::create_directories(d);
    std::ofstream(d / "_meta.nff") << "# NFF2\n";
    try {
        open_frame_file(d);
        FAIL();
    } catch (const FrameFileError& e) {
        EXPECT_EQ(e.problem(), FrameFileProblem::unsupported);
        std::string m = e.what();
        EXPECT_NE(m.find(d.string()), std::string::npos) << m;
        EXPECT_NE(m.find("is a directory"), std::string::npos) << m;
        EXPECT_NE(m.find("\".jay\" or \".bin\""), std::string::npos) << m;
    }
}

// --- a reader racing a writer in another process -----------------------------

namespace {

constexpr const char* kChildEnv = "VENNEL_FRAME_FILE_WRITER_CHILD";
// The child writes versions 1 to 60 and the parent expects to end on the last. That one has 1000 +
// 37 * 60 = 3220 rows.
constexpr int kVersions = 60;

// Version k: 1000 + 37k rows, every value of "v" is k and every text "k".
Frame version_frame(int k) {
    size_t n = 1000 + 37 * static_cast<size_t>(k);
    return Frame({{"v", Column::from_vector(std::vector<int64_t>(n, k))},
                  {"s", Column::from_strings(std::vector<std::string>(n, std::to_string(k)))}});
}

}  // namespace

// Runs only as the child process of the test below: writes every version of
// the frame to the path it is given, one after another.
TEST(FrameFileWriterChild, WriteVersions) {
    // In an ordinary run the variable is unset and this test skips itself; the parent sets it to
    // the path to write.
    const char* path = std::getenv(kChildEnv);
    if (!path) GTEST_SKIP() << "helper of FrameFileTest.ReaderAlwaysSeesACompleteFile";
    for (int k = 1; k <= kVersions; ++k) write_frame_file(version_frame(k), path);
}

TEST_F(FrameFileTest, ReaderAlwaysSeesACompleteFile) {
    // The variable is set only in the child. Skipping there keeps the child from starting children
    // of its own, whatever filter it runs with.
    if (std::getenv(kChildEnv)) GTEST_SKIP();
    fs::path p = dir_ / "shared.bin";
    // Version 0 is in place before the child starts, so the reader's first open finds a file.
    write_frame_file(version_frame(0), p);

    std::string env_entry = std::string(kChildEnv) + "=" + p.string();
    // The array holds pointers into environ and env_entry, so both must stay unchanged until
    // posix_spawn has returned. The closing null marks its end.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(env_entry.data());
    envp.push_back(nullptr);
    // On Linux this link leads to the running program, so the child is the same binary whatever
    // the working directory.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=FrameFileWriterChild.WriteVersions";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    // The child's own test report would only clutter this one's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    int opens = 0, last = 0;
    bool child_done = false;
    int status = 0;
    while (!child_done) {
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended.
        // Asking before the open means that the file is opened once more after the child is gone,
        // so the last round must see the final version.
        child_done = ::waitpid(pid, &status, WNOHANG) == pid;
        Frame f = open_frame_file(p);  // must never fail, nor see a mix
        ASSERT_EQ(f.names(), (std::vector<std::string>{"v", "s"}));
        const Column& v = f.column("v");
        // The first value tells which version was opened, and the rest is held against it. For k =
        // 2 there must be 1074 rows, all holding 2, and a last text of "2"; a mix of two versions
        // would break one of these.
        int k = static_cast<int>(v.values<int64_t>()[0]);
        ASSERT_EQ(f.nrows(), 1000 + 37 * static_cast<size_t>(k));
        for (size_t i = 0; i < f.nrows(); ++i) ASSERT_EQ(v.values<int64_t>()[i], k);
        ASSERT_EQ(f.column("s").str(f.nrows() - 1), std::to_string(k));
        ASSERT_GE(k, last);  // versions never go backwards
        last = k;
        ++opens;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(last, kVersions);
    // More than one open means that at least one took place before the child was seen to have
    // ended.
    EXPECT_GT(opens, 1);
}

TEST_F(FrameFileTest, BothSaveStrategiesWriteTheSameFile) {
    Frame f{{"x", Column::from_scalars({1, 2, 3})}};
    fs::path a = dir_ / "a.jay", w = dir_ / "w.bin";
    // The two files differ in extension as well as in strategy, and must still come out byte for
    // byte the same.
    write_frame_file(f, a, save_strategy_from_name("auto"));
    write_frame_file(f, w, save_strategy_from_name("write"));
    auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(a), bytes(w));
    EXPECT_EQ(save_strategy_name(SaveStrategy::write), "write");
    try {
        // An unknown name is refused with a message that quotes it and lists the accepted ones, so
        // there is no silent fallback to `auto`.
        save_strategy_from_name("mmap");
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("'mmap': expected 'auto' or 'write'"), std::string::npos)
            << e.what();
    }
}

namespace {

// Reading only some rows gives what selecting them from the whole file does,
// for every storage type and every kind of bound.
TEST_F(FrameFileTest, RowRangesMatchSlicesOfTheWholeFile) {
    const Frame f = every_type_frame();
    write_frame_file(f, dir_ / "f.bin");
    const Frame whole = open_frame_file(dir_ / "f.bin");
    // The file has 4 rows. The pairs cover the full range, an inner one, a stop past the end,
    // starts at and beyond the end, negative bounds, and a start after the stop. Expected rows
    // come from Slice on the opened frame, so both must treat such bounds alike.
    const std::pair<int64_t, int64_t> ranges[] = {{0, 4}, {1, 3}, {2, 99}, {4, 6}, {9, 12}, {-3, -1}, {-99, 2}, {3, 1}};
    for (const auto& [a, b] : ranges) {
        SCOPED_TRACE(std::to_string(a) + ":" + std::to_string(b));
        expect_same(open_frame_file_rows(dir_ / "f.bin", a, b), whole.rows(Slice{.start = a, .stop = b}));
    }
    EXPECT_THROW(open_frame_file_rows(dir_ / "missing.bin", 0, 1), FrameFileError);
}

}  // namespace

}  // namespace frame_file_test
