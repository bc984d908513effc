#pragma once

// Include in exactly one file of a test program whose requesters are dropped by the viewer's end.
//
// nng's ipc dialer keeps its pipe, and at times the whole dialer, when the listener drops the
// connection during its handshake or in the middle of a request: the hostile requesters of these
// tests leave a few kilobytes each inside nng (found under LeakSanitizer; none of it is the
// channel's own memory, whose allocations never pass through these functions).
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ipc_ep_dial_cb\nleak:ipc_ep_init_dialer\nleak:ipc_dialer_dial\n";
}
#endif
