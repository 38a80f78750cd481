#include "shell/shell.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using namespace zelk;
namespace fs = std::filesystem;

// Each death test runs in a freshly started copy of this program, so the log's "first call" state and
// the shut-down registrations start clean in every child.
class ShellDeath : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void soundStep() { std::fputs("[sound down]\n", stderr); }
void graphicsStep() { std::fputs("[graphics down]\n", stderr); }

void exitWithFlags(uint32_t flags, const char* text)
{
    setShutdownSteps(soundStep, graphicsStep);
    shell.shutdownFlags = flags;
    errorExit(text);
}

TEST_F(ShellDeath, ErrorExitShutsDownSoundBeforeGraphicsThenShowsTheText)
{
    EXPECT_EXIT(exitWithFlags(kGraphicsUp | kSoundUp, "Could not load ZSS IT module"),
                ::testing::ExitedWithCode(1),
                "^\\[sound down\\]\n\\[graphics down\\]\nZarnok Mirevault Demo Error: Could not load ZSS IT module\n$");
}

TEST_F(ShellDeath, ErrorExitRunsOnlyTheStepsWhoseFlagsAreSet)
{
    EXPECT_EXIT(exitWithFlags(kGraphicsUp, "late"), ::testing::ExitedWithCode(1),
                "^\\[graphics down\\]\nZarnok Mirevault Demo Error: late\n$");
    EXPECT_EXIT(exitWithFlags(kSoundUp, "early"), ::testing::ExitedWithCode(1),
                "^\\[sound down\\]\nZarnok Mirevault Demo Error: early\n$");
    EXPECT_EXIT(exitWithFlags(0, "nothing up"), ::testing::ExitedWithCode(1),
                "^Zarnok Mirevault Demo Error: nothing up\n$");
}

TEST_F(ShellDeath, ErrorExitWithoutTextEndsSilentlyWithStatusZero)
{
    EXPECT_EXIT(exitWithFlags(kGraphicsUp | kSoundUp, nullptr), ::testing::ExitedWithCode(0),
                "^\\[sound down\\]\n\\[graphics down\\]\n$");
    EXPECT_EXIT(exitWithFlags(0, nullptr), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ShellDeath, FatalBoxEndsWithStatusOneAndSkipsTheShutDownSteps)
{
    auto fatal = [] {
        setShutdownSteps(soundStep, graphicsStep);
        shell.shutdownFlags = kGraphicsUp | kSoundUp;
        fatalBox("DirectSound buffer lost (%d)", 7);
    };
    EXPECT_EXIT(fatal(), ::testing::ExitedWithCode(1), "^Fatal Error!!: DirectSound buffer lost \\(7\\)\n$");
}

TEST_F(ShellDeath, LongBoxTextIsCutToTheBuffer)
{
    std::string longText(1500, 'a');
    EXPECT_EXIT(fatalBox("%s", longText.c_str()), ::testing::ExitedWithCode(1),
                "^Fatal Error!!: a{999}\n$");
}

TEST(Shell, WarningBoxShowsItsCaptionAndReturns)
{
    ::testing::internal::CaptureStderr();
    warningBox("Buffer of %d ms", 200);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zarnok Sound System: Buffer of 200 ms\n");
}

TEST(Shell, ClockStartsAtZeroAndGrows)
{
    ASSERT_TRUE(startClock());
    EXPECT_GT(shell.timerFrequency, 0);
    long double first = secondsSinceStart();
    EXPECT_GE(first, 0.0L);
    EXPECT_LT(first, 0.5L);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    long double later = secondsSinceStart();
    EXPECT_GE(later - first, 0.029L);
}

long double fixedReading = 0;
long double readFixed() { return fixedReading; }

TEST(Shell, ASetClockIsReadInsteadOfTheCounterUntilItIsTakenAway)
{
    ASSERT_TRUE(startClock());
    setClock(readFixed);
    fixedReading = 4.2L;
    EXPECT_EQ(secondsSinceStart(), 4.2L);
    fixedReading = 1e6L;
    EXPECT_EQ(secondsSinceStart(), 1e6L);
    setClock(nullptr);
    EXPECT_LT(secondsSinceStart(), 1e5L);
}

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path freshStateHome(const char* name)
{
    fs::path dir = fs::temp_directory_path() / ("zelk-shell-test-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    return dir;
}

TEST(ShellLog, FirstCallEmptiesTheLogAndLaterCallsAppend)
{
    fs::path state = freshStateHome("append");
    fs::path log = state / "zelk" / "logfile.txt";
    fs::create_directories(log.parent_path());
    std::ofstream(log) << "left over from an earlier run\n";

    EXPECT_EQ(logFileInUse(), nullptr);
    logMessage("[ZSS] %s\n", "Primary Sound Driver");
    EXPECT_EQ(readAll(log), "[ZSS] Primary Sound Driver\n");
    logMessage("block %d of %d\n", 1, 2);
    EXPECT_EQ(readAll(log), "[ZSS] Primary Sound Driver\nblock 1 of 2\n");
    EXPECT_EQ(fs::path(logFileInUse()), log);
}

TEST_F(ShellDeath, ALogThatCannotBeCreatedIsFatal)
{
    auto blocked = [] {
        fs::path state = freshStateHome("blocked");
        fs::create_directories(state.parent_path());
        std::ofstream(state) << "a file where the folder should be";
        logMessage("never written\n");
    };
    EXPECT_EXIT(blocked(), ::testing::ExitedWithCode(1),
                "^Fatal Error!!: Couldn't create logfile - '.*/blocked/zelk/logfile.txt'\n\n$");
}

TEST_F(ShellDeath, ALogThatCannotBeReopenedIsFatal)
{
    auto vanished = [] {
        fs::path state = freshStateHome("vanished");
        logMessage("first\n");
        fs::remove_all(state / "zelk");
        std::ofstream(state / "zelk") << "the folder became a file";
        logMessage("second\n");
    };
    EXPECT_EXIT(vanished(), ::testing::ExitedWithCode(1),
                "^Fatal Error!!: Couldn't open logfile - '.*/vanished/zelk/logfile.txt'\n\n$");
}

// Where the log goes, something that is not a regular file of its own: the first log line refuses it
// as a log that cannot be created, and what a link names is left as it was.
TEST_F(ShellDeath, ALogPathThatIsNotARegularFileIsRefused)
{
    const fs::path dir = fs::temp_directory_path() / ("zelk-shell-test-" + std::to_string(::getpid())) / "planted";
    const fs::path target = dir / "precious.txt";
    struct Case {
        const char* name;
        void (*plant)(const fs::path& log, const fs::path& target);
    } cases[] = {
        {"a link to a file", [](const fs::path& log, const fs::path& target) { fs::create_symlink(target, log); }},
        {"a dangling link", [](const fs::path& log, const fs::path&) { fs::create_symlink("nowhere", log); }},
        {"a FIFO", [](const fs::path& log, const fs::path&) { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir / "state" / "zelk");
        std::ofstream(target) << "not the log's\n";
        c.plant(dir / "state" / "zelk" / "logfile.txt", target);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        EXPECT_EXIT(logMessage("over it\n"), ::testing::ExitedWithCode(1),
                    "^Fatal Error!!: Couldn't create logfile - '.*/planted/state/zelk/logfile.txt'\n\n$");
        EXPECT_EQ(readAll(target), "not the log's\n");
    }
    fs::remove_all(dir);
}

// A log that can no longer be written (here a file-size limit, as a full disk would) costs its lines,
// not the show, and says so once on standard error however many lines follow.
TEST_F(ShellDeath, AFailedLogWriteIsReportedOnce)
{
    auto limited = [] {
        freshStateHome("limited");
        logMessage("fits\n");
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for every file: what the test reads of standard error must stay below it.
        const rlimit limit{200, 200};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string line(300, '.');
        logMessage("%s\n", line.c_str());
        logMessage("%s\n", line.c_str());
        std::fputs("[still running]\n", stderr);
        std::exit(0);
    };
    EXPECT_EXIT(limited(), ::testing::ExitedWithCode(0),
                "^zelk: the log file '.*/limited/zelk/logfile.txt' lost lines: File too large\n\\[still running\\]\n$");
}

}  // namespace

namespace {

TEST(RenderWindowHook, OnlyTheEscapeCharacterAndTheCloseSetTheFlag)
{
    struct Case {
        uint32_t message;
        uintptr_t wParam;
        int32_t escape;
    } cases[] = {
        {plat::kWmChar, 27, 1},
        {plat::kWmChar, 'a', 0},
        {plat::kWmChar, 13, 0},
        {plat::kWmKeyDown, plat::kVkEscape, 0},  // the key press itself is not the character
        {plat::kWmKeyUp, plat::kVkEscape, 0},
        {plat::kWmTimer, 27, 0},
        {plat::kWmClose, 0, 1},  // the window manager's close, Alt+F4, a quit signal
    };
    for (const Case& c : cases) {
        zelk::shell.escapePressed = 0;
        const intptr_t answer = zelk::renderWindowHook(nullptr, c.message, c.wParam, 1);
        EXPECT_EQ(zelk::shell.escapePressed.load(), c.escape) << c.message << " " << c.wParam;
        if (c.message == plat::kWmChar || c.message == plat::kWmClose) {
            EXPECT_EQ(answer, 0);
        }
    }
    zelk::shell.escapePressed = 0;
}

}  // namespace
