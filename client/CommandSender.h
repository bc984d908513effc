#pragma once

// The client's counterpart of the viewer's command receiver: turns a command into a request and
// hands it to the IPC client with a reply callback, and reads the replies that come back.

#include "client/ClientSession.h"
#include "client/IPCClient.h"
#include "viewer/CommandMessages.h"

#include <cstddef>
#include <cstdint>
#include <flatbuffers/flatbuffers.h>
#include <memory>
#include <string>

namespace HalvoViewer
{

namespace Viewer
{
class ViewerCommand;
}

// The client's record of a reply; the result keeps the 32 bits of the reply's int32 field.
struct CommandReply
{
    uint32_t result = 0;
    std::string message;
};

class CommandSender
{
public:
    // Gives the IPC client the process-wide logger and time-outs of 300 ms; does not connect.
    explicit CommandSender(const char* url);
    ~CommandSender();
    CommandSender(const CommandSender&) = delete;
    CommandSender& operator=(const CommandSender&) = delete;

    bool Start();
    bool IsStarted() const;
    // Sends one command. Always true: a command that cannot be handed over (the client is not
    // started, or nng refuses it) simply gets no callback.
    bool SendCommand(const Viewer::ViewerCommand& command, IPC::ReplyCallback callback);

    const std::string& GetUrl() const { return url_; }

private:
    std::string url_;
    IPC::Client client_;
    flatbuffers::FlatBufferBuilder payloadBuilder_;
    flatbuffers::FlatBufferBuilder envelopeBuilder_;
};

// A command message with the payload vector and, when not 0, the command type.
flatbuffers::Offset<Messages::CommandMessage>
CreateCommandMessage(flatbuffers::FlatBufferBuilder& builder, int32_t type,
                     flatbuffers::Offset<flatbuffers::Vector<uint8_t>> payload);

// Reads a reply after verifying it; false, and `reply` unchanged, when the bytes are no reply.
bool readCommandReply(CommandReply& reply, const uint8_t* bytes, size_t length);

// The body of the client's state callbacks: a readable reply's result goes into the cell; a failed
// send or receive and an unreadable reply change nothing. True when the cell was written.
bool onViewerStateReply(StatusCell& cell, IPC::Client::ReplyCBType type, int32_t code, IPC::Message body);

// A reply callback that stores into `cell`, which it keeps alive.
IPC::ReplyCallback MakeStateCallback(std::shared_ptr<StatusCell> cell);

} // namespace HalvoViewer
