// Start-up to the first frame on an X server, and a click at that first frame, measured from
// outside the editor.
//
// The editor is started as a process (discovery off, unit address on loopback, a scratch HOME,
// XDG_RUNTIME_DIR and TMPDIR of its own) on an X server with no window manager: $DISPLAY when it
// names one, else an Xvfb of its own on a free display number (-displayfd picks it); the benchmark
// is skipped when neither is at hand. Nothing inside the editor marks the moments:
//
//   StartToFirstFrame   from just before the process is started to the first picture the X server
//                       receives for the editor's top-level window.
//   ClickAtFirstFrame   as soon as that picture is seen, a click (XTest) on the Out1 page button;
//                       from the click to the first picture of the window in which the page area
//                       differs from what it showed before the click. Goal: 50 ms.
//
// Why DAMAGE rather than reading the window's pixels in a loop: the server reports each drawing to
// the window the moment it takes it, so the first frame is seen without a polling period added to
// the figure, and the window's contents are read only to confirm the page area changed. Every
// window the editor creates under the root is watched from its creation (before it is mapped), so
// a picture that comes at once after the map cannot be missed; Qt leaves its windows without a
// background, so the map alone draws nothing. A window manager would draw the frame around the
// window and reparent it, which is why a display that has one is not used.
//
// min, median and max of the repetitions are the figures to read, beside goal_ms.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStartGoalMs = 200.0;
constexpr double kClickGoalMs = 50.0;
constexpr int kWaitMs = 20000;

// The Out1 page button in the window: the page bar sits right under the menu bar, its buttons
// 86 x 30 from x = 8 in steps of 92 (Out1 is the sixth), 4 pixels below the bar's top. The menu
// bar is 20 to 30 pixels high with the fonts at hand; the point is inside the button for any of
// those.
constexpr int kOut1X = 8 + 5 * 92 + 43;
constexpr int kOut1Y = 26 + 4 + 15;
// The page area compared before and after the click: the upper group of the page, below the bar.
constexpr int kPageTop = 90;
constexpr int kPageHeight = 260;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A scratch folder, removed with everything in it.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-frame-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], actions, nullptr, a.data(), e.data()) != 0) return -1;
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::vector<std::string> Environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

void SetVar(std::vector<std::string>& env, const std::string& name, const std::optional<std::string>& value) {
    std::erase_if(env, [&](const std::string& s) { return s.rfind(name + "=", 0) == 0; });
    if (value) env.push_back(name + "=" + *value);
}

// True when a client may take the root's substructure redirection: no window manager runs there.
bool NoWindowManager(xcb_connection_t* c, xcb_window_t root) {
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        std::free(error);
        return false;
    }
    const uint32_t none = 0;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &none);
    xcb_flush(c);
    return true;
}

// The X server the editor is shown on: $DISPLAY without a window manager, else an Xvfb of its own.
class Display {
  public:
    Display() {
        if (const char* d = std::getenv("DISPLAY"); d && *d) {
            if (xcb_connection_t* c = xcb_connect(d, nullptr); !xcb_connection_has_error(c)) {
                const bool usable = NoWindowManager(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
                xcb_disconnect(c);
                if (usable) {
                    name_ = d;
                    return;
                }
            } else {
                xcb_disconnect(c);
            }
        }
        StartXvfb();
    }
    ~Display() { Stop(xvfb_); }
    const std::string& Name() const { return name_; }
    const std::string& Why() const { return why_; }

  private:
    void StartXvfb() {
        const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
        const char* xvfb = nullptr;
        for (const char* c : candidates)
            if (access(c, X_OK) == 0) xvfb = c;
        if (!xvfb) {
            why_ = "no X server: DISPLAY is not set (or has a window manager) and Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        xvfb_ = Spawn({xvfb, "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                      Environment(), &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch;
        while (poll(&p, 1, kWaitMs) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        close(fds[0]);
        if (xvfb_ <= 0 || number.empty()) {
            why_ = "Xvfb did not start";
            return;
        }
        name_ = ":" + number;
    }

    pid_t xvfb_ = -1;
    std::string name_;
    std::string why_;
};

struct Run {
    std::optional<double> firstFrameMs;
    std::optional<double> clickAnswerMs;
    std::string error;
};

class Watcher {
  public:
    explicit Watcher(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_damage_query_version_reply_t* v =
            xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr);
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!v || !ext || !ext->present) {
            std::free(v);
            return;
        }
        std::free(v);
        damageEvent_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
        ok_ = true;
    }
    ~Watcher() {
        if (c_) xcb_disconnect(c_);
    }
    bool Ok() const { return ok_; }

    Run Measure(const std::string& editor, const std::vector<std::string>& env, bool click) {
        Run run;
        windows_.clear();
        const Clock::time_point start = Clock::now();
        const pid_t pid = Spawn({editor, "--no-discovery", "--unit-address", "127.0.0.1"}, env);
        if (pid <= 0) {
            run.error = "the editor did not start";
            return run;
        }
        const Clock::time_point deadline = start + std::chrono::milliseconds(kWaitMs);
        xcb_window_t shown = XCB_NONE;
        std::vector<uint8_t> before;
        Clock::time_point clicked;
        while (Clock::now() < deadline) {
            xcb_generic_event_t* ev = Next(deadline);
            if (!ev) break;
            const Clock::time_point now = Clock::now();
            const uint8_t type = ev->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
                const xcb_damage_damage_t damage = xcb_generate_id(c_);
                xcb_damage_create(c_, damage, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                windows_[e->window] = {damage, false, e->width, e->height};
                xcb_flush(c_);
            } else if (type == XCB_MAP_NOTIFY) {
                auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                if (auto w = windows_.find(e->window); w != windows_.end()) w->second.mapped = true;
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                if (auto w = windows_.find(e->window); w != windows_.end()) {
                    w->second.width = e->width;
                    w->second.height = e->height;
                }
            } else if (type == damageEvent_) {
                auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
                auto w = windows_.find(e->drawable);
                // Re-armed, so that the next drawing is reported too.
                if (w != windows_.end()) xcb_damage_subtract(c_, w->second.damage, XCB_NONE, XCB_NONE);
                xcb_flush(c_);
                if (w != windows_.end() && w->second.mapped && w->second.width > 500) {
                    if (shown == XCB_NONE) {
                        shown = w->first;
                        run.firstFrameMs = Ms(now - start);
                        if (!click) break;
                        before = PageArea(shown);
                        clicked = Click(shown);
                    } else if (w->first == shown && PageArea(shown) != before) {
                        run.clickAnswerMs = Ms(now - clicked);
                        break;
                    }
                }
            }
            std::free(ev);
        }
        Stop(pid);
        for (const auto& [window, w] : windows_) xcb_damage_destroy(c_, w.damage);
        xcb_flush(c_);
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) std::free(ev);
        if (!run.firstFrameMs)
            run.error = "the editor's window got no picture in time";
        else if (click && !run.clickAnswerMs)
            run.error = "the page did not change after the click";
        return run;
    }

  private:
    struct Window {
        xcb_damage_damage_t damage;
        bool mapped;
        uint16_t width, height;
    };

    xcb_generic_event_t* Next(Clock::time_point deadline) {
        for (;;) {
            if (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) return ev;
            if (xcb_connection_has_error(c_)) return nullptr;
            const int left = static_cast<int>(Ms(deadline - Clock::now()));
            if (left <= 0) return nullptr;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, left);
        }
    }

    std::vector<uint8_t> PageArea(xcb_window_t window) {
        const Window& w = windows_[window];
        const uint16_t height =
            std::min<uint16_t>(kPageHeight, w.height > kPageTop ? w.height - kPageTop : 0);
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, kPageTop, w.width, height, ~0u),
            nullptr);
        std::vector<uint8_t> pixels;
        if (r) {
            const uint8_t* data = xcb_get_image_data(r);
            pixels.assign(data, data + xcb_get_image_data_length(r));
            std::free(r);
        }
        return pixels;
    }

    Clock::time_point Click(xcb_window_t window) {
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, window, root_, kOut1X, kOut1Y), nullptr);
        const int16_t x = at ? at->dst_x : kOut1X, y = at ? at->dst_y : kOut1Y;
        std::free(at);
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
        return Clock::now();
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    uint8_t damageEvent_ = 0;
    bool ok_ = false;
    std::map<xcb_window_t, Window> windows_;
};

// One X server, one scratch home and one watcher for the whole program.
struct Setup {
    Display display;
    ScratchDir home;
    std::unique_ptr<Watcher> watcher;
    std::vector<std::string> env;
    std::string why;

    Setup() {
        if (display.Name().empty()) {
            why = display.Why();
            return;
        }
        watcher = std::make_unique<Watcher>(display.Name());
        if (!watcher->Ok()) {
            why = "the X server at " + display.Name() + " has no DAMAGE extension";
            return;
        }
        env = Environment();
        SetVar(env, "DISPLAY", display.Name());
        SetVar(env, "QT_QPA_PLATFORM", "xcb");
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) SetVar(env, name, home.path);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "WAYLAND_DISPLAY",
                                 "TESSALY_QUIT_AT_FIRST_PAINT"})
            SetVar(env, name, std::nullopt);
        SetVar(env, "USER", "tessaly-frame-bench");
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void Measure(benchmark::State& state, bool click) {
    Setup& s = TheSetup();
    if (!s.why.empty()) {
        state.SkipWithError(("skipped: " + s.why).c_str());
        return;
    }
    for (auto _ : state) {
        const Run run = s.watcher->Measure(TESSALY_EDITOR_BIN, s.env, click);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        state.SetIterationTime((click ? *run.clickAnswerMs : *run.firstFrameMs) / 1000.0);
    }
    state.counters["goal_ms"] = click ? kClickGoalMs : kStartGoalMs;
}

void StartToFirstFrame(benchmark::State& state) {
    Measure(state, false);
}
void ClickAtFirstFrame(benchmark::State& state) {
    Measure(state, true);
}

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(StartToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);
BENCHMARK(ClickAtFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
