/*
 * Exercises the whole-file writer, the question asked before writing and the comparison of paths
 * against a real file system. Each test gets its own temporary folder, and the tests of writing
 * run once per kind of temporary file, switched through a global that the fixture sets and puts
 * back. Many of them end by listing the folder, which is how a leftover temporary file or a
 * changed neighbour is noticed.
 */
#include "platform/files/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

namespace fs = std::filesystem;

// A fresh folder per test.
class FolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place with the name it picked, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/output-file-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Hidden names are listed too, so a forgotten temporary file, whose name starts with a dot,
    // makes a comparison with the expected set fail.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path folder_;
};

// Each test runs twice: with the unnamed temporary file Linux offers, and with the named one
// other systems get.
class OutputFileTest : public FolderTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        FolderTest::SetUp();
        files::detail::gUnnamedFiles = GetParam();
    }
    void TearDown() override {
        // The switch is global to the process: left at false, it would carry over into whatever
        // test runs next.
        files::detail::gUnnamedFiles = true;
        FolderTest::TearDown();
    }
};

// Whatever replaceable thing stands at the name, the name ends up a regular file with the
// new bytes, and nothing else in the folder changed or was added.
TEST_P(OutputFileTest, ReplacesWhatStandsAtTheNameWithoutWritingThroughIt) {
    enum class Before { kNothing, kFile, kLinkToFile, kDanglingLink };
    for (Before before :
         {Before::kNothing, Before::kFile, Before::kLinkToFile, Before::kDanglingLink}) {
        SCOPED_TRACE(static_cast<int>(before));
        // Starting again from an empty folder keeps one round's output from standing at the name
        // in the next.
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        const std::string out = Path("out.png"), other = Path("other.txt");
        Write(other, "not ours");
        // The same set holds for all four rounds. In the dangling round, a write through the link
        // would create "planted", which is not in it.
        std::set<std::string> expected = {"out.png", "other.txt"};
        // The old text is longer on purpose: overwriting in place without truncating would leave
        // its tail behind the new bytes.
        if (before == Before::kFile) Write(out, "old contents, longer than the new");
        if (before == Before::kLinkToFile) fs::create_symlink(other, out);
        if (before == Before::kDanglingLink) fs::create_symlink(Path("planted"), out);

        std::string error;
        ASSERT_TRUE(files::WriteWholeFile(out, "new bytes", error)) << error;
        // symlink_status looks at the name itself. Following the link would find a regular file
        // even if the link had been kept and written through.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
        EXPECT_EQ(Read(out), "new bytes");
        EXPECT_EQ(Read(other), "not ours");
        EXPECT_EQ(Names(), expected);
    }
}

// Nobody reads from the FIFO, so a plain open for writing would wait for a reader and hang the
// test; the refusal has to come from looking at the name, before any open.
TEST_P(OutputFileTest, RefusesWhatIsNotARegularFileWithoutBlockingOrRemovingIt) {
    const std::string fifo = Path("fifo"), folder = Path("folder");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    for (const auto& [path, cause] : {std::pair{fifo, std::string("not a regular file")},
                                      std::pair{folder, std::string("a directory")}}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(files::WriteWholeFile(path, "bytes", error));
        EXPECT_NE(error.find("cannot write " + path), std::string::npos) << error;
        EXPECT_NE(error.find(cause), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Names(), (std::set<std::string>{"fifo", "folder"}));
}

// A write that fails half-way (here: over the file size limit) leaves the old file as it was
// and no temporary file behind.
TEST_P(OutputFileTest, FailedWriteKeepsTheOldFileAndLeavesNothing) {
    const std::string out = Path("out.bin");
    Write(out, "previous");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With it ignored,
    // write fails with EFBIG, the "File too large" expected below.
    auto savedHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowering the soft limit alone lets the test raise it again without privileges. Of the 100000
    // bytes at most 4096 fit, so the write fails after a part has been stored.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = files::WriteWholeFile(out, std::string(100000, 'x'), error);
    // Limit and handler go back before the expectations, so that a failed one can still report
    // into a file of any size.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(written);
    EXPECT_NE(error.find("cannot write " + out + ": File too large"), std::string::npos) << error;
    EXPECT_EQ(Read(out), "previous");
    EXPECT_EQ(Names(), std::set<std::string>{"out.bin"});
}

// The final rename fails (a folder holding a file appeared at the name after the last look):
// the temporary file goes, and what now stands at the name stays.
TEST_P(OutputFileTest, FailedRenameLeavesNoTemporaryFile) {
    const std::string out = Path("out.bin");
    // The hook runs after the second look at the destination, so the new folder gets past both
    // checks and the rename itself has to fail. A lambda without captures is needed to fit the
    // plain function pointer, hence the path as a parameter.
    files::detail::gBeforeRename = [](const std::string& path) {
        fs::create_directory(path);
        std::ofstream(path + "/inside") << "someone else's";
    };
    std::string error;
    const bool written = files::WriteWholeFile(out, "new bytes", error);
    // Cleared before the checks, so that later writes in this process do not run the hook.
    files::detail::gBeforeRename = nullptr;

    EXPECT_FALSE(written);
    EXPECT_EQ(error.rfind("cannot write " + out + ": ", 0), 0u) << error;
    EXPECT_EQ(Names(), std::set<std::string>{"out.bin"});
    EXPECT_EQ(Read(out + "/inside"), "someone else's");
}

// A missing folder passes the destination check, because nothing stands at the name. The unnamed
// way cannot open the folder and falls back to the named one, whose failed open supplies the
// cause, so both runs expect the same words.
TEST_P(OutputFileTest, MissingFolderIsAOneLineError) {
    std::string error;
    EXPECT_FALSE(
        files::WriteWholeFile(Path("absent/out.bin"), "x", error, files::Durability::kRenamed));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// The question asked before long work: what WriteWholeFile would refuse is refused in words,
// what it would write is allowed, and asking creates or changes nothing.
TEST_F(FolderTest, CanWriteAnswersBeforeAnythingIsWritten) {
    Write(Path("file"), "kept");
    fs::create_directory(Path("folder"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_symlink(Path("file"), Path("link"));
    fs::create_directory_symlink(Path("folder"), Path("folder-link"));
    const std::set<std::string> before = Names();
    const std::string folder = folder_.string();
    struct Case {
        std::string path;
        std::string reason;  // empty: writable
    };
    // The reasons show which check answers. "file/new.png" counts as nothing at the name, so it is
    // the look at its folder that finds a regular file there. "folder-link/new.png" is allowed
    // because that look follows links. The folder is expected in the message without its closing
    // slash.
    for (const Case& c : std::vector<Case>{
             {Path("new.png"), ""},
             {Path("file"), ""},
             {Path("link"), ""},
             {Path("folder-link/new.png"), ""},
             {Path("folder/"), "it is a directory"},
             {Path("folder"), "it is a directory"},
             {Path("fifo"), "it is not a regular file"},
             {Path("absent/new.png"), "the folder " + folder + "/absent does not exist"},
             {Path("absent/deeper/new.png"), "the folder " + folder + "/absent/deeper does not"},
             {Path("file/new.png"), folder + "/file is not a folder"},
             {"", "cannot write a file with an empty name"}}) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(files::CanWrite(c.path, error), c.reason.empty()) << error;
        if (!c.reason.empty()) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(Read(Path("file")), "kept");
}

// Rights are the process's own, so this case means nothing to root.
TEST_F(FolderTest, CanWriteRefusesAFolderWithoutTheRightToWrite) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    fs::create_directory(Path("locked"));
    // Read and execute stay, so names inside can still be looked up: the new file is found absent,
    // the folder is found to be a folder, and the refusal comes from the test of rights.
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(files::CanWrite(Path("locked/new.png"), error));
    EXPECT_NE(error.find("the folder " + Path("locked") + " cannot be written to: Permission"),
              std::string::npos)
        << error;
    fs::permissions(Path("locked"), fs::perms::owner_all);
}

TEST_F(FolderTest, SameFileSeesThroughSpellingsAndLinks) {
    const std::string source = Path("a.hlsl");
    Write(source, "x");
    fs::create_symlink(source, Path("link.hlsl"));
    // Relative to the current directory, so this spelling holds as long as the test does not
    // change directory.
    const std::string relative = fs::relative(source).string();
    struct Case {
        std::string a, b;
        bool same;
    };
    // Rows whose files both exist are settled by file identity, which sees through the link.
    // new.bin and sub do not exist, so that row rests on the normalised paths: "sub/../new.bin"
    // reduces to "new.bin".
    for (const Case& c :
         {Case{source, source, true}, Case{source, Path("./a.hlsl"), true},
          Case{source, Path("link.hlsl"), true}, Case{relative, source, true},
          Case{Path("new.bin"), Path("sub/../new.bin"), true}, Case{source, Path("b.hlsl"), false},
          Case{Path("x.bin"), Path("y.bin"), false}}) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(files::SameFile(c.a, c.b), c.same);
    }
}

// Bool() supplies false and true, and the function below turns them into readable test name
// endings. Where unnamed files are unavailable, the "Unnamed" run falls back to the named way and
// expects the same results.
INSTANTIATE_TEST_SUITE_P(TemporaryFiles, OutputFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Unnamed" : "Named";
                         });

}  // namespace
