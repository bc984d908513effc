#include "tests/support/NngFaults.h"

#include <atomic>
#include <nng/nng.h>

namespace
{

struct Armed
{
    std::atomic<int> call{-1};
    std::atomic<int> remaining{0};
    std::atomic<bool> failed{false};
};

Armed g_armed;

bool ShouldFail(HalvoViewer::Testing::NngCall call)
{
    if (g_armed.call.load() != static_cast<int>(call))
        return false;
    if (g_armed.remaining.fetch_sub(1) != 1)
        return false;
    g_armed.failed = true;
    return true;
}

} // namespace

// The linker's names for the wrapped functions and the originals.
extern "C"
{
    int __real_nng_ctx_open(nng_ctx* context, nng_socket socket);
    int __real_nng_msg_alloc(nng_msg** message, size_t size);
    int __real_nng_msg_append(nng_msg* message, const void* data, size_t size);

    int __wrap_nng_ctx_open(nng_ctx* context, nng_socket socket)
    {
        if (ShouldFail(HalvoViewer::Testing::NngCall::CtxOpen))
            return NNG_ENOMEM;
        return __real_nng_ctx_open(context, socket);
    }

    int __wrap_nng_msg_alloc(nng_msg** message, size_t size)
    {
        if (ShouldFail(HalvoViewer::Testing::NngCall::MsgAlloc))
            return NNG_ENOMEM;
        return __real_nng_msg_alloc(message, size);
    }

    int __wrap_nng_msg_append(nng_msg* message, const void* data, size_t size)
    {
        if (ShouldFail(HalvoViewer::Testing::NngCall::MsgAppend))
            return NNG_ENOMEM;
        return __real_nng_msg_append(message, data, size);
    }
}

namespace HalvoViewer::Testing
{

NngFault::NngFault(NngCall call, int nth)
{
    g_armed.failed = false;
    g_armed.remaining = nth;
    g_armed.call = static_cast<int>(call);
}

NngFault::~NngFault()
{
    g_armed.call = -1;
}

bool NngFault::Failed() const
{
    return g_armed.failed;
}

} // namespace HalvoViewer::Testing
