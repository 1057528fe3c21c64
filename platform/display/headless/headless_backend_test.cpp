/*
 * Checks what the headless display keeps, counts and captures, and how the simulated machine
 * places its monitors. TestPicture supplies pixels with a filled top byte and, where the pitch is
 * larger than the width, padding words, so a copy that ignored the pitch or kept the top byte
 * would differ from expected(). The tests that write frames successfully work in a directory from
 * FreshDirectory and read PNG files back through ReadPng.
 */
#include "platform/display/headless/headless_backend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/display/headless/png_file.h"
#include "platform/sim.h"

namespace display {
namespace {

// A picture with a distinct value in every pixel, inside rows longer than the picture.
struct TestPicture {
    int width, height, pitch;
    std::vector<uint32_t> words;
    // Padding words stay 0xFFFFFFFF, so a reader that strays past the width picks up white.
    TestPicture(int w, int h, int p)
        : width(w), height(h), pitch(p), words(static_cast<size_t>(p) * h, 0xFFFFFFFFu) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                words[static_cast<size_t>(y * p + x)] = 0xAB000000u | (uint32_t(x * 7) << 16) |
                                                        (uint32_t(y * 5) << 8) | uint32_t(x ^ y);
    }
    // The view points into words, so the picture must outlive it.
    ImageView view() const { return {words.data(), width, height, pitch}; }
    uint32_t expected(int x, int y) const {
        return words[static_cast<size_t>(y * pitch + x)] & 0x00FFFFFFu;
    }
};

std::filesystem::path FreshDirectory(const char* name) {
    // The process id keeps test runs going on at the same time apart; remove_all clears what an
    // earlier process with the same id may have left.
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("winsim-") + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(HeadlessBackend, KeepsTheLastPictureAsPresentedAndCountsPerHead) {
    HeadlessBackend backend({{0, 0, 1024, 768, 60}, {1024, 0, 800, 600, 60}}, "", false);
    // The second picture is smaller and has no padding, so the kept image has to shrink and change
    // its row length.
    TestPicture first(64, 48, 80), second(40, 30, 40);
    backend.Present(1, first.view());
    backend.Present(1, second.view());
    backend.Present(5, first.view());  // no such head: ignored

    EXPECT_EQ(backend.PresentCount(0), 0);
    EXPECT_EQ(backend.PresentCount(1), 2);
    // A head that was never presented on gives an empty picture.
    EXPECT_TRUE(backend.PresentedImage(0).pixels.empty());
    Image shown = backend.PresentedImage(1);
    ASSERT_EQ(shown.width, 40);
    ASSERT_EQ(shown.height, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(shown.pixels[static_cast<size_t>(y * 40 + x)], second.expected(x, y));
}

TEST(HeadlessBackend, CapturesEveryFrameAsPngPerHead) {
    auto dir = FreshDirectory("capture");
    HeadlessBackend backend({{0, 0, 640, 480, 60}, {640, 0, 640, 480, 60}}, dir.string(), false);
    TestPicture picture(33, 17, 40), other(8, 8, 8);
    // The small picture goes first, so the padded one becomes frame 1 of head 0. Head 1 still
    // starts at frame 0, as each head has its own numbering.
    backend.Present(0, other.view());
    backend.Present(0, picture.view());
    backend.Present(1, other.view());

    EXPECT_TRUE(std::filesystem::exists(dir / "head0-00000.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "head1-00000.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "head1-00001.png"));
    Image read;
    std::string error;
    ASSERT_TRUE(ReadPng((dir / "head0-00001.png").string(), read, error)) << error;
    ASSERT_EQ(read.width, 33);
    ASSERT_EQ(read.height, 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x)
            ASSERT_EQ(read.pixels[static_cast<size_t>(y * 33 + x)], picture.expected(x, y));
    std::filesystem::remove_all(dir);
}

TEST(HeadlessBackend, CaptureFailureIsReportedOnceAndPresentationGoesOn) {
    // The directory does not exist, so the very first write fails.
    HeadlessBackend backend({{0, 0, 640, 480, 60}}, "/nonexistent-winsim-dir/frames", false);
    TestPicture picture(4, 4, 4);
    testing::internal::CaptureStderr();
    backend.Present(0, picture.view());
    backend.Present(0, picture.view());
    std::string said = testing::internal::GetCapturedStderr();
    // Both presents count, although neither was captured.
    EXPECT_EQ(backend.PresentCount(0), 2);
    EXPECT_TRUE(backend.CaptureFailed());
    EXPECT_NE(said.find("capture"), std::string::npos);
    EXPECT_NE(said.find("/nonexistent-winsim-dir/frames/head0-00000.png: No such file"),
              std::string::npos)
        << said;
    // The only newline is the last character: one line was printed, and the second present added
    // nothing.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// A link at a frame's name is replaced, not written through; a FIFO there is refused at
// once (it would hold the saver forever) and stops the capture; nothing half-written stays.
TEST(HeadlessBackend, CaptureNeverWritesThroughWhatStandsAtAFrameName) {
    auto dir = FreshDirectory("capture-names");
    const auto outside = dir / "outside.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // link is made.
    std::ofstream(outside) << "not a frame";
    std::filesystem::create_symlink(outside, dir / "head0-00000.png");
    ASSERT_EQ(mkfifo((dir / "head0-00001.png").c_str(), 0600), 0);
    HeadlessBackend backend({{0, 0, 640, 480, 60}}, dir.string(), false);
    TestPicture picture(8, 8, 8);

    testing::internal::CaptureStderr();
    // Frame 0 meets the link, frame 1 meets the FIFO and ends capture, and frame 2 must therefore
    // leave no file.
    for (int i = 0; i < 3; ++i) backend.Present(0, picture.view());
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(std::filesystem::is_symlink(dir / "head0-00000.png"));
    Image read;
    std::string error;
    EXPECT_TRUE(ReadPng((dir / "head0-00000.png").string(), read, error)) << error;
    // The link's target still holds its own text, which shows that the frame went to a new file.
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a frame");
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "head0-00001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "head0-00002.png"));
    EXPECT_TRUE(backend.CaptureFailed());
    EXPECT_NE(said.find("head0-00001.png: it is not a regular file"), std::string::npos) << said;
    // A name starting with a dot would be a hidden leftover of an unfinished write.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    std::filesystem::remove_all(dir);
}

TEST(HeadlessBackend, WritePngRefusesAnEmptyPicture) {
    std::string error;
    // An empty image has no pixels and fails the size check before the path is used.
    EXPECT_FALSE(WritePng("/tmp/never.png", Image{}, error));
    EXPECT_FALSE(error.empty());
}

TEST(SimulatedDisplay, SetMonitorsPlacesThemSideBySideAndResetRestoresTheDefault) {
    // The positions passed in are ignored: the first monitor is expected at 0, 0 and the second at
    // x = 800, the first one's width.
    sim::SetMonitors({{500, 500, 800, 600, 60}, {0, 0, 1280, 1024, 75}});
    Backend* backend = ActiveBackend();
    ASSERT_NE(backend, nullptr);
    ASSERT_EQ(backend->Monitors().size(), 2u);
    EXPECT_EQ(backend->Monitors()[0].x, 0);
    EXPECT_EQ(backend->Monitors()[0].y, 0);
    EXPECT_EQ(backend->Monitors()[1].x, 800);
    EXPECT_EQ(backend->Monitors()[1].refreshHz, 75);

    TestPicture picture(16, 16, 16);
    backend->Present(1, picture.view());
    EXPECT_EQ(sim::PresentCount(1), 1);
    // Index 17 is pixel (1, 1) of a picture 16 wide: 1 * 16 + 1.
    EXPECT_EQ(sim::PresentedImage(1).pixels[17], picture.expected(1, 1));

    // An empty list leaves the machine with no display at all.
    sim::SetMonitors({});
    EXPECT_EQ(ActiveBackend(), nullptr);

    sim::ResetMachine();
    backend = ActiveBackend();
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(sim::PresentCount(1), 0);
    // The single 1024 by 768 default is checked only when the environment variable is unset.
    if (!std::getenv("WINSIM_DISPLAY")) {
        ASSERT_EQ(backend->Monitors().size(), 1u);
        EXPECT_EQ(backend->Monitors()[0].width, 1024);
        EXPECT_EQ(backend->Monitors()[0].height, 768);
    }
}

}  // namespace
}  // namespace display
