// The quit-after press, counted on the display's own tally of pictures shown.
#include "platform/win32/quit_after.h"

#include <windows.h>

#include <mutex>

#include "platform/display/display_backend.h"
#include "platform/hooks.h"
#include "platform/win32/pending_input.h"

namespace winsim {
namespace {

// The mutex guards both fields, so the check and the marking of the press are one step.
struct QuitAfter {
    std::mutex mutex;
    int frames = 0;  // 0: off
    bool pressed = false;
};

QuitAfter& Setting() {
    static QuitAfter* setting = new QuitAfter;  // outlives every static user
    return *setting;
}

[[maybe_unused]] const bool kResetRegistered = [] {
    hooks::RegisterReset([] { SetQuitAfterFrames(0); });
    return true;
}();

display::InputEvent EscapeEvent(display::InputEvent::Kind kind) {
    display::InputEvent event;
    event.kind = kind;
    event.virtualKey = VK_ESCAPE;
    return event;
}

}  // namespace

void SetQuitAfterFrames(int frames) {
    QuitAfter& setting = Setting();
    std::lock_guard lock(setting.mutex);
    // Negative counts also mean off: -5 is stored as 0.
    setting.frames = frames > 0 ? frames : 0;
    setting.pressed = false;
}

void QueueQuitPressIfDue() {
    QuitAfter& setting = Setting();
    std::lock_guard lock(setting.mutex);
    if (setting.frames == 0 || setting.pressed) return;
    display::Backend* backend = display::ActiveBackend();
    // At least, not exactly: several pictures may be shown between two looks, so with 2 asked for,
    // a tally of 5 still presses.
    if (!backend || backend->PresentCount(0) < setting.frames) return;
    // Marked under the same lock as the test above, so two threads cannot both queue the pair.
    // QueueInput takes its own lock inside this one; never take them the other way round.
    setting.pressed = true;
    QueueInput(EscapeEvent(display::InputEvent::Kind::KeyDown));
    QueueInput(EscapeEvent(display::InputEvent::Kind::KeyUp));
}

}  // namespace winsim
