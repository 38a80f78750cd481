#include "platform/paths.h"

#include "platform/failing_new.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(LogFilePath, FollowsTheXdgStateFolderAndCreatesIt)
{
    const std::string s = (fs::temp_directory_path() / "zelk-paths-test").string();
    fs::remove_all(s);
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
        plat::failNthNew(1);
        const char* path = plat::logFilePath(0);
        EXPECT_EQ(plat::failNthNew(0), 0) << "allocations made";
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path, c.expected);
        EXPECT_TRUE(fs::is_directory(fs::path(c.expected).parent_path()));
        EXPECT_EQ(plat::logFilePath(1), nullptr);
    }
    fs::remove_all(s);
}

// Without XDG_STATE_HOME or HOME: a folder of the run's own in the temporary folder, private to the
// user, the same for every call of the run. Once per process, as the folder is.
TEST(LogFilePath, WithoutAHomeMakesAPrivateFolderOfItsOwn)
{
    const fs::path temp = fs::temp_directory_path() / ("zelk-paths-test-" + std::to_string(getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", "", 1);
    setenv("TMPDIR", temp.c_str(), 1);
    // Memory running out is no reason to lose the log: the folders are made without any.
    plat::failNthNew(1);
    const char* path = plat::logFilePath(0);
    EXPECT_EQ(plat::failNthNew(0), 0) << "allocations made";
    ASSERT_NE(path, nullptr);
    const fs::path log = path;
    EXPECT_EQ(log.filename(), "logfile.txt");
    EXPECT_EQ(log.parent_path().parent_path(), temp);
    EXPECT_EQ(log.parent_path().filename().string().rfind("zelk-", 0), 0u) << log;
    struct stat s;
    ASSERT_EQ(lstat(log.parent_path().c_str(), &s), 0);
    EXPECT_TRUE(S_ISDIR(s.st_mode));
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    EXPECT_EQ(s.st_uid, getuid());
    EXPECT_EQ(plat::logFilePath(0), log.string());
    unsetenv("TMPDIR");
    fs::remove_all(temp);
}

// The log is opened only as a regular file of its own name: created private, emptied or appended to;
// anything else at the name is refused and left as it was.
TEST(OpenLogFile, TakesOnlyARegularFileAndNeverALink)
{
    const fs::path dir = fs::temp_directory_path() / ("zelk-open-log-test-" + std::to_string(getpid()));
    const fs::path log = dir / "logfile.txt";
    const fs::path other = dir / "other.txt";
    auto contents = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    struct Case {
        const char* name;
        void (*plant)(const fs::path& log, const fs::path& other);
        bool empty;
        const char* after;  // the log's contents after writing "new\n"; null: refused
    } cases[] = {
        {"a new file", [](const fs::path&, const fs::path&) {}, true, "new\n"},
        {"an old file, emptied", [](const fs::path& l, const fs::path&) { std::ofstream(l) << "old\n"; }, true,
         "new\n"},
        {"an old file, appended to", [](const fs::path& l, const fs::path&) { std::ofstream(l) << "old\n"; }, false,
         "old\nnew\n"},
        {"a link to another file", [](const fs::path& l, const fs::path& o) { fs::create_symlink(o, l); }, true,
         nullptr},
        {"a link to nowhere", [](const fs::path& l, const fs::path&) { fs::create_symlink("gone", l); }, true,
         nullptr},
        {"a FIFO", [](const fs::path& l, const fs::path&) { mkfifo(l.c_str(), 0600); }, true, nullptr},
        {"a folder", [](const fs::path& l, const fs::path&) { fs::create_directory(l); }, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(other) << "someone else's\n";
        c.plant(log, other);
        std::FILE* f = plat::openLogFile(log.c_str(), c.empty);
        EXPECT_EQ(f != nullptr, c.after != nullptr);
        if (f) {
            std::fputs("new\n", f);
            EXPECT_EQ(std::fclose(f), 0);
            EXPECT_EQ(contents(log), c.after);
            struct stat s;
            ASSERT_EQ(lstat(log.c_str(), &s), 0);
            if (std::string(c.name) == "a new file") {
                EXPECT_EQ(s.st_mode & 0777, 0600u);
            }
        }
        EXPECT_EQ(contents(other), "someone else's\n");
    }
    fs::remove_all(dir);
}

}  // namespace
