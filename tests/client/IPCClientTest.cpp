#include "client/IPCClient.h"

#include "tests/support/IpcTestSupport.h"
#include "tests/support/NngDialerLeaks.h"
#include "tests/support/NngFaults.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <nng/nng.h>
#include <nng/protocol/reqrep0/rep.h>
#include <string>
#include <thread>
#include <vector>

using HalvoViewer::IPC::Client;
using HalvoViewer::IPC::Message;
using namespace HalvoViewer::Testing;
using namespace std::chrono_literals;

namespace
{

constexpr int kError = 4;
constexpr int kInfo = 2;
constexpr int kTrace = 0;

// A plain nng replier on its own thread, the viewer's side as nng itself offers it: it answers every
// request with "re:" and the request, or receives and drops them while silent.
class Responder
{
public:
    // A request larger than `receiveLimit` (0: none) drops its connection, as the viewer does.
    explicit Responder(const char* address, size_t receiveLimit = 0)
    {
        ok_ = nng_rep0_open(&socket_) == 0 && nng_socket_set_ms(socket_, NNG_OPT_RECVTIMEO, 20) == 0 &&
              nng_socket_set_size(socket_, NNG_OPT_RECVMAXSZ, receiveLimit) == 0 &&
              nng_listen(socket_, address, nullptr, 0) == 0;
        if (ok_)
            thread_ = std::thread([this] { Run(); });
    }
    ~Responder() { Close(); }

    bool Ok() const { return ok_; }
    void SetSilent(bool silent) { silent_ = silent; }
    // While held, a received request waits unanswered (and so do those behind it).
    void SetHeld(bool held) { held_ = held; }
    int Received() const { return received_; }
    void Close()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (ok_)
            nng_close(socket_);
        ok_ = false;
    }

private:
    void Run()
    {
        while (!stop_)
        {
            nng_msg* message = nullptr;
            if (nng_recvmsg(socket_, &message, 0) != 0)
                continue;
            ++received_;
            while (held_ && !stop_)
                std::this_thread::sleep_for(1ms);
            if (silent_)
            {
                nng_msg_free(message);
                continue;
            }
            nng_msg_insert(message, "re:", 3);
            if (nng_sendmsg(socket_, message, 0) != 0)
                nng_msg_free(message);
        }
    }

    nng_socket socket_ = NNG_SOCKET_INITIALIZER;
    bool ok_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> held_{false};
    std::atomic<int> received_{0};
};

// What one request's callback was given.
struct Outcome
{
    Client::ReplyCBType type = Client::ReplyCBType::Send;
    int32_t code = -1;
    std::string body;
};

// Collects the callbacks' outcomes, in the order they arrive.
class Outcomes
{
public:
    Client::ReplyCallback Callback(std::string name)
    {
        return [this, name](Client::ReplyCBType type, int32_t code, Message body)
        {
            std::lock_guard lock(mutex_);
            outcomes_.push_back(
                {name, {type, code, std::string(reinterpret_cast<const char*>(body.data), body.size)}});
            if (body.data == nullptr && body.size != 0)
                outcomes_.back().second.body = "<size without data>";
            changed_.notify_all();
        };
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return outcomes_.size() >= count; });
    }
    std::vector<std::pair<std::string, Outcome>> Get() const
    {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, Outcome>> outcomes_;
};

bool Send(Client& client, const std::string& bytes, Client::ReplyCallback callback)
{
    return client.Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), std::move(callback));
}

class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log.Bind(client);
        client.SetSendTimeout(300);
        client.SetRecvTimeout(300);
    }

    IpcTestAddress address;
    LogRecorder log;
    Outcomes outcomes;
    Client client;
};

TEST_F(ClientTest, SendBeforeStartDoesNothing)
{
    EXPECT_FALSE(Send(client, "early", outcomes.Callback("early")));
    EXPECT_EQ(log.Lines(), (std::vector<RecordedLine>{{kTrace, "Client::Send()"}}));

    // Nor after a failed start: nobody listens.
    EXPECT_FALSE(client.Start(address.c_str()));
    EXPECT_FALSE(client.IsStarted());
    EXPECT_EQ(log.Texts(kError), std::vector<std::string>{"Failed nng_dialer_start()"});
    log.Clear();
    EXPECT_FALSE(Send(client, "still early", outcomes.Callback("still early")));
    EXPECT_EQ(log.Lines(), (std::vector<RecordedLine>{{kTrace, "Client::Send()"}}));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(outcomes.Get().empty());
}

TEST_F(ClientTest, ReplyReachesTheCallbackWithItsBody)
{
    Responder responder(address.c_str());
    ASSERT_TRUE(responder.Ok());
    ASSERT_TRUE(client.Start(address.c_str()));
    EXPECT_EQ(log.Texts(kInfo), (std::vector<std::string>{"Start IPCClient", "Successful IPCClient start"}));
    ASSERT_TRUE(Send(client, "hello", outcomes.Callback("hello")));
    ASSERT_TRUE(outcomes.WaitFor(1));
    const auto got = outcomes.Get();
    EXPECT_EQ(got[0].second.type, Client::ReplyCBType::Recv);
    EXPECT_EQ(got[0].second.code, 0);
    EXPECT_EQ(got[0].second.body, "re:hello");
    EXPECT_TRUE(log.Texts(kError).empty());
}

TEST_F(ClientTest, SilentViewerEndsEachRequestAfterTheReceiveTimeOut)
{
    Responder responder(address.c_str());
    ASSERT_TRUE(responder.Ok());
    responder.SetSilent(true);
    ASSERT_TRUE(client.Start(address.c_str()));
    ASSERT_TRUE(Send(client, "anyone?", outcomes.Callback("anyone?")));
    ASSERT_TRUE(outcomes.WaitFor(1));
    const auto got = outcomes.Get();
    EXPECT_EQ(got[0].second.type, Client::ReplyCBType::Recv);
    EXPECT_EQ(got[0].second.code, NNG_ETIMEDOUT);
    EXPECT_EQ(got[0].second.body, "");
    EXPECT_EQ(log.Texts(kError), std::vector<std::string>{"IPCClient Failed State::Recv[" +
                                                          std::to_string(NNG_ETIMEDOUT) + "]"});
    EXPECT_GE(responder.Received(), 1);
}

TEST_F(ClientTest, ContextsAreMadeForRequestsInFlightAndReusedInTheOrderTheyBecameIdle)
{
    Responder responder(address.c_str());
    ASSERT_TRUE(responder.Ok());
    // Time-outs that a busy machine does not reach before the answers; "d" still times out on purpose.
    client.SetSendTimeout(2000);
    client.SetRecvTimeout(2000);
    ASSERT_TRUE(client.Start(address.c_str()));
    // No answer before the third request has gone: all three are in flight at once.
    responder.SetHeld(true);
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(Send(client, name, outcomes.Callback(name)));
    responder.SetHeld(false);
    ASSERT_TRUE(outcomes.WaitFor(3));
    ASSERT_TRUE(WaitUntil([&] { return client.GetIdleContextIds().size() == 3; }));
    EXPECT_EQ(client.GetWorkCount(), 3u);
    const std::vector<int> idle = client.GetIdleContextIds();

    // The next request takes the Work that became idle first, and its Work goes to the back.
    responder.SetSilent(true);
    ASSERT_TRUE(Send(client, "d", outcomes.Callback("d")));
    EXPECT_EQ(client.GetIdleContextIds(), (std::vector<int>{idle[1], idle[2]}));
    ASSERT_TRUE(outcomes.WaitFor(4));
    ASSERT_TRUE(WaitUntil([&] { return client.GetIdleContextIds().size() == 3; }));
    EXPECT_EQ(client.GetIdleContextIds(), (std::vector<int>{idle[1], idle[2], idle[0]}));

    // Three at once reuse the three, and no context is added.
    responder.SetSilent(false);
    for (const char* name : {"e", "f", "g"})
        ASSERT_TRUE(Send(client, name, outcomes.Callback(name)));
    EXPECT_EQ(client.GetWorkCount(), 3u);
    ASSERT_TRUE(outcomes.WaitFor(7));
    for (const auto& [name, outcome] : outcomes.Get())
    {
        SCOPED_TRACE(name);
        if (name == "d")
            continue; // timed out on purpose
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.body, "re:" + name);
    }
    EXPECT_EQ(client.GetWorkCount(), 3u);
}

// The viewer went away after the client connected: the request cannot be sent within the send
// time-out. The callback says so, and the message that nng hands back is kept (the sanitizer lane
// sees any that is lost) and serves the next request on the same Work.
TEST_F(ClientTest, SendToStoppedViewerReportsTheFailure)
{
    auto responder = std::make_unique<Responder>(address.c_str());
    ASSERT_TRUE(responder->Ok());
    ASSERT_TRUE(client.Start(address.c_str()));
    responder.reset();
    std::this_thread::sleep_for(200ms); // the client sees its connection end

    ASSERT_TRUE(Send(client, "into the void", outcomes.Callback("void")));
    ASSERT_TRUE(outcomes.WaitFor(1));
    auto got = outcomes.Get();
    EXPECT_EQ(got[0].second.type, Client::ReplyCBType::Send);
    EXPECT_EQ(got[0].second.code, NNG_ETIMEDOUT);
    EXPECT_EQ(log.Texts(kError), std::vector<std::string>{"IPCClient Failed State::Send[" +
                                                          std::to_string(NNG_ETIMEDOUT) + "]"});
    ASSERT_TRUE(WaitUntil([&] { return client.GetIdleContextIds().size() == 1; }));

    // A viewer comes back on the same address; the dialer reconnects and the same Work serves.
    Responder again(address.c_str());
    ASSERT_TRUE(again.Ok());
    bool answered = false;
    for (int attempt = 0; attempt < 20 && !answered; ++attempt)
    {
        // The callback runs before its Work is back in the pool.
        ASSERT_TRUE(WaitUntil([&] { return client.GetIdleContextIds().size() == 1; }));
        const size_t before = outcomes.Get().size();
        ASSERT_TRUE(Send(client, "back", outcomes.Callback("back")));
        ASSERT_TRUE(outcomes.WaitFor(before + 1));
        answered = outcomes.Get().back().second.code == 0;
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(outcomes.Get().back().second.body, "re:back");
    EXPECT_EQ(client.GetWorkCount(), 1u);
}

TEST_F(ClientTest, RequestThatCannotBeMadeGivesItsWorkBack)
{
    Responder responder(address.c_str());
    ASSERT_TRUE(responder.Ok());
    ASSERT_TRUE(client.Start(address.c_str()));

    struct Case
    {
        const char* name;
        NngCall call;
        const char* line;
    };
    // Each time the pool holds one Work: a new one for the first case, the same one afterwards.
    for (const Case& c : {Case{"message", NngCall::MsgAlloc, "Failed nng_msg_alloc()"},
                          Case{"bytes", NngCall::MsgAppend, "Failed nng_msg_append()"}})
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        {
            NngFault fault(c.call, 1);
            EXPECT_FALSE(Send(client, c.name, outcomes.Callback(c.name)));
            EXPECT_TRUE(fault.Failed());
        }
        EXPECT_EQ(log.Texts(kError), std::vector<std::string>{c.line});
        EXPECT_EQ(client.GetWorkCount(), 1u);
        EXPECT_EQ(client.GetIdleContextIds().size(), 1u);

        const size_t before = outcomes.Get().size();
        ASSERT_TRUE(Send(client, c.name, outcomes.Callback(c.name)));
        ASSERT_TRUE(outcomes.WaitFor(before + 1));
        EXPECT_EQ(outcomes.Get().back().second.body, std::string("re:") + c.name);
        EXPECT_EQ(client.GetWorkCount(), 1u);
        ASSERT_TRUE(WaitUntil([&] { return client.GetIdleContextIds().size() == 1; }));
    }
    // Only the requests that were handed over had callbacks.
    EXPECT_EQ(outcomes.Get().size(), 2u);
}

// Stop returns only after every callback has run: a request in flight gets its failure first, and a
// callback still running is waited for. What the callbacks write therefore needs to live only until
// Stop has returned.
TEST_F(ClientTest, StopEndsRequestsInFlightBeforeItReturns)
{
    Responder responder(address.c_str());
    ASSERT_TRUE(responder.Ok());
    responder.SetSilent(true);
    client.SetRecvTimeout(-1);
    ASSERT_TRUE(client.Start(address.c_str()));

    std::atomic<bool> inCallback{false};
    std::atomic<bool> callbackDone{false};
    ASSERT_TRUE(client.Send(reinterpret_cast<const uint8_t*>("x"), 1,
                            [&](Client::ReplyCBType type, int32_t code, Message)
                            {
                                inCallback = true;
                                std::this_thread::sleep_for(150ms);
                                EXPECT_EQ(type, Client::ReplyCBType::Recv);
                                EXPECT_NE(code, 0);
                                callbackDone = true;
                            }));
    ASSERT_TRUE(WaitUntil([&] { return responder.Received() == 1; }));
    EXPECT_FALSE(inCallback);
    client.Stop();
    EXPECT_TRUE(callbackDone);
    EXPECT_EQ(log.Texts(kInfo).back(), "Stop IPC Client");
    EXPECT_FALSE(client.IsStarted());
}

// The viewer drops the connection of a request over its limit while the request is still being
// written. Stop, which the client program also calls when it ends, must return all the same, however
// the drop and the stop meet; and the channel serves the next client.
TEST_F(ClientTest, StopReturnsWhenTheViewerDropsAHalfSentRequest)
{
    constexpr size_t kLimit = 64 * 1024;
    Responder responder(address.c_str(), kLimit);
    ASSERT_TRUE(responder.Ok());
    const std::string oversized(16 * kLimit, 'o'); // far more than a socket's buffer takes at once
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE(round);
        // Left behind, not destroyed, should its Stop never return.
        auto* dropped = new Client;
        dropped->SetSendTimeout(300);
        dropped->SetRecvTimeout(300);
        ASSERT_TRUE(dropped->Start(address.c_str()));
        ASSERT_TRUE(Send(*dropped, oversized, {}));
        std::this_thread::sleep_for(std::chrono::microseconds(round % 8 * 250));
        std::promise<void> stopped;
        std::future<void> done = stopped.get_future();
        std::thread stopping(
            [&stopped, dropped]
            {
                dropped->Stop();
                stopped.set_value();
            });
        if (done.wait_for(30s) != std::future_status::ready)
        {
            stopping.detach();
            FAIL() << "Stop did not return";
        }
        stopping.join();
        delete dropped;
    }
    ASSERT_TRUE(client.Start(address.c_str()));
    ASSERT_TRUE(Send(client, "after", outcomes.Callback("after")));
    ASSERT_TRUE(outcomes.WaitFor(1));
    EXPECT_EQ(outcomes.Get()[0].second.body, "re:after");
}

} // namespace

namespace
{

// However a stop meets a request (its send still queued, its send just done and its receive not yet
// armed, its receive waiting), the request's callback runs exactly once, with a failure, and before
// Stop returns.
TEST_F(ClientTest, StopGivesEveryRequestItsCallbackOnceWhereverItMeetsIt)
{
    Responder responder(address.c_str());
    ASSERT_TRUE(responder.Ok());
    responder.SetSilent(true);
    constexpr int kRequests = 8;
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE(round);
        Client stopped;
        stopped.SetRecvTimeout(-1);
        ASSERT_TRUE(stopped.Start(address.c_str()));
        std::array<std::atomic<int>, kRequests> calls{};
        std::array<std::atomic<int32_t>, kRequests> codes{};
        for (int i = 0; i < kRequests; ++i)
            ASSERT_TRUE(Send(stopped, "r" + std::to_string(i),
                             [&calls, &codes, i](Client::ReplyCBType, int32_t code, Message)
                             {
                                 ++calls[i];
                                 codes[i] = code;
                             }));
        std::this_thread::sleep_for(std::chrono::microseconds(round % 10 * 40));
        stopped.Stop();
        for (int i = 0; i < kRequests; ++i)
        {
            EXPECT_EQ(calls[i].load(), 1) << "request " << i;
            EXPECT_NE(codes[i].load(), 0) << "request " << i;
        }
        if (HasFailure())
            break;
    }
}

} // namespace
