#pragma once

// The viewer's end of the request/reply channel: an nng rep0 socket that listens on an address, with
// a fixed number of contexts so that several requests can arrive at once. Requests wait on a ready
// queue until the main thread takes the oldest, and its reply goes back on the context that received
// it. The server knows nothing of the bytes it carries and writes no log lines itself: it calls the
// five log callbacks its owner gives it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nng/nng.h>
#include <optional>
#include <vector>

namespace HalvoViewer::IPC
{

// Takes a zero-terminated text; may be called from any thread.
using LogCallback = std::function<void(const char*)>;

class Server
{
public:
    // The state of one context.
    enum class State : int
    {
        Init = 0,    // just created, nothing pending
        Recv = 1,    // a receive is pending
        Process = 2, // a request waits on the ready queue (or is being executed)
        Send = 3,    // a reply send is pending
    };

    // One context with its asynchronous operation; owned by the server.
    struct Work
    {
        State state = State::Init;
        nng_ctx context = NNG_CTX_INITIALIZER;
        nng_aio* aio = nullptr;
        nng_msg* message = nullptr;
        Server* owner = nullptr;
    };

    // Largest request a peer may send; a larger one drops that peer's connection before anything of it
    // is queued. A scene request (a path and a few options) is a few hundred bytes, and even the longest
    // Windows path fits many times over.
    static constexpr size_t kMaxRequestSize = 256 * 1024;

    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void SetLogCallbacks(LogCallback error, LogCallback warning, LogCallback info, LogCallback debug,
                         LogCallback trace);
    // Both take effect at the next Start, on the socket only (the contexts are opened before them).
    void SetRecvTimeout(int32_t milliseconds) { recvTimeout_ = milliseconds; }
    void SetSendTimeout(int32_t milliseconds) { sendTimeout_ = milliseconds; }
    // Largest request accepted from the next Start on; kMaxRequestSize unless set.
    void SetRecvMaxSize(size_t bytes) { recvMaxSize_ = bytes; }

    // Opens, listens and arms `contexts` contexts; a running server is stopped first. On ipc:// addresses
    // the listening socket is for this user alone where the platform says how (mode and peer user id).
    bool Start(const char* address, int32_t contexts);
    void Stop();

    // The body of the oldest queued request; false (and the out values untouched) when none waits.
    // The bytes stay valid until Reply.
    bool PeekRequest(const uint8_t** data, size_t* size);
    // Answers the oldest queued request with a copy of these bytes; false when none waits.
    bool Reply(const uint8_t* data, size_t size);

    // How many requests wait for their reply.
    size_t GetQueuedRequestCount();

    void OnWorkEvent(Work* work);

    // Test seam: the user id that connecting peers must have instead of the platform's own one, from
    // the next Start on, and at once on a running server that checks its peers (a second user is not
    // always at hand to connect as).
    void SetPeerUserIdForTesting(uint64_t userId)
    {
        peerUserOverride_ = userId;
        peerUser_ = userId;
    }

private:
    bool ProtectListener(const char* address);
    static void OnPipeAdded(nng_pipe pipe, nng_pipe_ev event, void* argument);
    void Log(const LogCallback& callback, const char* text) const;
    void LogCode(const LogCallback& callback, const char* format, int code) const;

    bool running_ = false;
    nng_socket socket_ = NNG_SOCKET_INITIALIZER;
    nng_listener listener_ = NNG_LISTENER_INITIALIZER;
    std::vector<std::unique_ptr<Work>> works_;
    std::deque<Work*> readyQueue_;
    std::mutex mutex_;
    LogCallback error_;
    LogCallback warning_;
    LogCallback info_;
    LogCallback debug_;
    LogCallback trace_;
    int32_t recvTimeout_ = -1;
    int32_t sendTimeout_ = -1;
    size_t recvMaxSize_ = kMaxRequestSize;
    // The user id a peer must have on the running socket, read on nng's threads; only used when the
    // platform does not check by itself.
    std::atomic<uint64_t> peerUser_{0};
    std::optional<uint64_t> peerUserOverride_;
};

} // namespace HalvoViewer::IPC
