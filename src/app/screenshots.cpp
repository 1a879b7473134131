#include "app/screenshots.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/OrbivexSource.h"
#include "output/safe_file.h"

namespace orbivex {

namespace {

void settle()
{
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
}

bool save(QWidget* w, const QDir& dir, const char* name, bool overwrite)
{
    if (!w) return false;
    if (auto* chart = qobject_cast<ChartWindow*>(w)) chart->Chart1->replot();
    settle();
    const QString path = dir.filePath(name);
    QByteArray png;
    QBuffer buffer(&png);
    int err = buffer.open(QIODevice::WriteOnly) && w->grab().save(&buffer, "PNG") ? 0 : EIO;
    if (err == 0)
        err = write_file_replacing(QFile::encodeName(path).toStdString(),
                                   std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                                   overwrite);
    if (err == 0) {
        std::fprintf(stderr, "wrote %s\n", qPrintable(path));
    } else if (err == EEXIST) {
        std::fprintf(stderr, "not replacing %s (give --overwrite to replace the pictures)\n",
                     qPrintable(path));
    } else {
        std::fprintf(stderr, "could not write %s: %s\n", qPrintable(path), std::strerror(err));
    }
    return err == 0;
}

struct Run {
    const char* tmax;
    const char* ist;
    ChartMode mode;
};

}  // namespace

int make_screenshots(StartupWindows& windows, const QString& folder, bool overwrite)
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
    ok = save(first.graph, dir, "graph_radial_velocity.png", overwrite) && ok;
    first.graph->hide();

    // Kozai-Lidov cycles: the Kozai example (File > Examples), both eccentricities over
    // 5000 inner periods; the main window shows it with its last mutual inclination.
    form.load_example("kozai");
    form.Button1Click();
    settle();
    auto second = form.run_windows().back();
    ok = save(second.graph, dir, "graph_eccentricity.png", overwrite) && ok;
    ok = save(&form, dir, "main_window.png", overwrite) && ok;
    second.graph->hide();
    form.restore_defaults();

    // The three bodies about the inner pair's centre of mass.
    auto third = start({"300", "10", ChartMode::Orbits123});
    ok = save(third.orbit, dir, "orbits_three_bodies.png", overwrite) && ok;

    // Back to the defaults.
    form.field("Tmax")->setText(setting_by_name("Tmax")->default_text);
    form.field("Ist")->setText(setting_by_name("Ist")->default_text);
    form.check_chart_mode(ChartMode::RadialV1);
    return ok ? 0 : 1;
}

}  // namespace orbivex
