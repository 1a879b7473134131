// A checkpoint whose checksum holds but whose fields this program does not fully
// understand (a field renamed, missing or of another size, as a newer or older program
// would write it) is refused by `--resume`, naming the field, and the run's files stay
// as they were, byte for byte.

#include <gtest/gtest.h>

#include <map>

#include "support/checkpoint_bytes.h"
#include "support/cli_process.h"

namespace {

using namespace cli_test;
using orbivex::test_support::checkpoint_fields;
using orbivex::test_support::RawField;
using orbivex::test_support::with_checkpoint_fields;
using orbivex::test_support::with_field_changed;

std::map<std::string, std::string> files_in(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const std::string& name : list_dir(folder)) files[name] = read_file(folder + "/" + name);
    return files;
}

TEST(CliCheckpointFields, AFieldRenamedMissingOrResizedIsRefusedAndNothingChanges)
{
    TempDir cwd, dir;
    ASSERT_EQ(run_cli({"--Tmax", "5", "--stamp", "1", "--dir", dir.path(), "--checkpoint-every", "0", "-q"},
                      cwd.path())
                  .code,
              0);
    const std::string good = read_file(dir / "1_checkpoint.bin");
    const std::vector<RawField> fields = checkpoint_fields(good);
    ASSERT_EQ(with_checkpoint_fields(good, fields), good);
    const auto changed = [&](const std::string& name, auto change) {
        return with_field_changed(good, fields, name, change);
    };
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"renamed", changed("state.E0", [](auto& f, std::size_t k) { f[k].name = "state.energy"; }),
         "checkpoint field 'state.E0' is missing"},
        {"missing",
         changed("run.output_points", [](auto& f, std::size_t k) { f.erase(f.begin() + long(k)); }),
         "checkpoint field 'run.output_points' is missing"},
        {"resized",
         changed("state.pos", [](auto& f, std::size_t k) { f[k].count = 5, f[k].data.resize(40); }),
         "checkpoint field 'state.pos' holds 5 values, not 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "1_checkpoint.bin", c.bytes);
        const auto before = files_in(dir.path());
        const Outcome o = run_cli({"--resume", "1", "--dir", dir.path(), "--Tmax", "10"}, cwd.path());
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_TRUE(files_in(dir.path()) == before);
        EXPECT_TRUE(files_in(cwd.path()).empty());
    }
    // The same checkpoint unchanged continues the run: the refusals were the fields'.
    write_file(dir / "1_checkpoint.bin", good);
    EXPECT_EQ(run_cli({"--resume", "1", "--dir", dir.path(), "--Tmax", "10", "-q"}, cwd.path()).code, 0);
}

}  // namespace
