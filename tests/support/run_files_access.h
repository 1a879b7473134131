#pragma once

// What tests reach inside a run's files: a row file written to another device or path
// (/dev/full), and a call between claiming the names and writing the scripts (to
// replace entries of the folder there).

#include <string>

#include "output/run_files.h"

namespace orbivex {

struct RunFilesTestAccess {
    // `which`: "taei", "coor" or "errorout".
    static void redirect_row_file(RunFiles& files, const std::string& which, const std::string& path)
    {
        files.redirect_which_ = which;
        files.redirect_path_ = path;
    }
    static void between_claim_and_scripts(RunFiles& files, void (*hook)(void*), void* context)
    {
        files.hook_ = hook;
        files.hook_context_ = context;
    }
};

}  // namespace orbivex
