#pragma once
// Start-up of the HUD's program-wide services: the script functions of the
// key texts and operation guides, and the guides' drop on the game-state
// reset (and on the battle's start and release).
namespace varune::Interface {

void install_hud_services();

}  // namespace varune::Interface
