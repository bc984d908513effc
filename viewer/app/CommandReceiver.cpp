#include "viewer/app/CommandReceiver.h"

#include "viewer/CommandMessages.h"
#include "viewer/ViewerCommands.h"

#include <exception>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Viewer
{

namespace
{

constexpr int32_t kContextCount = 64;
constexpr int32_t kTimeoutMilliseconds = 300;
// Four times what the contexts can hold queued at once.
constexpr int kUndecodablePerCall = 4 * kContextCount;

} // namespace

CommandReceiver::CommandReceiver(const char* url)
    : url_(url != nullptr ? url : ""), replyBuilder_(1024, nullptr, false, 8)
{
    server_.SetLogCallbacks([](const char* text) { spdlog::error("{}", text); },
                            [](const char* text) { spdlog::warn("{}", text); },
                            [](const char* text) { spdlog::info("{}", text); },
                            [](const char* text) { spdlog::debug("{}", text); },
                            [](const char* text) { spdlog::trace("{}", text); });
    server_.SetSendTimeout(kTimeoutMilliseconds);
    server_.SetRecvTimeout(kTimeoutMilliseconds);
}

CommandReceiver::~CommandReceiver()
{
    server_.Stop();
}

bool CommandReceiver::Start()
{
    if (!server_.Start(url_.c_str(), kContextCount))
    {
        spdlog::error("CommandReceiver::Start(): Failed to Server::Start()");
        return false;
    }
    return true;
}

bool CommandReceiver::Process(Viewer* viewer)
{
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    bool allDecoded = true;
    // Undecodable requests cost next to nothing to answer, so they are answered in the frame in
    // which they arrive: a flood of them does not push a good request behind it by a frame each.
    // Their number per call is bounded, so that peers that answer every reply with more junk
    // cannot keep the frame from ending.
    int undecodableLeft = kUndecodablePerCall;
    while (undecodableLeft > 0 && server_.PeekRequest(&bytes, &size))
    {
        std::unique_ptr<ViewerCommand> command;
        try
        {
            command = ParseCommand(viewer, bytes, size);
            if (command != nullptr)
                command->Exec();
        }
        catch (const std::exception& exception)
        {
            // Whatever a request leads to, its context must be answered to receive again.
            spdlog::error("CommandReceiver::Process(): Command failed [{}].", exception.what());
            command.reset();
            SendReply(0, std::string());
            continue;
        }
        if (command == nullptr)
        {
            // Answered like a failed command, so that the peer is not left waiting and the
            // context receives again.
            SendReply(0, std::string());
            allDecoded = false;
            --undecodableLeft;
            continue;
        }
        SendReply(command->GetResult(), command->GetMessage());
    }
    return allDecoded;
}

std::unique_ptr<ViewerCommand> CommandReceiver::ParseCommand(Viewer* viewer, const uint8_t* bytes,
                                                             size_t size)
{
    return ReadViewerCommand(viewer, bytes, size);
}

void CommandReceiver::SendReply(int32_t result, const std::string& message)
{
    BuildReply(replyBuilder_, result, message);
    server_.Reply(replyBuilder_.GetBufferPointer(), replyBuilder_.GetSize());
    replyBuilder_.Clear();
}

} // namespace HalvoViewer::Viewer
