// render_frame: draws one still frame of the saver with chosen coefficients, with the saver's
// own programs, palette and drawing code on a device of the tool's own (on the stand-in's
// headless display, or on Windows' own Direct3D 9), reads it back through Direct3D 9 and
// writes it as PNG. With --frames N it times N frames and prints the median.
//
//   render_frame (--row N | --coefficients c0 ... c11) [--size WxH] [--frames N] -o out.png
//
// The PNG is written whole or not at all under its name (see platform/files/output_file.h);
// a name it cannot be written under is refused before drawing. Failures are the tool's own
// one line on standard error: the saver's log is never written.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "model/coefficients.h"
#include "platform/files/output_file.h"
#include "platform/files/standard_output.h"
#include "render/device.h"
#include "render/scene.h"
#include "tools/render_frame/frame_output.h"
#include "tools/render_frame/frame_readback.h"
#include "tools/render_frame/offscreen_device.h"

namespace {

struct Options {
    CoefficientSet coefficients{};
    bool haveCoefficients = false;
    int width = 640;
    int height = 480;
    int frames = 0;  // 0: draw once, print no timing
    std::string output;
};

constexpr const char* kUsage =
    "usage: render_frame (--row N | --coefficients c0 ... c11) [--size WxH] [--frames N] -o "
    "out.png\n";

constexpr const char* kHelp =
    "Draws one still frame of the saver and writes it as a PNG file.\n"
    "  --row N               the coefficients of row N of the built-in table (0 to 83)\n"
    "  --coefficients c0 ... c11\n"
    "                        twelve finite numbers instead of a table row\n"
    "  --size WxH            the frame's size, each side 1 to 8192 (default 640x480); a\n"
    "                        device whose render targets are smaller refuses it at once\n"
    "  --frames N            draw N times (1 to 100000) and print the median time per frame,\n"
    "                        each drawn and read back\n"
    "  -o out.png            the output; replaced whole, never written through a link\n"
    "  --help                this text\n"
    "Exit status: 0 written, 1 nothing written (an output that cannot be written, a size\n"
    "the device cannot draw, any other failure), 2 bad arguments (on Linux also a malformed\n"
    "WINSIM_* setting).\n";

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr, "render_frame: %s\n%s", problem.c_str(), kUsage);
    std::exit(2);
}

bool ParseInt(const char* text, long low, long high, int* value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = static_cast<int>(parsed);
    return true;
}

// A finite number that a float holds: no NaN, no infinity, nothing that overflows to one.
bool ParseFloat(const char* text, float* value) {
    char* end = nullptr;
    float parsed = std::strtof(text, &end);  // beyond a float's range: infinity
    if (end == text || *end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) Usage(arg + " needs " + what);
            return argv[++i];
        };
        if (arg == "--help") {
            std::printf("%s%s", kUsage, kHelp);
            std::exit(files::FinishStandardOutput("render_frame"));
        }
        // An option given twice, or both sources of coefficients, is a mistake to report
        // rather than a choice to make for the user.
        if (!given.insert(arg).second) Usage(arg + " given twice");
        if ((arg == "--row" && given.count("--coefficients")) ||
            (arg == "--coefficients" && given.count("--row")))
            Usage("give either --row or --coefficients, not both");
        if (arg == "--row") {
            int row = 0;
            if (!ParseInt(next("a row number"), 0, kSetCount - 1, &row))
                Usage("--row takes a row from 0 to " + std::to_string(kSetCount - 1));
            options.coefficients = kCoefficientSets[row];
            options.haveCoefficients = true;
        } else if (arg == "--coefficients") {
            for (float& c : options.coefficients.c) {
                if (!ParseFloat(next("twelve numbers"), &c))
                    Usage("--coefficients takes twelve finite numbers");
            }
            options.haveCoefficients = true;
        } else if (arg == "--size") {
            std::string size = next("WxH");
            size_t x = size.find('x');
            if (x == std::string::npos ||
                !ParseInt(size.substr(0, x).c_str(), 1, 8192, &options.width) ||
                !ParseInt(size.substr(x + 1).c_str(), 1, 8192, &options.height))
                Usage("--size takes WxH, each from 1 to 8192");
        } else if (arg == "--frames") {
            if (!ParseInt(next("a count"), 1, 100000, &options.frames))
                Usage("--frames takes 1 to 100000");
        } else if (arg == "-o") {
            options.output = next("a file name");
        } else {
            Usage("unknown argument '" + arg + "'");
        }
    }
    if (!options.haveCoefficients) Usage("give --row or --coefficients");
    if (options.output.empty()) Usage("give -o out.png");
    return options;
}

double MedianMilliseconds(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// Draws the frame (N timed times, or once) on a device of the tool's own; false with a
// one-line reason in `error`.
bool Draw(const Options& options, Frame& frame, std::vector<double>& samples, std::string& error) {
    OffscreenDevice device;
    bool drawn = CreateOffscreenDevice(options.width, options.height, device, error);
    const char* failure = drawn ? CreatePrograms() : NULL;
    if (failure == NULL && drawn) failure = CreateSceneResources();
    if (failure != NULL) {
        error = failure;
        drawn = false;
    }
    for (int i = 0; drawn && i < std::max(options.frames, 1); ++i) {
        auto start = std::chrono::steady_clock::now();
        drawn = DrawAndReadBack(options.coefficients, device, frame, error);
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    ReleaseOffscreenDevice(device);
    return drawn;
}

int Fail(const std::string& error) {
    std::fprintf(stderr, "render_frame: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    std::string error;
    // Asked now, not after seconds of drawing.
    if (!files::CanWrite(options.output, error)) return Fail(error);

    UseHeadlessDisplay();
    Frame frame;
    std::vector<double> samples;
    if (!Draw(options, frame, samples, error)) return Fail(error);
    if (!WriteFramePng(options.output, std::move(frame), error)) return Fail(error);
    if (options.frames > 0) {
        std::printf("%d frames of %dx%d: median %.3f ms per frame\n", options.frames, options.width,
                    options.height, MedianMilliseconds(samples));
    }
    return 0;
}
