#include "viewer/app/CommandReceiver.h"

#include "engine/core/Context.h"
#include "importer/OBJImporter.h"
#include "tests/importer/FbxTestSupport.h" // TempFolder
#include "tests/support/FailingAllocation.h"
#include "tests/support/IpcTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/viewer/commands/MessageBytes.h"
#include "viewer/CommandMessages.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerCommands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <nng/nng.h>
#include <nng/protocol/reqrep0/req.h>
#include <optional>
#include <thread>
#include <vector>

using namespace HalvoViewer::Viewer;
using namespace HalvoViewer::Testing;
using HalvoViewer::Engine::Core::Context;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

constexpr int kWarning = 3;
constexpr int kError = 4;

using Bytes_t = std::vector<uint8_t>;
using Reply = std::optional<Bytes_t>;

// One request on a requester of its own, as a client sends it; the reply bytes, or nothing when
// none came in time.
std::future<Reply> Send(const std::string& address, Bytes_t request, int timeoutMilliseconds = 5000)
{
    return std::async(
        std::launch::async,
        [address, request = std::move(request), timeoutMilliseconds]() -> Reply
        {
            nng_socket socket = NNG_SOCKET_INITIALIZER;
            if (nng_req0_open(&socket) != 0)
                return std::nullopt;
            Reply result;
            void* reply = nullptr;
            size_t size = 0;
            if (nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, timeoutMilliseconds) == 0 &&
                nng_dial(socket, address.c_str(), nullptr, 0) == 0 &&
                nng_send(socket, const_cast<uint8_t*>(request.data()), request.size(), 0) == 0 &&
                nng_recv(socket, &reply, &size, NNG_FLAG_ALLOC) == 0)
            {
                result = Bytes_t(static_cast<uint8_t*>(reply), static_cast<uint8_t*>(reply) + size);
                nng_free(reply, size);
            }
            nng_close(socket);
            return result;
        });
}

Bytes_t RequestOf(const ViewerCommand& command)
{
    flatbuffers::FlatBufferBuilder payload;
    flatbuffers::FlatBufferBuilder envelope;
    WriteCommandRequest(command, payload, envelope);
    return Bytes(envelope);
}

Bytes_t RequestOfType(int32_t type, const Bytes_t& payload)
{
    flatbuffers::FlatBufferBuilder envelope;
    BuildRequest(envelope, type, payload.data(), payload.size());
    return Bytes(envelope);
}

ReplyRecord Read(const Reply& reply)
{
    ReplyRecord record{-1, "unread"};
    EXPECT_TRUE(reply.has_value());
    if (reply)
    {
        EXPECT_TRUE(ReadReply(reply->data(), reply->size(), record));
    }
    return record;
}

class ReceiverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        viewer_.Resize(320, 240);
        ASSERT_TRUE(receiver_.Start());
    }

    // Sends and waits until the request has reached the receiver's queue, before the next frame.
    std::future<Reply> SendQueued(Bytes_t request)
    {
        const size_t queued = receiver_.GetQueuedRequestCount();
        auto reply = Send(address_.c_str(), std::move(request));
        EXPECT_TRUE(WaitUntil([&] { return receiver_.GetQueuedRequestCount() > queued; }));
        return reply;
    }

    // Waits until the server has completed this many receives: that many requests are queued.
    bool WaitUntilReceived(size_t count)
    {
        const auto received = [&]
        {
            const std::vector<std::string> traces = log_.Texts(0);
            return static_cast<size_t>(std::count(traces.begin(), traces.end(), "IPCServer State::Recv"));
        };
        return WaitUntil([&] { return received() >= count; }, 30s);
    }

    // Leaves the viewer loading (no frame here takes the loaded scene), so that a state request is
    // answered with 1, which no undecodable request is answered with.
    void StartLoading()
    {
        TempFolder folder;
        OpenSceneCommand open(&viewer_);
        open.SetPath(folder.Write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
        ASSERT_TRUE(open.Exec());
        ASSERT_TRUE(viewer_.WaitForLoad(-1));
        ASSERT_EQ(viewer_.GetLoadingState(), 1);
    }

    IpcTestAddress address_;
    LogCapture log_;
    Viewer viewer_{std::make_shared<Context>()};
    CommandReceiver receiver_{address_.c_str()};
};

} // namespace

TEST_F(ReceiverTest, NothingQueuedIsDoneAtOnce)
{
    EXPECT_TRUE(receiver_.Process(&viewer_));
    EXPECT_TRUE(log_.Texts(kWarning).empty());
    EXPECT_TRUE(log_.Texts(kError).empty());
}

TEST_F(ReceiverTest, RequestsQueuedInOneFrameAreAnsweredInOrderOfArrival)
{
    SetCameraAimLengthCommand first(nullptr);
    first.SetLength(10.0f);
    SetCameraAimLengthCommand second(nullptr);
    second.SetLength(20.0f);
    auto a = SendQueued(RequestOf(first));
    auto b = SendQueued(RequestOf(second));
    auto c = SendQueued(RequestOf(GetViewerStateCommand(nullptr)));

    EXPECT_TRUE(receiver_.Process(&viewer_));
    EXPECT_EQ(viewer_.GetCameraAimLength(), 20.0f); // the later one ran last
    for (auto* reply : {&a, &b, &c})
    {
        const Reply bytes = reply->get();
        ASSERT_TRUE(bytes.has_value());
        const ReplyRecord record = Read(bytes);
        EXPECT_EQ(record.result, 0);
        EXPECT_EQ(record.message, "");
        EXPECT_EQ(WrittenFields(*bytes, RootTable(*bytes)), std::vector<int>{1}); // the empty message, always
    }
}

TEST_F(ReceiverTest, UndecodableRequestIsAnsweredAndWhatFollowsInTheSameCall)
{
    StartLoading();
    auto unknown = Send(address_.c_str(), RequestOfType(15, {}));
    ASSERT_TRUE(WaitUntilReceived(1));
    auto state = Send(address_.c_str(), RequestOf(GetViewerStateCommand(nullptr)));
    ASSERT_TRUE(WaitUntilReceived(2));

    EXPECT_FALSE(receiver_.Process(&viewer_));
    const ReplyRecord record = Read(unknown.get());
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(record.message, "");
    EXPECT_EQ(Read(state.get()).result, 1) << "the state request was not run";
    EXPECT_EQ(log_.Texts(kWarning),
              std::vector<std::string>{"ReadViewerCommand(): Unknown command type [15]."});
    EXPECT_TRUE(receiver_.Process(&viewer_));
}

// Peers sending junk do not hold a good request back by a frame each: everything queued before a
// frame is answered in that frame, the good request among the bad ones.
TEST_F(ReceiverTest, FloodOfUndecodableRequestsIsAnsweredInOneCall)
{
    constexpr size_t kJunk = 40;
    StartLoading();
    std::vector<std::future<Reply>> junk;
    for (size_t i = 0; i < kJunk; ++i)
        junk.push_back(
            Send(address_.c_str(), i % 2 == 0 ? RequestOfType(15, {}) : Bytes_t{0xFF, 0xFF, 0xFF, 0x7F}));
    auto good = Send(address_.c_str(), RequestOf(GetViewerStateCommand(nullptr)));
    ASSERT_TRUE(WaitUntilReceived(kJunk + 1));

    EXPECT_FALSE(receiver_.Process(&viewer_));
    EXPECT_EQ(good.wait_for(10s), std::future_status::ready) << "the good request waits for a later frame";
    EXPECT_EQ(Read(good.get()).result, 1) << "the state request was not run";
    for (auto& reply : junk)
    {
        ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(Read(reply.get()).result, 0);
    }
    EXPECT_EQ(log_.Texts(kWarning).size(), kJunk);
}

TEST_F(ReceiverTest, EveryKindOfBadRequestIsAnsweredWithResultZero)
{
    Bytes_t badPath;
    {
        flatbuffers::FlatBufferBuilder builder;
        const std::vector<flatbuffers::Offset<HalvoViewer::Messages::SceneOption>> none;
        builder.Finish(HalvoViewer::Messages::CreateOpenScenePayloadDirect(builder, "bad\xFF.obj", &none));
        badPath = RequestOfType(CommandTypeOpenScene, Bytes(builder));
    }
    const std::vector<std::pair<const char*, Bytes_t>> cases = {
        {"empty", {}},
        {"not a buffer", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
        {"type 0", RequestOfType(0, {})},
        {"unreadable payload", RequestOfType(CommandTypeSetClipping, {1, 2, 3})},
        {"path not UTF-8", badPath},
    };
    for (const auto& [name, request] : cases)
    {
        SCOPED_TRACE(name);
        auto reply = SendQueued(request);
        EXPECT_FALSE(receiver_.Process(&viewer_));
        const ReplyRecord record = Read(reply.get());
        EXPECT_EQ(record.result, 0);
        EXPECT_EQ(record.message, "");
    }
    EXPECT_EQ(log_.Texts(kWarning).size(), 6u); // one each, two for the path
    EXPECT_EQ(viewer_.GetLoadingState(), 0);

    // An empty-payload command takes any payload bytes at all.
    StartLoading();
    auto state = SendQueued(RequestOfType(CommandTypeGetViewerState, {}));
    EXPECT_TRUE(receiver_.Process(&viewer_));
    EXPECT_EQ(Read(state.get()).result, 1) << "the state request was not run";
}

TEST_F(ReceiverTest, StateQueryDuringALoadAnswersOneAndAfterItZero)
{
    TempFolder folder;
    const fs::path file = folder.Write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    OpenSceneCommand open(nullptr);
    open.SetPath(file);
    auto opened = SendQueued(RequestOf(open));
    EXPECT_TRUE(receiver_.Process(&viewer_));
    EXPECT_EQ(Read(opened.get()).result, 0);

    auto during = SendQueued(RequestOf(GetViewerStateCommand(nullptr)));
    EXPECT_TRUE(receiver_.Process(&viewer_));
    const Reply duringBytes = during.get();
    ASSERT_TRUE(duringBytes.has_value());
    EXPECT_EQ(WrittenFields(*duringBytes, RootTable(*duringBytes)), (std::vector<int>{0, 1}));
    EXPECT_EQ(Read(duringBytes).result, 1);

    ASSERT_TRUE(viewer_.WaitForLoad(-1));
    viewer_.Update();
    ASSERT_NE(viewer_.GetScene(), nullptr);
    auto after = SendQueued(RequestOf(GetViewerStateCommand(nullptr)));
    EXPECT_TRUE(receiver_.Process(&viewer_));
    const Reply afterBytes = after.get();
    ASSERT_TRUE(afterBytes.has_value());
    EXPECT_EQ(WrittenFields(*afterBytes, RootTable(*afterBytes)), std::vector<int>{1});
}

TEST_F(ReceiverTest, FailingCommandWritesItsLineAndIsAnsweredWithResultZero)
{
    flatbuffers::FlatBufferBuilder builder;
    const HalvoViewer::Messages::Matrix4x4 matrix;
    builder.Finish(HalvoViewer::Messages::CreateSetObjectTransformPayloadDirect(builder, "Nowhere", &matrix));
    auto reply = SendQueued(RequestOfType(CommandTypeSetObjectTransform, Bytes(builder)));
    EXPECT_TRUE(receiver_.Process(&viewer_));
    const ReplyRecord record = Read(reply.get());
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(record.message, "");
    EXPECT_EQ(log_.Texts(kError),
              std::vector<std::string>{"SetObjectTransformCommand::Exec(): object == nullptr"});
}

// A command that throws while it runs (here the scene open, whose importer cannot be allocated) is
// answered as a failed command is, leaves the queue, and the requests behind it run in the same call.
TEST_F(ReceiverTest, CommandThatThrowsIsAnsweredAndTheNextOneRuns)
{
    TempFolder folder;
    OpenSceneCommand open(nullptr);
    open.SetPath(folder.Write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    auto opened = SendQueued(RequestOf(open));
    SetCameraAimLengthCommand aim(nullptr);
    aim.SetLength(20.0f);
    auto next = SendQueued(RequestOf(aim));
    {
        FailingAllocation failing(sizeof(HalvoViewer::Importer::OBJImporter));
        EXPECT_TRUE(receiver_.Process(&viewer_));
        ASSERT_TRUE(failing.Failed());
    }
    const ReplyRecord record = Read(opened.get());
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(record.message, "");
    EXPECT_EQ(Read(next.get()).result, 0);
    EXPECT_EQ(viewer_.GetCameraAimLength(), 20.0f) << "the request behind the failed one did not run";
    // Run once: the open, read and started, failed and was not tried again.
    const std::vector<std::string> traces = log_.Texts(0);
    EXPECT_EQ(std::count_if(traces.begin(), traces.end(),
                            [](const std::string& text)
                            { return text.starts_with("OpenSceneCommand::Exec(): Start"); }),
              1);
    EXPECT_EQ(viewer_.GetLoadingState(), 0);
    EXPECT_EQ(receiver_.GetQueuedRequestCount(), 0u);
    EXPECT_EQ(log_.Texts(kError),
              std::vector<std::string>{"CommandReceiver::Process(): Command failed [std::bad_alloc]."});
    EXPECT_TRUE(receiver_.Process(&viewer_));
}

TEST(CommandReceiverTest, FailedStartSaysSoAndFindsNoRequests)
{
    LogCapture log;
    Viewer viewer(std::make_shared<Context>());
    CommandReceiver receiver("nowhere://halvo");
    EXPECT_FALSE(receiver.Start());
    EXPECT_TRUE(log.Contains(kError, "CommandReceiver::Start(): Failed to Server::Start()"));
    EXPECT_TRUE(receiver.Process(&viewer));
}
