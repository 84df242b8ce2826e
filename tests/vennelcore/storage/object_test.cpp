/*
 * Checks that typed objects, dynamic Values and raw bytes survive files, byte strings and bare
 * cereal archives, and that bad input ends in the right kind of error. sample_drawing builds an
 * object with shared and polymorphic parts, and expect_sample checks a loaded one for values,
 * concrete types and sharing. Tests write through one save path and read through one or more load
 * paths, often looking at the stored bytes in between. Settings made with set() stay in force for
 * the later steps of a test, so their order relative to saves and loads matters. Some tests build
 * or damage bytes by hand and so depend on the exact envelope and Value layout.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/raw.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/storage_test_util.h"
#include "vennelcore/storage/value.h"

// A small class hierarchy saved through its base, as models and transformers
// are.
namespace storage_test_types {

struct Shape {
  virtual ~Shape() = default;
  virtual double area() const = 0;
  std::string label;
  // The two-argument form of serialize is the one cereal passes a class version to.
  template <class A>
  void serialize(A& ar, std::uint32_t) {
    ar(label);
  }
};

struct Circle : Shape {
  double r = 0;
  // The factor 3.0 keeps areas exact: r = 2 gives 12.0.
  double area() const override { return 3.0 * r * r; }
  template <class A>
  void serialize(A& ar, std::uint32_t) {
    // One function serves both directions, so the base part comes first on saving and on loading;
    // leaving it out would lose label.
    ar(cereal::base_class<Shape>(this), r);
  }
};

struct Square : Shape {
  double side = 0;
  // Not passed to the archive below, so a loaded Square starts again at 0. Tests use this to tell
  // finalize() calls on the original from calls on a copy.
  int finalized = 0;
  double area() const override { return side * side; }
  void finalize() { ++finalized; }
  template <class A>
  void serialize(A& ar, std::uint32_t) {
    ar(cereal::base_class<Shape>(this), side);
  }
};

// Derived but never registered: cannot be saved through its base.
struct Triangle : Shape {
  double area() const override { return 0; }
  template <class A>
  void serialize(A& ar, std::uint32_t) {
    ar(cereal::base_class<Shape>(this));
  }
};

// Holds shapes only through base pointers, so saving it needs both the registered names and the
// tracking of shared pointers.
struct Drawing {
  std::vector<std::shared_ptr<Shape>> shapes;
  std::vector<int> weights;
  template <class A>
  void serialize(A& ar) {
    ar(shapes, weights);
  }
};

// An aggregate unrelated to Drawing, used as a cheap object and as the wrong type in a file.
struct Other {
  int x = 0;
  template <class A>
  void serialize(A& ar) {
    ar(x);
  }
};

}  // namespace storage_test_types

// The string, not the C++ type name, is what the registry lookups below go by. A class saved
// through a Shape pointer needs such an entry.
VZ_REGISTER_TYPE(storage_test_types::Circle, "TestCircle")
VZ_REGISTER_TYPE(storage_test_types::Square, "TestSquare")
VZ_CLASS_VERSION(storage_test_types::Square, 2)

namespace vennelcore::storage {
namespace {

namespace object_test {

using namespace storage_test_types;
using testing::read_all;
using testing::write_all;

Drawing sample_drawing() {
  Drawing d;
  auto c = std::make_shared<Circle>();
  c->label = "c";
  c->r = 2;
  auto s = std::make_shared<Square>();
  s->label = "s";
  s->side = 3;
  d.shapes = {c, s, c};  // the circle twice: identity must survive
  // These 5000 ints make up nearly all of the encoded object, so a cut or a changed byte in the
  // middle of a plain file falls among them.
  d.weights.assign(5000, 7);
  return d;
}

// ASSERT_EQ needs a function returning void and leaves only this helper when it fails; the calling
// test goes on.
void expect_sample(const Drawing& d) {
  ASSERT_EQ(d.shapes.size(), 3u);
  EXPECT_EQ(d.shapes[0]->label, "c");
  EXPECT_DOUBLE_EQ(d.shapes[0]->area(), 12.0);
  EXPECT_DOUBLE_EQ(d.shapes[1]->area(), 9.0);
  EXPECT_NE(dynamic_cast<Square*>(d.shapes[1].get()), nullptr);
  // The same pointer, not just equal circles: loading must build one object for both slots.
  EXPECT_EQ(d.shapes[0].get(), d.shapes[2].get());
  EXPECT_EQ(d.weights, std::vector<int>(5000, 7));
}

// Judges by the leading bytes, not by the file name. A file shorter than 8 bytes is passed whole,
// since substr clips the length.
Container container_of(const std::string& p) {
  return detect_container(read_all(p).substr(0, 8));
}

class ObjectFileTest : public testing::StorageTest {};

// The first entry follows the switches and the other three are a fixed fallback chain. With
// compress and both switches on, bzip2 wins over gzip and the list is bzip2, bzip2, gzip, plain;
// with compress off the switches do not count and plain comes first.
TEST_F(ObjectFileTest, ChooserFollowsSwitchesAndSettings) {
  struct Case {
    bool compress, bzip, gzip;
    Container first;
  };
  for (const Case& c :
       {Case{false, true, true, Container::plain}, Case{true, true, true, Container::bzip2},
        Case{true, false, true, Container::gzip}, Case{true, false, false, Container::plain}}) {
    set("bzip_for_model", c.bzip);
    set("gzip_for_model", c.gzip);
    set("compression_level_for_model", 4);
    const FileFuncs f = get_file_funcs(c.compress, /*dodill=*/true);
    EXPECT_EQ(f.picfunc, "dill");
    ASSERT_EQ(f.file_funcs.size(), 4u);
    EXPECT_EQ(f.file_funcs[0], c.first);
    EXPECT_EQ((std::vector<Container>(f.file_funcs.begin() + 1, f.file_funcs.end())),
              (std::vector<Container>{Container::bzip2, Container::gzip, Container::plain}));
    // Levels run parallel to file_funcs. The configured 4 goes with a compressing first entry,
    // while plain takes no level.
    EXPECT_EQ(f.kwargss[0], c.first == Container::plain ? std::nullopt : std::optional<int>(4));
    EXPECT_EQ(f.kwargss[3], std::nullopt);
    // The list for reading is the same in each case, which is why a file loads whatever the
    // switches were when it was written.
    EXPECT_EQ(f.decomp_funcs, (std::vector<Container>{Container::bzip2, Container::gzip, Container::plain}));
  }
}

TEST_F(ObjectFileTest, RoundTripThroughEveryContainerLoadsWhateverCompressSays) {
  struct Case {
    bool compress, bzip, gzip;
    Container written;
  };
  for (const Case& c :
       {Case{false, false, false, Container::plain}, Case{true, true, false, Container::bzip2},
        Case{true, false, true, Container::gzip}, Case{true, false, false, Container::plain}}) {
    set("bzip_for_model", c.bzip);
    set("gzip_for_model", c.gzip);
    const std::string p = path("drawing.pickle");
    save_obj(sample_drawing(), p, c.compress);
    EXPECT_EQ(container_of(p), c.written);
    // The flag given to the loader need not match the one used for saving; the container is found
    // from the file.
    for (bool load_compress : {false, true}) expect_sample(load_obj<Drawing>(p, load_compress));
    // The byte string of the file loads the same way, and save_obj_bytes
    // writes byte for byte what save_obj writes.
    const std::string bytes = read_all(p);
    expect_sample(load_obj_bytes<Drawing>(bytes, true));
    // Bytes are compared for plain files only. The two files come from separate sample_drawing()
    // calls, so equality also shows that the encoding does not depend on object addresses.
    if (c.written == Container::plain) {
      save_obj_bytes(sample_drawing(), path("bytes.pickle"), c.compress);
      EXPECT_EQ(read_all(path("bytes.pickle")), bytes);
    }
  }
}

TEST_F(ObjectFileTest, RefusedLevelFallsBackToTheNextContainer) {
  set("bzip_for_model", true);
  set("compression_level_for_model", 0);  // bzip2 refuses 0, gzip takes it
  // The list to try is bzip2, bzip2, gzip, plain, so both bzip2 entries must fail before gzip gets
  // its turn.
  save_obj(sample_drawing(), path("o.pickle"), true);
  EXPECT_EQ(container_of(path("o.pickle")), Container::gzip);
  expect_sample(load_obj<Drawing>(path("o.pickle")));
}

TEST_F(ObjectFileTest, PolymorphicRootAndValueRoundTrip) {
  auto s = std::make_shared<Square>();
  s->side = 4;
  // Saving through the base pointer makes the stored root a shared_ptr<Shape>; the registered name
  // leads back to Square on loading, so area() gives 4 * 4 = 16.
  std::shared_ptr<Shape> base = s;
  save_obj(base, path("shape.pickle"), true);
  auto back = load_obj<std::shared_ptr<Shape>>(path("shape.pickle"));
  ASSERT_NE(dynamic_cast<Square*>(back.get()), nullptr);
  EXPECT_DOUBLE_EQ(back->area(), 16.0);

  // Covers the nested kinds, a none and bytes that are not text. The explicit length 2 matters, as
  // a plain C string would end at the leading zero byte.
  const Value v = Value::dict({{"a", Value::list({1, 2.5, "x"})},
                               {"t", Value::tuple({Value(), true})},
                               {"b", Value::bytes(std::string("\0\xff", 2))}});
  save_obj(v, path("v.pickle"));
  const Value w = load_obj<Value>(path("v.pickle"));
  EXPECT_TRUE(py_equal(v, w));
  EXPECT_TRUE(w.get("t").is_tuple());
  EXPECT_TRUE(w.get("a").is_list());
}

TEST_F(ObjectFileTest, SharedContainersInValuesStaySharedAfterALoad) {
  // One list under two keys, a tuple in two places, a dict that holds
  // itself: after the load they are shared as before, so a change through
  // one place shows through the other.
  Value shared = Value::list({1, 2});
  const Value pair = Value::tuple({"a", shared});
  Value root = Value::dict({{"x", shared}, {"y", shared}, {"p", pair}, {"q", Value::list({pair})}});
  // The dict now holds itself, so saving must write a reference on meeting it again or it would
  // never end.
  root.set("self", root);
  for (bool compress : {false, true}) {
    save_obj(root, path("shared.pickle"), compress);
    Value back = load_obj<Value>(path("shared.pickle"));
    EXPECT_EQ(back.get("x").identity(), back.get("y").identity());
    EXPECT_EQ(back.get("x").identity(), back.get("p").at(1).identity());
    EXPECT_EQ(back.get("p").identity(), back.get("q").at(0).identity());
    EXPECT_EQ(back.get("self").identity(), back.identity());
    // The loaded list is shared within the loaded tree only, so the append below must leave the
    // original at two items.
    EXPECT_NE(back.get("x").identity(), shared.identity());
    Value x = back.get("x");  // a copy shares the list
    x.append(Value(3));
    EXPECT_EQ(back.get("y").size(), 3u);
    EXPECT_EQ(shared.size(), 2u);
    back.erase("self");  // break the cycle so the copy is freed
  }
  // The original needs its own cycle broken too, or its reference count would never reach zero.
  root.erase("self");

  // Equal but distinct containers stay distinct.
  const Value two = Value::dict({{"a", Value::list({1})}, {"b", Value::list({1})}});
  save_obj(two, path("two.pickle"));
  const Value w = load_obj<Value>(path("two.pickle"));
  EXPECT_NE(w.get("a").identity(), w.get("b").identity());
  EXPECT_TRUE(py_equal(w, two));
}

// Containers made and dropped while an archive writes (a field converted for
// the write) are each written whole: the archive keeps every one alive, so
// no later container takes an earlier one's address and with it its
// identity. Two archives written in turn on one thread, past many hundreds
// of containers each, keep theirs apart.
TEST_F(ObjectFileTest, ContainersDroppedDuringAWriteStayDistinct) {
  // Each pass gives the first archive a list and a dict, 1400 containers in all, and the second
  // 700 tuples.
  constexpr int kCount = 700;
  std::ostringstream first(std::ios::binary), second(std::ios::binary);
  {
    // Both archives are open at once and written in turn, so identities kept per thread instead of
    // per archive would mix. The block ends them before their streams are read, as cereal asks.
    cereal::PortableBinaryOutputArchive a(first), b(second);
    for (int i = 0; i < kCount; ++i) {
      // The temporary list and its dict lose their last outside owner when this statement ends,
      // which is what would free their addresses for the next pass.
      vennelcore::core::save(a, Value::list({Value(i), Value::dict({{"k", Value(-i)}})}));
      vennelcore::core::save(b, Value::tuple({Value(i + kCount)}));
    }
  }
  std::istringstream in_first(first.str(), std::ios::binary), in_second(second.str(), std::ios::binary);
  cereal::PortableBinaryInputArchive a(in_first), b(in_second);
  for (int i = 0; i < kCount; ++i) {
    Value x, y;
    vennelcore::core::load(a, x);
    vennelcore::core::load(b, y);
    ASSERT_TRUE(x.is_list() && y.is_tuple()) << i;
    EXPECT_EQ(x.at(0), Value(i));
    EXPECT_EQ(x.at(1).get("k"), Value(-i));
    EXPECT_EQ(std::as_const(y).at(0), Value(i + kCount));
  }
}

// A list's items are stored one after another, each as its kind byte and its
// bytes, whether scalars come in runs or between containers and texts; and
// read back with bools checked.
TEST_F(ObjectFileTest, ListItemsAreStoredOneByOne) {
  const Value inner = Value::list({Value(1.5)});
  // Mixes runs of scalars with a text and a list, so that a shortcut for runs would have to start
  // and stop in the right places to give the same bytes.
  const Value v = Value::list({Value(), Value(true), Value(-3), Value(2.5), Value("s"), inner, Value(false)});
  std::ostringstream got(std::ios::binary), want(std::ios::binary);
  {
    cereal::PortableBinaryOutputArchive ar(got);
    vennelcore::core::save(ar, v);
  }
  {
    cereal::PortableBinaryOutputArchive ar(want);
    // Writes one kind byte, with extra or-ed in; the expected bytes below use 0x40 for lists,
    // whose kind is followed by an id and a count.
    auto kind = [&](ValueKind k, std::uint8_t extra = 0) {
      ar(static_cast<std::uint8_t>(static_cast<std::uint8_t>(k) | extra));
    };
    kind(ValueKind::List, 0x40);
    // The id is 1 with the top bit set, then comes the item count as 64 bits. The inner list, met
    // second, gets 0x80000002.
    ar(std::uint32_t{0x80000001u}, std::uint64_t{7});
    kind(ValueKind::Null);
    kind(ValueKind::Bool), ar(true);
    // Integers take 64 bits however small they are, so the loaded kind does not depend on the
    // value.
    kind(ValueKind::Int), ar(std::int64_t{-3});
    kind(ValueKind::Double), ar(2.5);
    kind(ValueKind::String), ar(std::string("s"));
    kind(ValueKind::List, 0x40);
    ar(std::uint32_t{0x80000002u}, std::uint64_t{1});
    kind(ValueKind::Double), ar(1.5);
    kind(ValueKind::Bool), ar(false);
  }
  EXPECT_EQ(got.str(), want.str());
  std::istringstream in(got.str(), std::ios::binary);
  cereal::PortableBinaryInputArchive back_ar(in);
  Value back;
  vennelcore::core::load(back_ar, back);
  EXPECT_TRUE(py_equal(back, v));
  EXPECT_TRUE(back.at(1).is_bool() && back.at(2).is_int() && back.at(3).is_double());

  std::string bad = got.str();
  // The first bool's byte: after the archive's flag, the list's kind, id and
  // count, the none's kind and the bool's kind.
  const std::size_t at = 1 + 1 + 4 + 8 + 1 + 1;
  // The sum is offset 16, where true is stored as 1. If the layout changes, the test stops here
  // instead of damaging some other byte.
  ASSERT_EQ(bad[at], 1);
  // A bool is stored as 0 or 1, so 2 must be refused and not read as true.
  bad[at] = 2;
  std::istringstream bad_in(bad, std::ios::binary);
  cereal::PortableBinaryInputArchive bad_ar(bad_in);
  EXPECT_THROW(vennelcore::core::load(bad_ar, back), ValueError);
}

// Scalars inside the deepest list allowed are stored and read; one level
// more is refused when saving and when loading.
TEST_F(ObjectFileTest, ScalarsAtTheDepthLimit) {
  // Counting from 1 makes `lists` the total number of lists: nested(1) is the innermost list
  // alone, nested(3) wraps it twice.
  auto nested = [](int lists) {
    Value v = Value::list({Value(1), Value(2.0), Value()});
    for (int i = 1; i < lists; ++i) v = Value::list({v});
    return v;
  };
  // The bytes of `lists` lists, one inside the other, around one integer.
  auto nested_bytes = [](int lists) {
    std::ostringstream os(std::ios::binary);
    cereal::PortableBinaryOutputArchive ar(os);
    // Written by hand so that it can go deeper than save() permits. The ids run from 1 in the
    // order the lists open, each with the top bit set, and each list announces one item.
    for (int i = 0; i < lists; ++i)
      ar(std::uint8_t{static_cast<std::uint8_t>(ValueKind::List) | 0x40},
         std::uint32_t{0x80000000u | static_cast<std::uint32_t>(i + 1)}, std::uint64_t{1});
    ar(static_cast<std::uint8_t>(ValueKind::Int), std::int64_t{5});
    return os.str();
  };
  auto load_bytes = [](const std::string& bytes) {
    std::istringstream in(bytes, std::ios::binary);
    cereal::PortableBinaryInputArchive ar(in);
    Value v;
    vennelcore::core::load(ar, v);
    return v;
  };
  // One below the limit, which leaves the last level to the scalars inside the innermost list.
  const int deepest = vennelcore::core::kMaxValueDepth - 1;
  std::ostringstream os(std::ios::binary);
  {
    cereal::PortableBinaryOutputArchive ar(os);
    vennelcore::core::save(ar, nested(deepest));
    // The refused save gets its own stream, so whatever it wrote before failing cannot end up in
    // the good bytes.
    std::ostringstream too_deep(std::ios::binary);
    cereal::PortableBinaryOutputArchive deep_ar(too_deep);
    EXPECT_THROW(vennelcore::core::save(deep_ar, nested(deepest + 1)), ValueError);
  }
  EXPECT_TRUE(py_equal(load_bytes(os.str()), nested(deepest)));
  Value innermost = load_bytes(nested_bytes(deepest));
  // Peels off deepest - 1 lists, leaving the one that holds 5. The item is copied before the
  // assignment lets go of the list that owns it.
  for (int i = 1; i < deepest; ++i) innermost = Value(innermost.at(0));
  EXPECT_EQ(innermost.at(0), Value(5));
  EXPECT_THROW(load_bytes(nested_bytes(deepest + 1)), ValueError);
}

TEST_F(ObjectFileTest, RegisteredNamesAreTheLookupForLoading) {
  EXPECT_TRUE(is_registered_type("TestCircle"));
  EXPECT_TRUE(is_registered_type("TestSquare"));
  EXPECT_FALSE(is_registered_type("Triangle"));
  // The way from type to name gives no name for an unregistered class instead of throwing; the
  // error comes only when such an object is saved.
  EXPECT_EQ(registered_type_name(typeid(Circle)), "TestCircle");
  EXPECT_EQ(registered_type_name(typeid(Triangle)), std::nullopt);
  const auto names = registered_type_names();
  // The names come out in sorted order, whatever the order in which the types were registered.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST_F(ObjectFileTest, UnregisteredClassIsRefusedAndTheOldFileStays) {
  save_obj(Other{5}, path("o.pickle"));
  const std::string before = read_all(path("o.pickle"));
  // The static type is fine for saving; only the concrete class behind it has no name. The refusal
  // must come before the target file is touched, so its bytes are compared before and after.
  std::shared_ptr<Shape> t = std::make_shared<Triangle>();
  EXPECT_THROW(save_obj(t, path("o.pickle")), TypeError);
  EXPECT_EQ(read_all(path("o.pickle")), before);
}

TEST_F(ObjectFileTest, MissingDirectoryAndMissingFile) {
  try {
    // Saving does not create parent directories: the error names the path and nodir is still
    // absent afterwards.
    save_obj(Other{1}, path("nodir/o.pickle"), true);
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_NE(e.message().find("nodir/o.pickle"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nodir"));
  // A missing file and a directory given as the file are treated alike, by the retrying loader and
  // by the single-attempt one.
  for (const std::string& p : {path("absent.pickle"), dir_.string()}) {
    try {
      (void)load_obj<Other>(p);
      FAIL();
    } catch (const FileNotFoundError& e) {
      EXPECT_EQ(e.message(), "");
    }
    EXPECT_THROW((void)load_obj_unsafe<Other>(p), FileNotFoundError);
  }
  save_obj(Other{1}, path("o.pickle"));
  // The file exists, but zero trials means no attempt is made, so the loader ends with its give-up
  // message and a count of 0.
  try {
    (void)load_obj<Other>(path("o.pickle"), false, false, /*ntrials=*/0);
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "load_obj: could not open " + path("o.pickle") + " after 0 trials");
  }
}

TEST_F(ObjectFileTest, AWriteWithNoContainerToTryNamesTheFile) {
  // Every container failing passes on the last failure (above); only a list
  // with nothing to try has no failure to pass on, and says so by name.
  const std::string envelope = dumps_obj(Other{1});
  try {
    // An empty FileFuncs leaves the loop over containers nothing to do, so the message template
    // passed in is what the caller gets, and no file is made.
    write_through_containers(FileFuncs{}, envelope, path("o.pickle"), storage_messages::kSaveObjNoMethod);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), "Could not save file " + path("o.pickle") + " with any method");
  }
  EXPECT_FALSE(std::filesystem::exists(path("o.pickle")));
  // A level missing from the list is no reason to read past its end.
  FileFuncs gz_only;
  // kwargss stays empty, so entry 0 has no level beside it; the write must still come out as gzip.
  gz_only.file_funcs = {Container::gzip};
  write_through_containers(gz_only, envelope, path("o.pickle"), storage_messages::kSaveObjBytesNoMethod);
  EXPECT_EQ(container_of(path("o.pickle")), Container::gzip);
  EXPECT_EQ(load_obj<Other>(path("o.pickle")).x, 1);
}

TEST_F(ObjectFileTest, TruncatedFilesAreEofErrorsAndRetried) {
  set("bzip_for_model", false);
  // With bzip2 off, the two passes save a plain file and a gzip one.
  for (bool gz : {false, true}) {
    set("gzip_for_model", gz);
    save_obj(sample_drawing(), path("whole.pickle"), true);
    const std::string whole = read_all(path("whole.pickle"));
    // The cuts go from an empty file through the first few bytes to half, then to a file lacking
    // only its last byte. In the gzip pass, 10 bytes is exactly the fixed gzip header with no data
    // after it.
    for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(10), whole.size() / 2, whole.size() - 1}) {
      write_all(path("cut.pickle"), whole.substr(0, cut));
      EXPECT_THROW((void)load_obj_unsafe<Drawing>(path("cut.pickle")), EOFError)
          << "gzip " << gz << " cut " << cut;
    }
  }
  // cut.pickle still holds the last cut of the loop, a gzip file one byte short. load_obj retries
  // on EOFError, so after two trials the error has become FileNotFoundError.
  try {
    (void)load_obj<Drawing>(path("cut.pickle"), false, false, 2);
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "load_obj: could not open " + path("cut.pickle") + " after 2 trials");
  }
  set("hard_asserts", true);
  // With hard_asserts on, the EOFError itself reaches the caller.
  EXPECT_THROW((void)load_obj<Drawing>(path("cut.pickle")), EOFError);
}

TEST_F(ObjectFileTest, CorruptOrForeignFilesFailAtOnceNamingTheFile) {
  save_obj(sample_drawing(), path("o.pickle"));
  const std::string whole = read_all(path("o.pickle"));
  struct Case {
    std::string name, data;
  };
  std::string flipped = whole;
  // XOR with a nonzero mask is sure to change the byte, whatever it was.
  flipped[whole.size() / 2] ^= 0x5a;
  std::string newer = whole;
  // Offset 4 holds the envelope version, so a version the reader does not know must be refused
  // even though the rest is whole.
  newer[4] = 9;
  const std::vector<Case> cases = {{"not an object file", "hello, world: this is text"},
                                   {"payload byte flipped", flipped},
                                   {"newer envelope version", newer},
                                   {"bytes after the checksum", whole + "x"}};
  for (const Case& c : cases) {
    write_all(path("bad.pickle"), c.data);
    try {
      (void)load_obj<Drawing>(path("bad.pickle"));  // a retried failure would end as FileNotFoundError
      ADD_FAILURE() << c.name;
    } catch (const ValueError& e) {
      EXPECT_NE(e.message().find(path("bad.pickle")), std::string::npos) << c.name << ": " << e.message();
    }
  }
  // An object of another type is refused, not misread.
  save_obj(Other{3}, path("other.pickle"));
  // The envelope carries a type name, which lets the loader refuse the object before reading its
  // payload as something else.
  EXPECT_THROW((void)load_obj<Drawing>(path("other.pickle")), TypeError);
  EXPECT_THROW((void)load_obj<std::shared_ptr<Shape>>(path("other.pickle")), TypeError);
}

TEST_F(ObjectFileTest, FileCompletedByAnotherProcessDuringThePauses) {
  write_all(path("late.pickle"), "");  // created, not yet written
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so the test runner's cleanup and the fixture's teardown run in
  // the parent only.
  if (child == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    save_obj(sample_drawing(), path("late.pickle"), true);
    ::_exit(0);
  }
  // The first attempts find an empty file, so the pauses between trials must together outlast the
  // child's 500 ms.
  expect_sample(load_obj<Drawing>(path("late.pickle")));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ObjectFileTest, FlushFromTwoProcessesLeavesOneWholeObject) {
  for (bool compress : {false, true}) {
    std::vector<pid_t> children;
    for (int id = 1; id <= 2; ++id) {
      const pid_t c = ::fork();
      ASSERT_GE(c, 0);
      if (c == 0) {
        Drawing d;
        // Each child fills its object with its own id, so a file mixed from two writers would show
        // both 1 and 2.
        d.weights.assign(200000, id);
        for (int i = 0; i < 5; ++i) save_obj_flush(d, path("flush.pickle"), compress);
        ::_exit(0);
      }
      children.push_back(c);
    }
    for (pid_t c : children) {
      int status = 0;
      ::waitpid(c, &status, 0);
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    // A single trial, so that a retry cannot hide a file left incomplete. Both writers have been
    // waited for by now.
    const Drawing d = load_obj<Drawing>(path("flush.pickle"), false, false, 1);
    ASSERT_EQ(d.weights.size(), 200000u);
    EXPECT_TRUE(d.weights.front() == 1 || d.weights.front() == 2);
    // All 200000 values must equal the first one: the file is wholly the work of one child,
    // whichever finished last.
    EXPECT_EQ(std::count(d.weights.begin(), d.weights.end(), d.weights.front()), 200000);
  }
}

TEST_F(ObjectFileTest, ByteStrings) {
  // Empty input counts as cut short, while bytes that begin wrongly are a ValueError; load_obj
  // retries the first sort and not the second.
  EXPECT_THROW((void)load_obj_bytes<Other>(""), EOFError);
  EXPECT_THROW((void)load_obj_bytes<Other>("garbage"), ValueError);
  set("gzip_for_model", true);
  // dumps_obj gives an uncompressed envelope, and the gz loader accepts it all the same.
  const Other o = load_obj_bytes_gz<Other>(dumps_obj(Other{9}));
  EXPECT_EQ(o.x, 9);
}

TEST_F(ObjectFileTest, EnvelopesOfLargeAndSmallObjectsInTurn) {
  // Each envelope is made in a buffer sized as the one before it was: every
  // one is whole and checked, the very bytes of its payload's encoding, and
  // a small one keeps no room worth a large one's.
  for (const std::size_t n : {std::size_t{200000}, std::size_t{3}, std::size_t{500000}, std::size_t{0}}) {
    // Each item takes a kind byte and 8 bytes, so 200000 of them encode to about 1.8 MB just
    // before the list of 3.
    const core::Value v = core::Value::list(core::Value::List(n, core::Value(1.5)));
    const std::string envelope = dumps_obj(v);
    const Envelope e = decode_envelope(envelope, "test");
    // Encoding the decoded parts again must give the same bytes, which ties header, payload and
    // checksum together.
    EXPECT_EQ(envelope, encode_envelope(e.type_name, e.payload));
    // For the list of 3 this bound fails if the buffer of the 1.8 MB envelope before it were kept.
    EXPECT_LE(envelope.capacity(), 2 * envelope.size() + kEnvelopeReserve);
    EXPECT_EQ(loads_envelope<core::Value>(e, "test").size(), n);
  }
}

TEST_F(ObjectFileTest, BytesAreHandedOverBeforeTheArchiveLetsGoOfWhatItHolds) {
  const std::vector<std::shared_ptr<Other>> shared{std::make_shared<Other>(Other{4}),
                                                   std::make_shared<Other>(Other{5})};
  // Only the vector owns each object at this point, so any higher count seen in the callback
  // belongs to the archive.
  const long held_before = shared[0].use_count();
  std::string handed;
  long held_while_ready = 0;
  // The callback takes the finished envelope while the archive still holds its extra references;
  // they are gone once the call returns.
  dumps_obj_then(shared, [&](std::string envelope) {
    handed = std::move(envelope);
    held_while_ready = shared[0].use_count();
  });
  EXPECT_EQ(handed, dumps_obj(shared));
  EXPECT_GT(held_while_ready, held_before);
  EXPECT_EQ(shared[0].use_count(), held_before);
  // A failure to serialise is raised and nothing is handed over.
  Drawing broken = sample_drawing();
  // The unregistered shape comes last, so the failure strikes after the other shapes were already
  // encoded.
  broken.shapes.push_back(std::make_shared<Triangle>());
  bool ready_called = false;
  EXPECT_THROW(dumps_obj_then(broken, [&](std::string) { ready_called = true; }), TypeError);
  EXPECT_FALSE(ready_called);
}

TEST_F(ObjectFileTest, SaveAndReleaseVariants) {
  auto s = std::make_shared<Square>();
  s->side = 2;
  // The hand-over goes through a new "<uuid4>model.tmp" in the working
  // directory, which stays: two calls leave two files.
  const std::filesystem::path cwd = std::filesystem::current_path();
  // Relative files land in dir_ from here on, where the listing below can count them; the old
  // working directory is put back before the checks.
  std::filesystem::current_path(dir_);
  auto copy = save_del_load_obj_delfile(s);
  (void)save_del_load_obj_delfile(copy);
  std::filesystem::current_path(cwd);
  // The first call finalized s and loaded copy with a count of 0; the second call then finalized
  // copy. Each object ends at 1.
  EXPECT_EQ(s->finalized, 1);
  EXPECT_NE(copy.get(), s.get());
  EXPECT_DOUBLE_EQ(copy->area(), 4.0);
  EXPECT_EQ(copy->finalized, 1);
  std::vector<std::string> handed;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) handed.push_back(e.path().filename().string());
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_NE(handed[0], handed[1]);
  for (const auto& n : handed) {
    // 36 characters of UUID and 9 of "model.tmp" make 45, with the first dash of the UUID at index
    // 8.
    EXPECT_EQ(n.size(), 36u + 9u) << n;
    EXPECT_EQ(n.substr(36), "model.tmp");
    EXPECT_EQ(n[8], '-');
  }
  // The listing has no fixed order, but both files hold a Square of side 2, so either will do.
  EXPECT_DOUBLE_EQ(load_obj<std::shared_ptr<Square>>((dir_ / handed[0]).string())->side, 2.0);
  for (const auto& n : handed) std::filesystem::remove(dir_ / n);
  set("gzip_for_model", true);
  auto back = save_del_obj_gz(s, path("m.pickle"));
  EXPECT_EQ(s->finalized, 2);
  EXPECT_EQ(container_of(path("m.pickle")), Container::gzip);
  EXPECT_DOUBLE_EQ(back->area(), 4.0);
  EXPECT_DOUBLE_EQ(load_obj_gz<std::shared_ptr<Square>>(path("m.pickle"))->side, 2.0);
  // A failed save finalizes nothing.
  EXPECT_THROW(save_del_obj(s, path("nodir/m.pickle")), FileNotFoundError);
  // Still 2 from the two successful saves: finalizing comes after the write, so an object that
  // could not be saved stays usable.
  EXPECT_EQ(s->finalized, 2);
}

TEST_F(ObjectFileTest, RawFiles) {
  write_all(path("empty.bin"), "");
  // For raw files empty is valid content, unlike for object files, where it means a cut one.
  EXPECT_EQ(read_binary_safe(path("empty.bin")), "");
  EXPECT_THROW((void)read_binary_safe(dir_.string()), OSError);
  // The result is the number of bytes written, counting the leading zero byte.
  EXPECT_EQ(save_binary_safe(path("b.raw"), std::string("\0ab", 3)), 3u);
  EXPECT_EQ(read_all(path("b.raw")), std::string("\0ab", 3));

  // The reader starts before the file exists, so it must keep trying past the writer's 300 ms.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    write_file_replace(path("late.raw"), "done");
  });
  EXPECT_EQ(read_binary_safe(path("late.raw")), "done");
  late.join();

  set("hard_asserts", true);
  // With hard_asserts on, the system's error for a missing file comes through, 2 being ENOENT, in
  // place of the message about trials.
  try {
    (void)read_binary_safe(path("never.raw"));
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_NE(e.message().find("[Errno 2]"), std::string::npos);
  }
  set("hard_asserts", false);
  try {
    (void)save_binary_safe(path("nodir/x.raw"), "x");
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "save_safe: could not open " + path("nodir/x.raw") + " after 10 trials");
  }
}

}  // namespace object_test

}  // namespace
}  // namespace vennelcore::storage
