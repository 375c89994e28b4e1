#pragma once
// The stand-ins of parts not built yet log "not built yet: <what>" once per
// operation and give the neutral answer.
namespace varune::battle {

// Logs "not built yet: <port>::<operation>" the first time for that pair.
void not_built_yet(const char* port, const char* operation);
// Forgets which operations were logged (test_reset_program_caches calls it).
void forget_not_built_yet();

}  // namespace varune::battle
