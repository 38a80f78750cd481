// The ring driver over a fake platform ring: its geometry, its calls and their order, the feeding
// thread's refills, every failure, and closing; the sound system's start and stop over it; the silent
// driver's clock.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "zss/device_list.h"
#include "zss/fake_sound.h"
#include "zss/it_test_builder.h"
#include "zss/mixer_state.h"
#include "zss/output_drivers.h"

namespace {

using namespace zelk;
using test::FakeFailure;

// One record for each call made through zssRing.mix, so a refill that wraps leaves two of them.
// The offset is worked out from the destination pointer, which shows where in the ring the sound
// would have gone.
struct Mixed {
    int bytes;
    long offset;  // in the fake ring
};
// There is no lock on this. refillRing mixes before it unlocks, so once the fake has counted an
// unlock the records of that refill are already in.
std::vector<Mixed> mixed;  // written by the feeding thread; read after waitForUnlocks

// Stands in for zssMix and writes no sound. The subtraction is meaningful only while destination
// points into the fake's ring storage, so this must not be called with any other buffer.
void recordMix(int byteCount, void* destination)
{
    mixed.push_back({byteCount, static_cast<uint8_t*>(destination) - test::fakeSound().ring.data()});
}

// A window handle for the fake, which only passes it on.
plat::Window fakeWindow() { return reinterpret_cast<plat::Window>(0x1234); }

// Leaves each test with two listed devices and a closed ring. A test may end with the ring open,
// closed or refusing to stop, and TearDown copes with each.
class RingDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::installFakeSound();
        test::fakeSound().devices = {{"Primary Sound Driver", false}, {"Speakers", true}};
        ASSERT_EQ(zssEnumerateDevices(), 1);
        zssStatus = 0;
        mixed.clear();
        // Set before any test opens the ring, because the feeding thread reads this pointer with
        // no lock once it runs.
        zssRing.mix = recordMix;
    }
    void TearDown() override
    {
        // Cleared first: with the stop failure still set, zssDsClose would return 0 and leave the
        // feeding thread running on a fake that is about to be removed.
        test::fakeSound().failure = FakeFailure::none;
        // Returns 1 at once when the ring is null, so tests that never opened or already closed it
        // can share this path. The mixer goes back in only afterwards, when the thread has been
        // joined.
        zssDsClose();
        zssRing.mix = zssMix;
        zssFreeDevices();
        test::removeFakeSound();
    }
    // Runs a call that is expected to return 0 and gives back what it printed. It takes a plain
    // function pointer, so only functions without arguments, such as zssDsClose, fit.
    static std::string stderrOf(int (*open)())
    {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(open(), 0);
        return ::testing::internal::GetCapturedStderr();
    }
};

// In the first row, 44100 frames of 4 bytes make 176400 bytes a second; 200 ms gives 2 blocks, and
// 176400 x 200 / 2000 = 17640 is already a multiple of 8. In the 3200 ms row the count would be 32
// but is clamped to 16, so the blocks grow to 35280 bytes instead. The last row has the largest
// product, 200000 x 10000 = 2000000000, which still fits in 32 bits.
TEST(RingGeometry, BlocksOfAboutATenthOfASecondInWholeMultiplesOfEight)
{
    const struct {
        int format, rate, ms;
        int blockCount, blockBytes, ringBytes;
    } cases[] = {
        {3, 44100, 200, 2, 17640, 35280},
        {3, 44100, 1000, 10, 17640, 176400},
        {3, 22050, 200, 2, 8824, 17648},   // 8820 a tenth of a second, rounded up
        {2, 22050, 200, 2, 4416, 8832},    // 4410
        {2, 11025, 200, 2, 2208, 4416},    // 2205
        {0, 11025, 200, 2, 1104, 2208},    // 1102 after the floor
        {3, 44100, 3200, 16, 35280, 564480},  // 16 blocks of 200 ms
        {1, 100000, 10000, 16, 125000, 2000000},
    };
    for (const auto& c : cases) {
        ZSSRingGeometry g = ringGeometry(waveFormatFor(c.format, c.rate), c.ms);
        EXPECT_EQ(g.blockCount, c.blockCount) << c.format << " " << c.rate << " " << c.ms;
        EXPECT_EQ(g.blockBytes, c.blockBytes) << c.format << " " << c.rate << " " << c.ms;
        EXPECT_EQ(g.ringBytes, c.ringBytes) << c.format << " " << c.rate << " " << c.ms;
    }
}

TEST(RingGeometry, NotificationsAtEveryBoundaryTheLastAtTheFinalByte)
{
    // The two handles are made-up values that are only compared, never signalled or closed.
    plat::SoundEvent block = reinterpret_cast<plat::SoundEvent>(1);
    plat::SoundEvent stop = reinterpret_cast<plat::SoundEvent>(2);
    plat::NotifyPosition p[kMostBlocks + 1];
    // Two blocks give three entries, as the stop position takes one more. This is why the array
    // holds kMostBlocks + 1.
    ASSERT_EQ(ringNotifications(ringGeometry(waveFormatFor(3, 44100), 200), block, stop, p), 3);
    EXPECT_EQ(p[0].offset, 17640u);
    EXPECT_EQ(p[1].offset, 35279u);
    EXPECT_EQ(p[2].offset, plat::kNotifyAtStop);
    EXPECT_EQ(p[0].event, block);
    EXPECT_EQ(p[1].event, block);
    EXPECT_EQ(p[2].event, stop);
    // With 500 ms there are five blocks of 17640. The first four boundaries are exact multiples,
    // and the last is 5 x 17640 - 1 = 88199, since an offset of 88200 would lie outside the ring.
    ASSERT_EQ(ringNotifications(ringGeometry(waveFormatFor(3, 44100), 500), block, stop, p), 6);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k].offset, 17640u * (k + 1));
    EXPECT_EQ(p[4].offset, 88199u);
}

TEST_F(RingDriver, ParametersOutOfRangeAreStatus37BeforeAnythingIsMade)
{
    // Each row breaks a single limit and keeps the other two values valid, so a check that was
    // dropped shows up as its own row. 1023, 100001 and 10001 are one step outside the accepted
    // ranges.
    const struct {
        int rate, format, ms;
    } cases[] = {{500, 3, 200}, {1023, 3, 200}, {100001, 3, 200}, {44100, -1, 200}, {44100, 4, 200},
                 {44100, 3, 150}, {44100, 3, 10001}};
    for (const auto& c : cases) {
        zssStatus = 0;
        EXPECT_EQ(zssDsOpen(fakeWindow(), 0, c.rate, c.format, c.ms), 0);
        EXPECT_EQ(zssStatus, 37) << c.rate << " " << c.format << " " << c.ms;
    }
    // The fake logs the platform calls, so an empty list proves that both refusals come before
    // createDevice and leave nothing to release.
    EXPECT_TRUE(test::fakeSound().calls.empty());
    // These parameters are in range, so the call gets as far as the device lookup. Positions count
    // from 0, which makes 2 the first one past the end.
    EXPECT_EQ(zssDsOpen(fakeWindow(), 2, 44100, 3, 200), 0) << "only two devices";
    EXPECT_EQ(zssStatus, 32);
    EXPECT_TRUE(test::fakeSound().calls.empty());
}

TEST_F(RingDriver, OpensInTheSetUpOrderAndPlaysSilence)
{
    ASSERT_EQ(zssDsOpen(fakeWindow(), 1, 44100, 3, 200), 1);
    const test::FakeSound& f = test::fakeSound();
    // The order matters: the events must exist before the notification positions that carry them,
    // and DirectSound takes those positions only while the buffer is stopped, so play comes last.
    // Locking the ring and starting the thread are not in this list.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"createDevice", "setCooperativeLevel", "createRing",
                                                 "createPrimary", "getCaps", "setFormat", "queryNotify",
                                                 "createEvent", "createEvent", "setNotificationPositions",
                                                 "play"}));
    EXPECT_EQ(f.deviceOpened, 1) << "the second device of the list, by its id";
    EXPECT_EQ(f.cooperativeWindow, fakeWindow());
    EXPECT_EQ(f.ringDescription.flags, 0x181E0u);
    EXPECT_EQ(f.ringDescription.bytes, 35280u);
    EXPECT_EQ(f.ringFormat.channels, 2);
    EXPECT_EQ(f.ringFormat.bitsPerSample, 16);
    EXPECT_EQ(f.ringFormat.samplesPerSecond, 44100u);
    EXPECT_EQ(f.ringFormat.blockAlign, 4);
    EXPECT_EQ(f.ringFormat.avgBytesPerSecond, 176400u);
    EXPECT_EQ(f.primaryFlags, plat::kBufferPrimary);
    EXPECT_EQ(f.primaryFormat.avgBytesPerSecond, 176400u) << "the primary buffer plays the ring's format";
    ASSERT_EQ(f.positions.size(), 3u);
    EXPECT_EQ(f.positions[1].offset, 35279u);
    // The one lock so far is the silence fill over the whole ring. No refill has happened, as no
    // boundary has been passed.
    ASSERT_EQ(f.locks.size(), 1u);
    EXPECT_EQ(f.locks[0].offset, 0u);
    EXPECT_EQ(f.locks[0].bytes, 35280u);
    EXPECT_EQ(f.ring, std::vector<uint8_t>(35280, 0)) << "16-bit silence";

    // The five lines must stand together in this order, but other text may surround them, so the
    // log is searched rather than compared whole.
    std::ifstream log(plat::logFilePath(0));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("buffer_size: 35280\nchannels: 2\nfrequency: 44100\nblock align: 4\n"
                              "bits per sample: 16\n"),
              std::string::npos)
        << text.str();
}

TEST_F(RingDriver, EightBitRingsStartAtTheirMidpoint)
{
    ASSERT_EQ(zssDsOpen(fakeWindow(), 0, 11025, 0, 200), 1);
    EXPECT_EQ(test::fakeSound().deviceOpened, -1) << "the default device has no id";
    // Unsigned 8-bit samples rest at 128, so a fill with zeros would be a full negative swing
    // instead of silence. The size is two blocks of 1104.
    EXPECT_EQ(test::fakeSound().ring, std::vector<uint8_t>(2208, 0x80));
}

// The feeding thread, woken at a boundary, mixes from writePos up to the cursor (to a multiple of 8);
// past the wrap, first the ring's end, then its start.
TEST_F(RingDriver, TheFeedingThreadRefillsBehindTheCursor)
{
    ASSERT_EQ(zssDsOpen(fakeWindow(), 0, 44100, 3, 200), 1);
    test::FakeSound& f = test::fakeSound();
    test::setFakeCursor(35000);
    f.passBoundary();
    // The count starts at 1, because the silence fill in zssDsOpen has already unlocked once.
    // Waiting before the cursor moves on matters too: the thread reads the cursor after it wakes
    // and could otherwise see the next value.
    ASSERT_TRUE(test::waitForUnlocks(2));
    // 10004 is cut to 10000, which lies behind writePos at 35000. The refill is therefore 35280 -
    // 35000 + 10000 = 10280 bytes, mixed as 280 at the end and 10000 at the start.
    test::setFakeCursor(10004);
    f.passBoundary();
    ASSERT_TRUE(test::waitForUnlocks(3));
    test::setFakeCursor(10007);  // the same multiple of 8: nothing to do
    f.passBoundary();
    // No unlock follows this pass, so there is nothing to wait for. The result does not depend on
    // timing: if the thread wakes late and already reads 17647, it does the next refill now and
    // finds nothing to do at the following pass.
    test::setFakeCursor(17647);
    f.passBoundary();
    ASSERT_TRUE(test::waitForUnlocks(4));
    ASSERT_EQ(f.locks.size(), 4u);
    EXPECT_EQ(f.locks[1].offset, 0u);
    EXPECT_EQ(f.locks[1].bytes, 35000u);
    EXPECT_EQ(f.locks[2].offset, 35000u);
    EXPECT_EQ(f.locks[2].bytes, 10280u);
    EXPECT_EQ(f.locks[3].offset, 10000u);
    EXPECT_EQ(f.locks[3].bytes, 7640u);
    // Three refills but four mixes, because the wrapped one is split in two.
    ASSERT_EQ(mixed.size(), 4u);
    EXPECT_EQ(mixed[0].bytes, 35000);
    EXPECT_EQ(mixed[1].bytes, 280);
    EXPECT_EQ(mixed[1].offset, 35000);
    EXPECT_EQ(mixed[2].bytes, 10000);
    EXPECT_EQ(mixed[2].offset, 0);
    EXPECT_EQ(mixed[3].offset, 10000);
    EXPECT_EQ(zssDsClose(), 1);
    // Closing leaves writePos alone, and only the next zssDsOpen sets it back to 0. 17647 was cut
    // to 17640. The thread has been joined, so this read cannot race with it.
    EXPECT_EQ(zssRing.writePos, 17640);
}

// Repeats the wrap of the test above without a thread, so a failure here points to refillRing
// itself and not to the waking or the cursor. It does not use the fixture and so sets up and
// removes the fake itself.
TEST(RingRefill, WrappedCursorRefillsTheEndThenTheStart)
{
    test::installFakeSound();
    test::fakeSound().devices = {{"Primary Sound Driver", false}};
    ASSERT_EQ(zssEnumerateDevices(), 1);
    ASSERT_EQ(zssDsOpen(fakeWindow(), 0, 44100, 3, 200), 1);
    ASSERT_EQ(zssDsClose(), 1);
    // The thread is gone; the refill itself runs here on a ring made for it.
    plat::SoundDevice* device = nullptr;
    ASSERT_EQ(zssBackend().createDevice(nullptr, &device), plat::SoundError::none);
    plat::WaveFormat wave = waveFormatFor(3, 44100);
    ASSERT_EQ(device->createSoundBuffer({0x181E0, 35280, &wave}, &zssRing.ring), plat::SoundError::none);
    // refillRing takes the ring's size from the geometry, not from the buffer, so this must equal
    // the size the buffer was made with.
    zssRing.geometry.ringBytes = 35280;
    zssRing.writePos = 35000;
    mixed.clear();
    zssRing.mix = recordMix;
    refillRing(10000);
    EXPECT_EQ(zssRing.writePos, 10000);
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].bytes, 280);
    EXPECT_EQ(mixed[0].offset, 35000);
    EXPECT_EQ(mixed[1].bytes, 10000);
    EXPECT_EQ(mixed[1].offset, 0);
    zssRing.ring->release();
    // Must be null after the release: zssDsClose takes a non-null ring as open and would call stop
    // on it. The device is a local here, so the driver does not release it.
    zssRing.ring = nullptr;
    device->release();
    zssRing.mix = zssMix;
    zssFreeDevices();
    test::removeFakeSound();
}

TEST_F(RingDriver, CloseStopsTheRingEndsTheThreadAndReleasesEverything)
{
    ASSERT_EQ(zssDsOpen(fakeWindow(), 0, 44100, 3, 200), 1);
    EXPECT_EQ(zssDsClose(), 1);
    const test::FakeSound& f = test::fakeSound();
    // Releases are counted in separate fields, not logged as calls, so stop remains the last
    // entry.
    EXPECT_EQ(f.calls.back(), "stop");
    EXPECT_FALSE(zssRing.feeder.joinable());
    EXPECT_TRUE(f.notifyReleased);
    // Two events, for block and stop, and two buffers, the ring and the primary.
    EXPECT_EQ(f.eventsClosed, 2);
    EXPECT_EQ(f.buffersReleased, 2);
    EXPECT_TRUE(f.deviceReleased);
}

// The thread is the driver's own: it ends it even where stopping the ring signals nothing.
TEST_F(RingDriver, CloseEndsTheThreadWithoutTheStopNotification)
{
    // The thread now ends only because releaseRing sets stopEvent itself. Without that the join
    // would never return, so a break here shows as a hang rather than a failed check.
    test::fakeSound().stopSignals = false;
    ASSERT_EQ(zssDsOpen(fakeWindow(), 0, 44100, 3, 200), 1);
    EXPECT_EQ(zssDsClose(), 1);
    EXPECT_FALSE(zssRing.feeder.joinable());
}

TEST_F(RingDriver, AFailedStopIsStatus48AndKeepsEverything)
{
    ASSERT_EQ(zssDsOpen(fakeWindow(), 0, 44100, 3, 200), 1);
    test::fakeSound().failure = FakeFailure::stop;
    EXPECT_NE(stderrOf(zssDsClose).find("Stop() (secondary buffer) failed"), std::string::npos);
    EXPECT_EQ(zssStatus, 48);
    // The thread still runs and the device is still held, so a later close can succeed. TearDown
    // does just that once it has cleared the failure.
    EXPECT_TRUE(zssRing.feeder.joinable());
    EXPECT_FALSE(test::fakeSound().deviceReleased);
}

TEST_F(RingDriver, EachFailedStepSaysWhichAndReleasesWhatWasMade)
{
    using E = plat::SoundError;
    // The error matters only for createDevice and createRing, whose texts are chosen by it. Each
    // of them also gets one code that its own switch does not list, badFormat and noDriver, to
    // reach the Unknown text.
    const struct {
        FakeFailure step;
        E error;
        const char* text;
    } cases[] = {
        {FakeFailure::createDevice, E::allocated, "DirectSoundCreate() failed (DSERR_ALLOCATED)"},
        {FakeFailure::createDevice, E::invalidParam, "DirectSoundCreate() failed (DSERR_INVALIDPARAM)"},
        {FakeFailure::createDevice, E::noAggregation, "DirectSoundCreate() failed (DSERR_NOAGGREGATION)"},
        {FakeFailure::createDevice, E::noDriver, "DirectSoundCreate() failed (DSERR_NODRIVER)"},
        {FakeFailure::createDevice, E::outOfMemory, "DirectSoundCreate() failed (DSERR_OUTOFMEMORY)"},
        {FakeFailure::createDevice, E::badFormat, "DirectSoundCreate() failed (Unknown)"},
        {FakeFailure::cooperativeLevel, E::unknown, "SetCooperativeLevel() failed"},
        {FakeFailure::createRing, E::allocated, "CreateSoundBuffer() failed (DSERR_ALLOCATED)"},
        {FakeFailure::createRing, E::badFormat, "CreateSoundBuffer() failed (DSERR_BADFORMAT)"},
        {FakeFailure::createRing, E::invalidParam, "CreateSoundBuffer() failed (DSERR_INVALIDPARAM)"},
        {FakeFailure::createRing, E::noAggregation, "CreateSoundBuffer() failed (DSERR_NOAGGREGATION)"},
        {FakeFailure::createRing, E::outOfMemory, "CreateSoundBuffer() failed (DSERR_OUTOFMEMORY)"},
        {FakeFailure::createRing, E::uninitialized, "CreateSoundBuffer() failed (DSERR_UNINITIALIZED)"},
        {FakeFailure::createRing, E::unsupported, "CreateSoundBuffer() failed (DSERR_UNSUPPORTED)"},
        {FakeFailure::createRing, E::noDriver, "CreateSoundBuffer() failed (Unknown)"},
        {FakeFailure::createPrimary, E::unknown, "CreateSoundBuffer() (primary) failed"},
        {FakeFailure::getCaps, E::unknown, "GetCaps() failed"},
        {FakeFailure::setFormat, E::unknown, "SetFormat() failed"},
        {FakeFailure::queryNotify, E::unknown, "QueryInterface() failed"},
        {FakeFailure::createEvent, E::unknown, "CreateEvent() failed"},
        {FakeFailure::notificationPositions, E::unknown, "SetNotificationPositions() failed"},
        {FakeFailure::lock, E::unknown, "Lock() failed"},
        {FakeFailure::play, E::unknown, "Play() failed"},
    };
    for (const auto& c : cases) {
        // Copied out before the fake is installed again and then put back, so each case opens from
        // the same device list.
        std::vector<test::FakeDevice> devices = test::fakeSound().devices;
        test::installFakeSound();
        test::FakeSound& f = test::fakeSound();
        f.devices = devices;
        f.failure = c.step;
        f.failureError = c.error;
        zssStatus = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(zssDsOpen(fakeWindow(), 0, 44100, 3, 200), 0) << c.text;
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(std::string("Zarnok Sound System: ") + c.text + "\n"), std::string::npos) << said;
        EXPECT_EQ(zssStatus, 0) << "the driver's own failures leave the status to zssInit: " << c.text;
        // This matters most for the last three steps, which fail after the thread has started;
        // there releaseRing has to end it. In the earlier cases it was never started.
        EXPECT_FALSE(zssRing.feeder.joinable()) << c.text;
        // Compared with the number made, since that depends on the step: a failed getCaps leaves
        // two buffers and no events, a failed play two of each.
        EXPECT_EQ(f.eventsClosed, f.eventsMade) << c.text;
        EXPECT_EQ(f.buffersReleased, f.buffersMade) << c.text;
        // When createDevice itself fails there is no device to release, so that is the one step
        // where false is expected.
        EXPECT_EQ(f.deviceReleased, c.step != FakeFailure::createDevice) << c.text;
        EXPECT_EQ(zssRing.device, nullptr) << c.text;
    }
}

// ---- Start and stop of the sound system over the fake ----------------------------------------------

TEST_F(RingDriver, InitOpensTheSelectedDeviceAndTheMixerInItsFormat)
{
    zssPreInit(300, 500, 1, 2048);
    // Selection 0 is the silent driver, so selection 2 opens position 1 of the device list.
    ASSERT_EQ(zssSetDevice(2), 1);
    ASSERT_EQ(zssInit(fakeWindow(), 2, 22050, 32), 1);
    EXPECT_EQ(test::fakeSound().deviceOpened, 1);
    // Five blocks come from the 500 ms given to zssPreInit, at 100 ms a block.
    EXPECT_EQ(zssRing.geometry.blockCount, 5);
    EXPECT_EQ(test::fakeSound().ringFormat.channels, 2);
    EXPECT_EQ(test::fakeSound().ringFormat.bitsPerSample, 8);
    EXPECT_EQ(zssMixer.format, 2);
    EXPECT_EQ(zssMixer.rate, 22050);
    EXPECT_EQ(zssShutdown(), 1);
    EXPECT_TRUE(test::fakeSound().deviceReleased);
    EXPECT_EQ(zssDeviceCount(), -1) << "the device list is freed";
    EXPECT_EQ(zssMixer.initialised, 0);
    // Replaces the 500 ms length so that it does not carry over into tests that run later.
    zssPreInit(256, 1000, 2, 0);
}

TEST_F(RingDriver, InitKeepsTheDriversStatusOrRecords48)
{
    ASSERT_EQ(zssSetDevice(1), 1);
    EXPECT_EQ(zssInit(fakeWindow(), 3, 500, 32), 0);
    EXPECT_EQ(zssStatus, 37) << "a rate out of range is not overwritten";
    // Reset because the 37 from the first attempt would otherwise be kept, and the second attempt
    // could not show that a driver failure without a status becomes 48.
    zssStatus = 0;
    test::fakeSound().failure = FakeFailure::cooperativeLevel;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(zssInit(fakeWindow(), 3, 44100, 32), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(zssStatus, 48);
}

TEST_F(RingDriver, WithoutASelectionInitAndShutdownAreStatus32)
{
    zssDevices.soundDeviceSelected = -1;
    EXPECT_EQ(zssInit(fakeWindow(), 3, 44100, 32), 0);
    EXPECT_EQ(zssStatus, 32);
    zssStatus = 0;
    EXPECT_EQ(zssShutdown(), 0);
    EXPECT_EQ(zssStatus, 32);
}

TEST_F(RingDriver, ShutdownReportsAFailureRecordedEarlier)
{
    ASSERT_EQ(zssSetDevice(1), 1);
    ASSERT_EQ(zssInit(fakeWindow(), 3, 44100, 32), 1);
    // Plants a failure while the ring is playing normally, so the 0 from zssShutdown can only come
    // from the status and not from the driver.
    zssStatus = 21;
    EXPECT_EQ(zssShutdown(), 0);
    EXPECT_FALSE(zssRing.feeder.joinable()) << "the driver is stopped all the same";
}

// The silent driver's timer goes on the window's own thread; a window that is not there takes none.
TEST_F(RingDriver, NoSoundWithoutItsWindowIsStatus49)
{
    ASSERT_EQ(zssSetDevice(0), 1);
    ::testing::internal::CaptureStderr();
    // The ring driver's failures end in 48 but the silent driver's in 49, so the status tells
    // which of the two could not start.
    EXPECT_EQ(zssInit(fakeWindow(), kMix16Stereo, 44100, 32), 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(zssStatus, 49);
    EXPECT_NE(said.find("Zarnok Sound System: SetTimer() failed"), std::string::npos) << said;
}

// The start-up waits while the song is not at order 0, and no longer than its first tick: a song whose
// order list begins with a skip leaves order 0 at that tick and never returns, so a wait for order 0
// alone would never end; the tick count moves on at once.
TEST(MusicStart, TheFirstTickComesForASongThatSkipsItsFirstOrder)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, 44100, 32), 1);
    ittest::Module m;
    m.orders = {254, 0, 255};
    std::vector<uint8_t> bytes = ittest::build(m);
    ZSSModule* module = zssLoadIt(bytes.data(), bytes.size(), 0);
    ASSERT_NE(module, nullptr) << zssErrorText[zssStatus];
    // The counter is global and may already have moved in earlier tests, so only the change is
    // checked, not a value.
    const uint32_t before = zssTicksRendered();
    zssStartModule(module);
    int16_t frame[2];
    // Four bytes are a single 16-bit stereo frame. Even this smallest request makes the player run
    // its first tick, which is all the start-up waits for.
    zssMix(sizeof frame, frame);  // what the driver asks for next
    EXPECT_NE(zssTicksRendered(), before);
    EXPECT_NE(module->orderIndex.load(), 0) << "the song plays from order 1";
    // The song is stopped and the mixer released before the module they play from is freed.
    zssStopModule();
    zssMixerRelease();
    zssFreeModule(module);
}

// ---- The silent driver's clock ---------------------------------------------------------------------

TEST(SilentDriverClock, WholeMillisecondsWithTheFractionCarried)
{
    // The first tick is 359278 counts, or 100.369 ms: 100 are returned and about 0.37 ms stays
    // behind. By the third tick the remainders add up to a whole one and 101 are returned.
    // Dropping them would give 600 x 100 = 60000 ms over the run instead of 60221.
    const int64_t frequency = 3579545;  // not a multiple of 1000: every tick leaves a fraction
    int64_t last = 0;
    int64_t now = 0;
    int64_t total = 0;
    for (int tick = 0; tick < 600; ++tick) {  // a minute of 100.37 ms ticks
        now += frequency * 10037 / 100000;
        total += timerElapsedMs(now, frequency, &last);
    }
    EXPECT_EQ(total, now * 1000 / frequency) << "nothing lost over the minute";
    EXPECT_LT(now - last, frequency / 1000 + 1) << "less than a millisecond left over";
}

TEST(SilentDriverClock, AStallIsCutToFiveSecondsAndNotCaughtUp)
{
    const int64_t frequency = 10000000;
    // Starts away from zero so that a result taken from the counter itself, not from the
    // difference, would be caught.
    int64_t last = 5;
    // Seven seconds are 7000 ms, cut to 5000. The cap also bounds the mix to the silentSink, which
    // holds 5000 bytes at one byte per millisecond.
    EXPECT_EQ(timerElapsedMs(5 + 7 * frequency, frequency, &last), 5000);
    EXPECT_EQ(last, 5 + 7 * frequency);
    // Had the two skipped seconds been kept, this half second would return 2500. The next call
    // repeats the same counter value and must return 0.
    EXPECT_EQ(timerElapsedMs(last + frequency / 2, frequency, &last), 500);
    EXPECT_EQ(timerElapsedMs(last, frequency, &last), 0);
}

}  // namespace
