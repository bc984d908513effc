#pragma once

// Makes chosen nng calls fail on purpose. A test program built with halvo_test_nng_faults (see
// NngFaults.cmake) links its calls of nng_ctx_open, nng_msg_alloc and nng_msg_append to the wrappers
// of NngFaults.cpp, which pass them on to nng until a failure is armed.

namespace HalvoViewer::Testing
{

enum class NngCall
{
    CtxOpen,
    MsgAlloc,
    MsgAppend,
};

// While an instance lives, the `nth` call (1 = the next one) of `call` fails with NNG_ENOMEM; the
// others go through.
class NngFault
{
public:
    NngFault(NngCall call, int nth);
    ~NngFault();
    NngFault(const NngFault&) = delete;
    NngFault& operator=(const NngFault&) = delete;

    bool Failed() const;
};

} // namespace HalvoViewer::Testing
