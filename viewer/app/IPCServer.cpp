#include "viewer/app/IPCServer.h"

#include "platform/IpcChannel.h"

#include <cstdio>
#include <cstring>
#include <nng/protocol/reqrep0/rep.h>
#include <string>

namespace HalvoViewer::IPC
{

namespace
{

void OnAioEvent(void* argument)
{
    auto* work = static_cast<Server::Work*>(argument);
    if (work && work->owner)
        work->owner->OnWorkEvent(work);
}

// A context that Stop closes ends its pending operation with one of these. Receiving again would fail
// at once with the same code, over and over until the operation is freed, so a closed context rests.
bool IsClosing(int code)
{
    return code == NNG_ECLOSED || code == NNG_ECANCELED;
}

bool IsIpcAddress(const char* address)
{
    return std::strncmp(address, "ipc://", 6) == 0;
}

} // namespace

Server::~Server()
{
    Stop();
}

void Server::SetLogCallbacks(LogCallback error, LogCallback warning, LogCallback info, LogCallback debug,
                             LogCallback trace)
{
    error_ = std::move(error);
    warning_ = std::move(warning);
    info_ = std::move(info);
    debug_ = std::move(debug);
    trace_ = std::move(trace);
}

bool Server::Start(const char* address, int32_t contexts)
{
    Stop();
    Log(info_, "Start IPCServer");
    if (nng_rep0_open(&socket_) != 0)
    {
        Log(error_, "Failed nng_rep0_open()");
        return false;
    }
    if (!address || nng_listener_create(&listener_, socket_, address) != 0)
    {
        Log(error_, "Failed nng_listener_create()");
        nng_close(socket_);
        return false;
    }
    if (!ProtectListener(address))
    {
        nng_listener_close(listener_);
        nng_close(socket_);
        return false;
    }
    if (nng_listener_start(listener_, 0) != 0)
    {
        Log(error_, "Failed nng_listener_start()");
        nng_listener_close(listener_);
        nng_close(socket_);
        return false;
    }
    running_ = true;

    for (int32_t i = 0; i < contexts; ++i)
    {
        auto work = std::make_unique<Work>();
        if (nng_ctx_open(&work->context, socket_) != 0)
        {
            Log(error_, "Failed nng_ctx_open()");
            Stop();
            return false;
        }
        if (nng_aio_alloc(&work->aio, OnAioEvent, work.get()) != 0)
        {
            Log(error_, "Failed nng_aio_alloc()");
            nng_ctx_close(work->context);
            Stop();
            return false;
        }
        work->owner = this;
        OnWorkEvent(work.get());
        works_.push_back(std::move(work));
    }

    // Contexts take the socket's time-outs of the moment they are opened, so these reach the socket
    // alone and no waiting context ever times out.
    if (nng_socket_set_ms(socket_, NNG_OPT_SENDTIMEO, sendTimeout_) != 0)
        Log(warning_, "Failed nng_setopt_ms()[Send]");
    if (nng_socket_set_ms(socket_, NNG_OPT_RECVTIMEO, recvTimeout_) != 0)
        Log(warning_, "Failed nng_setopt_ms()[Receive]");
    Log(info_, "Succesful IPCServer start");
    return true;
}

bool Server::ProtectListener(const char* address)
{
    if (nng_listener_set_size(listener_, NNG_OPT_RECVMAXSZ, recvMaxSize_) != 0)
    {
        Log(error_, "Failed nng_listener_set_size()[RecvMaxSize]");
        return false;
    }
    if (!IsIpcAddress(address))
        return true;
    if (const std::optional<int> permissions = Platform::GetLocalChannelPermissions())
    {
        if (nng_listener_set_int(listener_, NNG_OPT_IPC_PERMISSIONS, *permissions) != 0)
        {
            Log(error_, "Failed nng_listener_set_int()[Permissions]");
            return false;
        }
    }
    const std::optional<uint64_t> peerUser =
        peerUserOverride_ ? peerUserOverride_ : Platform::GetLocalChannelUserId();
    if (!peerUser)
        return true;
    peerUser_ = *peerUser;
    if (nng_pipe_notify(socket_, NNG_PIPE_EV_ADD_PRE, OnPipeAdded, this) != 0)
    {
        Log(error_, "Failed nng_pipe_notify()");
        return false;
    }
    return true;
}

void Server::OnPipeAdded(nng_pipe pipe, nng_pipe_ev, void* argument)
{
    auto* server = static_cast<Server*>(argument);
    uint64_t user = 0;
    const int result = nng_pipe_get_uint64(pipe, NNG_OPT_IPC_PEER_UID, &user);
    if (result == 0 && user == server->peerUser_.load())
        return;
    // Closing the pipe before it is added drops the connection; no request of it is ever received.
    char text[128];
    if (result == 0)
        std::snprintf(text, sizeof(text), "IPCServer Refused peer of user %llu",
                      static_cast<unsigned long long>(user));
    else
        std::snprintf(text, sizeof(text), "IPCServer Refused peer of unknown user[%d]", result);
    server->Log(server->warning_, text);
    nng_pipe_close(pipe);
}

void Server::Stop()
{
    if (!running_)
        return;
    // Every operation is stopped before anything is closed or freed: a completion that is still running
    // may re-arm its own aio or touch the ready queue, and it must find everything alive. nng_aio_stop
    // cancels the pending operation, waits for its completion and makes any later re-arm fail at once.
    for (const std::unique_ptr<Work>& work : works_)
        nng_aio_stop(work->aio);
    // Contexts before the socket, then the aios and the messages the Works still hold.
    for (const std::unique_ptr<Work>& work : works_)
        nng_ctx_close(work->context);
    for (const std::unique_ptr<Work>& work : works_)
    {
        nng_aio_free(work->aio);
        if (work->message)
            nng_msg_free(work->message);
    }
    {
        std::lock_guard lock(mutex_);
        readyQueue_.clear();
    }
    works_.clear();
    nng_listener_close(listener_);
    nng_close(socket_);
    running_ = false;
    Log(info_, "Stop IPC Server");
}

bool Server::PeekRequest(const uint8_t** data, size_t* size)
{
    std::lock_guard lock(mutex_);
    if (readyQueue_.empty())
        return false;
    nng_msg* message = readyQueue_.front()->message;
    *data = static_cast<const uint8_t*>(nng_msg_body(message));
    *size = nng_msg_len(message);
    return true;
}

size_t Server::GetQueuedRequestCount()
{
    std::lock_guard lock(mutex_);
    return readyQueue_.size();
}

bool Server::Reply(const uint8_t* data, size_t size)
{
    std::lock_guard lock(mutex_);
    if (readyQueue_.empty())
        return false;
    Work* work = readyQueue_.front();
    readyQueue_.pop_front();
    // The request's message carries the reply, so answering allocates nothing.
    nng_msg_clear(work->message);
    if (size > 0 && nng_msg_append(work->message, data, size) != 0)
    {
        // The request goes unanswered (its client times out), but its context must not be lost.
        Log(error_, "Failed nng_msg_append()");
        nng_msg_free(work->message);
        work->message = nullptr;
        work->state = State::Recv;
        nng_ctx_recv(work->context, work->aio);
        return false;
    }
    nng_aio_set_msg(work->aio, work->message);
    work->state = State::Send;
    nng_ctx_send(work->context, work->aio);
    return true;
}

void Server::OnWorkEvent(Work* work)
{
    switch (work->state)
    {
    case State::Init:
        Log(trace_, "IPCServer State::Init");
        work->state = State::Recv;
        nng_ctx_recv(work->context, work->aio);
        break;
    case State::Recv:
    {
        Log(trace_, "IPCServer State::Recv");
        const int result = nng_aio_result(work->aio);
        if (result == 0)
        {
            work->message = nng_aio_get_msg(work->aio);
            nng_aio_set_msg(work->aio, nullptr);
            work->state = State::Process;
            std::lock_guard lock(mutex_);
            readyQueue_.push_back(work);
            break;
        }
        if (IsClosing(result))
            break;
        LogCode(error_, "IPCServer Failed State::Recv[%d]", result);
        nng_ctx_recv(work->context, work->aio);
        break;
    }
    case State::Process:
        Log(trace_, "IPCServer State::Process");
        break;
    case State::Send:
    {
        Log(trace_, "IPCServer State::Send");
        const int result = nng_aio_result(work->aio);
        if (result != 0)
        {
            // nng hands an unsent message back.
            if (!IsClosing(result))
                LogCode(error_, "IPCServer Failed State::Send[%d]", result);
            nng_msg_free(work->message);
        }
        nng_aio_set_msg(work->aio, nullptr);
        work->message = nullptr;
        work->state = State::Recv;
        if (!IsClosing(result))
            nng_ctx_recv(work->context, work->aio);
        break;
    }
    }
}

void Server::Log(const LogCallback& callback, const char* text) const
{
    if (callback)
        callback(text);
}

void Server::LogCode(const LogCallback& callback, const char* format, int code) const
{
    char text[128];
    std::snprintf(text, sizeof(text), format, code);
    Log(callback, text);
}

} // namespace HalvoViewer::IPC
