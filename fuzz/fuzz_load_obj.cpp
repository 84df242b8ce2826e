// Object files: a fuzzed file loaded as a stored Value (settings, keyword
// maps, records), and the fuzzed bytes as the payload of a well-formed
// envelope (the envelope's checksum would otherwise stop nearly every input
// before the payload decoder). load_obj_unsafe is load_obj without its
// retries (a truncated file would be retried for two seconds). An engine
// error is a clean refusal.
//
// cereal sizes a std::string it reads from the length the data claims; the
// engine's own texts are read piecewise (storage_value.cpp), but the class
// names of stored objects go through cereal itself. Where a release build
// gets std::bad_alloc for a claim the system cannot grant (and the loader
// turns it into a ValueError), the sanitizer's allocator stops the process;
// so this harness's operator new throws std::bad_alloc above 256 MiB, which
// keeps such claims inside the fuzzer's memory limit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

void* operator new(std::size_t n) {
  void* p = n > (std::size_t(1) << 28) ? nullptr : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return n > (std::size_t(1) << 28) ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return operator new(n, t);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using vennelcore::core::Value;
namespace sb = vennelcore::storage;

std::filesystem::path scratch_path() {
  return std::filesystem::temp_directory_path() / ("vennel_fuzz_obj_" + std::to_string(getpid()) + ".pickle");
}

void touch(const Value& v) {
  volatile size_t sink = vennelcore::core::py_repr(v).size();
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path path = scratch_path();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  try {
    touch(sb::load_obj_unsafe<Value>(path.string()));
  } catch (const vennelcore::Error&) {
  }
  try {
    sb::Envelope env{sb::static_object_type_name<Value>(), std::string(bytes)};
    touch(sb::loads_envelope<Value>(env, "fuzzed payload"));
  } catch (const vennelcore::Error&) {
  }
  return 0;
}
