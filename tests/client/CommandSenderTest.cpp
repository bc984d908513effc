#include "client/CommandSender.h"

#include "engine/core/Context.h"
#include "tests/client/FakeViewerChannel.h"
#include "tests/support/IpcTestSupport.h"
#include "viewer/OpenSceneCommand.h"
#include "viewer/StateCommands.h"
#include "viewer/Viewer.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nng/nng.h>

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
using namespace std::chrono_literals;

namespace
{

std::vector<uint8_t> ReplyBytes(int32_t result, const std::string& message)
{
    flatbuffers::FlatBufferBuilder builder;
    Viewer::BuildReply(builder, result, message);
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

class CommandSenderTest : public ::testing::Test
{
protected:
    std::shared_ptr<Engine::Core::Context> context_ = std::make_shared<Engine::Core::Context>();
    Viewer::Viewer viewer_{context_};
    IpcTestAddress address_;
};

} // namespace

// What the sender writes is what the viewer's side reads: the type and the command's own payload.
TEST_F(CommandSenderTest, RequestsCarryTheCommandTypeAndPayload)
{
    FakeViewerChannel channel(address_.c_str());
    ASSERT_TRUE(channel.Started());
    CommandSender sender(address_.c_str());
    ASSERT_TRUE(sender.Start());

    Viewer::SetRealScaleCommand scale(&viewer_);
    scale.SetRealScaleEnabled(true);
    scale.SetRealScale(true);
    Viewer::OpenSceneCommand open(&viewer_);
    open.SetPath("/exports/job1/model.fbx");
    Viewer::GetViewerStateCommand state(&viewer_);
    EXPECT_TRUE(sender.SendCommand(scale, {}));
    EXPECT_TRUE(sender.SendCommand(open, {}));
    EXPECT_TRUE(sender.SendCommand(state, {}));
    ASSERT_TRUE(WaitUntil([&] { return channel.Requests().size() == 3; }));

    // Each request travels on a context of its own, so they may arrive in any order.
    std::map<int32_t, std::vector<uint8_t>> payloads;
    for (const RecordedRequest& request : channel.Requests())
        payloads[request.type] = request.payload;
    ASSERT_EQ(payloads.size(), 3u);
    ASSERT_TRUE(payloads.count(Viewer::CommandTypeSetRealScale));
    ASSERT_TRUE(payloads.count(Viewer::CommandTypeOpenScene));
    ASSERT_TRUE(payloads.count(Viewer::CommandTypeGetViewerState));
    const std::vector<uint8_t>& scaleBytes = payloads[Viewer::CommandTypeSetRealScale];
    Viewer::SetRealScaleCommand scaleRead(&viewer_);
    ASSERT_TRUE(scaleRead.Deserialize(scaleBytes.data(), scaleBytes.size()));
    EXPECT_TRUE(scaleRead.IsRealScaleEnabled());
    EXPECT_TRUE(scaleRead.IsRealScale());
    const std::vector<uint8_t>& openBytes = payloads[Viewer::CommandTypeOpenScene];
    Viewer::OpenSceneCommand openRead(&viewer_);
    ASSERT_TRUE(openRead.Deserialize(openBytes.data(), openBytes.size()));
    EXPECT_EQ(openRead.GetPath(), open.GetPath());
}

TEST_F(CommandSenderTest, CommandMessageLeavesOutTypeZero)
{
    for (const int32_t type : {0, 6})
    {
        SCOPED_TRACE(type);
        flatbuffers::FlatBufferBuilder builder;
        const uint8_t payload[] = {1, 2, 3};
        const auto bytes = builder.CreateVector(payload, sizeof(payload));
        builder.Finish(CreateCommandMessage(builder, type, bytes));
        const auto* message = flatbuffers::GetRoot<Messages::CommandMessage>(builder.GetBufferPointer());
        EXPECT_EQ(Viewer::HasField(message, Messages::CommandMessage::VT_TYPE), type != 0);
        EXPECT_EQ(message->type(), type);
        ASSERT_NE(message->payload(), nullptr);
        EXPECT_EQ(message->payload()->size(), sizeof(payload));
    }
}

// A state reply reaches the cell: 1 while the viewer loads, 0 again from a reply without the field.
TEST_F(CommandSenderTest, StateRepliesReachTheCell)
{
    FakeViewerChannel channel(address_.c_str());
    ASSERT_TRUE(channel.Started());
    CommandSender sender(address_.c_str());
    ASSERT_TRUE(sender.Start());
    auto cell = std::make_shared<StatusCell>();
    Viewer::GetViewerStateCommand state(&viewer_);

    channel.SetState(1);
    sender.SendCommand(state, MakeStateCallback(cell));
    ASSERT_TRUE(WaitUntil([&] { return cell->replies.load() == 1; }));
    EXPECT_EQ(cell->value.load(), 1);
    channel.SetState(0);
    sender.SendCommand(state, MakeStateCallback(cell));
    ASSERT_TRUE(WaitUntil([&] { return cell->replies.load() == 2; }));
    EXPECT_EQ(cell->value.load(), 0);
}

// Only a readable reply that was received writes the cell; everything else leaves it as it was.
TEST(CommandReplyTest, OnlyVerifiedRepliesWriteTheCell)
{
    const std::vector<uint8_t> busy = ReplyBytes(1, "");
    std::vector<uint8_t> garbage(busy.size(), 0xFF);
    std::vector<uint8_t> truncated(busy.begin(), busy.begin() + static_cast<std::ptrdiff_t>(busy.size() / 2));
    // A root offset that points far outside the buffer.
    std::vector<uint8_t> wild = busy;
    wild[0] = 0xF0;
    wild[1] = 0xFF;
    struct Case
    {
        const char* name;
        IPC::Client::ReplyCBType type;
        int32_t code;
        const std::vector<uint8_t>* body;
        bool stored;
    };
    const Case cases[] = {
        {"readable reply", IPC::Client::ReplyCBType::Recv, 0, &busy, true},
        {"failed send", IPC::Client::ReplyCBType::Send, NNG_ECLOSED, nullptr, false},
        {"timed-out receive", IPC::Client::ReplyCBType::Recv, NNG_ETIMEDOUT, nullptr, false},
        {"no body", IPC::Client::ReplyCBType::Recv, 0, nullptr, false},
        {"garbage", IPC::Client::ReplyCBType::Recv, 0, &garbage, false},
        {"truncated", IPC::Client::ReplyCBType::Recv, 0, &truncated, false},
        {"root outside", IPC::Client::ReplyCBType::Recv, 0, &wild, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        StatusCell cell;
        cell.value = 7;
        const IPC::Message body =
            test.body ? IPC::Message{test.body->data(), test.body->size()} : IPC::Message{};
        EXPECT_EQ(onViewerStateReply(cell, test.type, test.code, body), test.stored);
        EXPECT_EQ(cell.value.load(), test.stored ? 1 : 7);
        EXPECT_EQ(cell.replies.load(), test.stored ? 1u : 0u);
    }
}

TEST(CommandReplyTest, ReadKeepsTheResultBitsAndRefusesOtherBytes)
{
    const std::vector<uint8_t> reply = ReplyBytes(-2, "done");
    CommandReply record;
    ASSERT_TRUE(readCommandReply(record, reply.data(), reply.size()));
    EXPECT_EQ(record.result, 0xFFFFFFFEu);
    EXPECT_EQ(record.message, "done");

    CommandReply untouched{5, "kept"};
    const std::vector<uint8_t> garbage(reply.size(), 0xAB);
    EXPECT_FALSE(readCommandReply(untouched, garbage.data(), garbage.size()));
    EXPECT_FALSE(readCommandReply(untouched, nullptr, 0));
    EXPECT_EQ(untouched.result, 5u);
    EXPECT_EQ(untouched.message, "kept");
}

// A request sent while the client is not started changes nothing and still counts as sent.
TEST_F(CommandSenderTest, CommandsBeforeStartAreDropped)
{
    FakeViewerChannel channel(address_.c_str());
    ASSERT_TRUE(channel.Started());
    CommandSender sender(address_.c_str());
    auto cell = std::make_shared<StatusCell>();
    cell->value = 3;
    Viewer::GetViewerStateCommand state(&viewer_);
    EXPECT_TRUE(sender.SendCommand(state, MakeStateCallback(cell)));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(channel.Requests().empty());
    EXPECT_EQ(cell->value.load(), 3);
    EXPECT_EQ(cell.use_count(), 1); // the dropped callback holds no reference
}

// A reply that arrives after the step, and the session holding its cell, have ended still writes
// into a live cell, which goes only with the last callback that may write it.
TEST_F(CommandSenderTest, CellsOutliveTheSessionWhileRepliesAreOutstanding)
{
    FakeViewerChannel channel(address_.c_str());
    ASSERT_TRUE(channel.Started());
    channel.SetFrozen(true);
    channel.SetState(1);
    CommandSender sender(address_.c_str());
    ASSERT_TRUE(sender.Start());
    std::weak_ptr<StatusCell> cell;
    {
        ClientSession session;
        session.viewer = &viewer_;
        session.sender = &sender;
        cell = session.loadStatus;
        Viewer::GetViewerStateCommand state(&viewer_);
        sender.SendCommand(state, MakeStateCallback(session.loadStatus));
    }
    EXPECT_FALSE(cell.expired());
    channel.SetFrozen(false);
    ASSERT_TRUE(WaitUntil([&] { return cell.expired(); }));
}
