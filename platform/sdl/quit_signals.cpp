/*
 * The handler only records into two atomics for later polling; taking a request clears the count
 * but keeps the signal's number.
 */
#include "platform/sdl/quit_signals.h"

#include <SDL.h>

#include <atomic>
#include <csignal>

namespace plat {

namespace {

// Written by the handler: only lock-free atomics may be.
std::atomic<int> lastSignal{0};
std::atomic<int> requests{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onQuitSignal(int number)
{
    // Number before count, so whoever sees the request also finds its signal.
    lastSignal.store(number);
    requests.fetch_add(1);
}

}  // namespace

void catchQuitSignals()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

// Three signals before a poll give one true: the exchange zeroes the count.
bool takeQuitRequest() { return requests.load() != 0 && requests.exchange(0) != 0; }

int quitSignal() { return lastSignal.load(); }

}  // namespace plat
