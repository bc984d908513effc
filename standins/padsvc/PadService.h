#pragma once

// The maker's pad library as the viewer calls it: one function per pad model, each filling an
// 18-byte report. Plain C entry points, undecorated.

#include <cstdint>

#if defined(_WIN32)
#if defined(PADSVC_BUILDING)
#define PADSVC_API __declspec(dllexport)
#else
#define PADSVC_API __declspec(dllimport)
#endif
#else
#define PADSVC_API __attribute__((visibility("default")))
#endif

extern "C"
{

    // Byte 0 connected (non-zero); 1-12 buttons 1 to 12 (1 = down); 13 hat (0-7 clockwise from up in
    // steps of 45 degrees, 8 centred); 14/15 left stick X/Y and 16/17 right stick X/Y, signed.
    struct PadServiceReport
    {
        uint8_t connected;
        uint8_t buttons[12];
        uint8_t hat;
        int8_t leftX;
        int8_t leftY;
        int8_t rightX;
        int8_t rightY;
    };
    static_assert(sizeof(PadServiceReport) == 18, "the report is 18 bytes");

    // Fill `out` with the pad's current report (`previous` is the caller's last one) and return the
    // library's own copy of it, valid until the next call or until the library is unloaded. Null when
    // the scripted report says so.
    PADSVC_API PadServiceReport* GetTrivox4(PadServiceReport* out, const PadServiceReport* previous);
    PADSVC_API PadServiceReport* GetQuellix(PadServiceReport* out, const PadServiceReport* previous);
}
