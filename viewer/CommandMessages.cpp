#include "viewer/CommandMessages.h"

namespace HalvoViewer::Viewer
{

RequestStatus ReadRequest(const void* bytes, size_t length, CommandRequest& request)
{
    const auto* data = static_cast<const uint8_t*>(bytes);
    const auto* envelope = VerifyPayload<Messages::RequestEnvelope>(data, length);
    if (envelope == nullptr)
        return RequestStatus::Malformed;
    if (!HasField(envelope, Messages::RequestEnvelope::VT_BODY_TYPE) ||
        static_cast<uint8_t>(envelope->body_type()) != kCommandMessageTag)
        return RequestStatus::WrongBody;
    const auto* message = envelope->body_as_CommandMessage();
    if (message == nullptr)
        return RequestStatus::WrongBody;
    if (!HasField(message, Messages::CommandMessage::VT_TYPE))
        return RequestStatus::NoCommandType;
    const auto* payload = message->payload();
    if (payload == nullptr)
        return RequestStatus::NoPayload;
    request.type = message->type();
    request.payload = payload->data();
    request.payloadSize = payload->size();
    return RequestStatus::Ok;
}

const char* DescribeRequestStatus(RequestStatus status)
{
    switch (status)
    {
    case RequestStatus::Ok:
        return "well-formed";
    case RequestStatus::Malformed:
        return "malformed buffer";
    case RequestStatus::WrongBody:
        return "no command message";
    case RequestStatus::NoCommandType:
        return "no command type";
    case RequestStatus::NoPayload:
        return "no payload";
    }
    return "unknown";
}

void BuildRequest(flatbuffers::FlatBufferBuilder& builder, int32_t type, const uint8_t* payload,
                  size_t payloadSize)
{
    const auto bytes = builder.CreateVector(payload, payloadSize);
    const auto message = Messages::CreateCommandMessage(builder, type, bytes);
    Messages::RequestEnvelopeBuilder envelope(builder);
    envelope.add_body(message.Union());
    envelope.add_body_type(Messages::RequestBody::CommandMessage);
    builder.Finish(envelope.Finish());
}

void BuildReply(flatbuffers::FlatBufferBuilder& builder, int32_t result, std::string_view message)
{
    const auto text = builder.CreateString(message.data(), message.size());
    Messages::CommandReplyBuilder reply(builder);
    reply.add_message(text);
    reply.add_result(result);
    builder.Finish(reply.Finish());
}

bool ReadReply(const void* bytes, size_t length, ReplyRecord& reply)
{
    const auto* table = VerifyPayload<Messages::CommandReply>(static_cast<const uint8_t*>(bytes), length);
    if (table == nullptr)
        return false;
    reply.result = table->result();
    reply.message = table->message() != nullptr ? table->message()->str() : std::string();
    return true;
}

bool IsValidUtf8Text(std::string_view text)
{
    size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t count = 0;
        uint32_t codePoint = 0;
        uint32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0)
        {
            count = 1;
            codePoint = lead & 0x1Fu;
            minimum = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            count = 2;
            codePoint = lead & 0x0Fu;
            minimum = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            count = 3;
            codePoint = lead & 0x07u;
            minimum = 0x10000;
        }
        else
        {
            return false;
        }
        if (text.size() - i <= count)
            return false;
        for (size_t k = 1; k <= count; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += count + 1;
    }
    return true;
}

} // namespace HalvoViewer::Viewer
