#pragma once
// Puts the effect engine behind the framework's effect port
// (vlib/effect_port.h) in place of its stubs; run once at start-up.
void InstallEffectEngine();
