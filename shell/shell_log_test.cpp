// The log file in its Linux place, below XDG_STATE_HOME (Windows keeps it on drive C:): emptied by the
// run's first message, appended to after, and fatal when it cannot be made or reopened.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

}  // namespace
