#pragma once

// The client program's end of the request/reply channel: an nng req0 socket with one dialer to the
// viewer's address and a pool of contexts, so that several requests can be in flight at once. Send
// hands the bytes to nng and returns; the reply, or the failure, reaches the request's callback later
// on one of nng's threads. The client knows nothing of the bytes it carries and writes no log lines
// itself: it calls the five log callbacks its owner gives it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nng/nng.h>
#include <vector>

namespace HalvoViewer::IPC
{

// Takes a zero-terminated text; may be called from any thread.
using LogCallback = std::function<void(const char*)>;

// A reply's body, valid only during the callback that receives it: copy what is needed.
struct Message
{
    const uint8_t* data = nullptr; // null when there is no body
    size_t size = 0;
};

class Client
{
public:
    enum class ReplyCBType : int
    {
        Send = 0, // sending the request failed; the code is nng's
        Recv = 1, // the receive phase has ended: code 0 with the reply's body, or nng's code and no body
    };

    // May be empty (then it is not called). Runs on one of nng's threads.
    using ReplyCallback = std::function<void(ReplyCBType type, int32_t code, Message body)>;

    // One context with its asynchronous operation; owned by the client.
    struct Work
    {
        int32_t state = 0; // 0 idle (in the pool), 1 sending, 2 receiving
        nng_ctx context = NNG_CTX_INITIALIZER;
        nng_aio* aio = nullptr;
        nng_msg* message = nullptr; // kept for the next request on this Work
        ReplyCallback callback;
        Client* owner = nullptr;
    };

    // Largest reply accepted; a larger one drops the connection. Replies are a result code and a short
    // message.
    static constexpr size_t kMaxReplySize = 256 * 1024;

    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void SetLogCallbacks(LogCallback error, LogCallback warning, LogCallback info, LogCallback debug,
                         LogCallback trace);
    // Both take effect at the next Start.
    void SetSendTimeout(int32_t milliseconds) { sendTimeout_ = milliseconds; }
    void SetRecvTimeout(int32_t milliseconds) { recvTimeout_ = milliseconds; }

    // Connects, stopping first; blocks until the connection is made or refused.
    bool Start(const char* address);
    bool IsStarted() const { return running_; }
    // Closes everything. Returns only after every running callback has returned; a request still in
    // flight gets its callback (with nng's failure code) before then, and none runs afterwards.
    void Stop();

    // Starts one request with a copy of the bytes; true when nng has it, and then `callback` is called
    // exactly once. False (and no callback) when the client does not run or the request cannot be made.
    bool Send(const uint8_t* data, size_t size, ReplyCallback callback);

    void OnAioDone(Work* work);

    // Diagnostics: the contexts opened since Start, and the ids of the idle ones in the order in which
    // the next requests take them.
    size_t GetWorkCount() const;
    std::vector<int> GetIdleContextIds() const;

private:
    void Finish(Work* work);
    void ReturnToPool(Work* work, bool next);
    void Log(const LogCallback& callback, const char* text) const;
    void LogCode(const LogCallback& callback, const char* format, int code) const;

    bool running_ = false;
    nng_socket socket_ = NNG_SOCKET_INITIALIZER;
    nng_dialer dialer_ = NNG_DIALER_INITIALIZER;
    std::vector<std::unique_ptr<Work>> works_;
    std::deque<Work*> idle_;
    mutable std::mutex mutex_;
    LogCallback error_;
    LogCallback warning_;
    LogCallback info_;
    LogCallback debug_;
    LogCallback trace_;
    int32_t sendTimeout_ = -1;
    int32_t recvTimeout_ = -1;
};

using ReplyCallback = Client::ReplyCallback;

} // namespace HalvoViewer::IPC
