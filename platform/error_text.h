#pragma once
// Texts of failure codes for log lines ("%s: %s").
#include <cstdint>

// The system's text for the code, else its name (Win32/HRESULT/D3D/D3DX),
// else "0x%08x". The text stays valid until sixteen further calls.
const char* GetErrorText(std::uint32_t code);
