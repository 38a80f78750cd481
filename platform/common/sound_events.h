// The ring's notification events for backends without kernel events (SDL, the web page): unnamed
// auto-reset events over one process-wide mutex and condition variable, which is all the feeder's
// two-event wait needs. Any thread may signal; one thread waits.
#pragma once
#include "platform/sound.h"

namespace plat::portable {

SoundEvent createSoundEvent();
bool setSoundEvent(SoundEvent event);
void closeSoundEvent(SoundEvent event);
EventPair waitForEitherSoundEvent(SoundEvent first, SoundEvent second);

}  // namespace plat::portable
