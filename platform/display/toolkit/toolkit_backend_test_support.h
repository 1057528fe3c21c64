// What the tests of the backends that show pictures through the toolkit share: an Xvfb of the
// test's own, a connection to it to look at the result the way a user's eyes would (window
// geometry, focus, the screen's pixels), a picture easy to recognise, and the backend's input.
#pragma once

// GoogleTest before Xlib, whose macros (None, Bool) would spoil its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/toolkit/toolkit_backend.h"
#include "platform/testing/eventually.h"
#include "platform/testing/x_windows.h"
#include "platform/testing/xvfb_server.h"

namespace display {

using namespace std::chrono_literals;

// A bound on hanging, not a measure of speed.
inline constexpr double kWaitSeconds = 3;

// Any title: the backend shows what it is given.
inline constexpr char kTitle[] = "Toolkit backend test";

// The highest of the root window's children in the stacking order.
inline ::Window TopWindow(Display* x) {
    ::Window root, parent, *children = nullptr, top = 0;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) && count > 0)
        top = children[count - 1];
    if (children) XFree(children);
    return top;
}

// A picture of four coloured quadrants, with junk in the ignored top byte.
struct Quadrants {
    static constexpr uint32_t kColors[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00};
    int width, height;
    std::vector<uint32_t> words;
    Quadrants(int w, int h) : width(w), height(h), words(static_cast<size_t>(w * h)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                words[static_cast<size_t>(y * w + x)] =
                    0xAB000000u | kColors[(y >= h / 2) * 2 + (x >= w / 2)];
    }
    ImageView view() const { return {words.data(), width, height, width}; }
};

class ToolkitBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_x::ProgramInstalled("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        std::string error;
        ASSERT_TRUE(server_.start({"-screen", "0", "1024x768x24"}, error)) << error;
        display_.emplace(server_.display());
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
    }
    void TearDown() override {
        backend_.reset();
        if (x_) XCloseDisplay(x_);
        display_.reset();
    }

    // A window of our own made full screen on monitor 0.
    NativeWindowId fullScreenWindow() {
        NativeWindowId window = backend_->CreateWindow(kTitle, 0, 0, 646, 505);
        backend_->ShowWindow(window, true);
        backend_->MakeFullScreen(window, 0);
        return window;
    }

    unsigned long pixel(::Window window, int x, int y) {
        return testing_x::PixelAt(x_, window, x, y);
    }

    // Presents `picture` until the window shows its four colours at the quadrants' centres.
    bool showsQuadrants(int monitor, const Quadrants& picture, ::Window window, int width,
                        int height) {
        return Eventually(kWaitSeconds, [&] {
            backend_->Present(monitor, picture.view());
            backend_->FinishPresenting();
            InputEvent ignored;
            while (backend_->PollInput(ignored)) {
            }
            return pixel(window, width / 4, height / 4) == Quadrants::kColors[0] &&
                   pixel(window, 3 * width / 4, height / 4) == Quadrants::kColors[1] &&
                   pixel(window, width / 4, 3 * height / 4) == Quadrants::kColors[2] &&
                   pixel(window, 3 * width / 4, 3 * height / 4) == Quadrants::kColors[3];
        });
    }

    // Every event the backend reports within a short while.
    std::vector<InputEvent> drainInput(int passes = 30) {
        std::vector<InputEvent> events;
        for (int i = 0; i < passes; ++i) {
            InputEvent event;
            while (backend_->PollInput(event)) events.push_back(event);
            std::this_thread::sleep_for(10ms);
        }
        return events;
    }

    void runTool(const std::string& command) {
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    testing_x::XvfbServer server_;
    std::optional<testing_x::DisplayVariable> display_;
    Display* x_ = nullptr;
    std::unique_ptr<ToolkitBackend> backend_;
};

}  // namespace display
