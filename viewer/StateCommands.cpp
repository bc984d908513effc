#include "viewer/StateCommands.h"

#include "engine/render/Renderer.h"
#include "viewer/CommandMessages.h"
#include "viewer/Viewer.h"

#include <spdlog/spdlog.h>

namespace HalvoViewer::Viewer
{

bool GetViewerStateCommand::Exec()
{
    if (!HasViewer("GetViewerStateCommand"))
        return false;
    SetResult(GetViewer()->GetLoadingState());
    return true;
}

bool SetCameraAimLengthCommand::Exec()
{
    if (!HasViewer("SetCameraAimLengthCommand"))
        return false;
    // Zero, negatives, infinity and NaN would turn every eye matrix into NaN.
    if (!IsValidAimLength(length_))
    {
        spdlog::warn("SetCameraAimLengthCommand::Exec(): Invalid aim length [{}].", length_);
        return false;
    }
    GetViewer()->SetCameraAimLength(length_);
    return true;
}

void SetCameraAimLengthCommand::Serialize(flatbuffers::FlatBufferBuilder& builder) const
{
    builder.Finish(Messages::CreateSetCameraAimLengthPayload(builder, length_));
}

bool SetCameraAimLengthCommand::Deserialize(const uint8_t* bytes, size_t length)
{
    const auto* payload = VerifyPayload<Messages::SetCameraAimLengthPayload>(bytes, length);
    if (payload == nullptr)
        return false;
    length_ = payload->length();
    return true;
}

bool EditCameraAimCommand::Exec()
{
    if (!HasViewer("EditCameraAimCommand"))
        return false;
    GetViewer()->SetCameraAimEditing(enable_);
    return true;
}

void EditCameraAimCommand::Serialize(flatbuffers::FlatBufferBuilder& builder) const
{
    builder.Finish(Messages::CreateEditCameraAimPayload(builder, enable_));
}

bool EditCameraAimCommand::Deserialize(const uint8_t* bytes, size_t length)
{
    const auto* payload = VerifyPayload<Messages::EditCameraAimPayload>(bytes, length);
    if (payload == nullptr)
        return false;
    enable_ = payload->enable();
    return true;
}

bool StopViewerCommand::Exec()
{
    if (!HasViewer("StopViewerCommand"))
        return false;
    GetViewer()->RequestStop();
    return true;
}

bool StartExportingCommand::Exec()
{
    if (!HasViewer("StartExportingCommand"))
        return false;
    // A running load keeps its phase; the export waits for nothing.
    if (GetViewer()->GetLoadingState() != 1)
        GetViewer()->StartExporting();
    return true;
}

bool EndExportingCommand::Exec()
{
    if (!HasViewer("EndExportCommand"))
        return false;
    GetViewer()->SetPhase(ViewerPhaseIdle);
    return true;
}

bool SetClippingCommand::Exec()
{
    if (!HasViewer("SetClippingCommand"))
        return false;
    Engine::Render::Renderer* renderer = GetViewer()->GetRenderer();
    if (renderer == nullptr)
    {
        spdlog::error("SetClippingCommand::Exec(): Renderer is nullptr.");
        return false;
    }
    renderer->SetClipFlag(clipFlag_);
    renderer->SetClipMode(clipMode_);
    return true;
}

void SetClippingCommand::Serialize(flatbuffers::FlatBufferBuilder& builder) const
{
    Messages::SetClippingPayloadBuilder payload(builder);
    payload.add_clip_flag(clipFlag_);
    payload.add_clip_mode(clipMode_);
    builder.Finish(payload.Finish());
}

bool SetClippingCommand::Deserialize(const uint8_t* bytes, size_t length)
{
    const auto* payload = VerifyPayload<Messages::SetClippingPayload>(bytes, length);
    if (payload == nullptr)
        return false;
    clipMode_ = payload->clip_mode();
    clipFlag_ = payload->clip_flag();
    return true;
}

bool SetRealScaleCommand::Exec()
{
    if (!HasViewer("SetRealScaleCommand"))
        return false;
    GetViewer()->SetRealScaleEnabled(realScaleEnabled_);
    GetViewer()->SetRealScale(realScale_);
    return true;
}

void SetRealScaleCommand::Serialize(flatbuffers::FlatBufferBuilder& builder) const
{
    Messages::SetRealScalePayloadBuilder payload(builder);
    payload.add_real_scale(realScale_);
    payload.add_real_scale_enabled(realScaleEnabled_);
    builder.Finish(payload.Finish());
}

bool SetRealScaleCommand::Deserialize(const uint8_t* bytes, size_t length)
{
    const auto* payload = VerifyPayload<Messages::SetRealScalePayload>(bytes, length);
    if (payload == nullptr)
        return false;
    realScaleEnabled_ = payload->real_scale_enabled();
    realScale_ = payload->real_scale();
    return true;
}

} // namespace HalvoViewer::Viewer
