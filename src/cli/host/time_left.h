#pragma once
// The time left of an experiment as its console shows it beside each
// iteration of the search.
#include <optional>

namespace vennel::host {

// The seconds left once `done` (a share, 0 to 1) of the planned models are
// trained, `elapsed` seconds into the run: the runtime model's `estimate` of
// the whole run less the share done. Past a fifth of the models the pace so
// far (elapsed / done for the whole run) counts too, more the further the
// run is, so that a host faster or slower than the estimate's moves the
// figure either way; the first models are the quick ones, so it does not
// count earlier. Without an estimate, the pace alone from a fifth on. None
// while neither is known, and at 0 and at 1.
std::optional<double> seconds_left(std::optional<double> estimate, double done, double elapsed);

}  // namespace vennel::host
