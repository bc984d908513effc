#pragma once

// What the tests need to know of Wine's HLSL compiler, which refuses `discard` (and with it every
// entry of a file that holds one), raw and structured buffers and the compute thread indices.

#include <string>
#include <string_view>
#include <windows.h>

namespace HalvoViewer::Testing
{

// Whether the program runs under Wine.
inline bool UnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Test-only: the source with each `discard;` turned into an early return of transparent black.
// The two differ only in the pixels that the clip test hides, so every draw with the clip flag 0
// gives the same picture, and the constant buffers and bindings stay as they are.
inline std::string WithEarlyReturns(std::string_view source)
{
    constexpr std::string_view kDiscard = "discard;";
    std::string rewritten(source);
    for (size_t at = rewritten.find(kDiscard); at != std::string::npos; at = rewritten.find(kDiscard, at))
        rewritten.replace(at, kDiscard.size(), "return (float4)0;");
    return rewritten;
}

} // namespace HalvoViewer::Testing
