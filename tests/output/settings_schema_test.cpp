// The settings schema: every setting of every kind is read back from the text the
// writer gives it, bit for bit, in every front end's form, and every bad value is
// refused with the setting named.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "output/settings_file.h"
#include "run/settings_reader.h"

namespace orbivex {
namespace {

// Values each kind must carry through a text: for numbers, ones whose shortest decimal
// form is long or whose exponent is extreme; a count's whole numbers; every choice.
std::vector<std::string> good_texts(const SettingField& f)
{
    if (f.kind != SettingKind::Number) {
        std::vector<std::string> names;
        for (int k = 0; f.choices[k] != nullptr; ++k) names.push_back(f.choices[k]);
        return names;
    }
    switch (f.range) {
        case SettingRange::Count:
            return {"1", "7", "2147483647"};
        case SettingRange::Positive:
            return {"0.1", "0.30000000000000004", "1e-300", "123456.78901234567"};
        case SettingRange::Eccentricity:
        case SettingRange::StopEccentricity:
            return {"0", "0.9999999999999999", "0.1"};
        case SettingRange::NonNegative:
            return {"0", "5e-324", "1.7976931348623157e+308"};
        case SettingRange::Any:
            return {"-180", "359.99999999999994", "3e-17", "-0"};
        case SettingRange::Inclination:
            return {"0", "180", "85.00000000000001"};
        case SettingRange::OptionalPositive:
            return {"1e-300", "0.30000000000000004", "1.7976931348623157e+308"};
    }
    return {};
}

// Texts each kind must refuse, and a word of the refusal.
std::vector<std::pair<std::string, std::string>> bad_texts(const SettingField& f)
{
    if (f.kind == SettingKind::Flag) return {{"yes", "is not true or false"}, {"", "is not true or false"}};
    if (f.kind == SettingKind::Choice) return {{"cvs", "is not "}, {"", "is not "}};
    std::vector<std::pair<std::string, std::string>> bad = {{"2,5", "is not a valid floating point value"},
                                                            {"1e999", "is not a valid floating point value"}};
    switch (f.range) {
        case SettingRange::Count:
            bad.push_back({"0", "must be at least 1"});
            bad.push_back({"3e9", "must be at most 2147483647"});
            break;
        case SettingRange::Positive:
            bad.push_back({"0", "must be greater than 0"});
            break;
        case SettingRange::Eccentricity:
        case SettingRange::StopEccentricity:
            bad.push_back({"1", "must be at least 0 and below 1"});
            break;
        case SettingRange::NonNegative:
            bad.push_back({"-1", "must be at least 0"});
            break;
        case SettingRange::Inclination:
            bad.push_back({"180.00000000000003", "must be from 0 to 180"});
            break;
        case SettingRange::OptionalPositive:
            bad.push_back({"0", "must be greater than 0"});
            break;
        case SettingRange::Any:
            break;
    }
    return bad;
}

TEST(SettingsSchema, EverySettingIsOneEntryWithAUniqueName)
{
    std::set<std::string> names;
    for (const SettingField* f : settings_schema()) {
        EXPECT_TRUE(names.insert(f->name).second) << f->name;
        EXPECT_EQ(schema_entry(f->name), f);
        // Its default text reads and writes back as itself.
        RunSettings s;
        read_setting(s, *f, f->default_text);
        EXPECT_EQ(setting_text(s, *f), f->default_text) << f->name;
    }
    for (const char* name : {"NS", "Tmax", "Ome2", "radius1", "max_seconds", "gr", "output", "chart", "table",
                             "constants", "method"})
        EXPECT_NE(schema_entry(name), nullptr) << name;
}

TEST(SettingsSchema, EveryValueReadsBackBitForBitInEveryFrontEndsForm)
{
    for (const SettingField* f : settings_schema()) {
        for (const std::string& text : good_texts(*f)) {
            SCOPED_TRACE(std::string(f->name) + " = " + text);
            RunSettings s;
            read_setting(s, *f, text);
            const std::string written = setting_text(s, *f);
            // The command line, a table cell and Python give the text to the reader.
            RunSettings back;
            read_setting(back, *f, written);
            EXPECT_EQ(setting_text(back, *f), written);
            if (f->kind == SettingKind::Number) {
                const double a = setting_value(s, *f), b = setting_value(back, *f);
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
                EXPECT_EQ(a, parse_number(text));
            } else {
                EXPECT_EQ(written, text);
            }
            // A settings file holds every setting at once (a Love number with the body's
            // radius and moment of inertia, which it needs).
            if (std::string_view(f->name).rfind("k2_", 0) == 0)
                s.radius1 = s.radius2 = 1.0, s.rg2_1 = s.rg2_2 = 0.1;
            // A spacing is read with a run length its time resolves (Tmax 0: none).
            if (std::string_view(f->name) == "output_every_years") s.Tmax = 0.0;
            SettingsInput in = default_settings_input();
            read_settings_text(settings_file_text(s), "s.toml", in);
            RunSettings from_file;
            read_settings(in, from_file);
            EXPECT_EQ(setting_text(from_file, *f), written);
        }
    }
}

TEST(SettingsSchema, EveryBadValueIsRefusedNamingTheSettingAndLeavesTheSettings)
{
    for (const SettingField* f : settings_schema()) {
        for (const auto& [text, words] : bad_texts(*f)) {
            SCOPED_TRACE(std::string(f->name) + " = '" + text + "'");
            RunSettings s;
            const std::string before = settings_file_text(s);
            try {
                read_setting(s, *f, text);
                ADD_FAILURE() << "taken";
            } catch (const SettingsError& e) {
                EXPECT_EQ(e.field(), f);
                EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("'" + text + "'"), std::string::npos) << e.what();
            }
            EXPECT_EQ(settings_file_text(s), before);
        }
    }
}

TEST(SettingsSchema, FlagsTakeOneAndZeroAndTheConstantsKeepRelativityOn)
{
    RunSettings s;
    read_setting(s, *schema_entry("gr"), "1");
    EXPECT_EQ(s.clight, CLIGHT_GR);
    // c follows the constants, in whichever order they are read.
    read_setting(s, *schema_entry("constants"), "physical");
    EXPECT_EQ(s.clight, CLIGHT_PHYSICAL);
    read_setting(s, *schema_entry("gr"), "0");
    EXPECT_EQ(s.clight, 0.0);
    read_setting(s, *schema_entry("gr"), "true");
    EXPECT_EQ(s.clight, CLIGHT_PHYSICAL);
}

}  // namespace
}  // namespace orbivex
