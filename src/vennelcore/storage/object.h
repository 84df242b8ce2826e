#pragma once
// Object files: one object per file, as a cereal portable-binary archive in
// the envelope of storage_envelope.h, inside a plain, bzip2 or gzip
// container (storage_containers.h). File names stay as callers give them
// (".pickle" included) although the format is the engine's own.
//
//   save_obj(model, path);                       // plain
//   save_obj(model, path, /*compress=*/true);    // bzip2 or gzip by settings
//   auto m = load_obj<std::shared_ptr<Model>>(path);
//
// Writers replace the file through a temporary name in the same directory,
// so a reader meets the old object or the new one. Loaders accept every
// container whatever `compress` says; they retry a file that is missing or
// cut short (EOFError) and fail at once, naming the file, on one that is
// damaged or holds an object of another type.
//
// `dodill` (and the setting `dill_for_model` behind it) chose an extended
// serialiser in the system this engine stands in for; here one archive
// format serves every object, so the switch is accepted and changes nothing.

#include <atomic>
#include <concepts>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/storage/containers.h"
#include "vennelcore/storage/envelope.h"
#include "vennelcore/storage/messages.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::storage {

// The writers' and readers' choices. `file_funcs` are the four containers a
// write tries in order, `kwargss` their compression levels (none for plain),
// `decomp_funcs` the three containers a byte-string load tries.
struct FileFuncs {
  std::string picfunc;  // "pickle", or "dill" when dodill (same format)
  std::vector<Container> file_funcs;
  std::vector<Container> decomp_funcs;
  std::vector<std::optional<int>> kwargss;
};
// Reads `compression_level_for_model` always; `bzip_for_model` only when
// `compress`; `gzip_for_model` only when `compress` and bzip is off.
FileFuncs get_file_funcs(bool compress = false, bool dodill = false);

// The configured choice for models: compress when `gzip_for_model`, else as
// `bzip_for_model` (read only then); dodill as `dill_for_model`.
bool configured_compress();
bool configured_dodill();

// --- untyped cores: envelopes to and from files -------------------------

// save_obj_unsafe: the first container of get_file_funcs that writes wins;
// after four failures the last failure (the plain writer's) is raised.
void save_envelope(std::string_view envelope, const std::string& name, bool compress = false,
                   bool dodill = false);
// save_obj_bytes: the same, with its own message for a write that no
// container could attempt.
void save_envelope_bytes(std::string_view envelope, const std::string& path, bool compress = false,
                         bool dodill = false);
// The fallback loop of the writers above over the containers of `f`, in
// order: the first that writes wins, else the last failure is raised again
// with its own kind and text. Only when no container was there to try is the
// RuntimeError `no_method` (one %s: `name`) raised.
void write_through_containers(const FileFuncs& f, std::string_view envelope, const std::string& name,
                              std::string_view no_method);
// save_obj_flush: locked, truncated, written, synced in place; with compress
// the same fallback, without it one O_SYNC plain attempt.
void save_envelope_flush(std::string_view envelope, const std::string& name, bool compress = false,
                         bool dodill = false);
// load_obj_unsafe: FileNotFoundError without message when `name` is not a
// regular file; EOFError for a file cut short; ValueError for a damaged one.
Envelope load_envelope(const std::string& name, bool compress = false, bool dodill = false);
// The content of an object file held in memory, in any container.
Envelope envelope_from_stored(std::string_view data, std::string_view what);

// Room beyond the last envelope's size: the checksum and some growth.
inline constexpr std::size_t kEnvelopeReserve = 4096;

namespace detail {

void require_regular_file(const std::string& name);
// In a catch handler of a retried kind: rethrows at once under
// `hard_asserts`, else prints the trial line (a format with two {} slots)
// through print_debug and pauses `seconds`.
void on_retried_failure(std::string_view line_format, int trial, const std::string& name, double seconds);
[[noreturn]] void raise_load_exhausted(const std::string& name, int ntrials);
// A fresh name: a random UUID's text form followed by `suffix`, no folder.
std::string handover_file_name(std::string_view suffix);

template <class T>
struct is_shared_ptr : std::false_type {};
template <class P>
struct is_shared_ptr<std::shared_ptr<P>> : std::true_type {
  using element = P;
};

template <class T>
constexpr bool is_polymorphic_pointer() {
  if constexpr (is_shared_ptr<T>::value) {
    return std::is_polymorphic_v<typename is_shared_ptr<T>::element>;
  } else {
    return false;
  }
}

}  // namespace detail

// The type name an object file records for a value of static type T: the
// registered name when T is registered, else the demangled C++ name.
template <class T>
std::string static_object_type_name() {
  if (auto n = registered_type_name(typeid(T))) return *n;
  return cereal::util::demangledName<T>();
}

// The type name recorded for `obj`: for a pointer to a polymorphic base,
// the registered name of the object's dynamic type ("None" for a null
// pointer); a dynamic type never registered cannot be saved (TypeError).
template <class T>
std::string object_type_name(const T& obj) {
  if constexpr (detail::is_polymorphic_pointer<T>()) {
    if (!obj) return "None";
    auto n = registered_type_name(typeid(*obj));
    if (!n) {
      throw TypeError(fmt::format("cannot save an object of type {}: its class is not registered for loading",
                                  cereal::util::demangle(typeid(*obj).name())));
    }
    return *n;
  } else {
    return static_object_type_name<T>();
  }
}

// Hands the envelope of `obj` to `ready` as soon as its bytes exist, while
// the archive's bookkeeping (the copies and pointers it keeps to number
// shared objects) is still held: that is released once `ready` returns, so a
// thread waiting for the bytes need not wait for the release as well. A
// failure to serialise is raised before `ready` is called. The payload is
// written straight after room for the envelope's header, into a buffer sized
// as the last envelope of a T was, so that its bytes are neither copied nor
// moved as they grow.
template <class T, class Ready>
void dumps_obj_then(const T& obj, Ready&& ready) {
  static std::atomic<std::size_t> last_size{0};
  const std::string type_name = object_type_name(obj);
  std::string buffer;
  buffer.reserve(last_size.load(std::memory_order_relaxed) + kEnvelopeReserve);
  buffer.resize(envelope_header_size(type_name));
  std::ostringstream os(std::move(buffer), std::ios::binary | std::ios::ate);
  std::optional<cereal::PortableBinaryOutputArchive> ar;
  try {
    ar.emplace(os);
    (*ar)(obj);
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw TypeError(fmt::format("cannot serialise {}: {}", type_name, e.what()));
  }
  std::string envelope = std::move(os).str();
  seal_envelope(envelope, type_name);
  last_size.store(envelope.size(), std::memory_order_relaxed);
  // A much smaller object than the last one keeps no more room than growing
  // would have left it.
  if (envelope.capacity() > 2 * envelope.size() + kEnvelopeReserve) envelope.shrink_to_fit();
  ready(std::move(envelope));
}

// The envelope of `obj` (what a plain object file holds).
template <class T>
std::string dumps_obj(const T& obj) {
  std::string envelope;
  dumps_obj_then(obj, [&envelope](std::string made) { envelope = std::move(made); });
  return envelope;
}

// The object an envelope holds, as T. A stored type that T cannot hold is a
// TypeError; a payload that does not decode as T is a ValueError; both name
// `what` and are never retried.
template <class T>
T loads_envelope(const Envelope& env, std::string_view what) {
  if constexpr (detail::is_polymorphic_pointer<T>()) {
    if (env.type_name != "None" && !is_registered_type(env.type_name)) {
      throw TypeError(fmt::format("{} holds an object of type {}, which is not registered for loading", what,
                                  env.type_name));
    }
  } else {
    const std::string expected = static_object_type_name<T>();
    if (env.type_name != expected) {
      throw TypeError(fmt::format("{} holds an object of type {}, not {}", what, env.type_name, expected));
    }
  }
  T obj{};
  std::istringstream is(env.payload, std::ios::binary);
  try {
    cereal::PortableBinaryInputArchive ar(is);
    ar(obj);
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw ValueError(fmt::format("cannot load {} from {}: {}", env.type_name, what, e.what()));
  }
  if (is.peek() != std::char_traits<char>::eof()) {
    throw ValueError(
        fmt::format("cannot load {} from {}: data left over after the object", env.type_name, what));
  }
  return obj;
}

// --- object files --------------------------------------------------------

template <class T>
void save_obj_unsafe(const T& obj, const std::string& name, bool compress = false, bool dodill = false) {
  save_envelope(dumps_obj(obj), name, compress, dodill);
}

template <class T>
void save_obj(const T& obj, const std::string& name, bool compress = false, bool dodill = false) {
  save_obj_unsafe(obj, name, compress, dodill);
}

// On return the data are on stable storage; concurrent calls on one path
// leave the object of the call that took the lock last.
template <class T>
void save_obj_flush(const T& obj, const std::string& name, bool compress = false, bool dodill = false) {
  save_envelope_flush(dumps_obj(obj), name, compress, dodill);
}

template <class T>
T load_obj_unsafe(const std::string& name, bool compress = false, bool dodill = false) {
  return loads_envelope<T>(load_envelope(name, compress, dodill), name);
}

// Up to `ntrials` attempts 0.2 s apart while the file is missing or cut
// short; then FileNotFoundError "load_obj: could not open %s after %d
// trials". A path that is not a regular file when the call starts fails at
// once with a FileNotFoundError without message.
template <class T>
T load_obj_safe(const std::string& name, bool compress = false, bool dodill = false, int ntrials = 10) {
  detail::require_regular_file(name);
  for (int trial = 0; trial < ntrials; ++trial) {
    try {
      return load_obj_unsafe<T>(name, compress, dodill);
    } catch (const FileNotFoundError&) {
      detail::on_retried_failure(storage_messages::kLoadObjTrialNotFound, trial, name, 0.2);
    } catch (const EOFError&) {
      detail::on_retried_failure(storage_messages::kLoadObjTrialEof, trial, name, 0.2);
    }
  }
  detail::raise_load_exhausted(name, ntrials);
}

template <class T>
T load_obj(const std::string& name, bool compress = false, bool dodill = false, int ntrials = 10) {
  return load_obj_safe<T>(name, compress, dodill, ntrials);
}

// --- byte strings ----------------------------------------------------------

// Writes the object file that save_obj would write, from one serialised
// string.
template <class T>
void save_obj_bytes(const T& obj, const std::string& path, bool compress = false, bool dodill = false) {
  save_envelope_bytes(dumps_obj(obj), path, compress, dodill);
}

// The object in the content of an object file (any container).
template <class T>
T load_obj_bytes(std::string_view bytes_obj, bool compress = false, bool dodill = false) {
  (void)get_file_funcs(compress, dodill);
  return loads_envelope<T>(envelope_from_stored(bytes_obj, "byte string"), "byte string");
}

template <class T>
T load_obj_bytes_gz(std::string_view bytes_obj) {
  const bool compress = configured_compress();
  return load_obj_bytes<T>(bytes_obj, compress, configured_dodill());
}

// --- configured compression and save-and-release --------------------------

template <class T>
void save_obj_gz(const T& obj, const std::string& name) {
  const bool compress = configured_compress();
  save_obj(obj, name, compress, configured_dodill());
}

template <class T>
T load_obj_gz(const std::string& name) {
  const bool compress = configured_compress();
  return load_obj_safe<T>(name, compress, configured_dodill());
}

namespace detail {
// Runs the object's `finalize()` (what frees a model's native memory) when it
// has one; its failures never reach the caller.
template <class T>
void finalize_quietly(T& obj) {
  try {
    if constexpr (is_shared_ptr<T>::value) {
      if constexpr (requires { obj->finalize(); }) {
        if (obj) obj->finalize();
      }
    } else if constexpr (requires { obj.finalize(); }) {
      obj.finalize();
    }
  } catch (const std::exception&) {
  }
}
}  // namespace detail

// Saves, then finalizes the object. A failed save raises and finalizes
// nothing.
template <class T>
void save_del_obj(T& obj, const std::string& name, bool compress = false, bool dodill = false) {
  save_obj(obj, name, compress, dodill);
  detail::finalize_quietly(obj);
}

// save_del_obj, then a fresh copy read back from `name` (which stays).
template <class T>
T save_del_load_obj(T& obj, const std::string& name, bool compress = false, bool dodill = false) {
  save_del_obj(obj, name, compress, dodill);
  return load_obj<T>(name, compress, dodill);
}

// The same through a new file "<uuid4>model.tmp" of its own, named without
// a folder (so in the process's working directory); the file stays, also
// after a failed load.
template <class T>
T save_del_load_obj_delfile(T& obj, bool compress = false, bool dodill = false) {
  const std::string name = detail::handover_file_name("model.tmp");
  save_del_obj(obj, name, compress, dodill);
  return load_obj<T>(name, compress, dodill);
}

template <class T>
T save_del_obj_gz(T& obj, const std::string& name) {
  const bool compress = configured_compress();
  return save_del_load_obj(obj, name, compress, configured_dodill());
}

}  // namespace vennelcore::storage
