#pragma once

// Reading and writing of the request envelope and the reply that carry a command between the
// client and the viewer. Every buffer is verified before anything in it is read; a payload is a
// buffer of its own inside the request, which the verifier of the envelope does not look into, so
// each payload is verified again by the command that reads it (VerifyPayload).

#include "viewer/CommandMessages_generated.h"

#include <cstddef>
#include <cstdint>
#include <flatbuffers/flatbuffers.h>
#include <string>
#include <string_view>

namespace HalvoViewer::Viewer
{

// The union tag of a command message in the request envelope; the only one written or accepted.
inline constexpr uint8_t kCommandMessageTag = static_cast<uint8_t>(Messages::RequestBody::CommandMessage);

// A verified request: the command type and the payload bytes, borrowed from the request.
struct CommandRequest
{
    int32_t type = 0;
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};

enum class RequestStatus
{
    Ok,
    Malformed,     // the buffer does not verify
    WrongBody,     // the envelope holds no command message (union tag other than 2, or no value)
    NoCommandType, // the command message has no type field
    NoPayload,     // the command message has no payload vector
};

// Reads a request envelope; fills `request` only when the result is Ok. The command type is
// not checked against the known commands here.
RequestStatus ReadRequest(const void* bytes, size_t length, CommandRequest& request);
const char* DescribeRequestStatus(RequestStatus status);

// Finishes `builder` with a request envelope whose command message holds the type (left out
// when 0) and a copy of the payload bytes.
void BuildRequest(flatbuffers::FlatBufferBuilder& builder, int32_t type, const uint8_t* payload,
                  size_t payloadSize);

// Finishes `builder` with a reply: the message always, the result only when it is not 0.
void BuildReply(flatbuffers::FlatBufferBuilder& builder, int32_t result, std::string_view message);

struct ReplyRecord
{
    int32_t result = 0;
    std::string message;
};

// Reads a reply; false (and `reply` unchanged) when the buffer does not verify.
bool ReadReply(const void* bytes, size_t length, ReplyRecord& reply);

// The root table of a payload buffer after verification, or null when the bytes are no such
// buffer.
template <typename Table> const Table* VerifyPayload(const uint8_t* bytes, size_t length)
{
    if (bytes == nullptr || length < sizeof(flatbuffers::uoffset_t) || length >= FLATBUFFERS_MAX_BUFFER_SIZE)
        return nullptr;
    flatbuffers::Verifier verifier(bytes, length);
    if (!verifier.VerifyBuffer<Table>(nullptr))
        return nullptr;
    return flatbuffers::GetRoot<Table>(bytes);
}

// Whether a verified table has a field written (its vtable entry is not 0). Generated tables hide
// their flatbuffers::Table base, which has the same address.
template <typename Table> bool HasField(const Table* table, flatbuffers::voffset_t field)
{
    return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(field);
}

// Text that a path may be made from: well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF) without NUL.
bool IsValidUtf8Text(std::string_view text);

} // namespace HalvoViewer::Viewer
