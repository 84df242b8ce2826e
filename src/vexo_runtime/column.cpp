#include "vexo_runtime/column.h"

namespace vexo_runtime {

std::string_view type_name(VType t) {
  switch (t) {
    case VType::BOOL: return "bool";
    case VType::INT32: return "int32";
    case VType::INT64: return "int64";
    case VType::FLOAT32: return "float32";
    case VType::FLOAT64: return "float64";
    case VType::STR: return "str";
    case VType::DATETIME64: return "datetime64";
  }
  return "?";
}

Column Column::make(VType type, std::size_t n) {
  Column c;
  c.type = type;
  switch (type) {
    case VType::BOOL: c.b.assign(n, 0); break;
    case VType::INT32: c.i32.assign(n, 0); break;
    case VType::INT64:
    case VType::DATETIME64: c.i64.assign(n, 0); break;
    case VType::FLOAT32: c.f32.assign(n, 0.0f); break;
    case VType::FLOAT64: c.f64.assign(n, 0.0); break;
    case VType::STR:
      c.s.assign(n, std::string());
      c.s_na.assign(n, 0);
      break;
  }
  return c;
}

std::size_t Column::size() const {
  switch (type) {
    case VType::BOOL: return b.size();
    case VType::INT32: return i32.size();
    case VType::INT64:
    case VType::DATETIME64: return i64.size();
    case VType::FLOAT32: return f32.size();
    case VType::FLOAT64: return f64.size();
    case VType::STR: return s.size();
  }
  return 0;
}

bool Column::is_na(std::size_t i) const {
  if (type == VType::STR) return s_na[i] != 0;
  return visit_numeric(*this, [i](const auto* p) { return is_na_value(p[i]); });
}

double Column::get_double(std::size_t i) const {
  if (type == VType::STR) return std::numeric_limits<double>::quiet_NaN();
  return visit_numeric(*this, [i](const auto* p) { return to_double(p[i]); });
}

void Column::set_double(std::size_t i, double v) {
  if (type == VType::STR) {
    s_na[i] = 1;
    return;
  }
  visit_numeric(*this, [i, v](auto* p) {
    using T = std::remove_pointer_t<decltype(p)>;
    p[i] = from_double<T>(v);
  });
}

void Column::set_na(std::size_t i) {
  if (type == VType::STR) {
    s[i].clear();
    s_na[i] = 1;
    return;
  }
  visit_numeric(*this, [i](auto* p) {
    using T = std::remove_pointer_t<decltype(p)>;
    p[i] = na_of<T>();
  });
}

}  // namespace vexo_runtime
