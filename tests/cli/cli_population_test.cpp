// Populations: a table of triples run in threads, each result the same as the triple
// run alone, resumable after a kill, split into parts and merged; results tables that
// are not a batch's own are left alone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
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

// A results line without its seconds field (the computing time, which differs between
// runs), found by the header's column name.
std::string without_seconds_field(const std::string& line, const std::string& header)
{
    const auto names = cells(header);
    const auto at =
        static_cast<std::size_t>(std::find(names.begin(), names.end(), "seconds") - names.begin());
    std::string out;
    const auto fields = cells(line);
    for (std::size_t k = 0; k < fields.size(); ++k)
        if (k != at) out += (out.empty() ? "" : ",") + fields[k];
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
        m[id] = without_seconds_field(l, lines[0]);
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
        {"id,table\na,cvs\n", "t.csv: row 2 (id a), column table: 'cvs' is not csv or none"},
        {"id,gr\na,yes\n", "t.csv: row 2 (id a), column gr: 'yes' is not true or false"},
        {"id,chart\na,Pie\n", "t.csv: row 2 (id a), column chart: 'Pie' is not a chart (Semiaxes"},
        // Files asked for with nowhere to write them (no --files DIR).
        {"id,output\na,false\nb,true\n",
         "t.csv: row 3 (id b), column output: 'true' asks for the triple's files: "
         "give the folder with --files DIR"},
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

// Any setting may be a column, and the results repeat every one of them as it ran.
TEST(Population, ResultsCarryEveryInputOfEveryKind)
{
    TempDir dir;
    write_file(dir / "t.csv",
               "id,method,NS,gr,table,constants,radius1,Tmax\na,sbab3c,64,true,csv,physical,0.5,0.5\n");
    ASSERT_EQ(run_cli({"batch", "t.csv", "-q", "--files", "runs"}, dir.path()).code, 0);
    const auto lines = lines_of(read_file(dir / "results.csv"));
    ASSERT_EQ(lines.size(), 2u);
    const auto header = cells(lines[0]), row = cells(lines[1]);
    const auto value = [&](const std::string& name) {
        const auto at = std::find(header.begin(), header.end(), name);
        return at == header.end() ? std::string("(no column)")
                                  : row[static_cast<std::size_t>(at - header.begin())];
    };
    EXPECT_EQ(value("method"), "sbab3c");
    EXPECT_EQ(value("NS"), "64");
    EXPECT_EQ(value("gr"), "true");
    EXPECT_EQ(value("table"), "csv");
    EXPECT_EQ(value("constants"), "physical");
    EXPECT_EQ(value("radius1"), "0.5");
    EXPECT_EQ(value("M1"), "12");
    EXPECT_EQ(value("chart"), "(no column)");
    // The triple's own files were written as its settings asked: the table too.
    EXPECT_TRUE(fs::exists(dir / "runs/a/1_table.csv"));
}

// How a triple is shown may be a column too: `output` picks the triples whose files are
// written under --files, `chart` is kept in the triple's run record. Neither changes a
// result, so the results table and the inputs digest stay those of the same table without them.
TEST(Population, OutputAndChartColumnsChooseFilesAndAreRecorded)
{
    TempDir dir;
    write_file(dir / "plain.csv", "id,Tmax\na,0.5\nb,0.5\n");
    write_file(dir / "shown.csv", "id,Tmax,output,chart\na,0.5,true,Eccentricity\nb,0.5,false,Orbits12\n");
    ASSERT_EQ(run_cli({"batch", "plain.csv", "-q", "--out", "plain-results.csv"}, dir.path()).code, 0);
    ASSERT_EQ(
        run_cli({"batch", "shown.csv", "-q", "--files", "runs", "--out", "shown-results.csv"}, dir.path())
            .code,
        0);
    EXPECT_EQ(list_dir(dir / "runs"), std::vector<std::string>{"a"});
    EXPECT_NE(read_file(dir / "runs/a/1_run.toml").find("\nchart = \"Eccentricity\"\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "runs/a/1_taei.txt"));
    // Row for row the same inputs and digests as without the two columns (the seconds aside,
    // and the results to the last digit: the runs are the same).
    EXPECT_EQ(rows_by_id(read_file(dir / "shown-results.csv")),
              rows_by_id(read_file(dir / "plain-results.csv")));
}

// Every line of a results table has the header's number of fields and ends in "\n".
void expect_whole_rows(const std::string& text)
{
    bool unterminated = false;
    const auto lines = lines_of(text, &unterminated);
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(unterminated);
    for (const auto& l : lines) EXPECT_EQ(cells(l).size(), cells(lines[0]).size()) << l;
}

// A whole results table of table(n), from a batch of its own.
std::string results_of(int n)
{
    TempDir dir;
    write_file(dir / "t.csv", table(n));
    const Outcome o = run_cli({"batch", "t.csv", "--out", "r.csv", "-q"}, dir.path());
    EXPECT_TRUE(o.code == 0 || o.code == 3) << o.err;
    return read_file(dir / "r.csv");
}

TEST(Population, ResultsFileThatIsNotABatchsOwnIsLeftAsItWas)
{
    const std::string whole = results_of(3);
    const auto rows = lines_of(whole);
    ASSERT_EQ(rows.size(), 4u);
    const std::string cut = rows[0] + "\n" + rows[1] + "\n" + rows[2].substr(0, 30);
    const std::string notes = "notes kept by hand\nthe last line has no newline";

    const struct {
        const char* name;
        std::string out;     // --out
        std::string file;    // holds `before` when the batch starts ("" for none)
        std::string before;  // its bytes
        bool link;           // --out is a symbolic link to file
        int code;
        std::string message;  // on stderr; "" for none at all
    } cases[] = {
        {"a link to a text file", "link.csv", "notes.txt", notes, true, 1,
         "'link.csv' is a symbolic link; give the results table itself"},
        {"a text file of 5 KB without newline", "notes.txt", "notes.txt", std::string(5000, 'x'), false, 1,
         "'notes.txt' is not a results table of this program (its header differs)"},
        {"a text file with lines", "notes.txt", "notes.txt", notes + "\n", false, 1,
         "'notes.txt' is not a results table of this program (its header differs)"},
        {"the input table", "t.csv", "t.csv", table(3), false, 1,
         "'t.csv' is the table being run, not a results table"},
        {"the input table by a hard link", "same.csv", "t.csv", table(3), false, 1,
         "'same.csv' is the table being run, not a results table"},
        {"a character device", "/dev/full", "", "", false, 1, "'/dev/full' is not a regular file"},
        {"a results table with a cut last row", "r.csv", "r.csv", cut, false, 0,
         "cut a partial last row of 30 bytes from 'r.csv'"},
        {"an empty file", "r.csv", "r.csv", "", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "t.csv", table(3));
        if (!c.file.empty()) write_file(dir / c.file, c.before);
        if (c.link) fs::create_symlink(c.file, dir / c.out);
        if (c.out == "same.csv") fs::create_hard_link(dir / "t.csv", dir / c.out);
        if (c.out == "/dev/full" && !fs::is_character_file("/dev/full")) continue;

        const Outcome o = run_cli({"batch", "t.csv", "--out", c.out, "-q"}, dir.path());
        EXPECT_TRUE(o.exited) << "ended by signal " << o.signal;
        EXPECT_EQ(o.code, c.code) << o.err;
        if (c.message.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        }
        if (c.code != 0) {
            if (!c.file.empty()) {
                EXPECT_TRUE(read_file(dir / c.file) == c.before) << "the file was changed";
            }
            EXPECT_EQ(fs::is_symlink(dir / c.out), c.link);
        } else {
            // Whole rows only, each triple once, as a batch alone writes them.
            const std::string after = read_file(dir / c.out);
            expect_whole_rows(after);
            EXPECT_EQ(rows_by_id(after), rows_by_id(whole));
        }
    }
}

TEST(Population, SecondBatchOnOneResultsTableIsRefused)
{
    const std::string whole = results_of(3);
    const auto rows = lines_of(whole);
    ASSERT_EQ(rows.size(), 4u);
    // A batch at work: a row of it half written, which the second must not cut.
    const std::string busy = rows[0] + "\n" + rows[1] + "\n" + rows[2].substr(0, 30);
    TempDir dir;
    write_file(dir / "t.csv", table(3));
    write_file(dir / "r.csv", busy);
    {
        // This process holds the lock the first batch would hold.
        const int fd = ::open((dir / "r.csv").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
        const Outcome o = run_cli({"batch", "t.csv", "--out", "r.csv", "-q"}, dir.path());
        ::close(fd);
        EXPECT_EQ(o.code, 1) << o.err;
        EXPECT_NE(o.err.find("'r.csv' is being written by another batch (process " +
                             std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << o.err;
        EXPECT_TRUE(read_file(dir / "r.csv") == busy) << "the file was changed";
    }

    // Two batches started together: each triple runs once, the other batch is refused
    // or finds them done.
    write_file(dir / "t.csv", table(20));
    fs::remove(dir / "r.csv");
    std::vector<Outcome> outcomes;
    {
        Child first({"batch", "t.csv", "--jobs", "1", "--out", "r.csv", "-q"}, dir.path());
        Child second({"batch", "t.csv", "--jobs", "1", "--out", "r.csv", "-q"}, dir.path());
        outcomes = {first.wait(), second.wait()};
    }
    for (const Outcome& o : outcomes)
        EXPECT_TRUE(o.code == 0 || o.code == 3 ||
                    (o.code == 1 && o.err.find("is being written by another batch") != std::string::npos))
            << o.code << ": " << o.err;
    const std::string after = read_file(dir / "r.csv");
    expect_whole_rows(after);
    EXPECT_EQ(rows_by_id(after).size(), 20u);
}

TEST(Population, MergeRefusesCutRowsAndArraysWithPartsMissing)
{
    const std::string whole = results_of(4);
    const auto r = lines_of(whole);
    ASSERT_EQ(r.size(), 5u);
    const std::string head = r[0] + "\n";
    const std::string half = r[2].substr(0, 40);
    const std::string columns = std::to_string(cells(r[0]).size());
    // The second row's inputs under the first row's id: two triples, one id.
    const std::string id = r[1].substr(0, r[1].find(','));
    const std::string renamed = id + r[2].substr(r[2].find(','));
    // The first row run again: its seconds differ.
    std::string rerun;
    const auto names = cells(r[0]);
    const auto fields = cells(r[1]);
    for (std::size_t k = 0; k < fields.size(); ++k)
        rerun += (k ? "," : "") + (names[k] == "seconds" ? std::string("12345.5") : fields[k]);

    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> inputs;  // name, text
        int code;
        std::string message;
    } cases[] = {
        {"a row cut in the middle",
         {{"p.csv", head + r[1] + "\n" + half + "\n" + r[3] + "\n"}},
         2,
         "'p.csv', line 3: " + std::to_string(std::count(half.begin(), half.end(), ',') + 1) +
             " fields for " + columns + " columns (a cut row)"},
        {"a last row without newline",
         {{"p.csv", head + r[1] + "\n" + r[2]}},
         2,
         "'p.csv', line 3: no newline at its end (a cut row)"},
        {"a part in the middle missing",
         {{"part-0-of-3.csv", head + r[1] + "\n"}, {"part-2-of-3.csv", head + r[3] + "\n"}},
         2,
         "parts missing from 'part-<K>-of-3.csv': 1; nothing written"},
        {"the last parts missing",
         {{"res/part-0-of-4.csv", head + r[1] + "\n"}, {"res/part-1-of-4.csv", head + r[2] + "\n"}},
         2,
         "parts missing from 'res/part-<K>-of-4.csv': 2-3; nothing written"},
        {"one of two arrays whole",
         {{"a/part-0-of-2.csv", head + r[1] + "\n"},
          {"a/part-1-of-2.csv", head + r[2] + "\n"},
          {"b/part-1-of-2.csv", head + r[3] + "\n"}},
         2,
         "parts missing from 'b/part-<K>-of-2.csv': 0; nothing written"},
        {"an array whole",
         {{"res/part-0-of-2.csv", head + r[1] + "\n" + r[3] + "\n"},
          {"res/part-1-of-2.csv", head + r[2] + "\n" + r[4] + "\n"}},
         0,
         ""},
        {"one id with other inputs in two tables",
         {{"a.csv", head + r[1] + "\n" + r[3] + "\n"}, {"b.csv", head + r[4] + "\n" + renamed + "\n"}},
         2,
         "triple " + id + " has other inputs in 'b.csv' than in 'a.csv'; nothing written"},
        {"one id with other inputs twice in one table",
         {{"a.csv", head + r[1] + "\n" + renamed + "\n"}},
         2,
         "triple " + id + " is in 'a.csv' twice, with other inputs; nothing written"},
        // Overlapping parts: the same triple run twice, its seconds differ.
        {"a triple in two tables",
         {{"a.csv", head + r[1] + "\n" + r[2] + "\n"},
          {"b.csv", head + rerun + "\n" + r[3] + "\n" + r[4] + "\n" + r[2] + "\n"}},
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"batch-merge", "merged.csv"};
        for (const auto& [name, text] : c.inputs) {
            fs::create_directories((dir / name).substr(0, (dir / name).rfind('/')));
            write_file(dir / name, text);
            args.push_back(name);
        }
        const Outcome o = run_cli(args, dir.path());
        EXPECT_EQ(o.code, c.code) << o.err;
        if (c.code != 0) {
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
            EXPECT_FALSE(fs::exists(dir / "merged.csv"));
        } else {
            const std::string merged = read_file(dir / "merged.csv");
            EXPECT_EQ(rows_by_id(merged), rows_by_id(whole));
            EXPECT_EQ(merged.find(",12345.5\n"), std::string::npos) << "the later row of a triple kept";
        }
    }
}

// The lines of a results table without their last field (the seconds, which differ
// from run to run), in order.
std::vector<std::string> without_seconds(const std::string& text)
{
    std::vector<std::string> out;
    const auto lines = lines_of(text);
    for (const std::string& l : lines) out.push_back(without_seconds_field(l, lines[0]));
    return out;
}

rlim_t g_file_size_limit = RLIM_INFINITY;
// In the child: the file size limit of `ulimit -f`, in bytes.
void limit_file_size()
{
    const rlimit limit{g_file_size_limit, g_file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(252);
}

TEST(Population, RowThatCannotBeWrittenLeavesWholeRowsAndTheSameCommandFinishesTheTable)
{
    TempDir dir;
    write_file(dir / "t.csv", table(8));
    // One worker: the triples are run, and their rows written, in the table's order.
    const std::vector<std::string> batch = {"batch", "t.csv", "--jobs", "1", "--out", "r.csv", "-q"};
    std::vector<std::string> whole_args = batch;
    whole_args[5] = "whole.csv";
    const Outcome uninterrupted = run_cli(whole_args, dir.path());
    ASSERT_EQ(uninterrupted.code, 3) << uninterrupted.err;  // p7 comes apart
    const std::string whole = read_file(dir / "whole.csv");
    const auto lines = lines_of(whole);
    ASSERT_EQ(lines.size(), 9u);
    const auto end_of_line = [&](std::size_t k) {  // bytes of the table up to line k's "\n"
        std::size_t n = 0;
        for (std::size_t j = 0; j <= k; ++j) n += lines[j].size() + 1;
        return n;
    };

    const struct {
        const char* name;
        std::size_t limit;  // bytes the table may take
        std::size_t rows;   // whole rows it then holds
        std::string message;
    } cases[] = {
        {"the header cut", lines[0].size() / 2, 0, "cannot write the header of 'r.csv': File too large"},
        // The limit in the middle of the third row; the seconds' width varies a little.
        {"the third row cut", end_of_line(2) + lines[3].size() / 2, 2,
         "triple p2: its results row could not be written to 'r.csv': File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "r.csv");
        g_file_size_limit = c.limit;
        const Outcome cut = run_cli(batch, dir.path(), limit_file_size);
        ASSERT_TRUE(cut.exited) << "ended by signal " << cut.signal;
        EXPECT_EQ(cut.code, 1) << cut.err;
        EXPECT_NE(cut.err.find(c.message), std::string::npos) << cut.err;
        // Exactly the rows before the one that failed, each whole, nothing of the rest.
        const std::string after = read_file(dir / "r.csv");
        const auto kept = without_seconds(after);
        const auto expected = without_seconds(whole);
        if (c.rows == 0) {
            EXPECT_EQ(after, "");
        } else {
            expect_whole_rows(after);
            EXPECT_EQ(kept, std::vector<std::string>(expected.begin(), expected.begin() + 1 + c.rows));
        }

        // The same command without the limit: the table an uninterrupted batch writes.
        const Outcome resumed = run_cli(batch, dir.path());
        EXPECT_EQ(resumed.code, 3) << resumed.err;
        EXPECT_EQ(without_seconds(read_file(dir / "r.csv")), expected);
        // And batch-merge takes it.
        fs::remove(dir / "m.csv");
        EXPECT_EQ(run_cli({"batch-merge", "m.csv", "r.csv"}, dir.path()).code, 0);
    }
}

TEST(Population, JobsAboveTheHardwareThreadsAreCappedWithAWarning)
{
    const unsigned threads = std::thread::hardware_concurrency();
    if (threads == 0) GTEST_SKIP() << "the number of hardware threads is not known here";
    const std::string n = std::to_string(threads);
    const struct {
        std::string jobs;
        std::string warning;  // "" for none
    } cases[] = {
        {n, ""},
        {std::to_string(threads + 1), "warning: --jobs " + std::to_string(threads + 1) +
                                          " is more than the " + n +
                                          " hardware threads of this machine; running " + n + "\n"},
        {"100000", "warning: --jobs 100000 is more than the " + n +
                       " hardware threads of this machine; running " + n + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobs);
        TempDir dir;
        write_file(dir / "t.csv", table(3));
        const Outcome o = run_cli({"batch", "t.csv", "--jobs", c.jobs}, dir.path());
        EXPECT_EQ(o.code, 0) << o.err;
        if (c.warning.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.warning), std::string::npos) << o.err;
        }
        EXPECT_EQ(rows_by_id(read_file(dir / "results.csv")).size(), 3u);
    }
}

TEST(Population, TablesThatAreNoFilesOrTooLargeAreRefusedUnread)
{
    const long long gib = 1LL << 30;
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {"a population table that is a device",
         {"batch", "/dev/zero"},
         2,
         "'/dev/zero' is not a regular file (a character device)"},
        {"a population table that is a FIFO", {"batch", "fifo"}, 2, "'fifo' is not a regular file (a FIFO)"},
        {"a population table that is a folder",
         {"batch", "folder"},
         2,
         "'folder' is not a regular file (a directory)"},
        {"a population table over 1 GiB",
         {"batch", "big.csv"},
         2,
         "'big.csv' is " + std::to_string(gib + 1) +
             " bytes, more than the 1 GiB a population table may hold"},
        {"a results table that is a FIFO",
         {"batch", "t.csv", "--out", "fifo"},
         1,
         "'fifo' is not a regular file (a FIFO)"},
        {"a results table over 16 GiB",
         {"batch", "t.csv", "--out", "huge.csv"},
         1,
         "'huge.csv' is " + std::to_string(16 * gib + 1) +
             " bytes, more than the 16 GiB a results table may hold"},
        {"a merged table that is a device",
         {"batch-merge", "m.csv", "/dev/zero"},
         2,
         "'/dev/zero' is not a regular file (a character device)"},
        {"a merged table that is a FIFO",
         {"batch-merge", "m.csv", "fifo"},
         2,
         "'fifo' is not a regular file (a FIFO)"},
        {"a merged table over 16 GiB",
         {"batch-merge", "m.csv", "huge.csv"},
         2,
         "'huge.csv' is " + std::to_string(16 * gib + 1) +
             " bytes, more than the 16 GiB a results table may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "t.csv", table(2));
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        fs::create_directory(dir / "folder");
        // Sparse: their size without the disk space.
        write_file(dir / "big.csv", "");
        fs::resize_file(dir / "big.csv", static_cast<std::uintmax_t>(gib + 1));
        write_file(dir / "huge.csv", "");
        fs::resize_file(dir / "huge.csv", static_cast<std::uintmax_t>(16 * gib + 1));

        // Read without end or left waiting for a writer, these would outlast the wait.
        Child child(c.args, dir.path());
        const Outcome o = child.wait(std::chrono::seconds(20));
        EXPECT_TRUE(o.exited) << "ended by signal " << o.signal;
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(list_dir(dir.path()),
                  (std::vector<std::string>{"big.csv", "fifo", "folder", "huge.csv", "t.csv"}));
        EXPECT_EQ(fs::file_size(dir / "huge.csv"), static_cast<std::uintmax_t>(16 * gib + 1));
    }
}

}  // namespace
