/*
 * Converts arrays to a self-describing dict Value and back. Text travels as a list of items and
 * other dtypes as one block of raw bytes, and the dtype name decides which form the reader
 * expects. The reader derives an element count from the shape and holds the data against it before
 * building an array, so a damaged record ends in an exception.
 */
#include "vennelcore/models/base/ndarray_value.h"

#include <cstring>
#include <string>

#include "framekit/base/buffer.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::models {

namespace fk = framekit;
using core::Value;

Value ndarray_to_value(const fk::NdArray& a) {
  Value::List dims;
  for (const std::size_t d : a.shape()) dims.emplace_back(static_cast<std::int64_t>(d));
  const Value shape = Value::tuple(std::move(dims));
  Value out = Value::dict();
  out.set("dtype", std::string(a.dtype_name()));
  out.set("shape", shape);
  if (a.dtype() == fk::DType::str) {
    Value::List items;
    // A missing text becomes a null Value, which keeps it apart from an empty string on the way
    // back.
    for (const auto& s : a.strings()) items.emplace_back(s ? Value(*s) : Value());
    out.set("data", Value::list(std::move(items)));
  } else {
    // A 3 x 2 array of eight-byte elements gives 6 * 8 = 48 bytes, copied as they lie in memory.
    // An empty array skips the memcpy, whose pointers must be valid even for zero bytes.
    const std::size_t n = a.size() * fk::dtype_size(a.dtype());
    std::string bytes(n, '\0');
    if (n) std::memcpy(bytes.data(), a.buffer()->data(), n);
    out.set("data", Value::bytes(std::move(bytes)));
  }
  return out;
}

fk::NdArray ndarray_from_value(const Value& v) {
  if (!v.is_dict() || !v.contains("dtype") || !v.contains("shape") || !v.contains("data"))
    throw ValueError("stored array is not a map of dtype, shape and data");
  const fk::DType dtype = fk::dtype_from_name(v.get("dtype").as_string());
  fk::Shape shape;
  // The product of the dimensions: (3, 2) gives 6, and a 0 anywhere gives 0, which then demands
  // empty data.
  std::size_t count = 1;
  for (const Value& d : v.get("shape").as_sequence()) {
    const std::int64_t n = d.as_int();
    if (n < 0) throw ValueError("stored array has a negative dimension");
    shape.push_back(static_cast<std::size_t>(n));
    count *= static_cast<std::size_t>(n);
  }
  // Without this check an empty shape would pass as one element, since count starts at 1.
  if (shape.empty() || shape.size() > 2) throw ValueError("stored array must have one or two dimensions");
  const Value& data = v.get("data");
  if (dtype == fk::DType::str) {
    fk::NdArray::StrVec items;
    for (const Value& s : data.as_sequence())
      items.emplace_back(s.is_null() ? std::nullopt : std::optional<std::string>(s.as_string()));
    if (items.size() != count) throw ValueError("stored text array does not fit its shape");
    return shape.size() == 1 ? fk::NdArray::from_strings(std::move(items))
                             : fk::NdArray::from_strings(std::move(items), shape[0], shape[1]);
  }
  const std::string& bytes = data.as_bytes();
  if (bytes.size() != count * fk::dtype_size(dtype))
    throw ValueError("stored array data do not fit its shape");
  // The bytes are copied, so the array does not depend on the lifetime of v.
  return fk::NdArray::wrap(dtype, shape, fk::Buffer::copy_of(bytes.data(), bytes.size()));
}

}  // namespace vennelcore::models
