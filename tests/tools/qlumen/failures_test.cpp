// Bad requests: one line on stderr, a non-zero exit, and nothing written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolTestSupport.h"

namespace qlumen::tooltest {
namespace {
namespace fs = std::filesystem;

// Runs the qlumen tool as a separate process and checks what it leaves behind: exit code, the text
// on both output streams, and the files in a scratch directory. Setup writes one valid sound and
// keeps its bytes. The refusal tests take a directory listing first and hand it to expectRefused,
// so any files a test needs must exist before that listing is made. Other tests start a render
// that succeeds over an existing output, then check ownership, links and leftovers.
class Failures : public ::testing::Test {
protected:
    void SetUp() override {
        // The 4000 frames are the count that later tests expect back from a successful render.
        writeSound(dir_ / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, testSignal(2, 4000, 44100));
        inputBytes_ = fileBytes(dir_ / "in.wav");
    }

    // Runs a render that must fail; out.wav must not appear, the directory
    // must hold nothing new and the input must be untouched.
    void expectRefused(const std::vector<std::string>& args, const std::vector<std::string>& entriesBefore) {
        const RunResult run = runQlumen(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test; a match further along gives npos and fails.
        EXPECT_EQ(run.err.rfind("qlumen: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        // This compares entry names, not contents, so a test that starts with an existing output
        // has to check that file's bytes itself.
        EXPECT_EQ(dir_.entries(), entriesBefore);
        EXPECT_EQ(fileBytes(dir_ / "in.wav"), inputBytes_);
    }

    std::string in() const { return (dir_ / "in.wav").string(); }
    std::string out() const { return (dir_ / "out.wav").string(); }

    // GoogleTest builds a new fixture for each test, so no test sees another's files.
    TemporaryDirectory dir_;
    std::string inputBytes_;
};

TEST_F(Failures, BadCommandLinesWriteNothing) {
    // Most rows spoil one thing in an otherwise plain render. For --param the index and the value
    // are both tried out of range, as well as trailing text (0=0.5x), non-finite numbers, an empty
    // value and a missing equals sign. The block size 99999999999 is above 2147483647, the largest
    // 32-bit signed integer.
    const std::vector<std::vector<std::string>> cases{
        {"render", in(), out(), "--preset", "Pop"},
        {"render", in(), out(), "--preset", "11"},
        {"render", in(), out(), "--preset=-1"},
        {"render", in(), out(), "--preset", ""},
        {"render", in(), out(), "--param", "4=0.5"},
        {"render", in(), out(), "--param", "-1=0.5"},
        {"render", in(), out(), "--param", "0=1.5"},
        {"render", in(), out(), "--param", "0=-0.1"},
        {"render", in(), out(), "--param", "0=abc"},
        {"render", in(), out(), "--param", "0=0.5x"},
        {"render", in(), out(), "--param", "0=nan"},
        {"render", in(), out(), "--param", "0=inf"},
        {"render", in(), out(), "--param", "0="},
        {"render", in(), out(), "--param", "0.5"},
        {"render", in(), out(), "--block", "0"},
        {"render", in(), out(), "--block", "-5"},
        {"render", in(), out(), "--block", "12x"},
        {"render", in(), out(), "--block", "99999999999"},
        {"render", in(), out(), "--format", "pcm8"},
        {"render", in(), out(), "--dither", "rectangular"},
        {"render", in(), out(), "--quality", "11"},
        {"render", in(), out(), "--quality", "good"},
        {"render", in(), out(), "--type", "mp4"},
        {"render", in(), (dir_ / "out.m4a").string()},
        {"render", in(), (dir_ / "out").string()},
        {"render", in(), (dir_ / "out.ogg").string(), "--format", "pcm16"},
        {"render", in(), (dir_ / "out.opus").string(), "--format", "float"},
        {"render", in(), out(), "--quality", "5"},
        {"render", in(), out(), "--bogus"},
        {"render", in()},
        {"render", in(), out(), "extra"},
        {"render", (dir_ / "missing.wav").string(), out()},
        {"render", dir_.path().string(), out()},
        {"render", in(), (dir_ / "no-such-dir" / "out.wav").string()},
        {"render", in(), dir_.path().string()},
        {"info", (dir_ / "missing.wav").string()},
        {"frobnicate"},
    };
    // One listing serves all rows because a refused run must change nothing; a file left by one
    // row would make the later rows fail too.
    const std::vector<std::string> before = dir_.entries();
    for (const std::vector<std::string>& args : cases) {
        std::string joined;
        for (const std::string& arg : args)
            joined += arg + " ";
        // The checks fail inside expectRefused, where the row is not visible, so the trace carries
        // its arguments.
        SCOPED_TRACE(joined);
        expectRefused(args, before);
    }
}

// The one line names what is wrong, not what a library made of it.
TEST_F(Failures, RefusalsNameTheRealFault) {
    // The folder has to exist before the listing below, or it would count as something new.
    fs::create_directory(dir_ / "takes");
    std::string folderMessage = "'";
    folderMessage.append((dir_ / "takes").string()).append("' is a folder, not a sound file");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"bogus"}, "'bogus' is not a subcommand; choose render, presets, info, response or pipewire"},
        {{"bogus", in()}, "'bogus' is not a subcommand"},
        {{"render", (dir_ / "takes").string(), out()}, folderMessage},
        {{"info", (dir_ / "takes").string()}, folderMessage},
    };
    const std::vector<std::string> before = dir_.entries();
    for (const auto& [args, message] : cases) {
        // The first row has a single argument, so args[1] may be read only after the size check.
        SCOPED_TRACE(args.front() + " " + (args.size() > 1 ? args[1] : ""));
        expectRefused(args, before);
        // expectRefused returns nothing, so the command runs again to get its message; the first
        // run left the directory as it was.
        const RunResult run = runQlumen(args);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

// What cannot be printed is a failure, even when the work itself is done.
TEST_F(Failures, ClosedStandardOutputIsAFailure) {
    const std::vector<std::vector<std::string>> cases{
        {"render", in(), out(), "-v"},
        {"info", in()},
        {"presets"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.front());
        // The captured stderr lives outside dir_, in a directory made afresh for each command.
        TemporaryDirectory capture;
        const int err = open((capture / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(err, 0);
        // Standard output is the descriptor under test, while stderr goes to the file. Waiting for
        // the exit before reading it means the message is complete.
        const int exitCode = waitForExit(startQlumen(args, -1, kClosedDescriptor, err));
        close(err);
        const std::string message = fileBytes(capture / "stderr");
        EXPECT_EQ(exitCode, 1) << message;
        EXPECT_NE(message.find("qlumen: cannot write to standard output: "), std::string::npos) << message;
    }
}

// A full disk is one line naming it, whichever encoder met it: no line of
// a library's own, no encoder's guess, no success.
TEST_F(Failures, FullDiskIsOneLineNamingIt) {
    // Writes to /dev/full fail with ENOSPC, which stands in for a full disk. The path has no
    // extension, so --type picks the container.
    for (const char* container : {"wav", "flac", "ogg", "opus", "mp3", "au", "caf", "aiff", "w64", "rf64"}) {
        SCOPED_TRACE(container);
        const RunResult run = runQlumen({"render", in(), "/dev/full", "--type", container});
        EXPECT_EQ(run.exitCode, 1);
        // Comparing the whole text, newline included, also catches an extra line printed by an
        // encoding library.
        EXPECT_EQ(run.err, "qlumen: cannot write '/dev/full': No space left on device\n");
        EXPECT_EQ(run.out, "");
    }
}

// An output replaced by a render keeps its owner, group and mode, also
// through a symbolic link; only root can give a file to another owner.
TEST_F(Failures, ReplacedOutputKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the existing output another owner";
    struct Case {
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool throughLink;
    };
    const std::vector<Case> cases{
        {1000, 1000, 0640, false}, {0, 1000, 0604, false}, {1234, 5678, 0600, false}, {1000, 1000, 0660, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group) +
                     (c.throughLink ? " through a link" : ""));
        const fs::path target = dir_ / "out.wav";
        { std::ofstream(target) << "previous render\n"; }
        ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
        // chmod sets the exact mode, whereas the mode of a newly created file is cut down by the
        // umask.
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        const fs::path named = c.throughLink ? dir_ / "link.wav" : target;
        if (c.throughLink) fs::create_symlink(target, named);
        const RunResult run = runQlumen({"render", in(), named.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        struct stat status {};
        // The target is examined rather than the name given to the tool, so replacing the link
        // instead of the file behind it would show up here or in the frame count.
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, c.owner);
        EXPECT_EQ(status.st_gid, c.group);
        // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(readSound(target).frames(), 4000);
        // Removing a link leaves its target, hence two calls. Without a link both names are the
        // same path, and the second call just returns false.
        fs::remove(named);
        fs::remove(target);
    }
}

// The rename gives the output's name a new file: another hard link to the
// old one keeps the old contents, as the README says.
TEST_F(Failures, HardLinkToAReplacedOutputKeepsTheOldContents) {
    { std::ofstream(dir_ / "out.wav") << "previous render\n"; }
    fs::create_hard_link(dir_ / "out.wav", dir_ / "other.wav");
    const RunResult run = runQlumen({"render", in(), out()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readSound(dir_ / "out.wav").frames(), 4000);
    EXPECT_EQ(fileBytes(dir_ / "other.wav"), "previous render\n");
    // The count was 2 while both names shared one file; 1 shows that out.wav now names a different
    // one.
    EXPECT_EQ(fs::hard_link_count(dir_ / "other.wav"), 1u);
}

TEST_F(Failures, NonAudioInputIsRefused) {
    { std::ofstream(dir_ / "notes.wav") << "not a sound file\n"; }
    // The listing is made after notes.wav is written, so that file counts as already present.
    expectRefused({"render", (dir_ / "notes.wav").string(), out()}, dir_.entries());
}

// Whatever names the input under another spelling, a hard link or a
// symbolic link, the output must not replace it.
TEST_F(Failures, OutputNeverReplacesTheInput) {
    fs::create_hard_link(dir_ / "in.wav", dir_ / "hard.wav");
    fs::create_symlink(dir_ / "in.wav", dir_ / "soft.wav");
    // The spelling sub/../in.wav resolves only if sub exists.
    fs::create_directory(dir_ / "sub");
    const std::vector<std::string> before = dir_.entries();
    for (const std::string& output : {in(), (dir_ / "sub" / ".." / "in.wav").string(), (dir_ / "." / "in.wav").string(),
                                      (dir_ / "hard.wav").string(), (dir_ / "soft.wav").string()}) {
        SCOPED_TRACE(output);
        expectRefused({"render", in(), output}, before);
        // Renaming a new file over hard.wav would leave in.wav intact and the names unchanged, so
        // its bytes need a check of their own.
        EXPECT_EQ(fileBytes(dir_ / "hard.wav"), inputBytes_);
    }
}

// A failure after the output was opened removes the partial file and leaves
// an existing file of the same name as it was.
TEST_F(Failures, FailedRenderKeepsTheExistingOutput) {
    { std::ofstream(dir_ / "out.flac") << "previous render\n"; }
    const std::vector<std::string> before = dir_.entries();
    expectRefused({"render", in(), (dir_ / "out.flac").string(), "--format", "float"}, before);
    expectRefused({"render", in(), (dir_ / "out.flac").string(), "--quality", "5"}, before);
    EXPECT_EQ(fileBytes(dir_ / "out.flac"), "previous render\n");
}

TEST_F(Failures, SuccessfulRenderReplacesTheExistingOutputAndLeavesNoTemporary) {
    { std::ofstream(dir_ / "out.wav") << "previous render\n"; }
    const RunResult run = runQlumen({"render", in(), out()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The exact list would expose a leftover temporary file under any name.
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(readSound(dir_ / "out.wav").frames(), 4000);
}

}  // namespace
}  // namespace qlumen::tooltest
