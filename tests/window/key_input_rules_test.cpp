// The queue between the window system's key and text events and the GUI
// toolkit: what each frame gets when events arrive faster than frames.
#include "window/key_input_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

using Action = KeyInputEvent::Action;

// Events written short: "E+" Enter down, "E-" up, "E*" a repeat, "'a" the
// character a, "@+" and "@-" the left mouse button down and up. A "|" in a list is a frame reading the input.
KeyInputEvent parse(const std::string& s) {
    KeyInputEvent e;
    if (s[0] == '\'') {
        e.kind = KeyInputEvent::Kind::Text;
        e.codepoint = static_cast<unsigned char>(s[1]);
        return e;
    }
    if (s[0] == '@') {
        e.kind = KeyInputEvent::Kind::MouseButton;
        e.key = 0;
        e.action = s[1] == '+' ? Action::Press : Action::Release;
        return e;
    }
    e.key = s[0];
    e.scancode = s[0] + 100;
    e.mods = 4;
    e.action = s[1] == '+' ? Action::Press : s[1] == '-' ? Action::Release : Action::Repeat;
    return e;
}

std::string show(const KeyInputEvent& e) {
    if (e.kind == KeyInputEvent::Kind::Text) return {'\'', static_cast<char>(e.codepoint)};
    if (e.kind == KeyInputEvent::Kind::MouseButton) return {'@', e.action == Action::Press ? '+' : '-'};
    EXPECT_EQ(e.scancode, e.key + 100);
    EXPECT_EQ(e.mods, 4);
    return {static_cast<char>(e.key), e.action == Action::Press ? '+' : e.action == Action::Release ? '-' : '*'};
}

// What each frame is handed, in the same notation: one string per frame.
std::vector<std::string> run(const std::vector<std::string>& input) {
    KeyInputQueue queue;
    std::vector<std::string> frames(1);
    auto deliver = [&](const KeyInputEvent& e) {
        if (!frames.back().empty()) frames.back() += ' ';
        frames.back() += show(e);
    };
    for (const std::string& s : input) {
        if (s == "|") {
            frames.emplace_back();
            queue.frame_read(deliver);
        } else {
            queue.receive(parse(s), deliver);
        }
    }
    // Frames run on while anything is held.
    while (queue.holding()) {
        frames.emplace_back();
        queue.frame_read(deliver);
    }
    return frames;
}

TEST(KeyInputQueue, EveryFrameSeesEveryPressInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> input;
        std::vector<std::string> frames;
    };
    const std::vector<Case> cases = {
        {"a press and release in separate gaps pass at once", {"E+", "|", "E-"}, {"E+", "E-"}},
        {"a tap within one gap keeps its release for the next frame", {"E+", "E-"}, {"E+", "E-"}},
        {"a tap twice in one gap gives two frames down", {"B+", "B-", "B+", "B-"}, {"B+", "B-", "B+", "B-"}},
        {"what follows a held event waits behind it, text too",
         {"'a", "E+", "E-", "'b", "B+", "B-"},
         {"'a E+", "E- 'b B+", "B-"}},
        {"a quick shortcut keeps its modifier down with the key", {"C+", "Z+", "Z-", "C-"}, {"C+ Z+", "Z- C-"}},
        {"repeats change nothing and pass", {"L+", "L*", "L*", "L-"}, {"L+ L* L*", "L-"}},
        {"a release held across a frame that brought new keys stays first", {"E+", "E-", "|", "B+"}, {"E+", "E- B+"}},
        {"text alone is never held", {"'x", "'y", "|", "'z"}, {"'x 'y", "'z"}},
        // Typing quicker than frames and a click on a button at once: the
        // click must not take the focus from the field before the text.
        {"a click waits behind typed keys held before it",
         {"A+", "'a", "A-", "B+", "'b", "B-", "@+", "@-"},
         {"A+ 'a", "A- B+ 'b", "B- @+ @-"}},
        {"a click with nothing held passes at once, a quick one whole", {"@+", "@-", "|", "@+"}, {"@+ @-", "@+"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.input), c.frames) << c.name;
}

}  // namespace
}  // namespace tovik
