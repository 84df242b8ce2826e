#pragma once
// The report's partial-dependence tables are computed on this library's ICE
// explainer: `install_report_ice` hands it to the report at start-up.

namespace lumex::explanation {

void install_report_ice();

}  // namespace lumex::explanation
