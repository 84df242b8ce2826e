// The statutory holidays of Mexico. The substitute days of Labour Day and
// Christmas carry the names the calendar has always given them (those of
// Benito Juárez's birthday and of the change of federal government), since
// stored features and name matches depend on them.
#include <string>

#include "vennelcore/holidaycal/countries.h"

namespace vennelcore::holidaycal {
namespace {

std::string observed(std::string_view name) { return std::string(name) + " (Observed)"; }

void shift_off_weekend(Calendar& c, Day d, std::string_view obs_name) {
  if (!c.observed()) return;
  if (weekday(d) == kSat) c.set(d - 1, observed(obs_name));
  else if (weekday(d) == kSun) c.set(d + 1, observed(obs_name));
}

}  // namespace

void populate_mexico(Calendar& c, std::int64_t year) {
  {
    constexpr std::string_view name = "Año Nuevo [New Year's Day]";
    const Day d = civil_day(year, 1, 1);
    c.set(d, name);
    if (c.observed() && weekday(d) == kSun) c.set(d + 1, observed(name));
    else if (c.observed() && weekday(d) == kSat) c.set(d - 1, observed(name));
    if (c.observed() && weekday(civil_day(year, 12, 31)) == kFri) c.set(year, 12, 31, observed(name));
  }
  constexpr std::string_view constitution = "Día de la Constitución [Constitution Day]";
  if (year >= 1917 && year <= 2006) c.set(year, 2, 5, constitution);
  else if (year >= 2007) c.set(nth_weekday(civil_day(year, 2, 1), kMon, 1), constitution);
  constexpr std::string_view juarez = "Natalicio de Benito Juárez [Benito Juárez's birthday]";
  if (year >= 1917 && year <= 2006) c.set(year, 3, 21, juarez);
  else if (year >= 2007) c.set(nth_weekday(civil_day(year, 3, 1), kMon, 3), juarez);
  if (year >= 1923) {
    const Day d = civil_day(year, 5, 1);
    c.set(d, "Día del Trabajo [Labour Day]");
    shift_off_weekend(c, d, juarez);
  }
  {
    constexpr std::string_view name = "Día de la Independencia [Independence Day]";
    const Day d = civil_day(year, 9, 16);
    c.set(d, name);
    shift_off_weekend(c, d, name);
  }
  constexpr std::string_view revolution = "Día de la Revolución [Revolution Day]";
  if (year >= 1917 && year <= 2006) c.set(year, 11, 20, revolution);
  else if (year >= 2007) c.set(nth_weekday(civil_day(year, 11, 1), kMon, 3), revolution);
  constexpr std::string_view government = "Transmisión del Poder Ejecutivo Federal [Change of Federal Government]";
  if ((2018 - year) % 6 == 0) {
    // The new president takes office on 1 October since 2024, on 1 December before.
    const Day d = year >= 2024 ? civil_day(year, 10, 1) : civil_day(year, 12, 1);
    c.set(d, government);
    shift_off_weekend(c, d, government);
  }
  const Day xmas = civil_day(year, 12, 25);
  c.set(xmas, "Navidad [Christmas]");
  shift_off_weekend(c, xmas, government);
}

}  // namespace vennelcore::holidaycal
