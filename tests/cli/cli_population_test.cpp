// Populations: a table of triples run in threads, each result the same as the triple
// run alone, resumable after a kill, split into parts and merged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <thread>

#include "support/cli_process.h"

namespace {

using namespace cli_test;

std::vector<std::string> cells(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string c;
    while (std::getline(in, c, ',')) out.push_back(c);
    return out;
}

// Results rows by id, without the seconds column.
std::map<std::string, std::string> rows_by_id(const std::string& text)
{
    std::map<std::string, std::string> m;
    const auto lines = lines_of(text);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string& l = lines[k];
        const std::string id = l.substr(0, l.find(','));
        EXPECT_EQ(m.count(id), 0u) << "id " << id << " twice";
        m[id] = l.substr(0, l.rfind(','));
    }
    return m;
}

std::string table(int n)
{
    std::string t = "id,inc2,ecc2,gr,Tmax,Ist,ax2\n";
    for (int k = 0; k < n; ++k)
        t += "p" + std::to_string(k) + "," + std::to_string(40 + k) + "," + std::to_string(0.1 + 0.01 * k) +
             "," + (k % 5 == 0 ? "true" : "false") + ",10,50," + (k == 7 ? "6" : "100") + "\n";
    return t;
}

double json_number(const std::string& json, const std::string& key)
{
    const auto p = json.find("\"" + key + "\":");
    return p == std::string::npos ? NAN : std::stod(json.substr(p + key.size() + 3));
}

TEST(Population, ResultsEqualTheTriplesRunAlone)
{
    TempDir dir;
    write_file(dir / "t.csv", table(50));
    const Outcome o = run_cli({"batch", "t.csv", "--jobs", "2", "--out", "r.csv", "-q"}, dir.path());
    EXPECT_EQ(o.code, 3) << o.err;  // p7's outer orbit of 6 AU comes apart
    const auto lines = lines_of(read_file(dir / "r.csv"));
    ASSERT_EQ(lines.size(), 51u);
    const auto header = cells(lines[0]);
    const auto col = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const auto v = cells(lines[k]);
        const int n = std::stoi(v[0].substr(1));
        SCOPED_TRACE(v[0]);
        std::vector<std::string> args = {"--inc2",      std::to_string(40 + n),
                                         "--ecc2",      std::to_string(0.1 + 0.01 * n),
                                         "--Tmax",      "10",
                                         "--Ist",       "50",
                                         "--ax2",       n == 7 ? "6" : "100",
                                         "--no-output", "--json"};
        if (n % 5 == 0) args.push_back("--gr");
        const Outcome alone = run_cli(args, dir.path());
        EXPECT_EQ(v[col("reason")], json_text_of(alone.out, "reason"));
        EXPECT_EQ(std::stoll(v[col("output_points")]), json_integer(alone.out, "output_points"));
        for (const char* key :
             {"t_periods", "e_in_min", "e_in_max", "e_out_max", "energy_error_max", "angmom_error_max"})
            EXPECT_EQ(std::stod(v[col(key)]), json_number(alone.out, key)) << key;
    }
}

TEST(Population, KilledBatchResumesToTheSameTable)
{
    TempDir dir;
    write_file(dir / "t.csv", table(40));
    ASSERT_EQ(run_cli({"batch", "t.csv", "--jobs", "2", "--out", "whole.csv", "-q"}, dir.path()).code, 3);
    {
        Child run({"batch", "t.csv", "--jobs", "2", "--out", "r.csv", "-q"}, dir.path());
        for (int k = 0; k < 2000 && lines_of(read_file(dir / "r.csv")).size() < 15; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(run.pid(), SIGKILL);
        run.wait();
    }
    const std::size_t after_kill = lines_of(read_file(dir / "r.csv")).size();
    EXPECT_LT(after_kill, 41u);
    // 0, or 3 when the triple that comes apart was among those left.
    const int resumed = run_cli({"batch", "t.csv", "--jobs", "2", "--out", "r.csv", "-q"}, dir.path()).code;
    EXPECT_TRUE(resumed == 0 || resumed == 3) << resumed;
    EXPECT_EQ(rows_by_id(read_file(dir / "r.csv")), rows_by_id(read_file(dir / "whole.csv")));

    // Two parts of an array, merged: the same table.
    for (const char* part : {"0/2", "1/2"})
        run_cli({"batch", "t.csv", "--part", part, "--out", std::string("part") + part[0] + ".csv", "-q"},
                dir.path());
    ASSERT_EQ(run_cli({"batch-merge", "merged.csv", "part0.csv", "part1.csv"}, dir.path()).code, 0);
    EXPECT_EQ(rows_by_id(read_file(dir / "merged.csv")), rows_by_id(read_file(dir / "whole.csv")));
}

TEST(Population, BadTablesAreRefusedNamingRowAndColumn)
{
    const struct {
        const char* table;
        const char* message;
    } cases[] = {
        {"id,inc2\na,60\nb,6O\n",
         "t.csv: row 3 (id b), column inc2: '6O' is not a valid floating point value"},
        {"id,ecc1\na,1\n",
         "t.csv: row 2 (id a), column ecc1: Inner eccentricity (ecc1) must be at least 0 and below 1"},
        {"id,Mass\na,1\n", "t.csv: unknown column 'Mass'"},
        {"id,inc2\na,60\na,70\n", "t.csv: row 3: id 'a' twice"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "t.csv", c.table);
        const Outcome o = run_cli({"batch", "t.csv"}, dir.path());
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"t.csv"});
    }
}

}  // namespace
