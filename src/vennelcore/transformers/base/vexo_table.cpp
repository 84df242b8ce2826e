/*
 * Turns fitted lookup tables and output columns into ops of the scoring pipeline. Table cells pass
 * through one conversion to pipeline values, and rows then become key and value pairs in one of
 * two ways: one drops the rows whose key does not fit the kind of its pipeline column, the other
 * keeps each row and leaves such a key unconverted. The lookup writer uses the dropping form, then
 * adds a fill per output. The precision cast is separate and appends ops only for columns of
 * another type.
 */
#include "vennelcore/transformers/base/vexo_table.h"

#include <cmath>

#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/vexo/base/types.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {
namespace {

// `keep_infinite` off: an infinite value is none.
core::Value cell_of(const framekit::Scalar& s, bool keep_infinite) {
  // Tested first, so that a missing scalar of whatever type becomes none before its value is read.
  if (s.is_na()) return core::Value();
  if (s.is_bool()) return core::Value(s.as_bool());
  // A time enters the pair as its integer value, so it meets an integer key column without
  // conversion.
  if (s.is_int() || s.is_time()) return core::Value(s.as_int());
  if (s.is_real())
    return keep_infinite || std::isfinite(s.as_double()) ? core::Value(s.as_double()) : core::Value();
  return core::Value(s.to_string());
}

// `x` in the kind `kind` when converting it there and back gives `x` again;
// otherwise `x` itself. None stays none.
core::Value as_kind_when_exact(const core::Value& x, vexo::PyType kind) {
  if (x.is_null()) return x;
  const vexo::PyType own = x.is_bool()       ? vexo::PyType::Bool
                           : x.is_integral() ? vexo::PyType::Int
                           : x.is_double()   ? vexo::PyType::Float
                                             : vexo::PyType::Str;
  if (own == kind) return x;
  core::Value converted = vexo::convert(x, kind);
  // The comparison is made in the value's own kind. For an integer column 3.0 becomes 3 and comes
  // back as 3.0, so 3 is used; 2.5 cannot come back from an integer, so 2.5 stays.
  return vexo::convert(converted, own) == x ? converted : x;
}

}  // namespace

core::Value map_cell(const framekit::Scalar& s) {
  return cell_of(s, true);
}

// Table columns and `keys` are matched by position, not by name. Rows with equal keys each give a
// pair, in row order.
core::Value map_pairs(const framekit::Frame& table, const vexo::VexoFrame& keys, bool infinite_is_missing) {
  const size_t nk = keys.size();
  core::Value::List pairs;
  pairs.reserve(table.nrows());
  for (size_t r = 0; r < table.nrows(); ++r) {
    core::Value::List key, value;
    bool usable = true;
    for (size_t k = 0; k < nk && usable; ++k) {
      core::Value v = cell_of(table.column(k).get(r), true);
      const vexo::PyType kind = keys.get_column(k).pytype();
      // A missing key skips the conversion and stays none, so its row is kept.
      if (!v.is_null() && !vexo::is_instance(v, kind)) {
        try {
          // For an integer column 7.0 gives 7 and passes the check below; 7.5 differs from
          // whatever integer it gives, so the row is dropped.
          v = vexo::convert(v, kind);
          // A fractional real does not stand for an integer key.
          if (kind == vexo::PyType::Int && table.column(k).get(r).is_real() &&
              static_cast<double>(v.as_int()) != table.column(k).get(r).as_double())
            usable = false;
        } catch (const std::exception&) {
          usable = false;
        }
      }
      key.push_back(std::move(v));
    }
    if (!usable) continue;
    for (size_t j = nk; j < table.ncols(); ++j)
      value.push_back(cell_of(table.column(j).get(r), !infinite_is_missing));
    pairs.push_back(
        core::Value::list({core::Value::list(std::move(key)), core::Value::list(std::move(value))}));
  }
  return core::Value::list(std::move(pairs));
}

vexo::VexoFrame as_precision(vexo::VexoWriter& vexo, const vexo::VexoFrame& frame) {
  // The global precision is read at the time of the call, so ops written earlier keep the type
  // they were given.
  return as_precision(vexo, frame, dtype_global());
}

vexo::VexoFrame as_precision(vexo::VexoWriter& vexo, const vexo::VexoFrame& frame,
                             framekit::SType precision) {
  const vexo::VexoType want = vexo::typemap(precision);
  vexo::VexoFrame out;
  for (const vexo::VexoColumn& c : frame) {
    if (c.type() == want) {
      out += c;
      continue;
    }
    // The cast column keeps its name, and it is added in the place of its source, so the frame's
    // names and order do not change.
    vexo::VexoColumn cast(c.name(), want);
    vexo += vexo::make<vexo::VqT_AsType>(vexo::VexoFrame{c}, vexo::VexoFrame{cast},
                                         {{"type", std::string(vexo::typestr(want))}});
    out += cast;
  }
  return out;
}

core::Value exact_key_pairs(const framekit::Frame& table, const vexo::VexoFrame& keys,
                            bool infinite_is_missing) {
  const size_t nk = keys.size();
  core::Value::List pairs;
  pairs.reserve(table.nrows());
  for (size_t r = 0; r < table.nrows(); ++r) {
    core::Value::List key, value;
    // No catch here, unlike in map_pairs: one key that fails to convert ends the whole call.
    for (size_t k = 0; k < nk; ++k)
      key.push_back(as_kind_when_exact(cell_of(table.column(k).get(r), true), keys.get_column(k).pytype()));
    for (size_t j = nk; j < table.ncols(); ++j)
      value.push_back(cell_of(table.column(j).get(r), !infinite_is_missing));
    pairs.push_back(
        core::Value::list({core::Value::list(std::move(key)), core::Value::list(std::move(value))}));
  }
  return core::Value::list(std::move(pairs));
}

vexo::VexoFrame write_lookup_with_fills(vexo::VexoWriter& vexo, const vexo::VexoFrame& keys,
                                        const framekit::Frame& table, const std::vector<std::string>& names,
                                        const std::vector<double>& fills) {
  // The looked-up columns and the final outputs bear the same names; each FillNa reads the first
  // and writes the second. `fills` needs an entry for each name, as it is indexed unchecked.
  std::vector<vexo::VexoColumn> looked_up;
  for (const std::string& n : names) looked_up.emplace_back(n, vexo::VexoType::FLOAT64);
  // A key without a match gives one none per output. Infinite table values are kept, so the fills
  // below do not replace them, while a missing table value is filled just like a miss.
  vexo += vexo::make<vexo::VqT_Map>(keys, vexo::VexoFrame(looked_up),
                                    {{"map", map_pairs(table, keys, false)},
                                     {"missing", core::Value::list(core::Value::List(names.size()))}});
  vexo::VexoFrame oframe;
  // One fill per output, a missing fill value included (it leaves the
  // missing entries missing).
  for (size_t c = 0; c < names.size(); ++c) {
    const vexo::VexoColumn out(names[c], vexo::VexoType::FLOAT64);
    vexo += vexo::make<vexo::VqT_FillNa>(vexo::VexoFrame{looked_up[c]}, vexo::VexoFrame{out},
                                         {{"repl", fills[c]}});
    oframe += out;
  }
  return oframe;
}

}  // namespace vennelcore::transformers
