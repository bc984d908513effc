#pragma once

// The viewer's command handler: owns the IPC server on the viewer's address and, once a frame on
// the main thread, turns every queued request into a command, runs it on the Viewer and answers it.

#include "viewer/ViewerCommand.h"
#include "viewer/app/IPCServer.h"

#include <cstddef>
#include <cstdint>
#include <flatbuffers/flatbuffers.h>
#include <memory>
#include <string>

namespace HalvoViewer::Viewer
{

class Viewer;

class CommandReceiver
{
public:
    // Sets the server up (log callbacks to the process-wide logger, time-outs); opens nothing.
    explicit CommandReceiver(const char* url);
    ~CommandReceiver();
    CommandReceiver(const CommandReceiver&) = delete;
    CommandReceiver& operator=(const CommandReceiver&) = delete;

    // Listens with 64 contexts.
    bool Start();
    // Runs and answers every queued request in order of arrival. An undecodable request is taken
    // off the queue and answered with result 0 and an empty message, and the call goes on with the
    // requests behind it; it then ends with false. After a few hundred undecodable requests in one
    // call, what is still queued waits for the next call.
    bool Process(Viewer* viewer);
    // The command a request carries, read from its payload; null (with a warning line saying why)
    // when the request is undecodable.
    std::unique_ptr<ViewerCommand> ParseCommand(Viewer* viewer, const uint8_t* bytes, size_t size);
    void SendReply(int32_t result, const std::string& message);

    const std::string& GetUrl() const { return url_; }
    // How many requests wait for the next Process.
    size_t GetQueuedRequestCount() { return server_.GetQueuedRequestCount(); }

private:
    std::string url_;
    IPC::Server server_;
    flatbuffers::FlatBufferBuilder replyBuilder_;
};

} // namespace HalvoViewer::Viewer
