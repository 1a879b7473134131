#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "run/settings_reader.h"

namespace orbivex::cli {

// The flags of a run (orbivex-cli without a subcommand): one per setting of the schema
// (a number, a choice, a flag that also takes true or false and has a --no- form), the
// output, settings-file and checkpoint flags, and the footer of --help.
class RunOptions {
public:
    explicit RunOptions(CLI::App& app);

    // The settings of a new run: the defaults, then the settings file, then the flags
    // given. "" or the refusal, naming the flag or the file and key.
    std::string read_new_run(RunSettings& out) const;
    // For --resume: "" or the refusal of a flag that would change the run (only
    // --Tmax and --max-seconds may be given anew); then those two applied.
    std::string resume_refusal() const;
    std::string apply_resume_overrides(RunSettings& s) const;

    std::string folder = ".";
    std::string stamp_text;
    bool quiet = false;
    bool json = false;
    bool cite = false;
    bool no_record = false;
    double checkpoint_every = 0.0;
    std::string resume_text;
    std::string settings_path, write_settings_path;
    bool overwrite = false;  // --write-settings may replace a file that is not a settings file
    std::string example_name;

    bool stamp_given() const { return stamp_option_->count() > 0; }
    bool checkpoints_given() const { return checkpoint_option_->count() > 0; }
    bool resume_given() const { return resume_option_->count() > 0; }
    bool write_settings_given() const { return write_settings_option_->count() > 0; }

private:
    struct SettingFlag {
        const SettingField* field = nullptr;
        CLI::Option* option = nullptr;
        CLI::Option* negation = nullptr;  // --no-NAME of a flag
        std::string text;
        bool negated = false;
    };
    // The text a flag gives its setting, or nullptr when it was not given.
    const std::string* given_text(const SettingFlag& f, std::string& scratch) const;

    std::vector<SettingFlag> flags_;
    CLI::Option* stamp_option_ = nullptr;
    CLI::Option* checkpoint_option_ = nullptr;
    CLI::Option* resume_option_ = nullptr;
    CLI::Option* settings_option_ = nullptr;
    CLI::Option* example_option_ = nullptr;
    CLI::Option* write_settings_option_ = nullptr;
};

// Parses a stamp: a plain decimal number, leading zeros allowed ("010" is 10, not
// octal), blanks around it as for the settings, at most kMaxStamp.
bool parse_stamp(const std::string& text, std::int64_t& stamp);
// Far from the end of the range, so the search for a free stamp cannot overflow.
constexpr std::int64_t kMaxStamp = INT64_MAX / 2;

}  // namespace orbivex::cli
