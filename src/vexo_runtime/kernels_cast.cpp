// The type cast. Numbers convert as a static conversion (floats to integers
// truncate toward zero; NaN and values out of range become missing), numbers
// become text as the host's str() writes them ("3", "3.0", "True"), texts
// are parsed whole (a text that is no number of the type is an error), and
// texts become date-times by the op's format (a text that does not parse is
// a missing stamp, as date conversion coerces). A number meets a date-time
// as milliseconds since 1970-01-01: a stamp casts to its whole milliseconds
// (rounded down), a number to the stamp that many milliseconds after 1970.
#include <cmath>
#include <cstdio>
#include <string>

#include "framekit/text/text_repr.h"
#include "vexo_runtime/elementwise.h"
#include "vexo_runtime/kernel.h"
#include "vexo_runtime/text_forms.h"

namespace vexo_runtime {
namespace {

std::string to_text(const Column& in, std::size_t i) {
  switch (in.type) {
    case VType::BOOL: return py_str_bool(in.b[i] != 0);
    case VType::INT32: return py_str(static_cast<std::int64_t>(in.i32[i]));
    case VType::INT64: return py_str(in.i64[i]);
    case VType::FLOAT32: return py_str(in.f32[i]);
    case VType::FLOAT64: return py_str(in.f64[i]);
    case VType::DATETIME64: return format_datetime(in.i64[i]);
    case VType::STR: return in.s[i];
  }
  return {};
}

void from_text(const StepContext& c, const Column& in, Column& out, const std::string& format) {
  for (std::size_t i = 0; i < c.nrows; ++i) {
    if (in.s_na[i]) {
      out.set_na(i);
      continue;
    }
    const std::string& s = in.s[i];
    bool ok = true;
    switch (out.type) {
      case VType::BOOL: {
        auto v = parse_bool(s);
        ok = v.has_value();
        if (ok) out.b[i] = *v ? 1 : 0;
        break;
      }
      case VType::INT32:
      case VType::INT64: {
        auto v = parse_int(s);
        ok = v.has_value();
        if (ok && out.type == VType::INT64)
          out.i64[i] = *v;
        else if (ok) {
          ok = *v > std::numeric_limits<std::int32_t>::min() && *v <= std::numeric_limits<std::int32_t>::max();
          if (ok) out.i32[i] = static_cast<std::int32_t>(*v);
        }
        break;
      }
      case VType::FLOAT32:
      case VType::FLOAT64: {
        auto v = parse_double(s);
        ok = v.has_value();
        if (ok) out.set_double(i, *v);
        break;
      }
      case VType::DATETIME64: {
        std::optional<std::int64_t> v;
        try {
          v = parse_datetime(s, format);
        } catch (const OutOfBoundsStamp& e) {
          fail(messages::kCastOutOfBounds, c.index, framekit::py_repr_str(s), c.first_row + i + 1,
               c.in_names[0], e.what());
        }
        out.i64[i] = v ? *v : na_of<std::int64_t>();
        break;
      }
      case VType::STR: break;
    }
    if (!ok)
      fail(messages::kCastFailed, c.index, framekit::py_repr_str(s), c.first_row + i + 1, c.in_names[0],
           type_name(out.type));
  }
}

bool is_number(VType t) {
  return t == VType::BOOL || t == VType::INT32 || t == VType::INT64 || t == VType::FLOAT32 || t == VType::FLOAT64;
}

constexpr std::int64_t kCastNsPerMs = 1'000'000;

// Stamps (held as nanoseconds) to their milliseconds, rounded down.
void stamps_to_millis(const Column& in, Column& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in.is_na(i)) {
      out.set_na(i);
      continue;
    }
    const std::int64_t v = in.i64[i];
    const std::int64_t ms = v / kCastNsPerMs - (v % kCastNsPerMs < 0 ? 1 : 0);
    if (out.type == VType::INT64)
      out.i64[i] = ms;
    else if (out.type == VType::BOOL)
      out.b[i] = ms != 0 ? 1 : 0;
    else if (out.type == VType::INT32)
      out.i32[i] = from_double<std::int32_t>(static_cast<double>(ms));
    else
      out.set_double(i, static_cast<double>(ms));
  }
}

// Milliseconds to stamps; a count beyond the stamps' range is missing.
void millis_to_stamps(const Column& in, Column& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::int64_t ns = 0;
    if (in.is_na(i)) {
      out.set_na(i);
    } else if (in.type == VType::INT64 || in.type == VType::INT32 || in.type == VType::BOOL) {
      const std::int64_t ms =
          in.type == VType::INT64 ? in.i64[i] : static_cast<std::int64_t>(in.get_double(i));
      out.i64[i] = __builtin_mul_overflow(ms, kCastNsPerMs, &ns) ? na_of<std::int64_t>() : ns;
    } else {
      out.i64[i] = from_double<std::int64_t>(in.get_double(i) * static_cast<double>(kCastNsPerMs));
    }
  }
}

}  // namespace

void run_as_type(StepContext& c) {
  c.inputs(1);
  c.outputs(1);
  const VType to = c.out_types[0];
  if (c.in[0]->type == to) {
    c.out.clear();
    c.out.push_back(*c.in[0]);
    return;
  }
  // Casts between numbers stay sparse; casts to dates or texts read the
  // dense form.
  Column dense_in;
  if (c.in[0]->sparse) {
    if (is_numeric(to) && to != VType::DATETIME64 && c.in[0]->type != VType::DATETIME64) {
      c.out.clear();
      c.out.push_back(map_sparse(*c.in[0], to, [to](double v) {
        return to == VType::BOOL && !std::isnan(v) ? (v != 0 ? 1.0 : 0.0) : v;
      }));
      return;
    }
    dense_in = c.in[0]->dense();
  }
  const Column& in = c.in[0]->sparse ? dense_in : *c.in[0];
  c.make_outputs();
  Column& out = c.out[0];
  const auto& op = c.tr().as_type_op();
  if (in.type == VType::STR) {
    from_text(c, in, out, op.has_format_string() ? op.format_string() : std::string());
    return;
  }
  if (to == VType::STR) {
    const std::string format = op.has_format_string() ? op.format_string() : std::string();
    if (format.empty()) {
      for (std::size_t i = 0; i < c.nrows; ++i) {
        if (in.is_na(i))
          out.set_na(i);
        else
          out.s[i] = to_text(in, i);
      }
      return;
    }
    // The printf forms of numbers that text columns hold ("%d", "%f"); a
    // missing number reads "nan". No other format is taken from an archive.
    if ((format != "%d" && format != "%f") || !is_number(in.type)) fail(messages::kCastFormat, c.index, format);
    char buf[512];
    for (std::size_t i = 0; i < c.nrows; ++i) {
      const double v = in.get_double(i);
      if (in.is_na(i) || std::isnan(v)) {
        out.s[i] = "nan";
      } else if (format == "%d") {
        out.s[i] = std::to_string(in.type == VType::INT64 ? in.i64[i] : static_cast<std::int64_t>(v));
      } else {
        std::snprintf(buf, sizeof buf, "%f", v);
        out.s[i] = buf;
      }
    }
    return;
  }
  if (in.type == VType::DATETIME64) {
    stamps_to_millis(in, out);
    return;
  }
  if (to == VType::DATETIME64) {
    millis_to_stamps(in, out);
    return;
  }
  if (to == VType::BOOL) {
    for (std::size_t i = 0; i < c.nrows; ++i) {
      const double v = in.get_double(i);
      out.b[i] = std::isnan(v) ? na_of<std::int8_t>() : (v != 0 ? 1 : 0);
    }
    return;
  }
  const bool int_in = in.type == VType::INT64;
  const bool int_out = to == VType::INT64;
  if (int_in && to == VType::INT32) {
    for (std::size_t i = 0; i < c.nrows; ++i) {
      const std::int64_t v = in.i64[i];
      out.i32[i] = (v > std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
                       ? static_cast<std::int32_t>(v)
                       : na_of<std::int32_t>();
    }
    return;
  }
  if (int_out && (in.type == VType::INT32 || in.type == VType::BOOL)) {
    for (std::size_t i = 0; i < c.nrows; ++i)
      out.i64[i] = in.is_na(i) ? na_of<std::int64_t>() : static_cast<std::int64_t>(in.get_double(i));
    return;
  }
  map_unary(in, out, [](double v) { return v; });
}

}  // namespace vexo_runtime
