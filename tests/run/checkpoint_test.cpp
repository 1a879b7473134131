// Checkpoint files: whatever is cut off or changed is refused, never half read.

#include "run/checkpoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/checkpoint_bytes.h"
#include "support/recording_observer.h"

namespace orbivex {
namespace {

using test_support::checkpoint_fields;
using test_support::RawField;
using test_support::with_checkpoint_fields;
using test_support::with_field_changed;

// A Simulation runs some passes, its snapshot is encoded, and the bytes or the parsed fields are
// altered before decoding. Damage has to surface as a CheckpointError, while an accepted
// checkpoint has to give back the same TripleState and a Simulation that steps on identically.
// checkpoint_fields splits the bytes into RawField records, and with_checkpoint_fields or
// with_field_changed assembles an edited list again, which lets the later tests aim at a single
// field.
TEST(Checkpoint, EveryCutAndEveryFlippedByteIsRefused)
{
    Simulation sim(test_support::settings_with({{"Tmax", "1"}}));
    for (int k = 0; k < 100; ++k) sim.pass();
    Checkpoint c;
    c.simulation = sim.snapshot();
    c.progress.output_points = 42;
    c.files.coor = 12345;
    const std::string good = encode_checkpoint(c);
    const Checkpoint back = decode_checkpoint(good);
    // Raw bytes are a stricter measure than values: 0.0 and -0.0 differ, and a NaN with the same
    // bits matches itself.
    EXPECT_EQ(std::memcmp(&back.simulation.state, &c.simulation.state, sizeof(TripleState)), 0);
    EXPECT_EQ(back.progress.output_points, 42);
    EXPECT_EQ(back.files.coor, 12345);
    // The continued simulation takes the same next pass.
    Simulation continued(back.simulation);
    // sim has not moved since its snapshot, so both passes start from the same point. Stepper
    // memory lost on the way could show here even though the states agree.
    sim.pass();
    continued.pass();
    EXPECT_EQ(std::memcmp(sim.state().pos, continued.state().pos, sizeof sim.state().pos), 0);

    // The cuts run from the empty text to the text lacking just its last byte; n never reaches the
    // full size, which decodes.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_THROW(decode_checkpoint(std::string_view(good).substr(0, n)), CheckpointError) << n;
    // XOR with 1 changes a byte whatever it holds, and the fresh copy in each round keeps the
    // damage to that one byte.
    for (std::size_t k = 0; k < good.size(); ++k) {
        std::string bad = good;
        bad[k] ^= 0x01;
        EXPECT_THROW(decode_checkpoint(bad), CheckpointError) << k;
    }
    // Surplus bytes count as damage too; a decoder that stopped after the last field would let
    // this one through.
    EXPECT_THROW(decode_checkpoint(good + "x"), CheckpointError);
}

// A checkpoint holds the integrated state and the run's tally; the set-up constants
// come back from the settings bit for bit, also with tides and relativity. One of the
// earlier format, which also held them, is read the same way.
TEST(Checkpoint, TheSetUpComesBackFromTheSettingsAndTheEarlierFormatIsRead)
{
    const RunSettings plain = test_support::settings_with({{"Tmax", "1"}});
    const RunSettings tidal = test_support::settings_with({{"Tmax", "1"},
                                                           {"method", "sbab4c"},
                                                           {"NS", "40"},
                                                           {"radius1", "0.005"},
                                                           {"k2_1", "0.03"},
                                                           {"tlag1", "0.1"},
                                                           {"rg2_1", "0.07"},
                                                           {"spin1", "20"}},
                                                          false, true);
    for (const RunSettings& rs : {plain, tidal}) {
        Simulation sim(rs);
        for (int k = 0; k < 50; ++k) sim.pass();
        Checkpoint c;
        c.simulation = sim.snapshot();
        const std::string good = encode_checkpoint(c);
        const std::vector<RawField> fields = checkpoint_fields(good);
        for (const RawField& f : fields) EXPECT_NE(f.name, "state.h") << "a set-up constant is written";
        const TripleState& st = c.simulation.state;
        const Checkpoint again = decode_checkpoint(good);
        // state.h is not in the file, so equality over the whole struct means that it was worked
        // out again to the last bit.
        EXPECT_EQ(std::memcmp(&again.simulation.state, &st, sizeof st), 0);

        // The earlier format: the same fields and the set-up constants, format 3.
        std::vector<RawField> old = fields;
        // Only the type code matters here: it is taken from state.pos, a field of doubles, and add
        // then overwrites the name, count and data for each new field.
        RawField f64 = fields[0];
        for (const RawField& f : fields)
            if (f.name == "state.pos") f64 = f;
        // v must point to at least n doubles, since 8 * n bytes are copied: 48 for the six of
        // state.pos0.
        const auto add = [&](const char* name, const double* v, std::uint32_t n) {
            f64.name = name, f64.count = n;
            f64.data.assign(reinterpret_cast<const char*>(v), 8 * n);
            old.push_back(f64);
        };
        add("state.h", &st.h, 1), add("state.a1", &st.a1, 1), add("state.m", st.m, 3);
        add("state.pos0", st.pos0, 6), add("state.L0", st.L0, 3), add("state.pos_out", st.pos, 6);
        for (const char* name :
             {"state.m1m2", "state.m12m3", "state.mu_in", "state.mu_out", "state.k13", "state.k23",
              "state.f13", "state.f23", "state.a2", "state.clight", "state.M12", "state.M123",
              "state.period_ref", "state.deg", "state.kms_per_unit"})
            add(name, &st.E0, 1);  // passed over whatever they hold
        // vel0 is given the current velocities, not the initial ones, so the comparison below
        // would fail if the decoder copied this field into the state.
        add("state.vel0", st.vel, 6), add("state.vel_out", st.vel, 6), add("state.normal", st.L0, 3);
        std::string header = good;
        const std::uint32_t three = 3;
        // The format number is the four-byte integer at offset 8; the rest of the header stays
        // that of the current checkpoint.
        std::memcpy(&header[8], &three, 4);
        const Checkpoint back = decode_checkpoint(with_checkpoint_fields(header, old));
        EXPECT_EQ(std::memcmp(&back.simulation.state, &st, sizeof st), 0);
        Simulation continued(back.simulation);
        sim.pass();
        continued.pass();
        EXPECT_EQ(std::memcmp(sim.state().pos, continued.state().pos, sizeof sim.state().pos), 0);
    }
}

TEST(Checkpoint, AFieldMissingUnknownRetypedOrResizedIsRefusedByName)
{
    // The stepper's memory is stored under a field name that depends on the method, so the cases
    // are run for two of them.
    for (const Method method : {Method::Leapfrog, Method::Sbab4c}) {
        RunSettings rs = test_support::settings_with({{"Tmax", "1"}});
        rs.method = method;
        Simulation sim(rs);
        for (int k = 0; k < 10; ++k) sim.pass();
        Checkpoint c;
        c.simulation = sim.snapshot();
        const std::string good = encode_checkpoint(c);
        const std::vector<RawField> fields = checkpoint_fields(good);
        // Written again unchanged, it is the same checkpoint.
        ASSERT_EQ(with_checkpoint_fields(good, fields), good);
        const std::string memory = method == Method::Leapfrog ? "leapfrog.memory" : "sbab4c.memory";

        // The change gets the list and the index of the named field, so it can edit or erase that
        // entry or append another. fields itself is const, and each case starts from the intact
        // list.
        const auto changed = [&](const std::string& name, auto change) {
            return with_field_changed(good, fields, name, change);
        };
        const struct {
            const char* what;
            std::string bytes;
            // A part of the expected error text. Cases that alter a size keep count and data in
            // step, as in 5 values with 5 * 8 = 40 bytes, so that the complaint is about the 6
            // expected values.
            std::string message;
        } cases[] = {
            {"renamed", changed("state.E0", [](auto& f, std::size_t k) { f[k].name = "state.energy"; }),
             "checkpoint field 'state.E0' is missing"},
            {"missing", changed("run.seconds", [](auto& f, std::size_t k) { f.erase(f.begin() + long(k)); }),
             "checkpoint field 'run.seconds' is missing"},
            {"unknown",
             changed("run.seconds",
                     [](auto& f, std::size_t) {
                         // One value with eight bytes of data under a name the decoder does not
                         // know.
                         f.push_back({"run.rows", 2, 1, std::string(8, '\0')});
                     }),
             "checkpoint field 'run.rows' is unknown to this program"},
            {"resized",
             changed("state.pos", [](auto& f, std::size_t k) { f[k].count = 5, f[k].data.resize(40); }),
             "checkpoint field 'state.pos' holds 5 values, not 6"},
            {"retyped", changed("run.output_points", [](auto& f, std::size_t k) { f[k].type = 1; }),
             "checkpoint field 'run.output_points' is f64, not i64"},
            {"twice", changed("state.time", [](auto& f, std::size_t k) { f.push_back(f[k]); }),
             "checkpoint field 'state.time' is given twice"},
            // A stepper that remembers other things than it did.
            {"memory of another meaning", changed(memory, [](auto& f, std::size_t k) { f[k].data[0] = 99; }),
             "checkpoint field '" + memory + "' is version 99"},
            // Another method's memory under these settings.
            {"another method",
             changed("settings.method",
                     [&](auto& f, std::size_t k) {
                         // The memory field keeps the name of the method that ran while the
                         // settings now ask for the other one, so the decoder misses the memory
                         // belonging to the new method.
                         f[k].data = method == Method::Leapfrog ? "sbab4c" : "leapfrog";
                         // A text field counts its characters: 6 for sbab4c, 8 for leapfrog.
                         f[k].count = static_cast<std::uint32_t>(f[k].data.size());
                     }),
             method == Method::Leapfrog ? "'sbab4c.memory' is missing" : "'leapfrog.memory' is missing"},
            // Values the run could not go on with.
            {"a reference energy of 0",
             changed("state.E0", [](auto& f, std::size_t k) { f[k].data.assign(8, '\0'); }),
             "checkpoint field 'state.E0' must be a finite number other than 0"},
            {"a refused setting",
             changed("settings.NS",
                     [](auto& f, std::size_t k) {
                         // Settings are stored as text, so this is the character 0 with a count of
                         // 1, and the message quotes the setting's own refusal after the field
                         // name.
                         f[k].data = "0";
                         f[k].count = 1;
                     }),
             "checkpoint field 'settings.NS' is refused: Steps per period (NS) must be at least 1, not '0'"},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(k.what);
            try {
                decode_checkpoint(k.bytes);
                // Reached only if decoding returned normally; the failure is recorded and the
                // remaining cases still run.
                ADD_FAILURE() << "taken";
            } catch (const CheckpointError& e) {
                // EXPECT_THROW would check the type alone; catching the error by hand gives access
                // to its text, which has to name the right field and reason.
                EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
            }
        }
    }
}

}  // namespace
}  // namespace orbivex
