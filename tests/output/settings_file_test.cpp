// Settings files: every setting survives the round trip bit for bit, and what cannot
// be read is refused naming the file and the key.

#include "output/settings_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orbivex {
namespace {

// The settings go out through settings_file_text, come back as text into a SettingsInput, and
// read_settings turns that into a fresh RunSettings to compare with the first.
TEST(SettingsFile, RoundTripIsBitForBit)
{
    RunSettings s;
    s.NS = 777, s.Ist = 13, s.Tmax = 1234.5678901234567;
    // 1.0 / 3.0 has no exact decimal form, so a writer that kept too few digits would bring back a
    // different double and fail the comparison below.
    s.M1 = 1.0 / 3.0, s.M2 = 8.123456789012345, s.M3 = 1e-300;
    s.ax1 = 13.123456789, s.ecc1 = 0.9123456789012, s.inc1 = -0.1, s.anom1 = 359.99999999999994;
    s.ax2 = 1e5, s.ecc2 = 0.0, s.inc2 = 89.9, s.Ome2 = 3e-17, s.peri2 = -180.0;
    s.clight = s.clight_gr();
    s.write_output = true, s.chart_mode = ChartMode::Orbits123;
    s.radius1 = 1.5, s.stop_ecc_in = 0.99, s.stop_a_in = 1e-4, s.max_seconds = 3600;
    s.table_csv = true;
    for (const Constants c : {Constants::Convention, Constants::Physical}) {
        s.constants = c;
        // Computed after constants is set, because the speed of light follows the chosen
        // constants; in the other order s would carry the previous pass's value.
        s.clight = s.clight_gr();
        SettingsInput in = default_settings_input();
        read_settings_text(settings_file_text(s), "s.toml", in);
        RunSettings back;
        read_settings(in, back);
        for (const SettingField& f : setting_fields()) {
            // value is a pointer to a double member. It is null for the counts, which must be
            // skipped before the dereference and are compared by name after the loop.
            if (f.value == nullptr) continue;  // the counts, below
            // Comparing bytes also tells -0.0 from 0.0, which == treats as equal.
            EXPECT_EQ(std::memcmp(&(back.*f.value), &(s.*f.value), sizeof(double)), 0) << f.name;
        }
        EXPECT_EQ(back.NS, s.NS);
        EXPECT_EQ(back.Ist, s.Ist);
        for (const SettingField& f : option_fields())
            EXPECT_EQ(setting_text(back, f), setting_text(s, f)) << f.name;
        EXPECT_EQ(back.clight, s.clight);
        EXPECT_EQ(back.write_output, true);
        EXPECT_EQ(back.chart_mode, ChartMode::Orbits123);
        EXPECT_EQ(back.table_csv, true);
        EXPECT_EQ(back.constants, c);
        // Written again, the text is the same.
        EXPECT_EQ(settings_file_text(back), settings_file_text(s));
    }
}

// Each text must make read_settings_text throw a SettingsError whose whole message matches,
// beginning with the file name passed in.
TEST(SettingsFile, RefusalsNameTheFileAndTheKey)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"Mass = 3\n", "s.toml: Mass: unknown key"},
        {"gr = yes\n", "s.toml: gr: 'yes' is not true or false"},
        {"chart = \"Pie\"\n",
         "s.toml: chart: 'Pie' is not a chart (Semiaxes, Eccentricity, ..., Obliquities)"},
        {"table = \"xlsx\"\n", "s.toml: table: 'xlsx' is not csv or none"},
        {"[extra]\nNS = 5\n", "s.toml: extra.NS: unknown section"},
    };
    for (const auto& c : cases) {
        SettingsInput in = default_settings_input();
        try {
            read_settings_text(c.text, "s.toml", in);
            // Reached only when nothing was thrown; the failure is recorded and the remaining rows
            // still run.
            ADD_FAILURE() << c.text << " accepted";
        } catch (const SettingsError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The run record's own sections are passed over; numbers are checked later.
    SettingsInput in = default_settings_input();
    // Unlike [extra] above, [record] and [result] raise no error. M1 is held as the text 2,5
    // without its quotes, since this step does not convert numbers.
    read_settings_text("M1 = \"2,5\"\n[record]\nprogram = \"x\"\n[result]\nreason = \"completed\"\n",
                       "r.toml", in);
    EXPECT_EQ(in.text(*setting_by_name("M1")), "2,5");
    // A file that cannot be opened is reported with the same exception type as a bad key.
    EXPECT_THROW(read_settings_file("/nonexistent/s.toml", in), SettingsError);
}

}  // namespace
}  // namespace orbivex
