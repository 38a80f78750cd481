/*
 * Calls plat::logFilePath under different XDG_STATE_HOME and HOME settings, checking the returned
 * name and that its folder now exists. All paths lie under one temporary folder, removed
 * beforehand so that leftovers from an earlier run cannot satisfy the folder check.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(LogFilePath, FollowsTheXdgStateFolderAndCreatesIt)
{
    const std::string s = (fs::temp_directory_path() / "zelk-paths-test").string();
    fs::remove_all(s);
    // The last case has its own home2, so the folder made by the second case cannot make it pass.
    struct Case {
        bool setState;
        std::string state, home, expected;
    } cases[] = {
        {true, s + "/state", s + "/home", s + "/state/zelk/logfile.txt"},
        {false, "", s + "/home", s + "/home/.local/state/zelk/logfile.txt"},
        // A relative XDG_STATE_HOME is invalid and ignored.
        {true, "relative", s + "/home2", s + "/home2/.local/state/zelk/logfile.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        if (c.setState) setenv("XDG_STATE_HOME", c.state.c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
        setenv("HOME", c.home.c_str(), 1);
        const char* path = plat::logFilePath(0);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path, c.expected);
        EXPECT_TRUE(fs::is_directory(fs::path(c.expected).parent_path()));
        EXPECT_EQ(plat::logFilePath(1), nullptr);
    }
    fs::remove_all(s);
}

}  // namespace
