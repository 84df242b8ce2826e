#pragma once
// The rules of each country's calendar: one function fills one year.
#include <cstdint>

#include "vennelcore/holidaycal/calendar.h"

namespace vennelcore::holidaycal {

void populate_united_states(Calendar& c, std::int64_t year);
void populate_united_kingdom(Calendar& c, std::int64_t year);
void populate_european_central_bank(Calendar& c, std::int64_t year);
void populate_germany(Calendar& c, std::int64_t year);
void populate_mexico(Calendar& c, std::int64_t year);

}  // namespace vennelcore::holidaycal
