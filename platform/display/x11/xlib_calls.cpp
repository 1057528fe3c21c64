// The few direct Xlib calls of the desktop display.
#include "platform/display/x11/xlib_calls.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace display::x11 {
namespace {

// Works directly on Xlib for the display code: process-wide error handlers, a table of connections
// whose loss the process outlives, and a few window, colour and pointer requests. Xlib passes the
// two handlers no context of the caller's, so what they learn goes into file-level atomics that
// the query functions read later. A protocol error leaves its window id for WindowReportedGone; a
// lost connection is looked up in the table, which decides between returning to Xlib and ending
// the process.
XErrorHandler gPreviousErrorHandler = nullptr;
XIOErrorHandler gPreviousConnectionHandler = nullptr;
bool gErrorHandlerInstalled = false;
bool gConnectionHandlerInstalled = false;

// The last few windows the server called unknown; a small ring is enough for the one host
// window the backend asks about.
constexpr int kGoneSlots = 8;
// Zero marks an unused slot, which is why WindowReportedGone never matches window 0.
std::atomic<uint64_t> gGoneWindows[kGoneSlots];
std::atomic<int> gNextGoneSlot{0};
std::atomic<int> gErrorsSaid{0};
constexpr int kErrorsToSay = 5;
std::atomic<uint64_t> gVanishingWindow{0};

int OnProtocolError(Display* display, XErrorEvent* event) {
    if (event->error_code == BadWindow || event->error_code == BadDrawable) {
        // fetch_add returns the old count, so errors 1 to 8 fill slots 0 to 7 and the ninth
        // overwrites slot 0, the oldest.
        const int slot = gNextGoneSlot.fetch_add(1) % kGoneSlots;
        gGoneWindows[slot].store(event->resourceid);
    }
    // Tested after the id is recorded, so the expected window still counts as gone, and before the
    // counter, so it uses up none of the messages. The zero test keeps errors without a resource
    // from matching the initial value.
    if (event->resourceid != 0 && event->resourceid == gVanishingWindow.load()) return 0;
    if (gErrorsSaid.fetch_add(1) < kErrorsToSay) {
        char text[128] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        std::fprintf(stderr, "winsim: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
                     event->request_code, event->minor_code, event->resourceid);
    }
    return 0;
}

// Connections whose loss is survived: their owner notices and stops using them.
constexpr int kSurvivableSlots = 8;
std::atomic<Display*> gSurvivable[kSurvivableSlots];
std::atomic<bool> gLostInsideXlib{false};

bool Survivable(Display* display) {
    for (const auto& slot : gSurvivable)
        if (slot.load() == display) return true;
    return false;
}

// Xlib has one such handler for the whole process, so the display pointer is all that tells a
// registered connection from the toolkit's.
int OnConnectionLost(Display* display) {
    // Xlib then calls the connection's own exit handler, which returns.
    if (Survivable(display)) return 0;
    static const char kMessage[] = "winsim: the connection to the X server is lost; ending\n";
    ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)written;
    // The orderly end of the process (its exit handlers tidy up its files), with nothing that
    // touches this connection again: Xlib may hold its locks here.
    gLostInsideXlib.store(true);
    // Exit handlers and static destructors run inside this call, so the flag must already be set:
    // HostWindowBackend::ShutDown reads it before trying its mutex, which this thread may hold.
    std::exit(0);
}

// `lost` is the flag given to SurviveConnectionLoss; it must live as long as the connection does.
void NoteSurvivableLoss(Display*, void* lost) {
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

}  // namespace

void InitThreads() {
    static const bool kInitialised = XInitThreads() != 0;
    (void)kInitialised;
}

void ExpectWindowToVanish(uint64_t window) {
    gVanishingWindow.store(window);
}

void InstallErrorHandler() {
    // A second installation would save OnProtocolError as the previous handler, and
    // RestoreHandlers would then put back ours.
    if (gErrorHandlerInstalled) return;
    gPreviousErrorHandler = XSetErrorHandler(OnProtocolError);
    gErrorHandlerInstalled = true;
}

void InstallConnectionLostHandler() {
    if (gConnectionHandlerInstalled) return;
    gPreviousConnectionHandler = XSetIOErrorHandler(OnConnectionLost);
    gConnectionHandlerInstalled = true;
}

void RestoreHandlers() {
    if (gErrorHandlerInstalled) XSetErrorHandler(gPreviousErrorHandler);
    if (gConnectionHandlerInstalled) XSetIOErrorHandler(gPreviousConnectionHandler);
    // Cleared so that a second restore does nothing and a later installation saves the handlers
    // afresh.
    gErrorHandlerInstalled = gConnectionHandlerInstalled = false;
}

bool LostInsideXlib() {
    return gLostInsideXlib.load();
}

bool SurviveConnectionLoss(void* opaque, std::atomic<bool>* lost) {
    auto* display = static_cast<Display*>(opaque);
    for (auto& slot : gSurvivable) {
        Display* empty = nullptr;
        // Claims the slot only while it is null, so two threads cannot take the same one. A failed
        // exchange writes the occupant into `empty`, hence a fresh null on each turn.
        if (slot.compare_exchange_strong(empty, display)) {
            // Xlib's default exit handler would end the process once OnConnectionLost returns;
            // this one only sets the flag.
            XSetIOErrorExitHandler(display, NoteSurvivableLoss, lost);
            return true;
        }
    }
    return false;
}

void* OpenSurvivableConnection(std::atomic<bool>* lost, const char* purpose, std::string& error) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = std::string("cannot open the X display") + purpose;
        return nullptr;
    }
    // With all eight slots taken the connection is closed here, as the caller gets null and could
    // not close it.
    if (!SurviveConnectionLoss(display, lost)) {
        error = "too many connections to the X display";
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

void ForgetSurvivable(void* display) {
    for (auto& slot : gSurvivable) {
        Display* expected = static_cast<Display*>(display);
        // Empties only a slot that holds this display; an unregistered one changes nothing.
        slot.compare_exchange_strong(expected, nullptr);
    }
}

bool WindowReportedGone(uint64_t window) {
    for (const auto& slot : gGoneWindows)
        if (window != 0 && slot.load() == window) return true;
    return false;
}

int ConnectionSocket(void* display) {
    return ConnectionNumber(static_cast<Display*>(display));
}

bool ConnectionClosed(int socket) {
    if (socket < 0) return false;
    pollfd watch{socket, POLLIN, 0};
    // The zero timeout keeps this from waiting. Nothing pending and a failed poll both count as
    // still open.
    if (poll(&watch, 1, 0) <= 0) return false;
    // poll reports these conditions even though only POLLIN was requested.
    if (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    char byte;
    // Readable with nothing to read: the server closed its end.
    return recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void CoverArea(void* opaque, uint64_t window, int x, int y, int width, int height) {
    auto* display = static_cast<Display*>(opaque);
    XMoveResizeWindow(display, window, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XRaiseWindow(display, window);
    XFlush(display);
}

void PaintBackgroundBlack(void* opaque, uint64_t window) {
    auto* display = static_cast<Display*>(opaque);
    // Pixel 0 is black in the true-colour visuals windows are made with.
    XSetWindowBackground(display, window, 0);
    XFlush(display);
}

void AskFullScreenBeforeMapping(void* opaque, uint64_t window) {
    auto* display = static_cast<Display*>(opaque);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom wanted[] = {XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False),
                           XInternAtom(display, "_NET_WM_STATE_ABOVE", False)};
    // For format 32 Xlib expects an array of C longs, which Atom matches even where long has 64
    // bits. Replacing drops any states set earlier.
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wanted), 2);
    XFlush(display);
}

int DefaultScreenColorBits() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    // Read before closing, because the visual belongs to the connection. A TrueColor screen of
    // depth 24 gives 24; a PseudoColor one of depth 8 gives 8.
    const int visualClass = DefaultVisual(display, DefaultScreen(display))->c_class;
    const int depth = DefaultDepth(display, DefaultScreen(display));
    XCloseDisplay(display);
    // A palette (PseudoColor and the like) holds at most 8 bits of colour, whatever the depth.
    return visualClass == TrueColor || visualClass == DirectColor ? depth : std::min(depth, 8);
}

bool PointerPosition(void* opaque, int& x, int& y) {
    auto* display = static_cast<Display*>(opaque);
    Window root, child;
    int windowX, windowY;
    unsigned mask;
    // Xlib requires the unused outputs too. The result is false when the pointer is on another
    // screen.
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX,
                         &windowY, &mask) != 0;
}

}  // namespace display::x11
