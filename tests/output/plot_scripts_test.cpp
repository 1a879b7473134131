// The five gnuplot scripts: exact texts, layout, titles.

#include "output/plot_scripts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace orbivex {
namespace {

using test_support::lines_of;

// The templates, before substitution: every line indented by 20 spaces, the plot
// items separated by a comma and 25 spaces, the orbit script's last line ending with a
// space. Substituted with one formatted print: the title, then the data file thrice.
const char* const kAxes = R"tpl(                    set title "Semiaxes in %s" textcolor lt 1
                    set xlabel "Periods of inner binary"
                    set x2label "Millions of years"
                    set xtics nomirror
                    set x2tics
                    set ylabel "Inner semiaxes - a_12"
                    set y2label "Outer semiaxes - a_3"
                    set ytics nomirror
                    set y2tics
                    set grid
                    plot '%s' using 2:6 axes x2y2 with lines lt rgb "#ffffff" title "",                         '%s' using 1:6 axes x1y2 with lines title "a_3 (outer)",                         '%s' using 1:3 axes x1y1 with lines title "a_12 (inner)"
                    pause 1000
)tpl";

const char* const kEcce = R"tpl(                    set title "Eccentricities in %s" textcolor lt 1
                    set xlabel "Periods of inner binary"
                    set x2label "Millions of years"
                    set xtics nomirror
                    set x2tics
                    set ylabel "Inner eccentricity - e_12"
                    set y2label "Outer eccentricity - e_3"
                    set ytics nomirror
                    set y2tics
                    set grid
                    plot '%s' using 2:7 axes x2y2 with lines lt rgb "#ffffff" title "",                         '%s' using 1:7 axes x1y2 with lines title "e_3 (outer)",                         '%s' using 1:4 axes x1y1 with lines title "e_12 (inner)"
                    pause 1000
)tpl";

const char* const kIncl = R"tpl(                    set title "Inclinations in %s" textcolor lt 1
                    set xlabel "Periods of inner binary"
                    set x2label "Millions of years"
                    set xtics nomirror
                    set x2tics
                    set ylabel "Inner inclination - i_12"
                    set y2label "Outer inclination - i_3"
                    set ytics nomirror
                    set y2tics
                    set grid
                    plot '%s' using 2:8 axes x2y2 with lines lt rgb "#ffffff" title "",                         '%s' using 1:8 axes x1y2 with lines title "i_3 (outer)",                         '%s' using 1:5 axes x1y1 with lines title "i_12 (inner)"
                    pause 1000
)tpl";

const char* const kOrbits = R"tpl(                    set title "Orbits in %s" textcolor lt 1
                    splot                         '%s' using 3:4:5 with lines title "M1 (inner)",                         '%s' using 6:7:8 with lines title "M2 (inner)",                         '%s' using 9:10:11 with lines title "M3 (outer)"
                    pause 1000 
)tpl";

const char* const kRadial = R"tpl(                    set title "Radial velocities in %s" textcolor lt 1
                    set xlabel "Periods of inner binary"
                    set x2label "Millions of years"
                    set xtics nomirror
                    set x2tics
                    set ylabel "Radial velocity - M1"
                    set y2label "Radial velocity - M3"
                    set ytics nomirror
                    set y2tics
                    set grid
                    plot '%s' using 2:14 axes x2y2 with lines lt rgb "#ffffff" title "",                         '%s' using 1:14 with lines title "Radial V1 (inner)",                         '%s' using 1:20 with lines title "Radial V3 (outer)"
                    pause 1000
)tpl";

std::string substituted(const char* tmpl, const std::string& title, const std::string& file)
{
    char buf[4096];
    std::snprintf(buf, sizeof buf, tmpl, title.c_str(), file.c_str(), file.c_str(), file.c_str());
    return buf;
}

TEST(PlotScripts, ExactTextsForTheDefaultMasses)
{
    const std::string title = "NEWTONIAN case: M1= 1.2e+01; M2= 8.0e+00; M3= 3.0e+00";
    const auto scripts = make_plot_scripts(1700000000, 12.0, 8.0, 3.0, 0.0);
    const struct {
        const char* suffix;
        const char* tmpl;
        const char* data;
    } expected[] = {
        {"_gnuplotdata_axes.plt", kAxes, "1700000000_taei.txt"},
        {"_gnuplotdata_ecce.plt", kEcce, "1700000000_taei.txt"},
        {"_gnuplotdata_incl.plt", kIncl, "1700000000_taei.txt"},
        {"_gnuplotdata_orbits.plt", kOrbits, "1700000000_coor.txt"},
        {"_gnuplotdata_RadialV1&V3.plt", kRadial, "1700000000_coor.txt"},
    };
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(expected[k].suffix);
        EXPECT_STREQ(scripts[k].suffix, expected[k].suffix);
        EXPECT_EQ(scripts[k].text, substituted(expected[k].tmpl, title, expected[k].data));
        EXPECT_EQ(scripts[k].on_coordinates, k >= 3);
    }
}

TEST(PlotScripts, LayoutOfEveryScript)
{
    const std::string indent(20, ' ');
    const std::string gap = "," + std::string(25, ' ') + "'";
    for (const double clight : {0.0, 10000.0}) {
        const auto scripts = make_plot_scripts(5000000000, 0.5, 1.0, 2.0, clight);
        for (std::size_t k = 0; k < 5; ++k) {
            SCOPED_TRACE(scripts[k].suffix);
            const std::string& text = scripts[k].text;
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n');
            const auto lines = lines_of(text);
            EXPECT_EQ(lines.size(), k == 3 ? 3u : 12u);
            for (const auto& l : lines) {
                EXPECT_EQ(l.compare(0, 20, indent), 0) << l;
                ASSERT_GT(l.size(), 20u);
                EXPECT_NE(l[20], ' ') << l;
            }
            EXPECT_EQ(lines.back(), indent + (k == 3 ? "pause 1000 " : "pause 1000"));
            // The plot line: three items, the data file named by its 64-bit stamp.
            const std::string& plot = k == 3 ? lines[1] : lines[10];
            EXPECT_EQ(plot.compare(20, k == 3 ? 30 : 5, k == 3 ? "splot" + std::string(25, ' ') : "plot "), 0)
                << plot;
            std::size_t gaps = 0;
            for (std::size_t p = plot.find(gap); p != std::string::npos; p = plot.find(gap, p + 1)) ++gaps;
            EXPECT_EQ(gaps, 2u) << plot;
            const std::string data = k >= 3 ? "'5000000000_coor.txt'" : "'5000000000_taei.txt'";
            std::size_t names = 0;
            for (std::size_t p = plot.find(data); p != std::string::npos; p = plot.find(data, p + 1)) ++names;
            EXPECT_EQ(names, 3u) << plot;
            // The title names the case and the masses, 0.5 in exponent form.
            const std::string title = std::string(clight == 0.0 ? "NEWTONIAN" : "GENERAL RELATIVITY") +
                                      " case: M1= 5.0e-01; M2= 1.0e+00; M3= 2.0e+00\" textcolor lt 1";
            EXPECT_NE(lines[0].find(" in " + title), std::string::npos) << lines[0];
        }
    }
}

TEST(PlotScripts, TitleMassesInEightCharacterExponentForm)
{
    const struct {
        double m;
        const char* text;
    } cases[] = {{12.0, " 1.2e+01"},     {8.0, " 8.0e+00"},  {0.5, " 5.0e-01"},    {0.001, " 1.0e-03"},
                 {123456.0, " 1.2e+05"}, {0.25, " 2.5e-01"}, {1e-120, "1.0e-120"}, {-3.0, "-3.0e+00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(plot_title(c.m, 1.0, 1.0, 0.0),
                  std::string("NEWTONIAN case: M1=") + c.text + "; M2= 1.0e+00; M3= 1.0e+00");
        EXPECT_EQ(plot_title(1.0, 1.0, c.m, 10000.0),
                  std::string("GENERAL RELATIVITY case: M1= 1.0e+00; M2= 1.0e+00; M3=") + c.text);
    }
}

}  // namespace
}  // namespace orbivex
