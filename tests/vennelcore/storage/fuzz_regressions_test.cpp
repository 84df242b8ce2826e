// Object-file payloads found by fuzzing the loader (fuzz/): each must be
// refused with a ValueError, without first allocating what a damaged length
// claims (which a sanitizer build reports as a fatal allocation).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/value.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::storage {
namespace {

using core::Value;

std::string payload_of(const Value& v) {
  return decode_envelope(dumps_obj(v), "test").payload;
}

Value load_payload(std::string payload) {
  return loads_envelope<Value>(Envelope{static_object_type_name<Value>(), std::move(payload)},
                               "test payload");
}

// A payload is the archive's byte-order flag, then the value's kind byte and
// its content; a text's content is a uint64 length and the bytes.
std::string with_length(std::string payload, std::uint64_t n) {
  std::memcpy(payload.data() + 2, &n, sizeof n);
  return payload;
}

TEST(ObjectFileFuzzRegressions, RefusesDamagedPayloads) {
  struct Case {
    const char* label;
    std::string payload;
    const char* what;
  };
  std::string bad_bool = payload_of(Value(true));
  bad_bool[2] = 72;  // the fuzzer's byte
  const std::vector<Case> cases = {
      {"text claiming 7e18 bytes (the fuzzer's)", with_length(payload_of(Value("abc")), 0x6100000000000004),
       "cannot load"},
      {"bytes claiming a terabyte", with_length(payload_of(Value::bytes("xy")), std::uint64_t(1) << 40),
       "cannot load"},
      {"callable name claiming a terabyte",
       with_length(payload_of(Value::callable("f")), std::uint64_t(1) << 40), "cannot load"},
      {"bool byte neither 0 nor 1", bad_bool, "stored bool value 72 is neither 0 nor 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      load_payload(c.payload);
      ADD_FAILURE() << "accepted";
    } catch (const ValueError& e) {
      EXPECT_NE(e.message().find(c.what), std::string::npos) << e.message();
    }
  }
  // Texts longer than one piece of the piecewise read still load whole.
  const std::string long_text(3 * 1024 * 1024 + 17, 'q');
  EXPECT_EQ(load_payload(payload_of(Value(long_text))).as_string(), long_text);
  EXPECT_EQ(load_payload(payload_of(Value::bytes(long_text))).as_bytes(), long_text);
  EXPECT_EQ(load_payload(payload_of(Value(false))).as_bool(), false);
}

}  // namespace
}  // namespace vennelcore::storage
