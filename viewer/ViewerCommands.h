#pragma once

// All fourteen commands, the command made from a wire type, and the request that carries a command.

#include "viewer/OpenSceneCommand.h"
#include "viewer/SceneCommands.h"
#include "viewer/StateCommands.h"
#include "viewer/ViewerCommand.h"

#include <memory>

namespace HalvoViewer::Viewer
{

// The command of a wire type (1 to 14) acting on `viewer`; null for any other type.
std::unique_ptr<ViewerCommand> CreateViewerCommand(int32_t type, Viewer* viewer);

// Serialises the command's payload into `payload` and finishes `envelope` with the request that
// carries it. Both builders must be empty; the caller clears them afterwards.
void WriteCommandRequest(const ViewerCommand& command, flatbuffers::FlatBufferBuilder& payload,
                         flatbuffers::FlatBufferBuilder& envelope);

} // namespace HalvoViewer::Viewer
