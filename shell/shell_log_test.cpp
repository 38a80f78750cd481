// The log file in its Linux place, below XDG_STATE_HOME (Windows keeps it on drive C:): emptied by the
// run's first message, appended to after, fatal when it cannot be made or reopened or is not a regular
// file of its own, and a failed write said once.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace zelk;
namespace fs = std::filesystem;

// Each death test runs in a freshly started copy of this program, with the log's "first call" state clean.
class ShellDeath : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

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

    logMessage("[ZSS] %s\n", "Primary Sound Driver");
    EXPECT_EQ(readAll(log), "[ZSS] Primary Sound Driver\n");
    logMessage("block %d of %d\n", 1, 2);
    EXPECT_EQ(readAll(log), "[ZSS] Primary Sound Driver\nblock 1 of 2\n");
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
