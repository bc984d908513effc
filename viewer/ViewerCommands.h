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

// The command a request carries, read from its payload (objects it names are looked up in the
// Viewer's current scene now); null, with a warning line saying why, when the request is
// undecodable: a malformed buffer, no command message, a missing or unknown command type, a missing
// payload, or a payload its command cannot read.
std::unique_ptr<ViewerCommand> ReadViewerCommand(Viewer* viewer, const uint8_t* bytes, size_t size);

// Serialises the command's payload into `payload` and finishes `envelope` with the request that
// carries it. Both builders must be empty; the caller clears them afterwards.
void WriteCommandRequest(const ViewerCommand& command, flatbuffers::FlatBufferBuilder& payload,
                         flatbuffers::FlatBufferBuilder& envelope);

} // namespace HalvoViewer::Viewer
