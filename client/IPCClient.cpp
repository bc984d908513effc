#include "client/IPCClient.h"

#include <cstdio>
#include <nng/protocol/reqrep0/req.h>

namespace HalvoViewer::IPC
{

namespace
{

void OnAioEvent(void* argument)
{
    auto* work = static_cast<Client::Work*>(argument);
    if (work && work->owner)
        work->owner->OnAioDone(work);
}

} // namespace

Client::~Client()
{
    Stop();
}

void Client::SetLogCallbacks(LogCallback error, LogCallback warning, LogCallback info, LogCallback debug,
                             LogCallback trace)
{
    error_ = std::move(error);
    warning_ = std::move(warning);
    info_ = std::move(info);
    debug_ = std::move(debug);
    trace_ = std::move(trace);
}

bool Client::Start(const char* address)
{
    Stop();
    Log(info_, "Start IPCClient");
    if (nng_req0_open(&socket_) != 0)
    {
        Log(error_, "Failed nng_req0_open()");
        return false;
    }
    if (!address || nng_dialer_create(&dialer_, socket_, address) != 0)
    {
        Log(error_, "Failed nng_dialer_create()");
        nng_close(socket_);
        return false;
    }
    if (nng_dialer_set_size(dialer_, NNG_OPT_RECVMAXSZ, kMaxReplySize) != 0)
    {
        Log(error_, "Failed nng_dialer_set_size()[RecvMaxSize]");
        nng_dialer_close(dialer_);
        nng_close(socket_);
        return false;
    }
    // Without flags the dial is synchronous: it returns once connected, or fails at once when nobody
    // listens.
    if (nng_dialer_start(dialer_, 0) != 0)
    {
        Log(error_, "Failed nng_dialer_start()");
        nng_dialer_close(dialer_);
        nng_close(socket_);
        return false;
    }
    running_ = true;
    // Contexts are opened later, by Send, and take these from the socket.
    if (nng_socket_set_ms(socket_, NNG_OPT_SENDTIMEO, sendTimeout_) != 0)
        Log(warning_, "Failed nng_setopt_ms()[Send]");
    if (nng_socket_set_ms(socket_, NNG_OPT_RECVTIMEO, recvTimeout_) != 0)
        Log(warning_, "Failed nng_setopt_ms()[Receive]");
    Log(info_, "Successful IPCClient start");
    return true;
}

void Client::Stop()
{
    if (!running_)
        return;
    // Every operation is stopped before anything is closed or freed: a completion that is still running
    // may re-arm its own aio or touch the pool, and it must find everything alive. nng_aio_stop cancels
    // the pending operation, waits for its completion and makes any later re-arm fail at once.
    for (const std::unique_ptr<Work>& work : works_)
        nng_aio_stop(work->aio);
    // A request whose next step was refused by the stopped aio (a receive armed after its send) got no
    // completion: it ends here, so that every request handed over gets its callback once.
    for (const std::unique_ptr<Work>& work : works_)
    {
        if (work->state == 0)
            continue;
        if (work->state == 1 && !work->message)
            work->message = nng_aio_get_msg(work->aio);
        nng_aio_set_msg(work->aio, nullptr);
        if (work->callback)
            work->callback(ReplyCBType::Recv, NNG_ECLOSED, Message{});
        Finish(work.get());
    }
    // Contexts before the socket, then the aios and the messages they kept.
    for (const std::unique_ptr<Work>& work : works_)
        nng_ctx_close(work->context);
    for (const std::unique_ptr<Work>& work : works_)
    {
        nng_aio_free(work->aio);
        if (work->message)
            nng_msg_free(work->message);
        work->callback = nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        idle_.clear();
    }
    works_.clear();
    nng_dialer_close(dialer_);
    nng_close(socket_);
    running_ = false;
    Log(info_, "Stop IPC Client");
}

bool Client::Send(const uint8_t* data, size_t size, ReplyCallback callback)
{
    Log(trace_, "Client::Send()");
    if (!running_)
        return false;

    Work* work = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty())
        {
            work = idle_.front();
            idle_.pop_front();
        }
        else
        {
            auto made = std::make_unique<Work>();
            if (nng_ctx_open(&made->context, socket_) != 0)
            {
                Log(error_, "Failed nng_ctx_open()");
                return false;
            }
            if (nng_aio_alloc(&made->aio, OnAioEvent, made.get()) != 0)
            {
                Log(error_, "Failed nng_aio_alloc()");
                nng_ctx_close(made->context);
                return false;
            }
            made->owner = this;
            work = made.get();
            works_.push_back(std::move(made));
        }
    }

    // The Work belongs to this request alone from here on; a request that cannot be made gives it back.
    if (!work->message && nng_msg_alloc(&work->message, 0) != 0)
    {
        work->message = nullptr;
        Log(error_, "Failed nng_msg_alloc()");
        ReturnToPool(work, true);
        return false;
    }
    nng_msg_clear(work->message);
    if (size > 0 && nng_msg_append(work->message, data, size) != 0)
    {
        Log(error_, "Failed nng_msg_append()");
        ReturnToPool(work, true);
        return false;
    }
    nng_aio_set_msg(work->aio, work->message);
    work->message = nullptr; // nng owns it now
    work->callback = std::move(callback);
    work->state = 1;
    nng_ctx_send(work->context, work->aio);
    return true;
}

void Client::OnAioDone(Work* work)
{
    int result = 0;
    switch (work->state)
    {
    case 1:
        Log(trace_, "IPCClient State::Send");
        result = nng_aio_result(work->aio);
        if (result == 0)
        {
            work->state = 2;
            nng_ctx_recv(work->context, work->aio);
            return;
        }
        // A send that fails leaves the message with the aio: the Work keeps it for its next request.
        work->message = nng_aio_get_msg(work->aio);
        nng_aio_set_msg(work->aio, nullptr);
        LogCode(error_, "IPCClient Failed State::Send[%d]", result);
        if (work->callback)
            work->callback(ReplyCBType::Send, result, Message{});
        break;
    case 2:
        Log(trace_, "IPCClient State::Recv");
        result = nng_aio_result(work->aio);
        if (result == 0)
        {
            work->message = nng_aio_get_msg(work->aio);
            nng_aio_set_msg(work->aio, nullptr);
            if (work->callback)
                work->callback(ReplyCBType::Recv, 0,
                               Message{static_cast<const uint8_t*>(nng_msg_body(work->message)),
                                       nng_msg_len(work->message)});
        }
        else
        {
            LogCode(error_, "IPCClient Failed State::Recv[%d]", result);
            if (work->callback)
                work->callback(ReplyCBType::Recv, result, Message{});
        }
        break;
    default:
        return;
    }
    Finish(work);
}

void Client::Finish(Work* work)
{
    work->callback = nullptr;
    ReturnToPool(work, false);
}

void Client::ReturnToPool(Work* work, bool next)
{
    std::lock_guard lock(mutex_);
    work->state = 0;
    if (next)
        idle_.push_front(work); // a request that could not be made leaves the pool's order as it was
    else
        idle_.push_back(work);
}

size_t Client::GetWorkCount() const
{
    std::lock_guard lock(mutex_);
    return works_.size();
}

std::vector<int> Client::GetIdleContextIds() const
{
    std::lock_guard lock(mutex_);
    std::vector<int> ids;
    for (const Work* work : idle_)
        ids.push_back(nng_ctx_id(work->context));
    return ids;
}

void Client::Log(const LogCallback& callback, const char* text) const
{
    if (callback)
        callback(text);
}

void Client::LogCode(const LogCallback& callback, const char* format, int code) const
{
    char text[128];
    std::snprintf(text, sizeof(text), format, code);
    Log(callback, text);
}

} // namespace HalvoViewer::IPC
