/*
 * Writes columns and frames to a cereal archive as raw byte strings and rebuilds them, refusing
 * stored data whose sizes disagree. A frame's columns pass through the column save and load, so
 * each column is checked by itself before the frame checks that names and row counts match. Each
 * load reads its fields in the order the matching save wrote them, and that order is the stored
 * format.
 */
#include "vennelcore/transformers/base/frame_archive.h"

#include <cstring>
#include <string>
#include <vector>

#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/messages.h"

namespace framekit {
namespace {

std::string bytes_of(const BufferPtr& b) {
  if (!b) return {};
  return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

BufferPtr buffer_of(const std::string& s) {
  return Buffer::copy_of(s.data(), s.size());
}

// Every offset of a stored text column within the bytes and in order, so
// that no row of a damaged file reads outside its buffer.
template <class Off>
bool offsets_valid(const std::string& data, size_t nrows, size_t nbytes) {
  // The caller must already have matched the size of data to nrows + 1 offsets, since the copy
  // reads that many.
  std::vector<Off> off(nrows + 1);
  std::memcpy(off.data(), data.data(), off.size() * sizeof(Off));
  if (off[0] != 0) return false;
  Off prev = 0;
  for (size_t i = 1; i <= nrows; ++i) {
    // The missing-value bit is masked off before comparing. With 5 bytes of text, row ends 3, 3
    // (missing), 5 pass, while 3, 2 or a 6 fail.
    const Off cur = off[i] & ~kStrNaBit<Off>;
    if (cur < prev || cur > nbytes) return false;
    prev = cur;
  }
  return true;
}

}  // namespace

void save(cereal::PortableBinaryOutputArchive& ar, const Column& c) {
  ar(static_cast<std::uint8_t>(c.stype()), static_cast<std::uint64_t>(c.nrows()), bytes_of(c.data()),
     bytes_of(c.strdata()));
}

void load(cereal::PortableBinaryInputArchive& ar, Column& c) {
  std::uint8_t st = 0;
  std::uint64_t nrows = 0;
  std::string data, strdata;
  ar(st, nrows, data, strdata);
  // Checked before the cast, so that is_string and elem_size only see known types.
  if (st >= kNumSTypes)
    throw vennelcore::ValueError(std::string(vennelcore::transformers::kStoredTypeUnknown));
  const SType stype = static_cast<SType>(st);
  // Bounds the row count by the bytes actually read, which keeps the size products below from
  // wrapping on a huge stored count.
  if (nrows > data.size())
    throw vennelcore::ValueError(std::string(vennelcore::transformers::kStoredColumnDamaged));
  if (is_string(stype)) {
    // Text has one more offset than rows: 3 rows of str32 need 4 offsets, 16 bytes.
    if (data.size() != (nrows + 1) * elem_size(stype))
      throw vennelcore::ValueError(std::string(vennelcore::transformers::kStoredTextDamaged));
    const bool valid = stype == SType::str32 ? offsets_valid<uint32_t>(data, nrows, strdata.size())
                                             : offsets_valid<uint64_t>(data, nrows, strdata.size());
    if (!valid) throw vennelcore::ValueError(std::string(vennelcore::transformers::kStoredTextDamaged));
    c = Column(stype, nrows, buffer_of(data), buffer_of(strdata));
  } else {
    if (data.size() != nrows * elem_size(stype))
      throw vennelcore::ValueError(std::string(vennelcore::transformers::kStoredColumnDamaged));
    c = Column(stype, nrows, buffer_of(data));
  }
}

void save(cereal::PortableBinaryOutputArchive& ar, const Frame& f) {
  ar(f.names(), f.columns(), f.key(), static_cast<std::uint64_t>(f.nrows()));
}

void load(cereal::PortableBinaryInputArchive& ar, Frame& f) {
  std::vector<std::string> names, key;
  std::vector<Column> columns;
  std::uint64_t nrows = 0;
  ar(names, columns, key, nrows);
  if (names.size() != columns.size())
    throw vennelcore::ValueError(std::string(vennelcore::transformers::kStoredFrameDamaged));
  for (const Column& c : columns) {
    if (c.nrows() != nrows)
      throw vennelcore::ValueError(std::string(vennelcore::transformers::kStoredFrameDamaged));
  }
  f = Frame(std::move(columns), std::move(names));
  // Set once the columns are in place, since the key refers to them by name.
  if (!key.empty()) f.set_key(std::move(key));
}

}  // namespace framekit
