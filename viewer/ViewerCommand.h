#pragma once

// The base of the commands the client sends to the viewer. A command knows its type, writes and
// reads its own payload (a flatbuffers buffer of its own, carried inside the request) and performs
// itself on a Viewer. The receiver makes one per request; the client fills one, runs it on its own
// Viewer and sends it.

#include <cstddef>
#include <cstdint>
#include <flatbuffers/flatbuffers.h>
#include <string>

namespace HalvoViewer::Viewer
{

class Viewer;

// The command codes on the wire.
enum CommandType : int32_t
{
    CommandTypeOpenScene = 1,
    CommandTypeSetObjectTransform = 2,
    CommandTypeStartAnimation = 3,
    CommandTypeStopAnimation = 4,
    CommandTypeSetAnimationFrame = 5,
    CommandTypeGetViewerState = 6,
    CommandTypeSelectCamera = 7,
    CommandTypeSetCameraAimLength = 8,
    CommandTypeEditCameraAim = 9,
    CommandTypeStopViewer = 10,
    CommandTypeStartExporting = 11,
    CommandTypeEndExporting = 12,
    CommandTypeSetClipping = 13,
    CommandTypeSetRealScale = 14,
};

class ViewerCommand
{
public:
    explicit ViewerCommand(Viewer* viewer) : viewer_(viewer) {}
    virtual ~ViewerCommand();
    ViewerCommand(const ViewerCommand&) = delete;
    ViewerCommand& operator=(const ViewerCommand&) = delete;

    // Performs the command; true when it did what it was asked. A failure writes one log line.
    virtual bool Exec() = 0;
    virtual int32_t GetCommandType() const = 0;
    // Writes the payload table into `builder` and finishes the buffer with it as root.
    virtual void Serialize(flatbuffers::FlatBufferBuilder& builder) const = 0;
    // Reads the fields from a payload buffer; false when the buffer cannot be read.
    virtual bool Deserialize(const uint8_t* bytes, size_t length) = 0;

    Viewer* GetViewer() const { return viewer_; }
    int32_t GetResult() const { return result_; }
    const std::string& GetMessage() const { return message_; }
    void SetResult(int32_t result) { result_ = result; }

protected:
    // The payload of the commands without own members: an empty table. Its reader reads nothing.
    static void SerializeEmptyPayload(flatbuffers::FlatBufferBuilder& builder);

    // False, with the error line "<name>::Exec(): Viewer is nullptr.", when there is no Viewer.
    bool HasViewer(const char* className) const;

private:
    Viewer* viewer_ = nullptr;
    int32_t result_ = 0;
    std::string message_;
};

} // namespace HalvoViewer::Viewer
