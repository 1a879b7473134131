// orbivex-cli: the run of a triple without windows (the same settings, files and run
// as the desktop program), populations from a table, their merging, and plots.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch_command.h"
#include "cli/exit_status.h"
#include "cli/plot_command.h"
#include "cli/run_command.h"
#include "cli/run_options.h"
#include "cli/run_report.h"

namespace {

const char* kFooter = R"(Every setting takes the text you would type in the main window, read the same way:
the point is the decimal mark whatever the locale ('2,5' is refused), and refused
values give the window's message. Negative values may follow the flag directly
(--peri1 -1) or after '=' (--peri1=-1). A flag setting alone is true (--gr); it also
takes true or false (--gr false), and --no-gr is false.

Files (unless --no-output), in --dir, named by the stamp N:
  N_inputdata.txt   echo of the settings
  N_taei.txt        elements per output point (10 columns)
  N_coor.txt        body coordinates and velocities per output point (20 columns)
  N_errorout.txt    relative energy error per output point (2 columns)
  N_gnuplotdata_{axes,ecce,incl,orbits,RadialV1&V3}.plt   gnuplot scripts
An existing set is never overwritten: the next free stamp is taken. One process at a
time writes a run: a --resume of a run still being written is refused.

SIGINT (Ctrl-C) or SIGTERM: the run ends at its next output point and the files are
closed with whole rows; a second signal of the same kind ends the process at once.

Exit status: 0 run completed, or ended by a stop condition; 1 file error (also a
summary that cannot be written, a run being written by another process, or gnuplot
missing for plot); 2 settings, command line or checkpoint refused; 3 the run could not
go on: an orbit became unbound or the numbers are no longer finite; 130 stopped by
SIGINT; 143 stopped by SIGTERM.)";

int refuse(const char* format, const std::string& text)
{
    std::fprintf(stderr, format, orbivex::cli::printable(text).c_str());
    return orbivex::cli::kExitRefused;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace orbivex::cli;
    CLI::App app{
        "Integrates a hierarchical triple star (inner binary M1, M2; M3 about the pair's\n"
        "centre of mass) and writes the run's files, without windows.",
        "orbivex-cli"};
    app.set_version_flag("--version", std::string("orbivex-cli ") + ORBIVEX_VERSION);
    app.footer(kFooter);
    app.get_formatter()->column_width(24);
    RunOptions run(app);

    // orbivex-cli plot N [--dir D] [--format png|pdf|svg] [--style classic|paper] [--trust-scripts]
    auto* plot = app.add_subcommand(
        "plot",
        "Render the five figures of run N into images (no display needed): its gnuplot scripts, or "
        "figures for a paper drawn from its rows (--style paper)");
    PlotOptions plot_options;
    std::string plot_stamp_text;
    plot->add_option("stamp", plot_stamp_text, "The run's stamp N")->required()->type_name("N");
    plot->add_option("--dir", plot_options.folder, "Folder of the run's files [default: .]")
        ->type_name("DIR");
    plot->add_option("--format", plot_options.format, "Image format [default: png]")
        ->type_name("png|pdf|svg")
        ->check(CLI::IsMember({"png", "pdf", "svg"}));
    plot->add_option("--style", plot_options.style,
                     "classic: the run's own scripts; paper: figures for a paper (PNG at 300 dpi, PDF and "
                     "SVG) [default: classic]")
        ->type_name("classic|paper")
        ->check(CLI::IsMember({"classic", "paper"}));
    plot->add_flag("--trust-scripts", plot_options.trust_scripts,
                   "Render scripts whose digest differs from the one in the run record (edited by hand)");
    plot->add_flag("-q,--quiet", plot_options.quiet, "Print nothing but errors");

    // orbivex-cli batch TABLE [--jobs N] [--out FILE] [--files DIR] [--part K/N]
    auto* batch = app.add_subcommand("batch", "Run every triple of a CSV table; one results row per triple");
    BatchOptions batch_options;
    std::string part_text;
    batch
        ->add_option("table", batch_options.table,
                     "CSV: a header of setting names (and id), a row per triple; any setting may be a column")
        ->required()
        ->type_name("TABLE");
    batch->add_option("--jobs", batch_options.jobs, "Worker threads [default: the number of cores]")
        ->check(CLI::PositiveNumber);
    batch->add_option("--out", batch_options.out,
                      "Results table; triples already in it are skipped [default: results.csv]");
    batch
        ->add_option("--files", batch_options.files,
                     "Write each triple's files into DIR/<id>/ [default: none]")
        ->type_name("DIR");
    batch
        ->add_option("--part", part_text,
                     "Run every N-th row from row K (K from 0): a cluster array task's share")
        ->type_name("K/N");
    batch->add_flag("-q,--quiet", batch_options.quiet, "Print nothing but errors");
    auto* merge = app.add_subcommand("batch-merge",
                                     "Join results tables (the parts of an array) into one, each id once");
    std::string merge_out;
    std::vector<std::string> merge_in;
    merge->add_option("out", merge_out, "The joined table (must not exist)")->required();
    merge->add_option("inputs", merge_in, "Results tables")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "orbivex-cli: %s\nRun 'orbivex-cli --help' for the flags.\n",
                     printable(e.what()).c_str());
        return kExitRefused;
    }

    if (batch->parsed()) {
        if (!part_text.empty() && !parse_part(part_text, batch_options.part, batch_options.parts))
            return refuse("orbivex-cli: --part takes K/N with 0 <= K < N, not '%s'\n", part_text);
        return run_batch(batch_options);
    }
    if (merge->parsed()) return merge_batches(merge_out, merge_in);
    if (plot->parsed()) {
        if (!parse_stamp(plot_stamp_text, plot_options.stamp))
            return refuse("orbivex-cli: plot takes a stamp, not '%s'\n", plot_stamp_text);
        plot_options.format_given = plot->get_option("--format")->count() > 0;
        return plot_run(plot_options);
    }
    return run_command(run);
}
