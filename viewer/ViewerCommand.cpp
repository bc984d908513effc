#include "viewer/ViewerCommand.h"

#include "viewer/CommandMessages.h"
#include "viewer/OpenSceneCommand.h"
#include "viewer/SceneCommands.h"
#include "viewer/StateCommands.h"
#include "viewer/ViewerCommands.h"

#include <spdlog/spdlog.h>

namespace HalvoViewer::Viewer
{

ViewerCommand::~ViewerCommand() = default;

void ViewerCommand::SerializeEmptyPayload(flatbuffers::FlatBufferBuilder& builder)
{
    Messages::EmptyPayloadBuilder payload(builder);
    builder.Finish(payload.Finish());
}

bool ViewerCommand::HasViewer(const char* className) const
{
    if (viewer_ != nullptr)
        return true;
    spdlog::error("{}::Exec(): Viewer is nullptr.", className);
    return false;
}

std::unique_ptr<ViewerCommand> CreateViewerCommand(int32_t type, Viewer* viewer)
{
    switch (type)
    {
    case CommandTypeOpenScene:
        return std::make_unique<OpenSceneCommand>(viewer);
    case CommandTypeSetObjectTransform:
        return std::make_unique<SetObjectTransformCommand>(viewer);
    case CommandTypeStartAnimation:
        return std::make_unique<StartAnimationCommand>(viewer);
    case CommandTypeStopAnimation:
        return std::make_unique<StopAnimationCommand>(viewer);
    case CommandTypeSetAnimationFrame:
        return std::make_unique<SetAnimationFrameCommand>(viewer);
    case CommandTypeGetViewerState:
        return std::make_unique<GetViewerStateCommand>(viewer);
    case CommandTypeSelectCamera:
        return std::make_unique<SelectCamera>(viewer);
    case CommandTypeSetCameraAimLength:
        return std::make_unique<SetCameraAimLengthCommand>(viewer);
    case CommandTypeEditCameraAim:
        return std::make_unique<EditCameraAimCommand>(viewer);
    case CommandTypeStopViewer:
        return std::make_unique<StopViewerCommand>(viewer);
    case CommandTypeStartExporting:
        return std::make_unique<StartExportingCommand>(viewer);
    case CommandTypeEndExporting:
        return std::make_unique<EndExportingCommand>(viewer);
    case CommandTypeSetClipping:
        return std::make_unique<SetClippingCommand>(viewer);
    case CommandTypeSetRealScale:
        return std::make_unique<SetRealScaleCommand>(viewer);
    default:
        return nullptr;
    }
}

std::unique_ptr<ViewerCommand> ReadViewerCommand(Viewer* viewer, const uint8_t* bytes, size_t size)
{
    CommandRequest request;
    const RequestStatus status = ReadRequest(bytes, size, request);
    if (status != RequestStatus::Ok)
    {
        spdlog::warn("ReadViewerCommand(): Undecodable request [{}].", DescribeRequestStatus(status));
        return nullptr;
    }
    std::unique_ptr<ViewerCommand> command = CreateViewerCommand(request.type, viewer);
    if (command == nullptr)
    {
        spdlog::warn("ReadViewerCommand(): Unknown command type [{}].", request.type);
        return nullptr;
    }
    if (!command->Deserialize(request.payload, request.payloadSize))
    {
        spdlog::warn("ReadViewerCommand(): Unreadable payload of command type [{}].", request.type);
        return nullptr;
    }
    return command;
}

void WriteCommandRequest(const ViewerCommand& command, flatbuffers::FlatBufferBuilder& payload,
                         flatbuffers::FlatBufferBuilder& envelope)
{
    command.Serialize(payload);
    BuildRequest(envelope, command.GetCommandType(), payload.GetBufferPointer(), payload.GetSize());
}

} // namespace HalvoViewer::Viewer
