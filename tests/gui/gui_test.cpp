// The desktop windows driven as a person would: fields typed, buttons clicked, runs
// watched through the windows' own widgets.

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <memory>
#include <string_view>
#include <tuple>

#include "app/OrbivexSource.h"
#include "app/run_options_dialog.h"
#include "app/stop_signals.h"
#include "integrator/stumpff.h"
#include "output/example_settings.h"
#include "output/run_files.h"
#include "output/settings_file.h"
#include "run/methods.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"
#include "support/run_driver_access.h"

using namespace orbivex;

namespace {

// Closes every modal message box as soon as it is up and remembers what it said.
class MessageCatcher {
public:
    MessageCatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                captions << box->windowTitle();
                texts << box->text();
                box->accept();
            }
        });
        timer_.start();
    }
    QStringList captions, texts;

private:
    QTimer timer_;
};

int line_count(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return static_cast<int>(f.readAll().count('\n'));
}

QString only_file(const QString& suffix)
{
    const QStringList found = QDir::current().entryList({"*_" + suffix}, QDir::Files);
    return found.size() == 1 ? found[0] : QString();
}

}  // namespace

class GuiTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    QString start_dir_;
    StartupWindows windows_;
    TForm1* form_ = nullptr;

    void press_start() { QTest::mouseClick(form_->Button1, Qt::LeftButton); }
    TForm2* graph() { return form_->run_windows().back().graph; }
    TForm3* orbit() { return form_->run_windows().back().orbit; }
    // Runs fn at output point n of the next run.
    template <class F>
    void at_output_point(qint64 n, F fn)
    {
        connect(form_, &TForm1::output_point, form_, [n, fn](qint64 k) {
            if (k == n) fn();
        });
    }

private slots:
    void init()
    {
        // Runs that write files write them into a fresh folder, never the source tree.
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        start_dir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp_->path()));
        windows_ = create_startup_windows();
        form_ = windows_.Form1.get();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
    }

    void cleanup()
    {
        windows_ = {};
        form_ = nullptr;
        QDir::setCurrent(start_dir_);
        tmp_.reset();
    }

    void startupShowsOnlyTheMainWindowWithItsDefaults()
    {
        QWidgetList shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) shown << w;
        QCOMPARE(shown, QWidgetList{form_});
        QCOMPARE(form_->windowTitle(),
                 QString("Orbivex (Algorithm by Ilvar Brennard, implementation by Qualtis)"));
        QCOMPARE(form_->size(), QSize(901, 530));

        const char* defaults[20] = {"1000", "1",   "3",   "1",  "15",  "12", "8",   "3", "13", "0.94",
                                    "38",   "100", "0.3", "85", "175", "-1", "-30", "0", "0",  "0"};
        for (int k = 0; k < 20; ++k) {
            auto* e = form_->findChild<QLineEdit*>(QString("Edit%1").arg(k + 1));
            QVERIFY2(e, qPrintable(QString("Edit%1").arg(k + 1)));
            QCOMPARE(e->text(), QString(defaults[k]));
        }
        const QStringList captions = {
            "Steps per period",   "of inner bynary", "Acceding node longitude",
            "Acceding node long", "Major semiaxe ",  "INNER ORBIT ",
            "OUTER ORBIT ",       "MASSES",          "(See Brennard 1997 CemDA 67:145-165)"};
        QStringList texts;
        for (QLabel* l : form_->findChildren<QLabel*>()) texts << l->text();
        for (const QString& c : captions) QVERIFY2(texts.contains(c), qPrintable(c));

        QCOMPARE(form_->findChild<QCheckBox*>("CheckBox1")->text(), QString("Genetal Relativity ON"));
        QCOMPARE(form_->findChild<QCheckBox*>("CheckBox2")->text(), QString("Write output data"));
        QVERIFY(!form_->CheckBox1->isChecked() && !form_->CheckBox2->isChecked());
        QCOMPARE(form_->findChild<QGroupBox*>("GroupBox1")->title(), QString("Draw live chart"));
        const char* radio[8] = {"Semiaxes",
                                "Eccentricity",
                                "Inclinations",
                                "None",
                                "Orbits 1, 2 in x-y plane",
                                "Radial v1 (z-direction)",
                                "Radial v1, v3 (z-direction)",
                                "Orbits 1, 2, 3 in x-y plane"};
        for (int k = 0; k < 8; ++k) {
            auto* r = form_->findChild<QRadioButton*>(QString("RadioButton%1").arg(k + 1));
            QVERIFY(r);
            QCOMPARE(r->text(), QString(radio[k]));
            QCOMPARE(r->isChecked(), k == 5);
        }
        QCOMPARE(form_->findChild<QPushButton*>("Button1")->text(), QString("Start calculation"));
        QCOMPARE(form_->findChild<QPushButton*>("Button2")->text(), QString("STOP"));
        QCOMPARE(form_->findChild<QProgressBar*>("ProgressBar1")->width(), 633);
        for (const char* name : {"LEcc1Max", "LEcc2Max", "TimeLabel"})
            QVERIFY(QFontInfo(form_->findChild<QLabel*>(name)->font()).fixedPitch());
    }

    void defaultStartPlotsRadialVelocityAndWritesNoFile()
    {
        QString first_inner, first_outer, first_time;
        bool start_enabled_during_run = true;
        at_output_point(1, [&] {
            first_inner = form_->LEcc1Max->text();
            first_outer = form_->LEcc2Max->text();
            first_time = form_->TimeLabel->text();
            start_enabled_during_run = form_->Button1->isEnabled();
        });
        press_start();

        // The first progress display shows the initial extremes.
        QCOMPARE(first_inner, QString("Inner eccentricity: 0.000 - 1.000 = -1.000"));
        QCOMPARE(first_outer, QString("Outer eccentricity: 0.000 - 1.000 = -1.000"));
        QVERIFY(QRegularExpression(R"(^Time processed [ \d]{5}\.\d sec$)").match(first_time).hasMatch());
        QVERIFY(!start_enabled_during_run);
        QVERIFY(form_->Button1->isEnabled());
        QCOMPARE(form_->ProgressBar1->value(), 100);

        const RunResult r = *form_->last_result();
        QCOMPARE(r.end, EndReason::Completed);
        QCOMPARE(QDir::current().entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});

        QCOMPARE(form_->run_windows().size(), std::size_t{1});
        TForm2* g = graph();
        QVERIFY(g->isVisible());
        QVERIFY(!orbit()->isVisible());
        QCOMPARE(g->windowTitle(), QString("Graph results"));
        QCOMPARE(g->size(), QSize(1018, 600));
        QCOMPARE(g->Chart1->xAxis2->label(), QString("Years"));
        QCOMPARE(g->Chart1->yAxis->label(), QString("Radial Velocity 1, km/s"));
        QCOMPARE(g->Chart1->yAxis2->label(), QString(""));
        QCOMPARE(g->Chart1->xAxis->label(), QString("Periods of inner binary"));
        QCOMPARE(g->label(1)->text(), QString("Precision (steps)\t1000"));
        QCOMPARE(g->label(19)->text(), QString("General Relativity is OFF"));

        // Blue on the top and left axes, vermillion on the bottom and right axes.
        QCOMPARE(g->Series1->keyAxis(), g->Chart1->xAxis2);
        QCOMPARE(g->Series1->valueAxis(), g->Chart1->yAxis);
        QCOMPARE(g->Series2->keyAxis(), g->Chart1->xAxis);
        QCOMPARE(g->Series2->valueAxis(), g->Chart1->yAxis2);
        QCOMPARE(g->Series1->pen().color(), QColor(0x00, 0x72, 0xB2));
        QCOMPARE(g->Series2->pen().color(), QColor(0xD5, 0x5E, 0x00));

        // Every output point plotted twice: the same velocity against years (blue) and
        // against inner periods (vermillion). Years per inner period is the Keplerian period
        // sqrt(a^3 / (M1 + M2)) = sqrt(13^3 / 20) = 10.481 years.
        const auto s1 = g->Series1->data();
        const auto s2 = g->Series2->data();
        QCOMPARE(s1->size(), static_cast<int>(r.output_points));
        QCOMPARE(s2->size(), static_cast<int>(r.output_points));
        const int last = s2->size() - 1;
        QVERIFY(s2->at(last)->key >= 3.0);
        QVERIFY(s2->at(last - 1)->key < 3.0);
        for (int k : {0, last / 2, last}) {
            QCOMPARE(s1->at(k)->value, s2->at(k)->value);
            QVERIFY(std::abs(s1->at(k)->key / s2->at(k)->key / 10.481 - 1.0) < 0.01);
        }
        // The eccentric inner orbit swings M1 (12 of 20 solar masses, a = 13 AU, e = 0.94,
        // i = 38 deg) through tens of km/s along z near periapsis.
        double vmin = 0.0;
        for (int k = 0; k <= last; ++k) vmin = std::min(vmin, s1->at(k)->value);
        QVERIFY(vmin < -20.0 && vmin > -200.0);
    }

    void stopWithNoRunThenStartRunsNormally()
    {
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        press_start();
        QCOMPARE(form_->last_result()->end, EndReason::Completed);
        QVERIFY(form_->last_result()->t_periods >= 3.0);
    }

    void refusedSettingsShowTheirMessageAndDoNotRun_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("text");
        QTest::newRow("not a number") << QString("ax1") << "abc";
        QTest::newRow("Ist zero") << QString("Ist") << "0";
        QTest::newRow("eccentricity one") << QString("ecc1") << "1";
    }

    void refusedSettingsShowTheirMessageAndDoNotRun()
    {
        QFETCH(QString, setting);
        QFETCH(QString, text);
        form_->field(setting.toUtf8().constData())->setText(text);
        // The message is the reader's own; one that does not name its field is preceded by
        // the field as the window shows it.
        QString expected;
        try {
            RunSettings rs;
            read_settings(form_->settings_input(), rs);
        } catch (const SettingsError& e) {
            expected = e.what();
        }
        QVERIFY(!expected.isEmpty());
        if (text == "abc") {
            QCOMPARE(expected, QString("'abc' is not a valid floating point value"));
            expected = "Inner orbit, Major semiaxe: " + expected;
        }

        MessageCatcher catcher;
        press_start();
        QCOMPARE(catcher.texts, QStringList{expected});
        QVERIFY(form_->run_windows().empty());
        QVERIFY(!form_->last_result());
        QVERIFY(form_->Button1->isEnabled());
    }

    void stopButtonsEndTheRunAtTheNextOutputPoint_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("mode");
        QTest::newRow("main window") << "main" << static_cast<int>(ChartMode::RadialV1);
        QTest::newRow("graph window") << "graph" << static_cast<int>(ChartMode::Eccentricity);
        QTest::newRow("orbit window") << "orbit" << static_cast<int>(ChartMode::Orbits12);
    }

    void stopButtonsEndTheRunAtTheNextOutputPoint()
    {
        QFETCH(QString, button);
        QFETCH(int, mode);
        form_->check_chart_mode(static_cast<ChartMode>(mode));
        form_->field("Tmax")->setText("1000");
        at_output_point(7, [&] {
            QPushButton* stop = button == "main"    ? form_->Button2
                                : button == "graph" ? graph()->Button1
                                                    : orbit()->Button1;
            QVERIFY(stop->isVisible());
            QTest::mouseClick(stop, Qt::LeftButton);
        });
        press_start();
        QCOMPARE(form_->last_result()->end, EndReason::Stopped);
        QCOMPARE(form_->last_result()->output_points, 7);
    }

    void writeOutputTickedAgainResumesTheRows()
    {
        form_->CheckBox2->setChecked(true);
        form_->field("Tmax")->setText("0.1");
        at_output_point(10, [&] { QTest::mouseClick(form_->CheckBox2, Qt::LeftButton); });
        at_output_point(30, [&] { QTest::mouseClick(form_->CheckBox2, Qt::LeftButton); });
        press_start();
        const RunResult r = *form_->last_result();
        QCOMPARE(r.end, EndReason::Completed);
        QVERIFY(r.output_points > 40);
        QVERIFY(form_->CheckBox2->isChecked());
        // Points 11 to 30 fell in the pause.
        QCOMPARE(line_count(only_file("taei.txt")), static_cast<int>(r.output_points) - 20);
        QCOMPARE(line_count(only_file("coor.txt")), static_cast<int>(r.output_points) - 20);
        QVERIFY(form_->LFiles->text().contains(QDir::current().absolutePath()));
        QVERIFY(form_->LFiles->text().contains(only_file("taei.txt").section('_', 0, 0)));
    }

    void modeNoneShowsNoChartButWritesFiles()
    {
        form_->check_chart_mode(ChartMode::None);
        form_->CheckBox2->setChecked(true);
        form_->field("Tmax")->setText("0.2");
        press_start();
        const RunResult r = *form_->last_result();
        QCOMPARE(r.end, EndReason::Completed);
        QVERIFY(!graph()->isVisible() && !orbit()->isVisible());
        QCOMPARE(graph()->point_count() + orbit()->point_count(), 0);
        QCOMPARE(form_->ProgressBar1->value(), 100);
        for (const char* suffix :
             {"inputdata.txt", "gnuplotdata_axes.plt", "gnuplotdata_ecce.plt", "gnuplotdata_incl.plt",
              "gnuplotdata_orbits.plt", "gnuplotdata_RadialV1&V3.plt"})
            QVERIFY2(!only_file(suffix).isEmpty(), suffix);
        QCOMPARE(line_count(only_file("taei.txt")), static_cast<int>(r.output_points));
        QCOMPARE(line_count(only_file("coor.txt")), static_cast<int>(r.output_points));
    }

    void orbitModesDrawAboutTheInnerCentreOfMass_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("half_width");
        QTest::addColumn<int>("bodies");
        QTest::newRow("Orbits 1, 2") << static_cast<int>(ChartMode::Orbits12) << 15.6 << 2;
        QTest::newRow("Orbits 1, 2, 3") << static_cast<int>(ChartMode::Orbits123) << 120.0 << 3;
    }

    void orbitModesDrawAboutTheInnerCentreOfMass()
    {
        QFETCH(int, mode);
        QFETCH(double, half_width);
        QFETCH(int, bodies);
        form_->check_chart_mode(static_cast<ChartMode>(mode));
        form_->field("Tmax")->setText("0.5");
        press_start();
        const qint64 points = form_->last_result()->output_points;

        TForm3* o = orbit();
        QVERIFY(o->isVisible());
        QVERIFY(!graph()->isVisible());
        QCOMPARE(graph()->label(7)->text(), QString("Semiaxe 1 (a.u.)\t13"));
        QCOMPARE(o->size(), QSize(829, 653));
        // Told apart from the graph window in the task bar and the Chart windows menu.
        QCOMPARE(o->windowTitle(), QString("Orbits"));
        QVERIFY(o->windowTitle() != graph()->windowTitle());
        QCOMPARE(o->Chart1->xAxis->range().lower, -half_width);
        QCOMPARE(o->Chart1->xAxis->range().upper, half_width);
        QCOMPARE(o->Chart1->yAxis->range().lower, -half_width);
        QCOMPARE(o->Chart1->yAxis->range().upper, half_width);
        QCOMPARE(o->Chart1->xAxis->label(), QString("Distance, au"));
        QCOMPARE(o->Chart1->yAxis->label(), QString("Distance, au"));

        QCPCurve* series[3] = {o->Series1, o->Series2, o->Series3};
        const QColor colours[3] = {QColor(0x00, 0x72, 0xB2), QColor(0xD5, 0x5E, 0x00),
                                   QColor(0x00, 0x9E, 0x73)};
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(series[k]->pen().color(), colours[k]);
            QCOMPARE(series[k]->pen().width(), 2);
            QCOMPARE(series[k]->data()->size(), k < bodies ? static_cast<int>(points) : 0);
        }
        // About the inner pair's centre of mass: M1 x1 + M2 x2 = 0 with M1 = 12, M2 = 8,
        // and the points of one body are kept in the order they came.
        const auto d1 = o->Series1->data();
        const auto d2 = o->Series2->data();
        for (int k = 0; k < d1->size(); k += 97) {
            QVERIFY(std::abs(12.0 * d1->at(k)->key + 8.0 * d2->at(k)->key) < 1e-9);
            QVERIFY(std::abs(12.0 * d1->at(k)->value + 8.0 * d2->at(k)->value) < 1e-9);
            QCOMPARE(d1->at(k)->t, static_cast<double>(k));
        }
    }

    // The drawn paths pass through their points, after the run's repaints and again
    // after the view changes.
    void orbitPathsAreDrawnThroughTheirPoints()
    {
        form_->check_chart_mode(ChartMode::Orbits12);
        form_->field("Tmax")->setText("1.2");
        press_start();
        TForm3* o = orbit();
        const auto curve_pixel_near = [o](const QImage& img, double x, double y, QRgb want) {
            const int px = static_cast<int>(std::lround(o->Chart1->xAxis->coordToPixel(x)));
            const int py = static_cast<int>(std::lround(o->Chart1->yAxis->coordToPixel(y)));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QRgb c = img.pixel(px + dx, py + dy);
                    if (std::abs(qRed(c) - qRed(want)) < 60 && std::abs(qGreen(c) - qGreen(want)) < 60 &&
                        std::abs(qBlue(c) - qBlue(want)) < 60)
                        return true;
                }
            return false;
        };
        for (double zoom : {1.0, 0.5}) {
            o->Chart1->xAxis->setRange(-15.6 * zoom, 15.6 * zoom);
            o->Chart1->yAxis->setRange(-15.6 * zoom, 15.6 * zoom);
            o->Chart1->replot();
            const QImage img = o->Chart1->grab().toImage();
            const auto d2 = o->Series2->data();  // M2 is drawn over M1: check M2
            int seen = 0, checked = 0;
            for (int k = 0; k < d2->size(); k += 53) {
                const double x = d2->at(k)->key, y = d2->at(k)->value;
                if (std::abs(x) > 15.0 * zoom || std::abs(y) > 15.0 * zoom) continue;
                ++checked;
                if (curve_pixel_near(img, x, y, qRgb(0xD5, 0x5E, 0x00))) ++seen;
            }
            QVERIFY(checked > 10);
            QCOMPARE(seen, checked);
        }
    }

    void resizingAChartWindowMovesChartLabelsAndStop()
    {
        press_start();
        ChartWindow* windows[2] = {graph(), orbit()};
        for (ChartWindow* w : windows) {
            w->show();
            w->resize(605, 500);
            QTRY_COMPARE(w->Chart1->width(), 400);
            QCOMPARE(w->Chart1->height(), 457);
            for (int n = 1; n <= 19; ++n) QCOMPARE(w->label(n)->x(), 405);
            QCOMPARE(w->label(1)->y(), 8);
            QCOMPARE(w->label(19)->y(), 472);
            QCOMPARE(w->Button1->pos(), QPoint(485, 410));
        }
    }

    void tabSkipsTheWeightsAndStop()
    {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_));
        form_->field("NS")->setFocus();
        QStringList visited;
        for (int k = 0; k < 40; ++k) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == form_->field("NS")) break;
        }
        QCOMPARE(visited.mid(0, 4), (QStringList{"Edit1", "Edit2", "Edit3", "Edit6"}));
        for (const char* skipped : {"Edit4", "Edit5", "Button2"}) QVERIFY(!visited.contains(skipped));
        for (int n = 1; n <= 20; ++n)
            if (n != 4 && n != 5) QVERIFY(visited.contains(QString("Edit%1").arg(n)));
        for (const char* reached : {"CheckBox1", "CheckBox2", "RadioButton6", "Button1"})
            QVERIFY2(visited.contains(reached), reached);
    }

    void closingTheMainWindowDuringARunKeepsEveryRow()
    {
        form_->CheckBox2->setChecked(true);
        form_->field("Tmax")->setText("1000");
        QSignalSpy closed(form_, &TForm1::closed);
        at_output_point(20, [&] { QVERIFY(!form_->close()); });
        press_start();
        const RunResult r = *form_->last_result();
        QCOMPARE(r.end, EndReason::Stopped);
        QCOMPARE(r.output_points, 20);
        QCOMPARE(line_count(only_file("taei.txt")), 20);
        QCOMPARE(line_count(only_file("coor.txt")), 20);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form_->isVisible());
    }

    // A run whose numbers stop being finite ends there and says so.
    void nonFiniteRunEndsWithAMessage()
    {
        MessageCatcher messages;
        form_->field("M1")->setText("1e-300");
        press_start();
        QCOMPARE(form_->last_result()->end, EndReason::NotFinite);
        // The c-functions' warning comes first: the overflow that made the NaN.
        QCOMPARE(messages.texts.size(), 2);
        QCOMPARE(messages.texts.last(), QString("The run failed: numbers not finite after 0 inner periods"));
    }

    // Radii set in the stop conditions dialog end a run at a collision; the message
    // says why and when, and the chart windows stay.
    void stopConditionsFromTheDialogEndTheRun()
    {
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<RunOptionsDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            d->field("radius1")->setText("1.2");
            d->field("radius2")->setText("1.2");
            d->accept();
        });
        QTest::mouseClick(form_->StopsButton, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(form_->run_options.text(option_fields()[0])), QString("1.2"));
        const char* binary[][2] = {{"M1", "1"},      {"M2", "1"},      {"M3", "1e-6"},   {"ax1", "1"},
                                   {"ecc1", "0.99"}, {"anom1", "190"}, {"ax2", "10000"}, {"ecc2", "0"},
                                   {"NS", "30"},     {"Tmax", "3"}};
        for (const auto& [name, text] : binary) form_->field(name)->setText(text);
        MessageCatcher messages;
        press_start();
        QCOMPARE(form_->last_result()->end, EndReason::Collision12);
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts[0].startsWith("The run ended: collision M1-M2 after 0.47"),
                 qPrintable(messages.texts[0]));
        QVERIFY(graph()->isVisible());
        QCOMPARE(form_->LStability->text(), QString());
    }

    // The table, the physical constants and a method, chosen in the run options dialog.
    void runOptionsWriteTheTableWithPhysicalConstants()
    {
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<RunOptionsDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            d->table_box()->setChecked(true);
            d->physical_button()->setChecked(true);
            QCOMPARE(d->method_box()->count(), static_cast<int>(orbivex::methods().size()));
            QCOMPARE(d->method_box()->currentText(), QString("leapfrog"));
            d->method_box()->setCurrentText("sbab4c");
            d->accept();
        });
        QTest::mouseClick(form_->StopsButton, Qt::LeftButton);
        QCOMPARE(form_->run_options.text("table"), std::string("csv"));
        QCOMPARE(form_->run_options.text("method"), std::string("sbab4c"));
        form_->CheckBox2->setChecked(true);
        form_->field("Tmax")->setText("0.01");
        press_start();
        QCOMPARE(form_->last_result()->end, EndReason::Completed);
        QFile table(only_file("table.csv"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QString header = QString::fromUtf8(table.readAll());
        QVERIFY(header.contains("# constants: physical"));
        QVERIFY(header.contains(" method=sbab4c\n"));
        QCOMPARE(line_count(only_file("table.csv")), line_count(only_file("coor.txt")) + 8);
        QVERIFY(form_->LAngMomError->text().startsWith("Rel. ang. momentum error"));
    }

    // The orbit-averaged engine chosen in the run options: a Kozai cycle charted from the
    // averaged elements, no files; a step count of its own is refused by name.
    void runOptionsRunTheOrbitAveragedEngine()
    {
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<RunOptionsDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            QCOMPARE(d->mode_box()->currentIndex(), 0);
            d->mode_box()->setCurrentIndex(1);
            d->accept();
        });
        QTest::mouseClick(form_->StopsButton, Qt::LeftButton);
        QCOMPARE(form_->run_options.text("mode"), std::string("secular"));
        const char* kozai[][2] = {{"M1", "1"},      {"M2", "1"},   {"M3", "1"},   {"ax1", "1"},
                                  {"ecc1", "0.01"}, {"inc1", "0"}, {"ax2", "10"}, {"ecc2", "0"},
                                  {"inc2", "65"},   {"Ome1", "0"}, {"Ome2", "0"}, {"Tmax", "2000"}};
        for (const auto& [name, text] : kozai) form_->field(name)->setText(text);
        form_->check_chart_mode(ChartMode::Eccentricity);
        form_->CheckBox2->setChecked(true);
        MessageCatcher messages;
        press_start();
        QCOMPARE(messages.texts.size(), 0);
        const RunResult r = *form_->last_result();
        QCOMPARE(r.end, EndReason::Completed);
        QCOMPARE(r.output_points, 1001);
        // The cycle's peak: the averaged e_max of this triple, about 0.78.
        QVERIFY2(r.e_in_max > 0.7 && r.e_in_max < 0.85, qPrintable(QString::number(r.e_in_max)));
        QVERIFY(graph()->isVisible());
        QVERIFY(graph()->Chart1->graph(0)->dataCount() > 0);
        QCOMPARE(QDir::current().entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});
        QVERIFY(form_->LFiles->text().contains("orbivex-cli --mode secular"));

        form_->field("NS")->setText("200");
        press_start();
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts[0].contains("no meaning in the orbit-averaged mode"),
                 qPrintable(messages.texts[0]));
    }

    // All of its groups make the form taller than a 768-pixel screen: it scrolls, and
    // OK and Cancel stay in view below it, the dialog with its frame fitting the screen.
    void runOptionsDialogFitsA768PixelScreen()
    {
        RunOptionsDialog d(default_settings_input(), form_);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        constexpr int kRoomForFrameAndPanel = 60;
        QVERIFY2(d.sizeHint().height() <= 768 - kRoomForFrameAndPanel,
                 qPrintable(QString::number(d.sizeHint().height())));
        QVERIFY2(d.height() <= 768 - kRoomForFrameAndPanel, qPrintable(QString::number(d.height())));
        auto* scroll = d.findChild<QScrollArea*>("OptionsScroll");
        auto* buttons = d.findChild<QDialogButtonBox*>("OptionsButtons");
        QVERIFY(scroll && buttons);
        QVERIFY(!scroll->isAncestorOf(buttons));
        QVERIFY(buttons->isVisible());
        QVERIFY(d.rect().contains(QRect(buttons->mapTo(&d, QPoint(0, 0)), buttons->size())));
        // The last field is reached by scrolling, and no field needs sideways scrolling.
        QVERIFY(scroll->widget()->height() > scroll->viewport()->height());
        scroll->ensureWidgetVisible(d.method_box());
        QVERIFY(!d.method_box()->visibleRegion().isEmpty());
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
    }

    // Tooltips from the settings table; legends that name the curves outside the data;
    // images at 300 dpi for a journal column, and SVG.
    void tooltipsLegendsAndPrintImages()
    {
        QCOMPARE(form_->field("ecc1")->toolTip(), QString("Inner eccentricity. Accepted: 0 ≤ e < 1."));
        QCOMPARE(
            form_->field("ax2")->toolTip(),
            QString(
                "Outer semi-major axis (M3 about the inner pair's centre of mass), in AU. Accepted: > 0."));
        form_->check_chart_mode(ChartMode::Eccentricity);
        press_start();
        TForm2* g = graph();
        g->Chart1->replot();
        QCPLegend* legend = g->Chart1->legend;
        QVERIFY(legend->visible());
        QCOMPARE(legend->itemCount(), 2);
        QCOMPARE(g->Series1->name(), QString("inner orbit (top and left axes)"));
        QCOMPARE(g->Series2->name(), QString("outer orbit (bottom and right axes)"));
        const QRect chart(QPoint(0, 0), g->Chart1->size());
        QVERIFY(chart.contains(legend->outerRect()));
        QVERIFY(!legend->outerRect().intersects(g->Chart1->axisRect()->rect()));

        const double scale = g->print_scale(3.5, 300);
        QCOMPARE(g->save_image("column.png", false, scale, 300), 0);
        const QImage column("column.png");
        QVERIFY(std::abs(column.width() - 1050) <= 1);
        QVERIFY(std::abs(column.dotsPerMeterX() - 11811) <= 1);  // 300 dpi
        QCOMPARE(g->save_image("chart.svg", false), 0);
        QCOMPARE(read_all("chart.svg").left(5), QByteArray("<?xml"));
        QCOMPARE(ChartWindow::image_file_name("r", "SVG drawing (*.svg)"), QString("r.svg"));
    }

    // Settings files from the File menu's actions, the last session, and the defaults.
    void settingsFilesSessionsAndDefaults()
    {
        form_->field("ax1")->setText("13.123456789");
        form_->CheckBox1->setChecked(true);
        form_->check_chart_mode(ChartMode::Eccentricity);
        form_->run_options.text(option_fields()[0]) = std::string(1, '2');
        QVERIFY(form_->save_settings_file("saved.toml"));
        form_->restore_defaults();
        QCOMPARE(form_->field("ax1")->text(), QString("13"));
        QVERIFY(!form_->CheckBox1->isChecked());
        QVERIFY(form_->open_settings_file("saved.toml"));
        QCOMPARE(form_->field("ax1")->text(), QString("13.123456789"));
        QVERIFY(form_->CheckBox1->isChecked());
        QCOMPARE(form_->checked_chart_mode(), ChartMode::Eccentricity);
        QCOMPARE(QString::fromStdString(form_->run_options.text(option_fields()[0])), QString("2"));

        // A file that cannot be read changes nothing and says why.
        QFile bad("bad.toml");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("Mass = 3\n");
        bad.close();
        MessageCatcher messages;
        QVERIFY(!form_->open_settings_file("bad.toml"));
        QCOMPARE(messages.texts, QStringList{"bad.toml: Mass: unknown key"});
        QCOMPARE(form_->field("ax1")->text(), QString("13.123456789"));

        // The last triple comes back at the next start, half-typed texts included.
        form_->field("M3")->setText("2,5");
        QSettings store("session.ini", QSettings::IniFormat);
        save_session(*form_, store);
        StartupWindows next = create_startup_windows();
        restore_session(*next.Form1, store);
        QCOMPARE(next.Form1->field("ax1")->text(), QString("13.123456789"));
        QCOMPARE(next.Form1->field("M3")->text(), QString("2,5"));
        QVERIFY(next.Form1->CheckBox1->isChecked());
    }

    // A triple that comes apart: the failure is named, the window warns of the
    // instability it was started with, and of the energy error of the close approaches
    // before (2e-6), beside it rather than in a second box.
    void unboundOrbitEndsTheRunWithAMessageAndAWarning()
    {
        const char* compact[][2] = {{"M1", "1"},     {"M2", "1"},    {"M3", "1"},     {"ax1", "1"},
                                    {"ecc1", "0.1"}, {"ax2", "2.5"}, {"ecc2", "0.3"}, {"inc1", "0"},
                                    {"inc2", "30"},  {"Tmax", "100"}};
        for (const auto& [name, text] : compact) form_->field(name)->setText(text);
        MessageCatcher messages;
        press_start();
        QCOMPARE(form_->last_result()->end, EndReason::InnerUnbound);
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts[0].startsWith("The run failed: inner orbit unbound after 0.515"),
                 qPrintable(messages.texts[0]));
        QCOMPARE(form_->LStability->text(), QString("Unstable triple (ratio 0.469); large error"));
        QVERIFY(form_->LStability->toolTip().contains("Mardling & Aarseth (2001)"));
        QVERIFY(
            form_->LStability->toolTip().contains("large error: the run's largest relative energy error"));
    }

    // SIGTERM during a run does what closing the window does: the run stops, its three
    // row files end at the same whole row, and the program closes.
    void terminationSignalStopsTheRunWithWholeRows()
    {
        StopSignals signals_in;
        connect(&signals_in, &StopSignals::stop_requested, form_, [this] { form_->close(); });
        form_->CheckBox2->setChecked(true);
        form_->field("Tmax")->setText("1000");
        QSignalSpy closed(form_, &TForm1::closed);
        at_output_point(20, [] { std::raise(SIGTERM); });
        press_start();
        const RunResult r = *form_->last_result();
        QCOMPARE(r.end, EndReason::Stopped);
        QVERIFY(r.output_points >= 20);
        for (const char* file : {"taei.txt", "coor.txt", "errorout.txt"})
            QCOMPARE(line_count(only_file(file)), static_cast<int>(r.output_points));
        QCOMPARE(signals_in.received(), SIGTERM);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form_->isVisible());
    }

    void tooLargeZWarningIsShownOncePerRunCaptionedLook()
    {
        form_->field("Tmax")->setText("0.05");
        for (qint64 n : {3, 4})
            at_output_point(n, [this] {
                double c[5];
                cfun(1.0e7, c, RunDriverTestAccess::simulation(form_->driver())->context().cfun_warnings);
            });
        MessageCatcher catcher;
        press_start();
        QCOMPARE(catcher.captions, QStringList{"Look"});
        QCOMPARE(catcher.texts, QStringList{"TOO LARGE Z IN CFUN! Z =    1.00000e+07"});
        QCOMPARE(form_->last_result()->cfun_warnings, std::uint64_t{2});
        QCOMPARE(form_->last_result()->end, EndReason::Completed);
    }

    void aClosedChartWindowComesBackFromTheChartWindowsMenu()
    {
        press_start();
        QPointer<TForm2> g = graph();
        QVERIFY(g->close());
        QVERIFY(g && !g->isVisible());
        QMenu* menu = form_->ChartsButton->menu();
        emit menu->aboutToShow();
        QAction* back = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().contains("Graph results")) back = a;
        QVERIFY(back);
        QVERIFY(back->text().contains("closed"));
        back->trigger();
        QVERIFY(g->isVisible());
    }

    void chartsSaveAsPngAndPdf()
    {
        press_start();
        TForm2* g = graph();
        QCOMPARE(g->save_image("chart.png", false), 0);
        QCOMPARE(QImage("chart.png").size(), g->Chart1->size());
        QCOMPARE(g->save_image("chart.pdf", false), 0);
        QFile pdf("chart.pdf");
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
        QCOMPARE(g->save_image("chart.txt", true), EINVAL);

        // An existing file is replaced only when the user said so; a link at the name
        // is replaced, never written through.
        QFile::remove("chart.pdf");
        QVERIFY(QFile::copy("chart.png", "chart.pdf"));
        QCOMPARE(g->save_image("chart.pdf", false), EEXIST);
        QVERIFY(QFile("chart.pdf").open(QIODevice::ReadOnly));
        QCOMPARE(QImage("chart.pdf", "PNG").size(), g->Chart1->size());
        QCOMPARE(g->save_image("chart.pdf", true), 0);
        QVERIFY(QFile::link("chart.png", "link.png"));
        const QByteArray before = read_all("chart.png");
        QCOMPARE(g->save_image("link.png", false), EEXIST);
        QCOMPARE(g->save_image("link.png", true), 0);
        QVERIFY(!QFileInfo("link.png").isSymLink());
        QCOMPARE(read_all("chart.png"), before);

        // The overwrite question is about the file that will be written.
        QCOMPARE(ChartWindow::image_file_name("result", "PNG image (*.png)"), QString("result.png"));
        QCOMPARE(ChartWindow::image_file_name("result", "PDF document (*.pdf)"), QString("result.pdf"));
        QCOMPARE(ChartWindow::image_file_name("a.PDF", "PNG image (*.png)"), QString("a.PDF"));
        QCOMPARE(ChartWindow::image_file_name("a.txt", "PNG image (*.png)"), QString("a.txt.png"));
    }

    // File -> Resume run...: a checkpointed run (made here by the library, as the
    // command line makes one) goes on in the window to the Maximum time typed there,
    // byte for byte as a run that never stopped; a record without its checkpoint is
    // named and changes nothing.
    void resumeRunContinuesTheFilesOfARunRecord()
    {
        QVERIFY(QDir().mkpath("half") && QDir().mkpath("whole"));
        const auto library_run = [](const char* folder, double tmax, bool checkpoint) {
            RunSettings s;
            s.Tmax = tmax, s.Ist = 10, s.stamp = 1, s.write_output = true;
            RunFiles files(folder);
            RunDriver driver;
            if (checkpoint) driver.set_checkpoints(&files, 0.0);
            return driver.run(s, files).end;
        };
        QCOMPARE(library_run("half", 4, true), EndReason::Completed);
        QCOMPARE(library_run("whole", 8, false), EndReason::Completed);

        MessageCatcher messages;
        form_->field("Tmax")->setText("8");
        QVERIFY(form_->resume_run_file("half/1_run.toml"));
        QCOMPARE(messages.texts, QStringList{});
        QCOMPARE(form_->last_result()->end, EndReason::Completed);
        for (const char* f : {"1_taei.txt", "1_coor.txt", "1_errorout.txt", "1_inputdata.txt"})
            QVERIFY2(read_all(QString("half/") + f) == read_all(QString("whole/") + f), f);
        QCOMPARE(form_->field("Tmax")->text(), QString("8"));

        QVERIFY(QFile::remove("whole/1_checkpoint.bin") || !QFile::exists("whole/1_checkpoint.bin"));
        const QByteArray rows = read_all("whole/1_taei.txt");
        QVERIFY(!form_->resume_run_file("whole/1_run.toml"));
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts[0].contains("1_checkpoint.bin"), qPrintable(messages.texts[0]));
        QCOMPARE(read_all("whole/1_taei.txt"), rows);
    }

    // --help and --version answer before the window system is asked for anything: with
    // no display and the X11 platform forced, a window could not even be opened.
    void helpAndVersionOpenNoWindow()
    {
        const auto run = [](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.insert("QT_QPA_PLATFORM", "xcb");
            p.setProcessEnvironment(env);
            p.start(ORBIVEX_APP, args);
            const bool ended = p.waitForFinished(30000);
            if (!ended) p.kill(), p.waitForFinished(5000);
            return std::tuple{ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                              QString::fromUtf8(p.readAllStandardOutput())};
        };
        // The surroundings really have no window system for the program.
        QVERIFY(std::get<0>(run({})) != 0);
        for (const char* help : {"--help", "-h"}) {
            const auto [code, out] = run({help});
            QCOMPARE(code, 0);
            QVERIFY2(out.startsWith("Usage: orbivex"), qPrintable(out));
            QVERIFY2(out.contains("--screenshots FOLDER"), qPrintable(out));
        }
        const auto [code, out] = run({"--version"});
        QCOMPARE(code, 0);
        QCOMPARE(out, QString("orbivex " ORBIVEX_VERSION "\n"));
    }

    // The mutual inclination of the first output point, and of the last at the end.
    void mutualInclinationFollowsTheOutputPoints()
    {
        QCOMPARE(form_->LMutualInc->text(), QString("Mutual inclination"));
        QVERIFY(QFontInfo(form_->LMutualInc->font()).fixedPitch());
        const auto degrees = [](const QString& text) {
            const auto m =
                QRegularExpression(QString::fromUtf8("^Mutual inclination: +([0-9.]+)\u00B0$")).match(text);
            return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
        };
        QString first;
        at_output_point(1, [&] { first = form_->LMutualInc->text(); });
        form_->CheckBox2->setChecked(true);
        press_start();
        // The default orbits at the start: cos i = cos i1 cos i2 + sin i1 sin i2 cos(Ome1 -
        // Ome2) with 38, 85 and 175 - 0 degrees; one step later it has not moved by 0.001.
        const double d = M_PI / 180.0;
        const double start = std::acos(std::cos(38 * d) * std::cos(85 * d) +
                                       std::sin(38 * d) * std::sin(85 * d) * std::cos(175 * d)) /
                             d;
        QVERIFY2(std::abs(degrees(first) - start) < 0.006, qPrintable(first));
        // At the end: the last output point, as its row holds it.
        QFile taei(only_file("taei.txt"));
        QVERIFY(taei.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = taei.readAll().trimmed().split('\n');
        const double last = rows.back().simplified().split(' ').at(8).toDouble();
        QVERIFY(std::abs(last - start) > 1.0);  // the orbits did move
        QVERIFY2(std::abs(degrees(form_->LMutualInc->text()) - last) < 0.006,
                 qPrintable(form_->LMutualInc->text()));
    }

    void examplesFillTheFields_data()
    {
        QTest::addColumn<QString>("name");
        for (const ExampleSettings& e : example_settings()) QTest::newRow(e.name) << QString(e.name);
    }

    // Chosen from File > Examples, every key an example's file gives is in its field;
    // "Write output data" stays as the user left it.
    void examplesFillTheFields()
    {
        QFETCH(QString, name);
        const ExampleSettings* example = example_by_name(name.toStdString());
        QVERIFY(example);
        auto* action = form_->FileButton->menu()->findChild<QAction*>("Example_" + name);
        QVERIFY(action);
        QCOMPARE(action->text(), QString::fromUtf8(example->title));
        form_->field("NS")->setText("7");
        form_->CheckBox1->setChecked(std::string_view(example->name) != "relativistic");
        form_->CheckBox2->setChecked(true);
        action->trigger();
        int keys = 0, lines = 0;
        for (const QString& line : QString::fromUtf8(example->text).split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith('#')) continue;
            ++lines;
            const QString key = line.section(" = ", 0, 0), value = line.section(" = ", 1);
            const SettingField* f = schema_entry(key.toStdString());
            QVERIFY2(f != nullptr || key == "gr" || key == "chart", qPrintable(key));
            if (key == "gr")
                QCOMPARE(form_->CheckBox1->isChecked(), value == "true");
            else if (key == "chart")
                QCOMPARE(QString("\"%1\"").arg(chart_mode_name(form_->checked_chart_mode())), value);
            else if (f->edit > 0)
                QCOMPARE(form_->field(key.toUtf8().constData())->text(), value);
            else {  // a Run options setting (imut, tides, constants): as the run reads it
                RunSettings rs;
                read_settings(form_->settings_input(), rs);
                QCOMPARE(QString::fromStdString(setting_text(rs, *f)), QString(value).remove('"'));
            }
            ++keys;
        }
        QVERIFY(lines >= 20);  // the fields (or what replaces some), gr and chart
        QCOMPARE(keys, lines);
        QVERIFY(form_->CheckBox2->isChecked());
    }

    // The Kozai example: orbits set 65 degrees apart by imut (the placement about the
    // invariable plane is the core's, tested there), which the first output point shows.
    void kozaiExampleStartsAt65DegreesInTheInvariablePlane()
    {
        QVERIFY(form_->load_example("kozai"));
        RunSettings s;
        read_settings(form_->settings_input(), s);
        QCOMPARE(s.imut, 65.0);
        // The window shows the placement, not to be typed over: i1 + i2 = 65 with the
        // orbital angular momenta's x-y components cancelling (G = 1, L = mu sqrt(M a (1 - e^2))).
        const auto v = [this](const char* name) { return form_->field(name)->text().toDouble(); };
        QVERIFY(form_->field("inc1")->isReadOnly() && form_->field("inc2")->isReadOnly());
        QCOMPARE(v("Ome2") - v("Ome1"), 180.0);
        QVERIFY(std::abs(v("inc1") + v("inc2") - 65.0) < 2e-6);  // shown to 1e-6 degrees
        const double d = M_PI / 180.0, m12 = s.M1 + s.M2, m = m12 + s.M3;
        const double l_in = s.M1 * s.M2 / m12 * std::sqrt(m12 * s.ax1 * (1 - s.ecc1 * s.ecc1));
        const double l_out = m12 * s.M3 / m * std::sqrt(m * s.ax2 * (1 - s.ecc2 * s.ecc2));
        QVERIFY(std::abs(l_in * std::sin(v("inc1") * d) - l_out * std::sin(v("inc2") * d)) < 1e-7 * l_in);

        QString first;
        at_output_point(1, [&] { first = form_->LMutualInc->text(); });
        form_->field("Tmax")->setText("1");
        press_start();
        const auto m65 =
            QRegularExpression(QString::fromUtf8("^Mutual inclination: +(6[45]\\.[0-9]{2})\u00B0$"))
                .match(first);
        QVERIFY2(m65.hasMatch() && std::abs(m65.captured(1).toDouble() - 65.0) < 0.05, qPrintable(first));
    }

    static QByteArray read_all(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    GuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "gui_test.moc"
