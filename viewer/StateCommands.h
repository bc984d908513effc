#pragma once

// The commands that read or set one piece of the Viewer's state or of its renderer.

#include "viewer/ViewerCommand.h"

namespace HalvoViewer::Viewer
{

// Result 1 while a load runs on the Viewer, 0 otherwise.
class GetViewerStateCommand : public ViewerCommand
{
public:
    explicit GetViewerStateCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeGetViewerState; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override { SerializeEmptyPayload(builder); }
    bool Deserialize(const uint8_t*, size_t) override { return true; }
};

class SetCameraAimLengthCommand : public ViewerCommand
{
public:
    explicit SetCameraAimLengthCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    // Only a length that is finite and above zero is set; the rest is refused with a warning.
    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeSetCameraAimLength; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override;
    bool Deserialize(const uint8_t* bytes, size_t length) override;

    void SetLength(float length) { length_ = length; }
    float GetLength() const { return length_; }

private:
    float length_ = 100.0f;
};

class EditCameraAimCommand : public ViewerCommand
{
public:
    explicit EditCameraAimCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeEditCameraAim; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override;
    bool Deserialize(const uint8_t* bytes, size_t length) override;

    void SetEnable(bool enable) { enable_ = enable; }
    bool GetEnable() const { return enable_; }

private:
    bool enable_ = false;
};

class StopViewerCommand : public ViewerCommand
{
public:
    explicit StopViewerCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeStopViewer; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override { SerializeEmptyPayload(builder); }
    bool Deserialize(const uint8_t*, size_t) override { return true; }
};

// Enters the exporting phase unless a load runs.
class StartExportingCommand : public ViewerCommand
{
public:
    explicit StartExportingCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeStartExporting; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override { SerializeEmptyPayload(builder); }
    bool Deserialize(const uint8_t*, size_t) override { return true; }
};

class EndExportingCommand : public ViewerCommand
{
public:
    explicit EndExportingCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeEndExporting; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override { SerializeEmptyPayload(builder); }
    bool Deserialize(const uint8_t*, size_t) override { return true; }
};

// Sets the renderer's clip flag, then its clip mode.
class SetClippingCommand : public ViewerCommand
{
public:
    explicit SetClippingCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeSetClipping; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override;
    bool Deserialize(const uint8_t* bytes, size_t length) override;

    void SetClipMode(int32_t mode) { clipMode_ = mode; }
    int32_t GetClipMode() const { return clipMode_; }
    void SetClipFlag(int32_t flag) { clipFlag_ = flag; }
    int32_t GetClipFlag() const { return clipFlag_; }

private:
    int32_t clipMode_ = 0;
    int32_t clipFlag_ = 0;
};

class SetRealScaleCommand : public ViewerCommand
{
public:
    explicit SetRealScaleCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeSetRealScale; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override;
    bool Deserialize(const uint8_t* bytes, size_t length) override;

    void SetRealScaleEnabled(bool enabled) { realScaleEnabled_ = enabled; }
    bool IsRealScaleEnabled() const { return realScaleEnabled_; }
    void SetRealScale(bool realScale) { realScale_ = realScale; }
    bool IsRealScale() const { return realScale_; }

private:
    bool realScaleEnabled_ = false;
    bool realScale_ = false;
};

} // namespace HalvoViewer::Viewer
