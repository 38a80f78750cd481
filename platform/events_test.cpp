/*
 * Drives named events through create, open, set, wait and close, mostly with zero-length waits
 * that read the state without blocking. The registry is shared by the whole process, so each test
 * uses a name of its own and closes the handles it opened.
 */
#include "platform/events.h"
#include "platform/failing_new.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using plat::WaitResult;

TEST(NamedEvents, StartUnsignalledAndResetAutomatically)
{
    plat::Event e = plat::createEvent("test_auto_reset");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(plat::waitForEvent(e, 0), WaitResult::kTimedOut);
    EXPECT_TRUE(plat::setEvent(e));
    EXPECT_TRUE(plat::setEvent(e));  // a second set before a wait is not counted
    EXPECT_EQ(plat::waitForEvent(e, 0), WaitResult::kSignalled);
    EXPECT_EQ(plat::waitForEvent(e, 0), WaitResult::kTimedOut);
    plat::closeEvent(e);
}

TEST(NamedEvents, AnotherThreadSetsTheEventByName)
{
    // Created before the thread starts, since openEvent finds nothing until some handle is open.
    plat::Event e = plat::createEvent("test_handover");
    std::thread worker([] {
        // The delay makes it likely that the main thread is already waiting; if it is not, the
        // signal is kept until its wait takes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        plat::Event mine = plat::openEvent("test_handover");
        // A failure here leaves only the lambda, so the main thread would then wait out its five
        // seconds.
        ASSERT_NE(mine, nullptr);
        plat::setEvent(mine);
        plat::closeEvent(mine);
    });
    EXPECT_EQ(plat::waitForEvent(e, 5000), WaitResult::kSignalled);
    worker.join();
    plat::closeEvent(e);
}

TEST(NamedEvents, WaitTimesOutAfterItsLimit)
{
    plat::Event e = plat::createEvent("test_timeout");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plat::waitForEvent(e, 50), WaitResult::kTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    plat::closeEvent(e);
}

TEST(NamedEvents, NamesShareOneEventWhileAHandleIsOpen)
{
    EXPECT_EQ(plat::openEvent("test_shared"), nullptr);
    plat::Event a = plat::createEvent("test_shared");
    plat::Event b = plat::createEvent("test_shared");
    EXPECT_EQ(a, b);
    plat::setEvent(a);
    plat::closeEvent(a);
    // b still holds it, signal included.
    EXPECT_EQ(plat::waitForEvent(b, 0), WaitResult::kSignalled);
    plat::closeEvent(b);
    // The record is still in the registry, but its handle count is 0 and openEvent answers null
    // for that.
    EXPECT_EQ(plat::openEvent("test_shared"), nullptr);
    EXPECT_EQ(plat::waitForEvent(nullptr, 0), WaitResult::kFailed);
    EXPECT_FALSE(plat::setEvent(nullptr));
}

TEST(NamedEvents, AnEventThatCannotBeAllocatedIsNullAndLeavesTheNameFree)
{
    // The first create uses up this one failure before the name enters the registry, so the open
    // finds nothing and the second create allocates normally.
    plat::failNothrowNew(1);
    EXPECT_EQ(plat::createEvent("test_no_memory"), nullptr);
    EXPECT_EQ(plat::openEvent("test_no_memory"), nullptr);
    plat::Event e = plat::createEvent("test_no_memory");
    ASSERT_NE(e, nullptr);
    plat::setEvent(e);
    EXPECT_EQ(plat::waitForEvent(e, 0), WaitResult::kSignalled);
    plat::closeEvent(e);
}

}  // namespace
