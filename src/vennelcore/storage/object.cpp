/*
 * Moves finished envelopes between memory and object files. Writers take an ordered list of
 * containers from get_file_funcs and stop at the first one that gets written, so a failure
 * surfaces only after the last fallback. Loading goes the other way: the container is recognised
 * from the stored bytes, unpacked if need be, and the result handed to decode_envelope.
 */
#include "vennelcore/storage/object.h"

#include <exception>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::storage {

namespace {
// A container's level, when the list of levels has one for it.
int level_of(const FileFuncs& f, size_t i) {
  // Covers both a list shorter than file_funcs and an entry without a level, as plain has; either
  // gives 0.
  return i < f.kwargss.size() ? f.kwargss[i].value_or(0) : 0;
}
}  // namespace

FileFuncs get_file_funcs(bool compress, bool dodill) {
  FileFuncs f;
  f.picfunc = dodill ? "dill" : "pickle";
  // Read even without compress, because the bzip2 and gzip fallbacks below need a level too.
  const int level = static_cast<int>(config::config().get_int("compression_level_for_model"));
  Container first = Container::plain;
  std::optional<int> first_level;
  if (compress && config::config().get("bzip_for_model").truthy()) {
    first = Container::bzip2;
    first_level = level;
  } else if (compress && config::config().get("gzip_for_model").truthy()) {
    first = Container::gzip;
    first_level = level;
  }
  // file_funcs and kwargss are matched by index, so they must change together. With compress,
  // bzip_for_model on and level 3, the attempts are bzip2, bzip2, gzip, plain at levels 3, 3, 3
  // and none; without compress they start with plain.
  f.file_funcs = {first, Container::bzip2, Container::gzip, Container::plain};
  f.kwargss = {first_level, level, level, std::nullopt};
  f.decomp_funcs = {Container::bzip2, Container::gzip, Container::plain};
  return f;
}

bool configured_compress() {
  // This only decides whether to compress: with both settings on, get_file_funcs still picks
  // bzip2.
  if (config::config().get("gzip_for_model").truthy()) return true;
  return config::config().get("bzip_for_model").truthy();
}

bool configured_dodill() {
  return config::config().get("dill_for_model").truthy();
}

void write_through_containers(const FileFuncs& f, std::string_view envelope, const std::string& name,
                              std::string_view no_method) {
  // Keeps the caught exception alive beyond its handler, so that it can be rethrown after the loop
  // with its own type.
  std::exception_ptr last;
  for (size_t i = 0; i < f.file_funcs.size(); ++i) {
    try {
      // A refused level or a full disk fails this container only; a smaller
      // stream may still fit. A plain file is the envelope itself, written
      // without a copy.
      if (f.file_funcs[i] == Container::plain)
        write_file_replace(name, envelope);
      else
        write_file_replace(name, compress_bytes(f.file_funcs[i], envelope, level_of(f, i)));
      return;
    } catch (const std::exception&) {
      last = std::current_exception();
    }
  }
  // Reached only when no attempt returned; `last` is null only if the list was empty.
  if (last) std::rethrow_exception(last);
  throw RuntimeError(pyformat(no_method, name));
}

void save_envelope(std::string_view envelope, const std::string& name, bool compress, bool dodill) {
  write_through_containers(get_file_funcs(compress, dodill), envelope, name, storage_messages::kSaveObjNoMethod);
}

void save_envelope_bytes(std::string_view envelope, const std::string& path, bool compress, bool dodill) {
  write_through_containers(get_file_funcs(compress, dodill), envelope, path,
                           storage_messages::kSaveObjBytesNoMethod);
}

void save_envelope_flush(std::string_view envelope, const std::string& name, bool compress, bool dodill) {
  const FileFuncs f = get_file_funcs(compress, dodill);
  // Without compress there is no fallback: a failed write goes straight to the caller.
  if (!compress) {
    write_file_locked(name, envelope, /*o_sync=*/true);
    return;
  }
  std::exception_ptr last;
  for (size_t i = 0; i < f.file_funcs.size(); ++i) {
    try {
      // The compressed bytes are complete before write_file_locked is called, so a container that
      // fails to compress leaves the file untouched. Here the plain entry passes through
      // compress_bytes as well.
      write_file_locked(name, compress_bytes(f.file_funcs[i], envelope, level_of(f, i)), false);
      return;
    } catch (const std::exception&) {
      last = std::current_exception();
    }
  }
  if (last) std::rethrow_exception(last);
  throw RuntimeError(pyformat(storage_messages::kSaveObjNoMethod, name));
}

Envelope envelope_from_stored(std::string_view data, std::string_view what) {
  // EOFError is the kind load_obj_safe retries, so a file met while still empty or cut inside its
  // signature gets another attempt. This has to come before detect_container, which needs enough
  // bytes to judge by.
  if (data.empty()) throw EOFError("Ran out of input");
  if (is_partial_container_signature(data))
    throw EOFError(fmt::format("Ran out of input: {} is incomplete", what));
  const Container c = detect_container(data);
  if (c == Container::plain) return decode_envelope(data, what);
  return decode_envelope(decompress_bytes(c, data, what), what);
}

Envelope load_envelope(const std::string& name, bool compress, bool dodill) {
  // Checked before any reading, so a path that is not a regular file fails with FileNotFoundError,
  // which load_obj_safe also retries if the file vanishes between trials.
  detail::require_regular_file(name);
  (void)get_file_funcs(compress, dodill);
  return envelope_from_stored(read_file_bytes(name), name);
}

}  // namespace vennelcore::storage
