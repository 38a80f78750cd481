// The full-screen switch's fallbacks against a stand-in display that lists some modes and takes the
// changes a case allows: every change asked for, in order, and the answer.
#include "z3d/display_switch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using namespace zelk;

constexpr uint32_t kDepth = plat::kDmBitsPerPel;
constexpr uint32_t kSize = plat::kDmPelsWidth | plat::kDmPelsHeight;
constexpr uint32_t kListed = kDepth | kSize | 0x00400000u;  // as the enumeration sets them, the rate too

struct Change {
    int index;  // of the record, -2 for the null call that puts the desktop back
    plat::DisplayMode mode;
    uint32_t fields;
    bool operator==(const Change& o) const
    {
        return index == o.index && mode.width == o.mode.width && mode.height == o.mode.height &&
               mode.bitsPerPixel == o.mode.bitsPerPixel && fields == o.fields;
    }
};

// Lets a failed comparison print readable changes; the stream goes back to decimal so that later
// numbers are not in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Change& c)
{
    return out << "{" << c.index << " " << c.mode.width << "x" << c.mode.height << "x" << c.mode.bitsPerPixel << " "
               << std::hex << c.fields << std::dec << "}";
}

// The stand-in: its modes, the changes it takes (by the record's index and fields) and what it was asked.
struct StandIn {
    std::vector<plat::DisplayMode> modes;
    std::vector<Change> takes;
    std::vector<Change> asked;
};
StandIn* display = nullptr;

bool readMode(int index, plat::DisplayModeRecord* record)
{
    // Answering false past the last mode is what ends the search loop in switchDisplay.
    if (index < 0 || index >= static_cast<int>(display->modes.size())) return false;
    *record = plat::DisplayModeRecord{index, display->modes[index], kListed};
    return true;
}

int changeMode(const plat::DisplayModeRecord* record, uint32_t flags)
{
    if (!record) {
        // Logged as -2 to stay distinct from -1, the index of a blank record.
        display->asked.push_back({-2, {}, 0});
        return flags == 0 ? plat::kDispChangeSuccessful : plat::kDispChangeBadParam;
    }
    EXPECT_EQ(flags, plat::kCdsFullscreen);
    const Change c{record->index, record->mode, record->fields};
    // Logged before the answer is chosen, so refused requests show up in the expected lists as
    // well.
    display->asked.push_back(c);
    // The mode is not compared, which is why the cases leave it empty in their takes.
    for (const Change& t : display->takes)
        if (t.index == c.index && t.fields == c.fields) return plat::kDispChangeSuccessful;
    return plat::kDispChangeBadMode;
}

TEST(DisplaySwitch, ListedModeFirstThenDepthAndSizeThenDepthAloneAndTheSizeOnTop)
{
    const plat::DisplayMode want{800, 600, 16};
    // Only indexes 1 and 2 match the wanted mode; 0 and 3 differ in size or depth and must never
    // be asked for as listed.
    const std::vector<plat::DisplayMode> modes = {{640, 480, 32}, {800, 600, 16}, {800, 600, 16}, {800, 600, 32}};
    // Neither matches, so the search asks for nothing and the fallbacks start from mode 0.
    const std::vector<plat::DisplayMode> others = {{1024, 768, 32}, {640, 480, 32}};
    const struct {
        const char* name;
        std::vector<plat::DisplayMode> modes;
        std::vector<Change> takes;
        int result;
        std::vector<Change> asked;
    } cases[] = {
        {"the first listed mode", modes, {{1, {}, kListed}}, 1, {{1, want, kListed}}},
        {"the next listed mode, at another rate", modes, {{2, {}, kListed}}, 1, {{1, want, kListed}, {2, want, kListed}}},
        {"both refused: depth and size on the first refused", modes, {{1, {}, kDepth | kSize}}, 1,
         {{1, want, kListed}, {2, want, kListed}, {1, want, kDepth | kSize}}},
        {"not listed: depth and size on mode 0", others, {{0, {}, kDepth | kSize}}, 1, {{0, want, kDepth | kSize}}},
        {"then the depth alone and the size on top", others, {{0, {}, kDepth}, {0, {}, kSize}}, 1,
         {{0, want, kDepth | kSize}, {0, want, kDepth}, {0, want, kSize}}},
        {"the size refused after the depth: the desktop back", others, {{0, {}, kDepth}}, 0,
         {{0, want, kDepth | kSize}, {0, want, kDepth}, {0, want, kSize}, {-2, {}, 0}}},
        {"the depth refused: nothing changed, nothing to put back", others, {{0, {}, kSize}}, 0,
         {{0, want, kDepth | kSize}, {0, want, kDepth}}},
        {"no modes at all: a record of none", {}, {{-1, {}, kDepth | kSize}}, 1, {{-1, want, kDepth | kSize}}},
    };
    for (const auto& c : cases) {
        StandIn standIn{c.modes, c.takes, {}};
        display = &standIn;
        EXPECT_EQ(switchDisplay(want.width, want.height, want.bitsPerPixel, {readMode, changeMode}), c.result) << c.name;
        // Compares the whole log, so an extra, missing or reordered request fails the case even
        // when the answer is right.
        EXPECT_EQ(standIn.asked, c.asked) << c.name;
    }
    display = nullptr;
}

}  // namespace
