#pragma once
// A private Secret Service for the tests that use the real token store: a
// D-Bus session bus (dbus-run-session) with gnome-keyring-daemon on it,
// its login keyring unlocked with a password given on standard input, in a
// temporary HOME and runtime folder of its own. This process (and every
// child it starts, git and its credential helpers included) is pointed at
// that bus, never at the user's.
//
// libsecret keeps one connection to the session bus for the whole process,
// so the session lives as long as the test program: register
// SecretServiceEnvironment as a global test environment. Its tear-down
// stops every process of the session (they share one process group).

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::test {

class SecretServiceSession {
public:
    SecretServiceSession() {
        const fs::path home = dir_ / "home";
        const fs::path runtime = dir_ / "run";
        fs::create_directories(home);
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);

        // Standard error of the bus and the keyring goes nowhere: nothing
        // would read that pipe. The inner script prints the bus address once
        // the keyring owns its name on the bus, then stays until stopped.
        const std::string inner =
            "printf '%s' 'keyring-test-password' | gnome-keyring-daemon --foreground --unlock "
            "--components=secrets --control-directory=\"$XDG_RUNTIME_DIR/keyring\" >/dev/null &\n"
            "i=0\n"
            "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do\n"
            "  i=$((i+1)); [ $i -gt 400 ] && exit 1; sleep 0.025\n"
            "done\n"
            "echo \"bus $DBUS_SESSION_BUS_ADDRESS\"\n"
            "wait\n";

        platform::SpawnRequest request;
        request.program = "/bin/sh";
        request.args = {"-c", "exec 2>/dev/null; exec dbus-run-session -- /bin/sh -c \"$1\"", "sh", inner};
        request.working_dir = dir_.str();
        request.environment = platform::current_environment();
        platform::env_set(request.environment, "HOME", home.string());
        platform::env_set(request.environment, "XDG_RUNTIME_DIR", runtime.string());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS",
                                 "GNOME_KEYRING_CONTROL", "DISPLAY", "WAYLAND_DISPLAY"}) {
            platform::env_remove(request.environment, name);
        }
        Result<platform::ChildProcess> child = platform::ChildProcess::spawn(request);
        if (!child) throw std::runtime_error("cannot start the session bus: " + child.error());
        child_ = std::move(*child);
        group_ = static_cast<pid_t>(child_.id());

        stdout_ = child_.take_stdout();
        std::string line;
        char c = 0;
        while (stdout_.read_some(&c, 1) == 1 && c != '\n') line.push_back(c);
        if (!starts_with(line, "bus ")) {
            stop();
            throw std::runtime_error("the Secret Service did not start");
        }
        address_ = line.substr(4);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

        // Take the process's bus connection now, so it is the one libsecret
        // shares, and keep the end of the session from ending this process
        // (the shared session connection raises SIGTERM when it closes).
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            const std::string text = error ? error->message : "";
            if (error) g_error_free(error);
            stop();
            throw std::runtime_error("cannot reach the test bus: " + text);
        }
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
    }

    ~SecretServiceSession() {
        secret_service_disconnect();
        stop();
        if (bus_) g_object_unref(bus_);
    }

    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    const std::string& bus_address() const { return address_; }
    pid_t process_group() const { return group_; }

    // True once no process of the session is left running. Killed daemons
    // whose parent died first stay zombies until init reaps them; those
    // count as ended.
    static bool group_gone(pid_t group) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!group_has_live_process(group)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    static bool group_has_live_process(pid_t group) {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
            const std::string stat = read_file(entry.path() / "stat");
            // "pid (comm) state ppid pgrp ..."; comm may hold spaces and ")".
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            const std::vector<std::string_view> fields = split_words(std::string_view(stat).substr(close + 1));
            unsigned pgrp = 0;
            if (fields.size() < 3 || !parse_u32(fields[2], pgrp)) continue;
            if (static_cast<pid_t>(pgrp) == group && fields[0] != "Z") return true;
        }
        return false;
    }

    void stop() {
        child_.terminate_tree();
        child_.wait();
    }

    TempDir dir_{"tovik-secret-service"};
    platform::ChildProcess child_;
    platform::PipeReader stdout_;
    pid_t group_ = 0;
    std::string address_;
    GDBusConnection* bus_ = nullptr;
};

class SecretServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        try {
            session_ = std::make_unique<SecretServiceSession>();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    // Also checks that no daemon of the session outlives it.
    void TearDown() override {
        if (!session_) return;
        const pid_t group = session_->process_group();
        session_.reset();
        EXPECT_TRUE(SecretServiceSession::group_gone(group)) << "a process of the test session is still running";
    }
    static SecretServiceSession& session() { return *session_; }

private:
    static inline std::unique_ptr<SecretServiceSession> session_;
};

}  // namespace tovik::test
