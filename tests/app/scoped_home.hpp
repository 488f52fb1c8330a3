/*
 * Gives one test a HOME of its own in a fresh temporary folder, with APPDATA and USERPROFILE
 * removed, and restores all three when the object is destroyed. put_env sets a variable, or
 * removes it when given nullopt.
 */
#pragma once
// Points HOME at a fresh folder for one test, with APPDATA unset, and puts
// both back afterwards. Tests call it before any thread starts.

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "support/test_support.hpp"

namespace tovik::test {

inline void put_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // On Windows, passing an empty value to _putenv_s removes the variable.
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

class ScopedHome {
public:
    // The old values are read before anything changes. dir_ is declared before them, so the folder
    // exists before HOME points at it and lives on until after the destructor body has restored
    // the variables.
    ScopedHome()
        : old_home_(platform::get_env("HOME")),
          old_appdata_(platform::get_env("APPDATA")),
          old_profile_(platform::get_env("USERPROFILE")) {
        put_env("HOME", dir_.str());
        put_env("APPDATA", std::nullopt);
        put_env("USERPROFILE", std::nullopt);
    }
    ~ScopedHome() {
        put_env("HOME", old_home_);
        put_env("APPDATA", old_appdata_);
        put_env("USERPROFILE", old_profile_);
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const fs::path& path() const { return dir_.path(); }
    // Only builds the path under HOME; nothing here creates the folder.
    fs::path data_dir() const { return dir_.path() / ".config" / "tovik"; }

private:
    TempDir dir_;
    std::optional<std::string> old_home_;
    std::optional<std::string> old_appdata_;
    std::optional<std::string> old_profile_;
};

}  // namespace tovik::test
