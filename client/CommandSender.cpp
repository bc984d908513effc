#include "client/CommandSender.h"

#include "viewer/ViewerCommand.h"

#include <spdlog/spdlog.h>

namespace HalvoViewer
{

namespace
{

constexpr size_t kBuilderSize = 1024;
constexpr size_t kBuilderAlignment = 8;
constexpr int32_t kTimeoutMilliseconds = 300;

} // namespace

CommandSender::CommandSender(const char* url)
    : url_(url ? url : ""), payloadBuilder_(kBuilderSize, nullptr, false, kBuilderAlignment),
      envelopeBuilder_(kBuilderSize, nullptr, false, kBuilderAlignment)
{
    client_.SetLogCallbacks([](const char* text) { spdlog::error("{}", text); },
                            [](const char* text) { spdlog::warn("{}", text); },
                            [](const char* text) { spdlog::info("{}", text); },
                            [](const char* text) { spdlog::debug("{}", text); },
                            [](const char* text) { spdlog::trace("{}", text); });
    client_.SetSendTimeout(kTimeoutMilliseconds);
    client_.SetRecvTimeout(kTimeoutMilliseconds);
}

CommandSender::~CommandSender()
{
    client_.Stop();
}

bool CommandSender::Start()
{
    return client_.Start(url_.c_str());
}

bool CommandSender::IsStarted() const
{
    return client_.IsStarted();
}

bool CommandSender::SendCommand(const Viewer::ViewerCommand& command, IPC::ReplyCallback callback)
{
    command.Serialize(payloadBuilder_);
    const auto payload =
        envelopeBuilder_.CreateVector(payloadBuilder_.GetBufferPointer(), payloadBuilder_.GetSize());
    const auto message = CreateCommandMessage(envelopeBuilder_, command.GetCommandType(), payload);
    Messages::RequestEnvelopeBuilder envelope(envelopeBuilder_);
    envelope.add_body(message.Union());
    envelope.add_body_type(Messages::RequestBody::CommandMessage);
    envelopeBuilder_.Finish(envelope.Finish());
    client_.Send(envelopeBuilder_.GetBufferPointer(), envelopeBuilder_.GetSize(), std::move(callback));
    payloadBuilder_.Clear();
    envelopeBuilder_.Clear();
    return true;
}

flatbuffers::Offset<Messages::CommandMessage>
CreateCommandMessage(flatbuffers::FlatBufferBuilder& builder, int32_t type,
                     flatbuffers::Offset<flatbuffers::Vector<uint8_t>> payload)
{
    Messages::CommandMessageBuilder message(builder);
    message.add_payload(payload);
    message.add_type(type); // a 0 is the field's default and is left out
    return message.Finish();
}

bool readCommandReply(CommandReply& reply, const uint8_t* bytes, size_t length)
{
    Viewer::ReplyRecord record;
    if (!Viewer::ReadReply(bytes, length, record))
        return false;
    reply.result = static_cast<uint32_t>(record.result);
    reply.message = std::move(record.message);
    return true;
}

bool onViewerStateReply(StatusCell& cell, IPC::Client::ReplyCBType type, int32_t code, IPC::Message body)
{
    if (type != IPC::Client::ReplyCBType::Recv || code != 0)
        return false;
    CommandReply reply;
    if (!readCommandReply(reply, body.data, body.size))
        return false;
    cell.value.store(static_cast<int32_t>(reply.result));
    cell.replies.fetch_add(1);
    return true;
}

IPC::ReplyCallback MakeStateCallback(std::shared_ptr<StatusCell> cell)
{
    return [cell = std::move(cell)](IPC::Client::ReplyCBType type, int32_t code, IPC::Message body)
    { onViewerStateReply(*cell, type, code, body); };
}

} // namespace HalvoViewer
