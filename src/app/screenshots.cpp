#include "app/screenshots.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <cstdio>

#include "app/OrbivexSource.h"

namespace orbivex {

namespace {

void settle()
{
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
}

bool save(QWidget* w, const QDir& dir, const char* name)
{
    if (!w) return false;
    if (auto* chart = qobject_cast<ChartWindow*>(w)) chart->Chart1->replot();
    settle();
    const QString path = dir.filePath(name);
    const bool ok = w->grab().save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

struct Run {
    const char* tmax;
    const char* ist;
    ChartMode mode;
};

}  // namespace

int make_screenshots(StartupWindows& windows, const QString& folder)
{
    QDir dir(folder);
    if (!dir.mkpath(".")) return 1;
    TForm1& form = *windows.Form1;
    form.move(0, 0);
    form.show();
    settle();

    const auto start = [&form](const Run& r) {
        form.field("Tmax")->setText(r.tmax);
        form.field("Ist")->setText(r.ist);
        form.check_chart_mode(r.mode);
        form.Button1Click();
        settle();
        return form.run_windows().back();
    };

    bool ok = true;
    // The default run: radial velocity of M1 over three inner periods.
    auto first = start({"3", "1", ChartMode::RadialV1});
    ok = save(first.graph, dir, "graph_radial_velocity.png") && ok;
    first.graph->hide();

    // Kozai-Lidov cycles: both eccentricities over 5000 inner periods.
    auto second = start({"5000", "100", ChartMode::Eccentricity});
    ok = save(second.graph, dir, "graph_eccentricity.png") && ok;
    ok = save(&form, dir, "main_window.png") && ok;
    second.graph->hide();

    // The three bodies about the inner pair's centre of mass.
    auto third = start({"300", "10", ChartMode::Orbits123});
    ok = save(third.orbit, dir, "orbits_three_bodies.png") && ok;

    // Back to the defaults.
    form.field("Tmax")->setText(setting_by_name("Tmax")->default_text);
    form.field("Ist")->setText(setting_by_name("Ist")->default_text);
    form.check_chart_mode(ChartMode::RadialV1);
    return ok ? 0 : 1;
}

}  // namespace orbivex
