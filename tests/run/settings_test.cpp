// Reading a run's settings from the typed texts: number format, order and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "run/settings_fields.h"
#include "run/settings_reader.h"
#include "support/comma_locale.h"

namespace orbivex {
namespace {

// Edit fields by their number on the main window (Edit1 .. Edit20).
enum Field {
    // Counted from zero, so the enumerator for EditN has the value N - 1: Edit15 is 14. Code that
    // goes to the settings table adds 1 back, and code that starts from a table entry's edit
    // number subtracts 1 before casting.
    Edit1 = 0,
    Edit2,
    Edit3,
    Edit4,
    Edit5,
    Edit6,
    Edit7,
    Edit8,
    Edit9,
    Edit10,
    Edit11,
    Edit12,
    Edit13,
    Edit14,
    Edit15,
    Edit16,
    Edit17,
    Edit18,
    Edit19,
    Edit20
};

// The text of entry field Edit(f + 1).
std::string& edit(SettingsInput& in, Field f)
{
    // The lookup result is dereferenced unchecked, so f + 1 has to be an edit number the table
    // holds, here 1 to 20. The reference points into the caller's input, which lets a test assign
    // the text in place and requires that input to outlive it.
    return in.text(*setting_by_edit(f + 1));
}

// Builds an input where one text differs from the defaults. The defaults themselves are accepted,
// so a refusal of the result can be put down to that one field.
SettingsInput with(Field f, const std::string& text)
{
    SettingsInput in = default_settings_input();
    edit(in, f) = text;
    return in;
}

// Turns the outcome of a reading into a string that tests can compare: the message when the input
// is refused, empty when it is accepted. The settings read are thrown away. An exception of
// another type is not caught here and fails the calling test.
std::string refusal(const SettingsInput& in)
{
    RunSettings rs;
    try {
        read_settings(in, rs);
    } catch (const SettingsError& e) {
        return e.what();
    }
    return "";
}

TEST(SettingsReader, DefaultTexts)
{
    RunSettings rs;
    read_settings(default_settings_input(), rs);
    EXPECT_EQ(rs.NS, 1000);
    EXPECT_EQ(rs.Ist, 1);
    // The expected value is written as the same product, 3.0 from the text times the scale factor,
    // because EXPECT_EQ on doubles allows no rounding difference.
    EXPECT_EQ(rs.Tmax_scaled(), 3.0 * 0.15915494309189535);
    EXPECT_EQ(rs.a1, 1.0);
    EXPECT_EQ(rs.a2, 15.0);
    // The masses are checked through running sums: 20 for the first two and 23 with the third,
    // which leaves 3 for M3.
    EXPECT_EQ(rs.M1 + rs.M2, 20.0);
    EXPECT_EQ(rs.M1 + rs.M2 + rs.M3, 23.0);
    EXPECT_EQ(rs.ax1, 13.0);
    EXPECT_EQ(rs.ecc1, 0.94);
    EXPECT_EQ(rs.inc1, 38.0);
    EXPECT_EQ(rs.ax2, 100.0);
    EXPECT_EQ(rs.ecc2, 0.3);
    EXPECT_EQ(rs.inc2, 85.0);
    EXPECT_EQ(rs.Ome1, 175.0);
    EXPECT_EQ(rs.peri1, -1.0);
    EXPECT_EQ(rs.anom1, -30.0);
    EXPECT_EQ(rs.Ome2, 0.0);
    EXPECT_EQ(rs.peri2, 0.0);
    EXPECT_EQ(rs.anom2, 0.0);
    // With the relativity flag off the speed of light is 0, which stands for a Newtonian run. The
    // next test turns the flag on and expects 10000.
    EXPECT_EQ(rs.clight, 0.0);
    EXPECT_FALSE(rs.write_output);
    EXPECT_EQ(rs.chart_mode, ChartMode::RadialV1);
}

TEST(SettingsReader, EachFieldFeedsItsSetting)
{
    // Starts from an input without the default texts and fills in all twenty fields. Values such
    // as 176 for Edit15 and -2 for Edit16 differ from the defaults 175 and -1 and from their
    // neighbours, so a skipped or swapped field shows up.
    SettingsInput in;
    const char* texts[20] = {"7",  "3",   "2",    "1.5", "16",  "11", "9",   "4", "14", "0.5",
                             "39", "101", "0.25", "86",  "176", "-2", "-31", "1", "2",  "3"};
    for (int k = 0; k < 20; ++k) edit(in, static_cast<Field>(k)) = texts[k];
    // The speed of light has no entry field of its own among the twenty: this flag is what makes
    // the reader set clight to 10000.
    in.set_flag("gr", true);
    in.write_output = true;
    in.chart_mode = ChartMode::Orbits123;
    RunSettings rs;
    read_settings(in, rs);
    EXPECT_EQ(rs.NS, 7);
    EXPECT_EQ(rs.Ist, 3);
    EXPECT_EQ(rs.Tmax_scaled(), 2.0 * 0.15915494309189535);
    EXPECT_EQ(rs.a1, 1.5);
    EXPECT_EQ(rs.a2, 16.0);
    EXPECT_EQ(rs.M1, 11.0);
    EXPECT_EQ(rs.M2, 9.0);
    EXPECT_EQ(rs.M3, 4.0);
    EXPECT_EQ(rs.ax1, 14.0);
    EXPECT_EQ(rs.ecc1, 0.5);
    EXPECT_EQ(rs.inc1, 39.0);
    EXPECT_EQ(rs.ax2, 101.0);
    EXPECT_EQ(rs.ecc2, 0.25);
    EXPECT_EQ(rs.inc2, 86.0);
    EXPECT_EQ(rs.Ome1, 176.0);   // Edit15
    EXPECT_EQ(rs.peri1, -2.0);   // Edit16
    EXPECT_EQ(rs.anom1, -31.0);  // Edit17
    EXPECT_EQ(rs.Ome2, 1.0);     // Edit18
    EXPECT_EQ(rs.peri2, 2.0);    // Edit19
    EXPECT_EQ(rs.anom2, 3.0);    // Edit20
    EXPECT_EQ(rs.clight, 10000.0);
    EXPECT_TRUE(rs.write_output);
    EXPECT_EQ(rs.chart_mode, ChartMode::Orbits123);
}

// Each choice and flag is one text of the input: what set_input_text keeps reads into
// its own setting and no other, and an empty text is the setting's default.
TEST(SettingsReader, ChoicesAndFlagsAreTextsOfTheirOwn)
{
    const RunSettings defaults;
    for (const SettingField& f : choice_fields()) {
        SCOPED_TRACE(f.name);
        SettingsInput empty;
        // An input that was given nothing must report the same choice as default-constructed
        // settings, so the table's default text and the initial value in RunSettings cannot drift
        // apart.
        EXPECT_EQ(empty.choice(f), f.get_choice(defaults));
        // The choices form an array ended by a null pointer, and a choice's position in it is the
        // number get_choice returns. Reordering the names without the matching enum values
        // therefore breaks the check on k below.
        for (int k = 0; f.choices[k] != nullptr; ++k) {
            // A fresh input for each choice keeps an earlier choice from leaking into the check
            // that the other settings still have their defaults.
            SettingsInput in = default_settings_input();
            set_input_text(in, f, f.choices[k]);
            EXPECT_TRUE(in.was_given(f));
            EXPECT_EQ(input_text(in, f), f.choices[k]);
            RunSettings rs;
            read_settings(in, rs);
            EXPECT_EQ(f.get_choice(rs), k);
            // Every other setting keeps its default.
            for (const SettingField& other : choice_fields()) {
                // Entries are told apart by address, which works because both loops take
                // references into the same table. Iterating over copies would make the entry under
                // test look like another one and fail its default check.
                if (&other != &f) {
                    EXPECT_EQ(setting_text(rs, other), other.default_text) << other.name;
                }
            }
        }
    }
    // A flag's 1 and 0 are kept as true and false; a choice that is none is refused and
    // leaves the text as it was.
    const struct {
        const char* name;
        const char* text;
        // The text expected afterwards, whether the new one was accepted or not: "1" for gr is
        // stored as "true", while "xls" for table is refused and the earlier "none" stays.
        const char* kept;
    } cases[] = {
        {"gr", "1", "true"}, {"stop_roche", "0", "false"}, {"table", "xls", "none"}, {"gr", "yes", "false"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.text);
        SettingsInput in = default_settings_input();
        try {
            // The call may throw or return depending on the row, so nothing is demanded of it
            // here. The kept text compared after the try block decides both outcomes; the handler
            // just adds that the error names the right entry.
            set_input_text(in, *schema_entry(c.name), c.text);
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.field(), schema_entry(c.name));
        }
        EXPECT_EQ(in.text(c.name), c.kept);
    }
}

TEST(SettingsReader, StepCountsAreTruncatedTowardZero)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // 2147483647 is the largest 32-bit signed value. "2147483647.9" still fits because the
    // fraction is dropped first, whereas "2147483648" is refused in the range test further down.
    for (const Case c : {Case{"1000.9", 1000}, Case{"1.999", 1}, Case{"2e3", 2000},
                         Case{"2147483647", 2147483647}, Case{"2147483647.9", 2147483647}}) {
        RunSettings rs;
        read_settings(with(Edit1, c.text), rs);
        EXPECT_EQ(rs.NS, c.value) << c.text;
        read_settings(with(Edit2, c.text), rs);
        EXPECT_EQ(rs.Ist, c.value) << c.text;
    }
}

TEST(ParseNumber, AcceptsWhatAPersonTypesAsANumber)
{
    struct Case {
        const char* text;
        double value;
    };
    // Blanks and tabs around the number are skipped, and a digit may be missing on one side of the
    // point. A value too small for a double, "1e-400", becomes 0 and is accepted, while the
    // overflowing "1e400" is refused in the next test.
    const Case cases[] = {
        {"2.5", 2.5},     {" 2.5", 2.5},   {"2.5  ", 2.5}, {"\t-2.5\t", -2.5}, {"+2.5", 2.5},
        {"2.", 2.0},      {".5", 0.5},     {"-.5", -0.5},  {"25e-1", 2.5},     {"2.5E1", 25.0},
        {"2.5e+1", 25.0}, {"0.94", 0.94},  {"-30", -30.0}, {"007", 7.0},       {"1e308", 1e308},
        {"0", 0.0},       {"1e-400", 0.0}, {"0.1", 0.1},   {"-0", 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_number(c.text), c.value) << "'" << c.text << "'";
    }
    // The comparison in the loop cannot see the sign of zero, since -0.0 == 0.0 is true, so the
    // sign bit is checked separately.
    EXPECT_TRUE(std::signbit(parse_number("-0")));
}

TEST(ParseNumber, RefusesEverythingElseWithTheConversionMessage)
{
    // The last text is written as two adjacent literals on purpose: in a single one, the digit 2
    // would be taken as part of the hexadecimal escape before it.
    for (const char* text : {"",
                             " ",
                             "2,5",
                             "1.2.3",
                             "abc",
                             "nan",
                             "NaN",
                             "inf",
                             "-inf",
                             "infinity",
                             "0x10",
                             "1e",
                             "e5",
                             "1e+",
                             "+",
                             "-",
                             ".",
                             "+-1",
                             "--1",
                             "1 2",
                             "2.5f",
                             "1_000",
                             "1e400",
                             "-1e400",
                             "5 e3",
                             "1,000.5",
                             "\xc2\xa0"
                             "2"}) {
        try {
            parse_number(text);
            // ADD_FAILURE records the failure and carries on, so one wrongly accepted text does
            // not hide the results for those after it.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const SettingsError& e) {
            // The message quotes the text exactly as typed, blanks included: a single space gives
            // "' ' is not a valid floating point value".
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(text) + "' is not a valid floating point value");
        }
    }
}

// The first field that does not convert ends the reading; fields before it keep their
// new values, fields after it are not touched.
TEST(SettingsReader, ConversionErrorKeepsEarlierFields)
{
    SettingsInput in = default_settings_input();
    edit(in, Edit1) = "500";
    edit(in, Edit4) = "2";
    edit(in, Edit9) = "2,5";
    edit(in, Edit10) = "0.5";
    RunSettings rs;
    // -7 is neither the default 0.94 nor the typed 0.5, so finding it afterwards proves that
    // Edit10 was never stored. anom1 does the same for Edit17, much later in the order.
    rs.ecc1 = -7.0;
    rs.anom1 = -7.0;
    try {
        read_settings(in, rs);
        FAIL() << "2,5 was accepted";
    } catch (const SettingsError& e) {
        EXPECT_STREQ(e.what(), "'2,5' is not a valid floating point value");
    }
    // Edit1, Edit4 and Edit8 come before the bad Edit9 and have been stored. A caller that catches
    // the error therefore holds partly updated settings and must not treat them as unchanged.
    EXPECT_EQ(rs.NS, 500);
    EXPECT_EQ(rs.a1, 2.0);
    EXPECT_EQ(rs.M3, 3.0);
    EXPECT_EQ(rs.ecc1, -7.0);
    EXPECT_EQ(rs.anom1, -7.0);
}

// Settings that cannot give a meaningful run are refused with the field and the text.
TEST(SettingsReader, RefusedRangesNameTheFieldAndTheText)
{
    struct Case {
        Field field;
        const char* text;
        const char* name;
    };
    // Some rows are refused only after conversion: "0.9" for NS and "-0.5" for Ist truncate to 0,
    // below the least count of 1, and "1e-400" for M1 underflows to 0, which is not positive.
    const Case cases[] = {
        {Edit1, "0", "NS"},          {Edit1, "0.9", "NS"},    {Edit1, "-1000", "NS"},
        {Edit1, "2147483648", "NS"}, {Edit1, "1e12", "NS"},   {Edit2, "0", "Ist"},
        {Edit2, "-0.5", "Ist"},      {Edit2, "3e9", "Ist"},   {Edit4, "0", "a1"},
        {Edit4, "-1", "a1"},         {Edit5, "0", "a2"},      {Edit6, "0", "M1"},
        {Edit7, "-8", "M2"},         {Edit8, "0.0", "M3"},    {Edit9, "0", "ax1"},
        {Edit9, "-13", "ax1"},       {Edit10, "1", "ecc1"},   {Edit10, "-0.1", "ecc1"},
        {Edit10, "1.5", "ecc1"},     {Edit12, "0", "ax2"},    {Edit13, "1.0", "ecc2"},
        {Edit13, "-1e-9", "ecc2"},   {Edit6, "1e-400", "M1"},
    };
    for (const Case& c : cases) {
        // An accepted value gives an empty message, so both searches fail and the row is reported.
        // The text must appear as typed: "0.0" may not be shortened to "0".
        const std::string message = refusal(with(c.field, c.text));
        EXPECT_NE(message.find(c.name), std::string::npos) << c.text << ": " << message;
        EXPECT_NE(message.find(std::string("'") + c.text + "'"), std::string::npos)
            << c.text << ": " << message;
    }
}

TEST(SettingsReader, AnglesAndRunLengthTakeAnyFiniteValue)
{
    // Tmax (Edit3) is in this list with the angles, so a zero or negative run length is not
    // refused by the reader.
    for (Field f : {Edit3, Edit11, Edit14, Edit15, Edit16, Edit17, Edit18, Edit19, Edit20}) {
        for (const char* text : {"-1e6", "0", "-5", "720"}) {
            EXPECT_EQ(refusal(with(f, text)), "") << f << " " << text;
        }
    }
    // A circular orbit is a meaningful run.
    EXPECT_EQ(refusal(with(Edit10, "0")), "");
    EXPECT_EQ(refusal(with(Edit13, "0")), "");
}

// The settings table is the one place that ties a setting to its field, flag, default
// and range; check that its entries agree with each other and with the reader.
TEST(SettingsTable, FieldsNamesDefaultsAndRangesAgree)
{
    // Sets drop duplicates, so sizes equal to kSettingCount at the end show that no edit number
    // and no name is used twice.
    std::set<int> edits;
    std::set<std::string> names;
    const RunSettings typed_defaults;
    RunSettings read_defaults;
    read_settings(default_settings_input(), read_defaults);
    for (const SettingField& f : setting_fields()) {
        SCOPED_TRACE(f.name);
        edits.insert(f.edit);
        names.insert(f.name);
        EXPECT_EQ(setting_by_edit(f.edit), &f);
        EXPECT_EQ(setting_by_name(f.name), &f);
        // A default-constructed RunSettings holds the default texts, read.
        EXPECT_EQ(setting_value(typed_defaults, f), parse_number(f.default_text));
        EXPECT_EQ(setting_value(read_defaults, f), setting_value(typed_defaults, f));
        EXPECT_EQ(refusal(with(static_cast<Field>(f.edit - 1), f.default_text)), "");

        // The first value outside the range is refused, naming the field; the last
        // inside is accepted.
        const char* outside = nullptr;
        const char* inside = nullptr;
        switch (f.range) {
            case SettingRange::Count:
                // 0.99 truncates to a count of 0, so it lies just outside although it is nearly 1.
                outside = "0.99", inside = "1";
                break;
            case SettingRange::Positive:
                outside = "0", inside = "1e-300";
                break;
            case SettingRange::Eccentricity:
                outside = "1", inside = "0.9999999999";
                break;
            case SettingRange::Any:
                inside = "-1e300";
                break;
            case SettingRange::NonNegative:
            case SettingRange::StopEccentricity:
            case SettingRange::Inclination:
            case SettingRange::OptionalPositive:
                ADD_FAILURE() << "an option's range on a window field";
                break;
        }
        const Field field = static_cast<Field>(f.edit - 1);
        EXPECT_EQ(refusal(with(field, inside)), "") << inside;
        if (outside) {
            // Rebuilds the whole message from the table entry: for ecc2 with "1" it reads "Outer
            // eccentricity (ecc2) must be at least 0 and below 1, not '1'". Changing the wording
            // in the reader means changing it here too.
            EXPECT_EQ(refusal(with(field, outside)),
                      std::string(f.label) + " must be " +
                          (f.range == SettingRange::Count      ? "at least 1"
                           : f.range == SettingRange::Positive ? "greater than 0"
                                                               : "at least 0 and below 1") +
                          ", not '" + outside + "'");
            // refusal() gives back just the text, so the input is read again to get at the error's
            // field. Reusing read_defaults does no harm: the other texts are the defaults, and
            // this field's value has already been compared.
            try {
                read_settings(with(field, outside), read_defaults);
            } catch (const SettingsError& e) {
                EXPECT_EQ(e.field(), &f);
            }
        }
    }
    EXPECT_EQ(edits.size(), kSettingCount);
    EXPECT_EQ(*edits.begin(), 1);
    EXPECT_EQ(*edits.rbegin(), 20);
    EXPECT_EQ(names.size(), kSettingCount);

    // The windows' order: the run controls, the masses, then each orbit's six elements.
    std::string order;
    // The group order is not the Edit order: Ome1 is Edit15 but follows inc1, which is Edit11, so
    // that an orbit's elements stand together.
    for (const SettingField* f : settings_by_group()) order += std::string(f->name) + " ";
    EXPECT_EQ(order,
              "NS Ist Tmax a1 a2 M1 M2 M3 ax1 ecc1 inc1 Ome1 peri1 anom1 ax2 ecc2 inc2 Ome2 peri2 anom2 ");
}

// docs/cli.md documents the flags with the settings table's own words.
TEST(SettingsTable, CliDocumentShowsEverySettingAsTheTableDoes)
{
    // If the document cannot be opened, the text stays empty and the searches below fail, so a
    // wrong source directory is reported rather than passed over.
    std::ifstream doc(std::string(ORBIVEX_SOURCE_DIR) + "/docs/cli.md");
    std::stringstream text;
    text << doc.rdbuf();
    std::string expected;
    for (const SettingField* f : settings_by_group())
        expected += std::string("| `--") + f->name + "` | Edit" + std::to_string(f->edit) + " | " +
                    f->meaning + " | " + f->unit + " | " + f->default_text + " | " + range_doc(f->range) +
                    " |\n";
    // The rows are searched for as one block, so the document must have them adjacent, in this
    // order and with identical spacing. A changed meaning, unit, default or range in the table
    // requires the same edit in the document.
    EXPECT_NE(text.str().find(expected), std::string::npos) << "expected rows:\n" << expected;

    // The options in one table per group, in the schema's order.
    std::vector<std::string> groups;
    // Collects the group names in order of first appearance. They are held as strings so that
    // std::find compares their characters and not pointers.
    for (const SettingField& f : option_fields())
        if (std::find(groups.begin(), groups.end(), f.group) == groups.end()) groups.push_back(f.group);
    for (const std::string& group : groups) {
        std::string options;
        for (const SettingField& f : option_fields())
            if (group == f.group)
                options += "| `" + flag_name(f) + " " + f.type_name + "` | " + f.meaning + " | " + f.unit +
                           " | " + range_doc(f.range) + " |\n";
        EXPECT_NE(text.str().find(options), std::string::npos) << "expected rows:\n" << options;
    }
}

// Typed settings (a library or a script builds them without texts) are checked as the
// typed ones are, and named by the value's shortest exact form.
TEST(SettingsTable, TypedSettingsAreCheckedLikeTypedTexts)
{
    // Applies one change to default settings and returns the resulting message, or an empty string
    // if the check passes. Both returns are spelled as std::string because a lambda's deduced
    // return type must be the same in each.
    const auto message = [](auto change) {
        RunSettings s;
        change(s);
        try {
            check_settings(s);
        } catch (const SettingsError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([](RunSettings&) {}), "");
    EXPECT_EQ(message([](RunSettings& s) { s.Ist = 0; }),
              "Output after every ... steps (Ist) must be at least 1, not '0'");
    EXPECT_EQ(message([](RunSettings& s) { s.ecc2 = 1.0; }),
              "Outer eccentricity (ecc2) must be at least 0 and below 1, not '1'");
    EXPECT_EQ(message([](RunSettings& s) { s.M2 = -0.1; }), "Mass M2 must be greater than 0, not '-0.1'");
    // An inclination may have any finite value, so infinity is refused with a message of its own
    // instead of a range.
    EXPECT_EQ(message([](RunSettings& s) { s.inc1 = std::numeric_limits<double>::infinity(); }),
              "Inner inclination (inc1) must be a finite number, not 'inf'");
    // Comparisons with NaN are false, so a check written as "refuse if value <= 0" would let it
    // through. The test holds the check to refusing NaN, with the range's usual message.
    EXPECT_EQ(message([](RunSettings& s) { s.ax1 = std::numeric_limits<double>::quiet_NaN(); }),
              "Inner major semiaxe (ax1) must be greater than 0, not 'nan'");
    EXPECT_EQ(message([](RunSettings& s) { s.clight = -1.0; }),
              "Speed of light (clight) must be 0 (Newtonian) or greater than 0, not '-1'");
}

TEST(CommaLocale, PointStaysTheDecimalMarkUnderACommaLocale)
{
    test_support::CommaLocaleScope comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal C locale available";
    // Under this locale the C library itself reads "2.5" as 2.
    EXPECT_EQ(std::strtod("2.5", nullptr), 2.0);

    EXPECT_EQ(parse_number("2.5"), 2.5);
    EXPECT_EQ(parse_number("-1.25e-1"), -0.125);
    try {
        parse_number("2,5");
        ADD_FAILURE() << "2,5 accepted under a comma locale";
    } catch (const SettingsError& e) {
        EXPECT_STREQ(e.what(), "'2,5' is not a valid floating point value");
    }
    RunSettings rs;
    read_settings(default_settings_input(), rs);
    EXPECT_EQ(rs.ecc1, 0.94);
    EXPECT_EQ(rs.ecc2, 0.3);
}

// The stop options: off (0) when empty (warn_error: its 1e-6), read with the settings'
// number reader, and refused outside their ranges with the label and the text typed.
TEST(StopOptions, EmptyIsOffValuesAreReadRangesRefused)
{
    RunSettings s;
    read_settings(default_settings_input(), s);
    for (const SettingField& f : option_fields()) {
        // Options whose range allows an unset state must report being unset, not merely hold some
        // number. The others are compared with their exact default.
        if (range_unset_allowed(f.range))
            EXPECT_TRUE(setting_unset(s, f)) << f.name;
        else
            // Off, or a default of its own: warn_error 1e-6, the secular tolerance 1e-10
            // and the averaging limit 1.
            EXPECT_EQ(setting_value(s, f), std::string_view(f.name) == "warn_error"      ? 1e-6
                                           : std::string_view(f.name) == "secular_tol"   ? 1e-10
                                           : std::string_view(f.name) == "averaging_min" ? 1.0
                                                                                         : 0.0)
                << f.name;
    }

    const struct {
        const char* name;
        const char* text;
        // Read only when refusal is null; rows that expect a refusal put 0 here as a filler.
        double value;         // when accepted
        const char* refusal;  // else
    } cases[] = {
        {"radius1", " 1.5 ", 1.5, nullptr},
        {"radius3", "0", 0.0, nullptr},
        {"radius2", "-1", 0, "Radius of M2 (radius2) must be at least 0 (0 is off), not '-1'"},
        {"stop_ecc_in", "0.999", 0.999, nullptr},
        {"stop_ecc_in", "1", 0,
         "Stop above inner eccentricity (stop_ecc_in) must be at least 0 and below 1 (0 is off), not '1'"},
        {"stop_a_in", "1e-3", 1e-3, nullptr},
        {"max_seconds", "3600", 3600.0, nullptr},
        {"max_seconds", "2,5", 0, "'2,5' is not a valid floating point value"},
        {"warn_error", " ", 1e-6, nullptr},
        {"warn_error", "0", 0.0, nullptr},
        {"warn_error", "-1e-9", 0,
         "Warn above error (warn_error) must be at least 0 (0 is off), not '-1e-9'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = '" + c.text + "'");
        const SettingField* f = option_by_name(c.name);
        // Fatal on purpose: f is dereferenced just below, so a misspelled option name has to end
        // the test here.
        ASSERT_NE(f, nullptr);
        SettingsInput in = default_settings_input();
        // Writes the text straight into the input instead of going through set_input_text, so that
        // it is read_settings that has to convert and refuse it.
        in.text(*f) = c.text;
        RunSettings out;
        if (c.refusal == nullptr) {
            read_settings(in, out);
            // For warn_error a blank text and "0" mean different things: " " gives the default
            // 1e-6, "0" switches the warning off.
            EXPECT_EQ(setting_value(out, *f), c.value);
        } else {
            try {
                read_settings(in, out);
                ADD_FAILURE() << "accepted";
            } catch (const SettingsError& e) {
                EXPECT_EQ(std::string(e.what()), c.refusal);
                EXPECT_EQ(e.field(), f);
            }
        }
    }
    // The flag replaces the underscores of a name with hyphens but keeps its capitals, as Tmax
    // shows.
    EXPECT_EQ(flag_name(*option_by_name("stop_ecc_in")), "--stop-ecc-in");
    EXPECT_EQ(flag_name(*setting_by_name("Tmax")), "--Tmax");
}

}  // namespace
}  // namespace orbivex
