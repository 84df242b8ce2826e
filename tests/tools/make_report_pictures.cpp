// Draws the two pictures shipped with the report templates, with the
// report's own plotting layer:
//   templates/vennel_reportgen/images/vaz_pipeline.png  the engine's stages
//   templates/vennel_reportgen/images/cv_schema.png     a 3-fold validation scheme
// Build and run from the repository root:
//   ninja -C build/test make_report_pictures && build/test/make_report_pictures
#include <string>
#include <vector>

#include "vennelcore/report/plot/axes.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/run_figures.h"
#include "vennelcore/report/plot/style.h"

namespace plot = vennelcore::report;

int main() {
  const std::string dir = "templates/vennel_reportgen/images/";
  plot::Figure fig(8, 1.6, 100);
  plot::Axes& ax = fig.axes();
  ax.axis_off = true;
  const std::vector<std::string> stages = {"Data\npreparation", "Model and\nfeature tuning",
                                           "Feature\nevolution", "Final\npipeline", "Scoring\npipelines"};
  const double w = 1.6, gap = 0.4;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const double x0 = static_cast<double>(i) * (w + gap);
    ax.rect(x0, 0, x0 + w, 1, plot::kTab10[i % plot::kTab10.size()]);
    plot::TextSpec t{.halign = plot::HAlign::center,
                     .valign = plot::VAlign::center,
                     .size = 9,
                     .color = plot::colors::white};
    ax.text(x0 + w / 2, 0.5, stages[i], t);
    if (i + 1 < stages.size())
      ax.plot({x0 + w + 0.05, x0 + w + gap - 0.05}, {0.5, 0.5}, {.color = plot::colors::black});
  }
  ax.xaxis.limits = std::make_pair(-0.1, static_cast<double>(stages.size()) * (w + gap) - gap + 0.1);
  ax.yaxis.limits = std::make_pair(-0.1, 1.1);
  fig.save_png(dir + "vaz_pipeline.png", true);
  plot::plot_validation_schema(3, 1, dir + "cv_schema.png");
  return 0;
}
