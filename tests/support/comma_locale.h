#pragma once

// Switches the C library and C++ streams to a locale whose decimal mark is the comma,
// as a desktop toolkit does for a user with such regional settings, and restores "C"
// afterwards. The C locale is generated into the build tree when the system has none.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

namespace orbivex::test_support {

class CommaLocaleScope {
public:
    CommaLocaleScope() : saved_(std::locale())
    {
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
        active_ = set_c_comma_locale();
    }
    ~CommaLocaleScope()
    {
        std::locale::global(saved_);
        std::setlocale(LC_ALL, "C");
        if (set_locpath_) unsetenv("LOCPATH");
    }
    CommaLocaleScope(const CommaLocaleScope&) = delete;
    CommaLocaleScope& operator=(const CommaLocaleScope&) = delete;

    // Whether the C library now writes and reads a comma.
    bool active() const { return active_; }

private:
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };

    bool set_c_comma_locale()
    {
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
        for (const char* name : names) {
            if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',')
                return true;
        }
        const std::string dir = std::string(ORBIVEX_BINARY_DIR) + "/test-locales";
        if (!std::filesystem::exists(dir + "/de_DE.UTF-8/LC_NUMERIC")) {
            std::filesystem::create_directories(dir);
            const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) return false;
        }
        setenv("LOCPATH", dir.c_str(), 1);
        set_locpath_ = true;
        return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && std::localeconv()->decimal_point[0] == ',';
    }

    std::locale saved_;
    bool active_ = false;
    bool set_locpath_ = false;
};

}  // namespace orbivex::test_support
