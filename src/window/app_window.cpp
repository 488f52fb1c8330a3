#include "window/app_window.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/about_view.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/bind_remote_host_view.hpp"
#include "app/branch_dialogs_host_view.hpp"
#include "app/clone_view.hpp"
#include "app/commit_box_view.hpp"
#include "app/folder_delete_actions.hpp"
#include "app/folder_delete_host_view.hpp"
#include "app/frame.hpp"
#include "app/hunk_rollback_view.hpp"
#include "app/program_mode.hpp"
#include "app/result_dialogs_view.hpp"
#include "app/rollback_host_view.hpp"
#include "app/selective_push_view.hpp"
#include "app/side_panel_view.hpp"
#include "app/stale_temporaries.hpp"
#include "app/workspace_view.hpp"
#include "git/exit_sequence.hpp"
#include "platform/data_dir.hpp"
#include "platform/environment.hpp"
#include "ui/font_rules.hpp"
#include "ui/fonts.hpp"
#include "ui/logo.hpp"
#include "ui/status_bar.hpp"
#include "util/worker_launcher.hpp"
#include "window/chrome.hpp"
#include "window/chrome_rules.hpp"
#include "window/glfw_window_port.hpp"
#include "window/main_panels.hpp"
#include "window/native_window.hpp"
#include "window/placement_rules.hpp"

namespace tovik::ui {

namespace {

class AppWindow final : public NativeApp {
public:
    explicit AppWindow(App app) : app_(std::move(app)) {}
    void update(WindowPort& port) override { ui::update(app_, port); }

private:
    App app_;
};

}  // namespace

std::unique_ptr<NativeApp> create_app(CreationContext& context) {
    if (context.window) finish_native_window(context.window);
    apply_app_style();
    set_fallback_fonts(fallback_font_candidates(platform::get_env("WINDIR")));
    install_chosen_font(choose_first_cjk_font(cjk_font_candidates(platform::get_env("WINDIR"))),
                        platform::cache_folder(), context.port ? context.port->pixels_per_point() : 1.0f);
    // What killed runs of the program left behind is cleared off the start-up
    // path: only names of processes that no longer run are touched, so the
    // files this run makes meanwhile are never among them.
    (void)worker_launcher().launch([](std::stop_token) { remove_stale_temporaries(); });
    App app = load_app_state();
    // A folder deletion that such a run left in quarantine is shown to the
    // user, who decides what becomes of it.
    start_interrupted_deletion_search(app);
    return std::make_unique<AppWindow>(std::move(app));
}

void draw_main_window(App& app, WindowPort& port) {
    show_window_chrome(port, app.repo.repo_name);
    MainPanelContent content;
    // What each panel holds; show_main_panels places the panels and draws
    // each one's content inside it.
    content.top = [&app, &port] { show_top_panel(app, port); };
    content.sidebar = [&app] { show_sidebar(app); };
    content.workspace = [&app, &port] { show_workspace_panel(app, port); };
    content.status_bar = [&app] { show_status_bar(app.status.status_text, app.op.busy); };
    show_main_panels(kTitleBarHeight, content);

    // The modal windows, in their fixed order; the result window is the
    // last work of the frame.
    host_commit_box(app, port);
    host_branch_dialogs(app, port);
    show_rollback_window(app, port);
    host_folder_delete_window(app, port);
    host_interrupted_deletion_window(app, port);
    host_hunk_rollback_confirm(app, port);
    host_selective_push_window(app, port);
    host_bind_remote_window(app, port);
    show_notice_window(app, port);
    show_result_window(app, port);
}

void update(App& app, WindowPort& port) {
    // The work that draws nothing comes first; a close request refused by
    // it (a rollback or folder deletion runs) keeps the window open.
    FrameContext frame;
    frame.now = std::chrono::steady_clock::now();
    frame.close_requested = port.close_requested();
    tick_frame(app, frame);
    if (frame.close_requested && frame.refuse_close) port.cancel_close();
    port.request_repaint_after(frame.next_frame);

    draw_main_window(app, port);
}

NativeOptions main_window_options(WindowIcon icon) {
    NativeOptions options;
    options.title = "tovik";
    options.inner_size = {1440.0f, 900.0f};
    options.min_inner_size = {kMinWindowWidth, kMinWindowHeight};
    options.decorated = false;
    options.resizable = true;
    options.transparent = false;
    options.maximized = false;
    options.vsync = true;
    options.icon = std::move(icon);
    return options;
}

int run_app(const std::vector<std::string>& args) {
    if (is_credential_helper_invocation(args)) return run_credential_helper_mode(args);

    WindowIcon icon;
    if (std::optional<RgbaImage> logo = load_logo_image()) {
        icon.rgba = std::move(logo->pixels);
        icon.width = logo->width;
        icon.height = logo->height;
    }
    NativeOptions options = main_window_options(std::move(icon));
    // The font atlas is made while the window and its renderer start.
    options.before_window = [](float pixels_per_point) {
        prepare_chosen_font(choose_first_cjk_font(cjk_font_candidates(platform::get_env("WINDIR"))),
                            platform::cache_folder(), pixels_per_point);
    };
    const Status status = run_native("tovik", options, create_app);
    // The window is gone. Workers still running are asked to stop and get a
    // bounded while for it, after which their git children are ended, so a
    // closed window neither keeps the process alive for long nor leaves git
    // running behind it; what outlives the wait reads only globals that are
    // never destroyed.
    end_background_work();
    if (!status.ok()) {
        std::fprintf(stderr, "Error: %s\n", status.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace tovik::ui
