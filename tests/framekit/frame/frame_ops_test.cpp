/*
 * Exercises whole frames: naming, selecting, editing, replacing, binding and conversion to a
 * matrix, and then the thread pool that parallel work runs on. Frames are built from small literal
 * columns, changed by one operation and compared as names, types or rows of Scalars. Much of it
 * guards sharing: copies and slices may share names or cells with their source, so an edit through
 * one frame must not show in another. The pool tests check which error reaches the caller and use
 * forked children, which report back by exit status, for what could hang or end the process. They
 * change the shared thread count, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <system_error>
#include <thread>

#include "framekit/base/thread_pool.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/to_matrix.h"

namespace framekit {
namespace {

using S = Scalar;
using Rows = std::vector<std::vector<Scalar>>;

// The type is inferred from the values, so S() is an NA among ints, but a list of nothing but S()
// would give a bool8 column.
Column ints(std::vector<Scalar> v) { return Column::from_scalars(v); }

TEST(FrameTest, AutoNamesAndDedup) {
    Frame f({ints({1}), ints({2}), ints({3})});
    EXPECT_EQ(f.names(), (std::vector<std::string>{"C1", "C2", "C3"}));
    // The second "a" would become "a.1", but the last column already has that name, so it becomes
    // "a.2". An empty name is filled in from the column's position counted from 1, here C3.
    Frame g({ints({1}), ints({2}), ints({3}), ints({4})}, {"a", "a", "", "a.1"});
    EXPECT_EQ(g.names(), (std::vector<std::string>{"a", "a.2", "C3", "a.1"}));
    // A wide frame finds its repeated names as a narrow one does.
    for (size_t width : {16u, 17u, 40u}) {
        std::vector<std::string> names;
        // Fills width - 1 different names, so the "n0" pushed after the loop is the only repeat,
        // far from the first "n0".
        for (size_t i = 0; i + 1 < width; ++i) names.push_back("n" + std::to_string(i));
        names.push_back("n0");
        const std::vector<std::string> got = dedup_names(names);
        names.back() = "n0.1";
        EXPECT_EQ(got, names) << width;
        // With no repeat left, the list must come back unchanged.
        names.back() = "last";
        EXPECT_EQ(dedup_names(names), names) << width;
    }
    // The constructor does not repeat a one-row column to fit the others, as set_column does;
    // unequal lengths are refused.
    EXPECT_THROW(Frame({ints({1}), ints({1, 2})}), ValueError);
    EXPECT_EQ(f.shape(), (std::pair<size_t, size_t>{1, 3}));
}

TEST(FrameTest, WideSelectOutOfOrder) {
    // Many names out of a wide frame's order are looked up in an index of
    // its names; a repeat is renamed as the frame's names are.
    std::vector<Column> cols;
    std::vector<std::string> names;
    for (int64_t i = 0; i < 40; ++i) {
        // Each column holds its own number, so a selected column can be traced back to the name
        // that asked for it.
        cols.push_back(ints({S(i)}));
        names.push_back("c" + std::to_string(i));
    }
    const Frame f(cols, names);
    const std::vector<std::string> pick{"c39", "c3", "c17", "c0", "c21", "c8", "c30", "c12", "c5", "c3"};
    const Frame s = f.select(std::span<const std::string>(pick));
    EXPECT_EQ(s.names(),
              (std::vector<std::string>{"c39", "c3", "c17", "c0", "c21", "c8", "c30", "c12", "c5", "c3.1"}));
    // The number is read from the name asked for, not from the name in the result: the last column
    // is called "c3.1" there but must still hold 3.
    for (size_t j = 0; j < pick.size(); ++j)
        EXPECT_EQ(s.column(j).get(0).as_int(), std::stoll(pick[j].substr(1))) << j;
    std::vector<std::string> bad = pick;
    // One unknown name at the end of the list is enough for the whole selection to fail.
    bad.back() = "nope";
    EXPECT_THROW(f.select(std::span<const std::string>(bad)), KeyError);
}

TEST(FrameTest, SelectAndColumnsInPlace) {
    Frame f{{"a", ints({1, 2, 3})}, {"b", Column::from_strings({"x", "y", "z"})}, {"c", ints({7, 8, 9})}};
    Frame s = f.select({"c", "a"});
    EXPECT_EQ(s.names(), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(s.nrows(), 3u);
    // Column positions may be negative and then count from the end, so -1 is "c".
    std::vector<int64_t> pos{-1, 0};
    EXPECT_EQ(f.select(pos).names(), (std::vector<std::string>{"c", "a"}));
    EXPECT_THROW(f.select({"nope"}), KeyError);
    try {
        f.column("nope");
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "Column `nope` does not exist in the Frame");
    }

    // A copy is independent of later in-place edits.
    Frame copy = f;
    f.set_column("a", ints({0, 0, 0}));
    f.set_column("d", ints({5}));  // one row is repeated
    f.delete_column("b");
    f.rename("c", "cc");
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "cc", "d"}));
    EXPECT_EQ(f.column("d").to_scalars(), (std::vector<Scalar>{5, 5, 5}));
    EXPECT_EQ(copy.names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(copy.column("a").get(0), S(1));
    // Two rows are neither the frame's three nor the single row that can be repeated.
    EXPECT_THROW(f.set_column("e", ints({1, 2})), ValueError);
    // "zz" does not exist and "cc" is listed twice; neither is an error here, while select throws
    // for an unknown name.
    std::vector<std::string> drop{"cc", "zz", "cc"};
    f.delete_columns_if_present(drop);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "d"}));
    // Selecting no columns keeps the row count.
    EXPECT_EQ(f.select(std::span<const std::string>()).shape(), (std::pair<size_t, size_t>{3, 0}));
}

// Copies, row slices and whole selections share their source's names: an
// edit of either side's names changes that side's only.
TEST(FrameTest, FramesSharingNamesEditTheirOwn) {
    const std::vector<std::string> abc{"a", "b", "c"};
    const Frame f{{"a", ints({1, 2})}, {"b", ints({3, 4})}, {"c", ints({5, 6})}};
    // Each function makes a frame that has the same names as its argument by a different route: a
    // copy, a slice of rows and a selection of all columns in order. The last one holds a
    // reference to abc, which outlives the list.
    const std::vector<std::function<Frame(const Frame&)>> sharers{
        [](const Frame& g) { return g; },
        [](const Frame& g) {
            return g.rows(Slice{0, 1});
        },
        [&abc](const Frame& g) { return g.select(std::span<const std::string>(abc)); },
    };
    // An edit paired with the names it must leave behind when applied to a frame with columns a, b
    // and c.
    struct Edit {
        std::function<void(Frame&)> apply;
        std::vector<std::string> names;
    };
    // The added column has one row, so it fits the one-row slice as well as the two-row frames,
    // where it is repeated. set_key moves the key column to the front, which changes the order of
    // the names, and set_names renames the repeated "x" to "x.1".
    const std::vector<Edit> edits{
        {.apply = [](Frame& g) { g.set_column("d", ints({0})); }, .names = {"a", "b", "c", "d"}},
        {.apply = [](Frame& g) { g.delete_column("b"); }, .names = {"a", "c"}},
        {.apply = [](Frame& g) { g.rename("a", "z"); }, .names = {"z", "b", "c"}},
        {.apply =
             [](Frame& g) {
                 g.set_names({"x", "y", "x"});
             },
         .names = {"x", "y", "x.1"}},
        {.apply = [](Frame& g) { g.set_key({"c"}); }, .names = {"c", "a", "b"}},
    };
    for (size_t k = 0; k < sharers.size(); ++k) {
        for (size_t e = 0; e < edits.size(); ++e) {
            SCOPED_TRACE("sharer " + std::to_string(k) + ", edit " + std::to_string(e));
            // Both frames are made anew for each pair, so no edit carries over into the next case.
            Frame source = f;
            Frame shared = sharers[k](source);
            edits[e].apply(shared);
            EXPECT_EQ(shared.names(), edits[e].names);
            EXPECT_EQ(source.names(), abc);
            // The same check in the other direction: the source is edited this time, and the frame
            // made from it must keep its names. The source is still unedited at this point, as the
            // check above has shown.
            Frame other = sharers[k](source);
            edits[e].apply(source);
            EXPECT_EQ(source.names(), edits[e].names);
            EXPECT_EQ(other.names(), abc);
        }
    }
}

TEST(FrameTest, SameStorageIsACopyUnchangedSince) {
    const Frame f{{"a", ints({1, 2})}, {"b", Column::from_strings({"x", "y"})}};
    Frame copy = f;
    EXPECT_TRUE(copy.same_storage(f));
    Frame renamed = f;
    renamed.rename("a", "z");
    Frame changed = f;
    // The values are equal to the old ones but sit in a newly built column, so this no longer
    // counts as the same storage.
    changed.set_column("a", ints({1, 2}));
    const Frame rebuilt{{"a", ints({1, 2})}, {"b", Column::from_strings({"x", "y"})}};
    const Frame fewer = f.rows(Slice{0, 1});
    // Each frame differs from f in its own way: a name, one column's storage, the storage of all
    // columns, or the number of rows.
    for (const Frame* other : std::initializer_list<const Frame*>{&renamed, &changed, &rebuilt, &fewer})
        EXPECT_FALSE(other->same_storage(f));
    // Names equal in value but built apart still count as the same names.
    Frame named_apart = f;
    named_apart.set_names({"a", "b"});
    EXPECT_TRUE(named_apart.same_storage(f));
}

TEST(FrameTest, RowSelection) {
    Frame f{{"a", ints({0, 1, 2, 3, 4})}};
    auto vals = [](const Frame& g) { return g.column("a").to_scalars(); };
    // Start, stop and step, with the stop left out: rows 1 and 3.
    EXPECT_EQ(vals(f.rows(Slice{1, 4, 2})), (std::vector<Scalar>{1, 3}));
    // With a negative step, a missing start means the last row and a missing stop means going past
    // the first: 4, 2, 0.
    EXPECT_EQ(vals(f.rows(Slice{std::nullopt, std::nullopt, -2})), (std::vector<Scalar>{4, 2, 0}));
    EXPECT_EQ(vals(f.rows(Slice{-2, std::nullopt, 1})), (std::vector<Scalar>{3, 4}));
    // Here -1 counts from the end and gives row 4, unlike Column::take, where it gives an NA row.
    std::vector<int64_t> idx{4, 0, -1};
    EXPECT_EQ(vals(f.rows(idx)), (std::vector<Scalar>{4, 0, 4}));
    // A one-column frame serves as a list of rows. NA in it asks for an NA row, while -1 still
    // counts from the end.
    EXPECT_EQ(vals(f.rows(Frame({ints({2, S(), -1})}))), (std::vector<Scalar>{2, S(), 4}));
    EXPECT_EQ(vals(f.rows_where(Column::from_scalars({true, false, S(), true, false}))), (std::vector<Scalar>{0, 3}));
    EXPECT_EQ(vals(f.head(2)), (std::vector<Scalar>{0, 1}));
    EXPECT_EQ(vals(f.tail(2)), (std::vector<Scalar>{3, 4}));
    EXPECT_EQ(f.tail(10).nrows(), 5u);
    // Row 3 is listed twice but removed once, so three of the five rows stay.
    std::vector<int64_t> del{0, 3, 3};
    f.delete_rows(del);
    EXPECT_EQ(vals(f), (std::vector<Scalar>{1, 2, 4}));
}

TEST(FrameTest, TuplesListsAndReductions) {
    Frame f{{"a", ints({1, S()})}, {"b", Column::from_strings({"x", "y"})}};
    // to_tuples gives one list per row, to_list one per column.
    EXPECT_EQ(f.to_tuples(), (Rows{{1, "x"}, {S(), "y"}}));
    EXPECT_EQ(f.to_list(), (Rows{{1, S()}, {"x", "y"}}));
    EXPECT_EQ(f.select({"a"}).min1(), S(1));
    EXPECT_EQ(f.select({"a"}).countna1(), 1u);
    EXPECT_TRUE(Frame({Column::make_na(SType::int32, 2)}).max1().is_na());
    // The reductions ending in 1 return a single Scalar and need a frame with exactly one column;
    // f has two.
    EXPECT_THROW(f.min1(), TypeError);
    EXPECT_EQ(Frame({ints({1, 5})}).max().to_tuples(), (Rows{{5}}));
    EXPECT_NE(f.to_string().find("int32"), std::string::npos);
}

TEST(FrameTest, ReplaceNaOnEitherSide) {
    Frame f{{"i", ints({1, S(), 3})},
            {"r", Column::from_scalars({1.0, S(), 2.5})},
            {"s", Column::from_strings(std::vector<std::optional<std::string>>{"NA", std::nullopt, "x"})},
            {"b", Column::from_scalars({true, S(), false})}};
    // Marker values become NA: numbers match int and real columns, text
    // matches text.
    Frame g = f;
    // A single replacement serves every value searched for. The 1 matches 1 and 1.0, but not the
    // true in the bool column, which stays.
    g.replace(std::vector<Scalar>{1, "NA"}, std::vector<Scalar>{S()});
    EXPECT_EQ(g.to_tuples(), (Rows{{S(), S(), S(), true}, {S(), S(), S(), S()}, {3, 2.5, "x", false}}));
    // NA becomes a value of each column's type.
    Frame h = f;
    h.replace(std::vector<Scalar>{S()}, std::vector<Scalar>{0});
    EXPECT_EQ(h.column("i").get(1), S(0));
    EXPECT_EQ(h.column("r").get(1), S(0.0));
    EXPECT_TRUE(h.column("s").is_na(1));  // 0 does not fit a text column
    // A fractional replacement turns an int column into a real one.
    Frame k = f;
    // 3.5 has no int value, so the whole column moves to float64 instead of cutting it to 3.
    k.replace(S(3), S(3.5));
    EXPECT_EQ(k.column("i").stype(), SType::float64);
    EXPECT_EQ(k.column("i").get(2), S(3.5));
    // Replacements are simultaneous, not chained.
    Frame m{{"a", ints({1, 2})}};
    // Applied one after the other, the first row would go from 1 to 2 and on to 3, giving 3, 3.
    m.replace(std::vector<Scalar>{1, 2}, std::vector<Scalar>{2, 3});
    EXPECT_EQ(m.column("a").to_scalars(), (std::vector<Scalar>{2, 3}));
    // A value beyond a narrow int column's range matches none of its values
    // (257 is not 1 in an int8 column).
    struct OutOfRange {
        // Each searched value would turn into 1 if it were cut to the column's width: 65537 is
        // 65536 + 1, (1 << 32) | 1 has 1 in its low 32 bits, and 10000000001 leaves 1 when divided
        // by 256. The 1 in the column must stay untouched all the same.
        SType stype;
        Scalar from;
    } out_of_range[] = {
        {SType::int8, 257}, {SType::int16, 65537}, {SType::int32, (int64_t{1} << 32) | 1}, {SType::int8, 1e10 + 1},
    };
    for (const auto& c : out_of_range) {
        // The type has to be given, as 1 and 2 alone would be inferred as int32 and the narrow
        // types would not be tested.
        Frame n{{"a", Column::from_scalars({1, 2}, c.stype)}};
        n.replace(c.from, S(7));
        EXPECT_EQ(n.column("a").to_scalars(), (std::vector<Scalar>{1, 2})) << c.from.to_string();
    }

    Frame z = f;
    for (const char* c : {"i", "r", "s", "b"}) z.fill_na_zero(c);
    // Row 1 is the one where every column of f is NA, so it shows the zero of each type: 0, 0.0,
    // the empty string and false.
    EXPECT_EQ(z.to_tuples()[1], (std::vector<Scalar>{0, 0.0, "", false}));
    EXPECT_EQ(z.column("i").stype(), SType::int32);
}

// Rows before a column's first match (NA among them) keep their values, and
// a column no value matches keeps its type and values.
TEST(FrameTest, ReplaceKeepsTheRowsBeforeTheFirstMatch) {
    // In i, r and s the first match is in row 2, with one NA and one other value before it. Column
    // r matches again in row 3, so the rows after the first match are covered too, and u has no
    // match at all.
    Frame f{
        {"i", ints({S(), 5, 1, 2})},
        {"r", Column::from_scalars({S(), 0.5, 1.0, 1.0})},
        {"s", Column::from_strings(std::vector<std::optional<std::string>>{std::nullopt, "x", "NA", "y"})},
        {"u", Column::from_strings({"p", "q", "r", "t"})}};
    f.replace(std::vector<Scalar>{1, "NA"}, std::vector<Scalar>{S()});
    EXPECT_EQ(f.to_tuples(),
              (Rows{{S(), S(), S(), "p"}, {5, 0.5, "x", "q"}, {S(), S(), S(), "r"}, {2, S(), "y", "t"}}));
    EXPECT_EQ(f.column("i").stype(), SType::int32);
    // Neither "z" nor 9 occurs, though each has a column of its own kind to be searched for in.
    Frame g{{"s", Column::from_strings({"a", "b"})}, {"i", ints({3, S()})}};
    g.replace(std::vector<Scalar>{"z", 9}, std::vector<Scalar>{S()});
    EXPECT_EQ(g.to_tuples(), (Rows{{"a", 3}, {"b", S()}}));
    EXPECT_EQ(g.stypes(), (std::vector<SType>{SType::str32, SType::int32}));
}

TEST(FrameTest, CbindAndRbind) {
    Frame a{{"x", ints({1, 2})}};
    Frame b{{"x", ints({3, 4})}, {"y", Column::from_strings({"p", "q"})}};
    Frame c = cbind({a, b});
    EXPECT_EQ(c.names(), (std::vector<std::string>{"x", "x.1", "y"}));
    EXPECT_THROW(cbind({a, Frame{{"z", ints({1, 2, 3})}}}), ValueError);
    // With force set, the two-row frame is padded with NA to the three rows of the longer one.
    Frame padded = cbind({a, Frame{{"z", ints({1, 2, 3})}}}, true);
    EXPECT_EQ(padded.column("x").to_scalars(), (std::vector<Scalar>{1, 2, S()}));

    // Frames given up are bound as the kept ones are, moving only what no
    // other frame shares: a frame that shares its names with one kept
    // keeps them; one-row columns repeat, short ones are padded.
    const Frame kept{{"long column name w", ints({5, 6, 7})}, {"y", ints({1, 2, 3})}};
    // The parts cover the separate paths: full length, a frame also held elsewhere, an empty
    // frame, one row to repeat and two rows to pad. The name "y" and the long "x" name both come
    // up twice, so renaming is covered as well.
    const std::vector<Frame> parts{Frame{{"a long column name x", ints({1, 2, 3})}},
                                   kept,
                                   Frame(),
                                   Frame{{"y", ints({9})}},
                                   Frame{{"short", ints({4, 5})}, {"a long column name x", ints({8, 9})}}};
    const Frame bound = cbind(parts, true);
    // These copies still share their names with parts, so binding them by move must not take names
    // that parts goes on using.
    std::vector<Frame> given = parts;
    given[0].set_names({"a long column name x"});  // its own names, nobody else's
    const Frame moved = cbind(std::move(given), true);
    // The result has three rows: the single 9 becomes 9, 9, 9 and "short" becomes 4, 5, NA.
    EXPECT_EQ(moved.to_tuples(), bound.to_tuples());
    EXPECT_EQ(moved.names(), bound.names());
    EXPECT_EQ(bound.names(), (std::vector<std::string>{"a long column name x", "long column name w", "y", "y.1",
                                                       "short", "a long column name x.1"}));
    // This time no part gets names of its own first, so all of them are shared with parts while
    // they are given up.
    std::vector<Frame> again = parts;
    EXPECT_EQ(cbind(std::move(again), true).names(), bound.names());
    // Checked after both moves: a name taken from a shared list would show up here as a missing or
    // changed one. The names are long so that a moved string is likely to leave an empty one
    // behind.
    EXPECT_EQ(kept.names(), (std::vector<std::string>{"long column name w", "y"}));
    EXPECT_EQ(parts[4].names(), (std::vector<std::string>{"short", "a long column name x"}));
    std::vector<Frame> uneven{a, Frame{{"z", ints({1, 2, 3})}}};
    EXPECT_THROW(cbind(std::move(uneven)), ValueError);

    // Without force, names must match.
    EXPECT_THROW(rbind({a, b}), ValueError);
    // With force: match by name, fill NA, promote types.
    Frame r1{{"a", Column::from_scalars({true})}, {"b", ints({1})}};
    // The columns are in another order than in r1, so matching by position would mix up a and b.
    // The true joins the 7 as int32 1, the 1 joins 2.5 as 1.0, and r1 has no c, so its row gets NA
    // there.
    Frame r2{{"b", Column::from_scalars({2.5})}, {"a", ints({7})}, {"c", Column::from_strings({"s"})}};
    Frame r = rbind({r1, r2}, true);
    EXPECT_EQ(r.names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(r.stypes(), (std::vector<SType>{SType::int32, SType::float64, SType::str32}));
    EXPECT_EQ(r.to_tuples(), (Rows{{1, 1.0, S()}, {7, 2.5, "s"}}));

    // Bound in pairs, the two columns settle on a type that holds both. int32 with float32 gives
    // float64, since a float32 is exact for all whole numbers only up to 2^24.
    struct Case {
        Column x, y;
        SType want;
    } cases[] = {
        {Column::from_scalars({true}), Column::from_vector(std::vector<int8_t>{1}), SType::int8},
        {Column::from_vector(std::vector<int16_t>{1}), Column::from_vector(std::vector<int64_t>{1}), SType::int64},
        {Column::from_vector(std::vector<int32_t>{1}), Column::from_vector(std::vector<float>{1}), SType::float64},
        {Column::from_vector(std::vector<float>{1}), Column::from_vector(std::vector<double>{1}), SType::float64},
        {Column::from_strings({"a"}), Column::from_strings({"b"}, SType::str64), SType::str64},
        {Column::from_scalars({1}), Column::from_strings({"b"}), SType::str32},
        // A 0-row bool8 column (a header-only file's) takes the other type.
        {Column::make_na(SType::bool8, 0), Column::from_strings({"b"}), SType::str32},
        {Column::make_na(SType::bool8, 0), Column::from_scalars({Scalar::time_ms(5)}), SType::time64},
    };
    for (const auto& k : cases) {
        Frame p({k.x}, {"v"}), q({k.y}, {"v"});
        // Force is needed for the pair of int and text, which is refused without it.
        EXPECT_EQ(rbind({p, q}, true).column("v").stype(), k.want);
    }
    EXPECT_EQ(rbind({Frame{{"v", ints({1})}}, Frame{{"v", Column::from_strings({"b"})}}}, true).column("v").to_scalars(),
              (std::vector<Scalar>{"1", "b"}));
    EXPECT_THROW(rbind({Frame{{"v", ints({1})}}, Frame{{"v", Column::from_strings({"b"})}}}), TypeError);
    // No force is needed here, because a bool8 column without rows has no value that could clash
    // with text.
    EXPECT_EQ(rbind({Frame{{"v", Column::make_na(SType::bool8, 0)}}, Frame{{"v", Column::from_strings({"b"})}}})
                  .column("v").to_scalars(),
              (std::vector<Scalar>{"b"}));
    try {
        rbind({a, b});
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("use `force=True`"), std::string::npos) << e.what();
    }
    Frame grown = a;
    grown.rbind_inplace({Frame{{"x", ints({9})}}});
    EXPECT_EQ(grown.column("x").to_scalars(), (std::vector<Scalar>{1, 2, 9}));
    // Empty frames are skipped.
    EXPECT_EQ(rbind({Frame(), a, a}).nrows(), 4u);
}

TEST(FrameTest, ToMatrixNaIsNan) {
    Frame f{{"a", ints({1, S(), 3})},
            {"b", Column::from_scalars({0.5, 1.5, S()})},
            {"c", Column::from_scalars({true, false, S()})}};
    // The matrix is stored row by row, so the cell at row r and column c is m[3 * r + c]: m[3] is
    // the NA of a in row 1, and m[7] and m[8] are the NAs of b and c in row 2.
    auto m = to_matrix<float>(f);
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[1], 0.5f);
    EXPECT_EQ(m[2], 1.0f);
    EXPECT_TRUE(std::isnan(m[3]));
    EXPECT_EQ(m[4], 1.5f);
    EXPECT_TRUE(std::isnan(m[7]) && std::isnan(m[8]));
    auto d = to_matrix<double>(f);
    EXPECT_EQ(d[6], 3.0);
    EXPECT_THROW(to_matrix<double>(Frame{{"s", Column::from_strings({"x"})}}), TypeError);
    // Large enough to go through the pool.
    Column big = Column::range(0, 100000);
    Frame g({big, big});
    auto gm = to_matrix<double>(g);
    // With two columns, row 99999 starts at 2 * 99999, so this is the last element of the matrix.
    EXPECT_EQ(gm[2 * 99999 + 1], 99999.0);
}

TEST(ThreadPoolTest, SettingAndForkSafety) {
    int before = get_nthreads();
    EXPECT_GE(before, 1);
    set_nthreads(3);
    EXPECT_EQ(get_nthreads(), 3);
    // Chunks add to this from several threads at once, so it has to be atomic. The chunk lengths
    // must add up to the full range.
    std::atomic<size_t> total{0};
    parallel_for(0, 1000000, [&](size_t b, size_t e) { total += e - b; }, 1000);
    EXPECT_EQ(total.load(), 1000000u);
    // The chunk that starts at 0 succeeds, so the error has to travel from a later chunk to the
    // caller.
    EXPECT_THROW(parallel_for(0, 100000, [](size_t b, size_t) {
                     if (b > 0) throw std::runtime_error("chunk failed");
                 }, 100),
                 std::runtime_error);
    // The error rethrown is the first failing chunk's, however late it fails.
    try {
        // The first chunk sleeps while the others fail at once, so keeping the first error to
        // arrive would report another chunk. Each error carries its chunk's start, which tells
        // them apart.
        parallel_for(0, 64, [](size_t b, size_t) {
            if (b == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            throw std::runtime_error("chunk " + std::to_string(b));
        }, 1);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "chunk 0");
    }
    try {
        // The same rule with successes in between: tasks 1 to 5 pass, 6 to 11 fail at once and
        // task 0 fails last, yet its error is the one to report.
        parallel_tasks(12, [](size_t i) {
            if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (i == 0 || i > 5) throw std::runtime_error("task " + std::to_string(i));
        });
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 0");
    }
    // A child of fork() builds its own pool and does not hang.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Only the thread that calls fork lives on in the child; the parent's workers are not there to
    // take chunks.
    if (pid == 0) {
        std::atomic<size_t> n{0};
        parallel_for(0, 1000000, [&](size_t b, size_t e) { n += e - b; }, 1000);
        // _exit ends the child without running exit handlers or the rest of the tests, and its
        // status is the only result the parent gets.
        _exit(n.load() == 1000000 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // 0 means every hardware thread, -1 one fewer.
    set_nthreads(0);
    int hw = get_nthreads();
    EXPECT_GE(hw, 1);
    set_nthreads(-1);
    // On a machine with one hardware thread, one fewer would be 0, so the count stays at 1.
    EXPECT_EQ(get_nthreads(), std::max(1, hw - 1));
    // Leaves the count at every hardware thread for the tests that follow.
    set_nthreads(0);
}

TEST(ThreadPoolTest, ThreadsThatCannotStartGiveAnError) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer aborts when thread memory runs out";
#endif
    // In a child limited to room for a few thread stacks, building a pool of
    // 64 threads fails with an exception the caller can catch (not a
    // std::terminate from the threads already started).
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(30);  // a hang ends the child with SIGALRM
        size_t pages = 0;
        // The first number in statm is the size of the process's address space in pages, the same
        // quantity that RLIMIT_AS limits.
        std::ifstream("/proc/self/statm") >> pages;
        rlimit rl{};
        // Leaves 48 MiB above what the child already uses. With thread stacks of 8 MiB, a common
        // default on Linux, that is room for six at most, far below 64.
        rl.rlim_cur = rl.rlim_max = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + (size_t(48) << 20);
        setrlimit(RLIMIT_AS, &rl);
        // This call stands outside the try block, so the threads are expected to start in
        // parallel_for and not here.
        set_nthreads(64);
        try {
            parallel_for(0, size_t(1) << 20, [](size_t, size_t) {}, 1);
        } catch (const std::system_error&) {
            _exit(0);
        }
        // Reached when parallel_for returns without an error; the status differs from 0, so the
        // parent's check fails.
        _exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status, so the signal is printed: SIGALRM points to a
    // hang, SIGABRT to std::terminate.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace framekit
