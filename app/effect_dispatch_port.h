#pragma once
// Puts the effect dispatcher (effect/dispatch/request.h) and the effect
// registry behind the puppet's effect port (puppet/effect_port.h); run once
// at start-up. The puppet's effect part keeps the objects it is handed.
void InstallEffectDispatcher();
