// Shared by the SDL backend's files: SDL's video subsystem, started once on first use.
#pragma once

namespace plat {

// Starts SDL video the first time (any thread); false when there is no display to talk to.
bool ensureSdlVideo();

}  // namespace plat
