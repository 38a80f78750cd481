/*
 * Exercises the file layer through its public functions: embedded files found by name, loose files
 * read from disk, and the list of open records behind both. Each test runs in a fixture that
 * expects that list to be empty afterwards, so every successful open needs its close, while
 * loadWholeFile closes its own. The disk tests create what they need in a Files folder below the
 * working directory and ask for it by its backslash name.
 */
#include "files/file_layer.h"

#include "files/embedded_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace zelk;

// A file that cannot be opened yields an empty vector rather than an error, so a wrong path shows
// up as a length mismatch in the caller.
std::vector<unsigned char> readHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Loose files are looked up below the working directory, which CTest sets to the test's build folder.
void writeLooseFile(const char* shortName, const std::string& bytes)
{
    // Succeeds quietly when the folder already exists. The stream below truncates an older file
    // and, being a temporary, is closed before the function returns, so the bytes are on hand for
    // the next open.
    std::filesystem::create_directories("Files");
    std::ofstream(std::string("Files/") + shortName, std::ios::binary) << bytes;
}

class FileLayer : public ::testing::Test {
protected:
    // The list is shared by the whole process, so a record left behind would also upset the counts
    // in later tests. An ASSERT that returns before a close is reported here as well.
    void TearDown() override { EXPECT_EQ(openFileCount(), 0) << "a test left files open"; }
};

TEST_F(FileLayer, GeneratedTableMatchesTheResourceFiles)
{
    const char* expected[] = {"Files\\ZORODO03.IT", "Files\\Beep.pcm", "Files\\zelk2.jpg",
                              "Files\\SystemFont.jpg"};
    ASSERT_EQ(kEmbeddedFileCount, 4);
    for (int i = 0; i < kEmbeddedFileCount; ++i) {
        const EmbeddedFile& e = kEmbeddedFiles[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(e.name, expected[i]);
        EXPECT_EQ(e.resourceId, 500 + i);
        std::vector<unsigned char> onDisk =
            readHostFile(std::string(ZELK_RESOURCE_DIR "/") + (e.name + std::strlen("Files\\")));
        // Has to stop the test on a mismatch, because the memcmp below reads onDisk.size() bytes
        // from both sides.
        ASSERT_EQ(e.length, onDisk.size());
        const unsigned char* data = openFile(e.name);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(0, std::memcmp(data, onDisk.data(), onDisk.size())) << "embedded bytes differ";
        EXPECT_EQ(fileSize(e.name), e.length);
        closeFile(data);
    }
}

TEST_F(FileLayer, EmbeddedNamesIgnoreLetterCaseButMustMatchWhole)
{
    // Kept open as the reference: embedded data is handed out without copying, so another spelling
    // of the same name must give this very pointer.
    const unsigned char* beep = openFile("Files\\Beep.pcm");
    ASSERT_NE(beep, nullptr);
    struct Case {
        const char* name;
        bool embedded;
    } cases[] = {
        {"FILES\\BEEP.PCM", true}, {"files\\beep.pcm", true}, {"fILeS\\bEEp.PcM", true},
        {"Files\\Beep.pc", false}, {"Files\\Beep.pcmx", false}, {"Beep.pcm", false},
        {"Files/Beep.pcm", false},
    };
    // The near misses fall through to the disk lookup, where no such file exists. "Files\Beep.pc"
    // matches up to its end and fails only because the table's name still has an "m" left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* p = openFile(c.name);
        EXPECT_EQ(p == beep, c.embedded);
        EXPECT_EQ(fileSize(c.name) != 0, c.embedded);
        if (p) closeFile(p);
    }
    closeFile(beep);
}

TEST_F(FileLayer, TwoOpensOfOneEmbeddedFileNeedTwoCloses)
{
    const unsigned char* a = openFile("Files\\zelk2.jpg");
    const unsigned char* b = openFile("files\\ZELK2.JPG");
    ASSERT_NE(a, nullptr);
    // The pointers are equal but each open pushed its own record. closeFile removes just the first
    // match, so the count falls by one per call.
    EXPECT_EQ(a, b);
    EXPECT_EQ(openFileCount(), 2);
    closeFile(a);
    EXPECT_EQ(openFileCount(), 1);
    closeFile(b);
    EXPECT_EQ(openFileCount(), 0);
    // Resource memory outlives every close.
    EXPECT_EQ(a[0], 0xFF);
    EXPECT_EQ(a[1], 0xD8);
}

TEST_F(FileLayer, ClosingAForeignPointerDoesNothing)
{
    const unsigned char* beep = openFile("Files\\Beep.pcm");
    ASSERT_NE(beep, nullptr);
    unsigned char foreign[4] = {};
    closeFile(foreign);
    closeFile(nullptr);
    // Records are matched by the exact start pointer, so an address inside an open file's data is
    // ignored too.
    closeFile(beep + 1);
    EXPECT_EQ(openFileCount(), 1);
    closeFile(beep);
}

TEST_F(FileLayer, LooseFileIsReadFromDiskAndItsBufferFreedOnClose)
{
    // The explicit length of 12 keeps the zero byte from ending the string: 5 + 1 + 5 + 1.
    const std::string bytes("loose\0bytes\xff", 12);
    writeLooseFile("loose.bin", bytes);
    EXPECT_EQ(fileSize("Files\\loose.bin"), bytes.size());
    const unsigned char* data = openFile("Files\\loose.bin");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), bytes.size()), bytes);
    EXPECT_EQ(openFileCount(), 1);
    // The leak checker of the sanitizer build sees the buffer go.
    closeFile(data);

    uint32_t length = 0;
    unsigned char* copy = loadWholeFile("loose.bin", &length);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), length), bytes);
    std::free(copy);
}

TEST_F(FileLayer, MissingFilesGiveNullAndZero)
{
    EXPECT_EQ(openFile("Files\\nowhere.bin"), nullptr);
    EXPECT_EQ(fileSize("Files\\nowhere.bin"), 0u);
    // Starts non-zero so that the check below proves the failing call cleared it.
    uint32_t length = 1234;
    EXPECT_EQ(loadWholeFile("nowhere.bin", &length), nullptr);
    EXPECT_EQ(length, 0u);
}

// What is not a regular file of a readable size is not found: read whole, a directory would give a
// buffer of zeros and a sparse file of gigabytes would take that much memory and time.
TEST_F(FileLayer, DirectoriesAndOversizedFilesAreNotFound)
{
    std::filesystem::create_directories("Files/folder.bin");
    writeLooseFile("huge.bin", "");
    // 3 GiB still fits in 32 bits, so without the size limit fileSize would report a non-zero
    // length here.
    std::filesystem::resize_file("Files/huge.bin", 3ull << 30);  // sparse on the file systems used here
    for (const char* shortName : {"folder.bin", "huge.bin"}) {
        const std::string name = std::string("Files\\") + shortName;
        EXPECT_EQ(openFile(name.c_str()), nullptr) << shortName;
        EXPECT_EQ(fileSize(name.c_str()), 0u) << shortName;
        uint32_t length = 1;
        EXPECT_EQ(loadWholeFile(shortName, &length), nullptr) << shortName;
        EXPECT_EQ(length, 0u) << shortName;
    }
    std::filesystem::remove("Files/huge.bin");
    // Just within the limit still loads (sparse, so cheap to make, and read as zeros).
    writeLooseFile("largest.bin", "");
    // Exactly the limit is accepted, since only sizes greater than it are refused. fileSize
    // queries the size without reading the contents.
    std::filesystem::resize_file("Files/largest.bin", kMaxDiskFileBytes);
    EXPECT_EQ(fileSize("Files\\largest.bin"), kMaxDiskFileBytes);
    std::filesystem::remove("Files/largest.bin");
}

TEST_F(FileLayer, EmptyDiskFileOpensButDoesNotLoad)
{
    writeLooseFile("empty.bin", "");
    // A size of 0 means either missing or empty. openFile tells the two apart by returning a
    // pointer for the empty file, whereas loadWholeFile gives up on a size of 0 before opening
    // anything.
    EXPECT_EQ(fileSize("Files\\empty.bin"), 0u);
    const unsigned char* data = openFile("Files\\empty.bin");
    ASSERT_NE(data, nullptr);
    closeFile(data);
    uint32_t length = 7;
    EXPECT_EQ(loadWholeFile("empty.bin", &length), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST_F(FileLayer, LoadWholeFileCopiesAnEmbeddedFile)
{
    uint32_t length = 0;
    // Shows that the prefix is added to the short name before the lookup that ignores case.
    unsigned char* copy = loadWholeFile("bEEP.pcm", &length);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(length, fileSize("Files\\Beep.pcm"));
    const unsigned char* original = openFile("Files\\Beep.pcm");
    EXPECT_NE(copy, original);
    EXPECT_EQ(0, std::memcmp(copy, original, length));
    closeFile(original);
    std::free(copy);
}

TEST_F(FileLayer, NamesTooLongForTheBufferAreRejected)
{
    // 250 characters plus the 6 of the prefix make 256, which leaves no room for the terminating
    // zero; 249 would fit.
    std::string shortName(kFileNameSize - 6, 'x');  // with "Files\" one more than fits
    uint32_t length = 5;
    EXPECT_EQ(loadWholeFile(shortName.c_str(), &length), nullptr);
    EXPECT_EQ(length, 0u);
    // openFile takes the full name and adds no prefix, so this one gets past the embedded table
    // and meets the fixed-size path buffer of the disk lookup.
    std::string fullName = "Files\\" + std::string(400, 'y');
    EXPECT_EQ(openFile(fullName.c_str()), nullptr);
    EXPECT_EQ(fileSize(fullName.c_str()), 0u);
}

}  // namespace
