#include "viewer/CommandMessages.h"

#include "tests/viewer/commands/MessageBytes.h"
#include "viewer/ViewerCommands.h"

#include <cmath>
#include <functional>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace HalvoViewer::Viewer;
using HalvoViewer::Testing::Bytes;
using HalvoViewer::Testing::ReadLittle;
using HalvoViewer::Testing::RootTable;
using HalvoViewer::Testing::VtableEntries;
using HalvoViewer::Testing::WrittenFields;
namespace Messages = HalvoViewer::Messages;

namespace
{

std::vector<uint8_t> PayloadOf(const ViewerCommand& command)
{
    flatbuffers::FlatBufferBuilder builder;
    command.Serialize(builder);
    return Bytes(builder);
}

std::vector<uint8_t> RequestOf(const ViewerCommand& command)
{
    flatbuffers::FlatBufferBuilder payload;
    flatbuffers::FlatBufferBuilder envelope;
    WriteCommandRequest(command, payload, envelope);
    return Bytes(envelope);
}

// A request envelope written field by field, so that tests can leave out or change what a
// well-behaved writer never would.
struct RawRequest
{
    std::optional<uint8_t> tag = kCommandMessageTag;
    bool body = true;
    std::optional<int32_t> type = CommandTypeGetViewerState;
    bool payload = true;

    std::vector<uint8_t> Build() const
    {
        flatbuffers::FlatBufferBuilder builder;
        builder.ForceDefaults(true);
        flatbuffers::Offset<flatbuffers::Vector<uint8_t>> bytes;
        if (payload)
            bytes = builder.CreateVector(std::vector<uint8_t>{});
        flatbuffers::Offset<void> message;
        if (body)
        {
            Messages::CommandMessageBuilder table(builder);
            if (payload)
                table.add_payload(bytes);
            if (type)
                table.add_type(*type);
            message = table.Finish().Union();
        }
        Messages::RequestEnvelopeBuilder envelope(builder);
        if (body)
            envelope.add_body(message);
        if (tag)
            builder.AddElement<uint8_t>(Messages::RequestEnvelope::VT_BODY_TYPE, *tag);
        builder.Finish(envelope.Finish());
        return Bytes(builder);
    }
};

} // namespace

TEST(CommandMessagesTest, EveryTypeMakesItsCommandAndRoundTripsThroughARequest)
{
    for (int32_t type = 1; type <= 14; ++type)
    {
        SCOPED_TRACE(type);
        std::unique_ptr<ViewerCommand> command = CreateViewerCommand(type, nullptr);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->GetCommandType(), type);
        const std::vector<uint8_t> request = RequestOf(*command);
        CommandRequest read;
        ASSERT_EQ(ReadRequest(request.data(), request.size(), read), RequestStatus::Ok);
        EXPECT_EQ(read.type, type);
        EXPECT_EQ(std::vector<uint8_t>(read.payload, read.payload + read.payloadSize), PayloadOf(*command));
        std::unique_ptr<ViewerCommand> copy = CreateViewerCommand(type, nullptr);
        EXPECT_TRUE(copy->Deserialize(read.payload, read.payloadSize));
    }
    for (int32_t type : {0, -1, 15, std::numeric_limits<int32_t>::max()})
        EXPECT_EQ(CreateViewerCommand(type, nullptr), nullptr) << type;
}

TEST(CommandMessagesTest, EnvelopeAndMessageFieldsSitWhereTheWireFormatPutsThem)
{
    SetClippingCommand command(nullptr);
    command.SetClipMode(2);
    const std::vector<uint8_t> request = RequestOf(command);
    const size_t envelope = RootTable(request);
    const std::vector<uint16_t> envelopeEntries = VtableEntries(request, envelope);
    ASSERT_EQ(envelopeEntries.size(), 2u);
    ASSERT_NE(envelopeEntries[0], 0);
    EXPECT_EQ(request[envelope + envelopeEntries[0]], 2); // union tag: command message
    ASSERT_NE(envelopeEntries[1], 0);
    const size_t messageAt = envelope + envelopeEntries[1];
    const size_t message = messageAt + ReadLittle<uint32_t>(request, messageAt);
    const std::vector<uint16_t> messageEntries = VtableEntries(request, message);
    ASSERT_EQ(messageEntries.size(), 2u);
    EXPECT_EQ(ReadLittle<int32_t>(request, message + messageEntries[0]), 13);
    const size_t vectorAt = message + messageEntries[1];
    const size_t vector = vectorAt + ReadLittle<uint32_t>(request, vectorAt);
    const std::vector<uint8_t> payload = PayloadOf(command);
    ASSERT_EQ(ReadLittle<uint32_t>(request, vector), payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), request.begin() + static_cast<long>(vector) + 4));
}

TEST(CommandMessagesTest, ScalarFieldsEqualToTheirDefaultAreLeftOut)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<ViewerCommand>()> make;
        std::vector<int> fields;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto frame = [](int32_t f, float fps)
    {
        auto c = std::make_unique<SetAnimationFrameCommand>(nullptr);
        c->SetFrame(f);
        c->SetFps(fps);
        return c;
    };
    auto aim = [](float length)
    {
        auto c = std::make_unique<SetCameraAimLengthCommand>(nullptr);
        c->SetLength(length);
        return c;
    };
    auto clipping = [](int32_t mode, int32_t flag)
    {
        auto c = std::make_unique<SetClippingCommand>(nullptr);
        c->SetClipMode(mode);
        c->SetClipFlag(flag);
        return c;
    };
    auto realScale = [](bool enabled, bool on)
    {
        auto c = std::make_unique<SetRealScaleCommand>(nullptr);
        c->SetRealScaleEnabled(enabled);
        c->SetRealScale(on);
        return c;
    };
    auto edit = [](bool enable)
    {
        auto c = std::make_unique<EditCameraAimCommand>(nullptr);
        c->SetEnable(enable);
        return c;
    };
    const std::vector<Case> cases = {
        {"frame 0 at 0 fps", [&] { return frame(0, 0.0f); }, {}},
        {"frame 30 at 60 fps", [&] { return frame(30, 60.0f); }, {0, 1}},
        {"frame 0 at NaN fps", [&] { return frame(0, nan); }, {1}},
        {"frame 5 at 0 fps", [&] { return frame(5, 0.0f); }, {0}},
        {"aim length 0", [&] { return aim(0.0f); }, {}},
        {"aim length NaN", [&] { return aim(nan); }, {0}},
        {"aim length 100 (class default)", [&] { return aim(100.0f); }, {0}},
        {"aim editing off", [&] { return edit(false); }, {}},
        {"aim editing on", [&] { return edit(true); }, {0}},
        {"clipping 0 0", [&] { return clipping(0, 0); }, {}},
        {"clipping 2 1", [&] { return clipping(2, 1); }, {0, 1}},
        {"clipping flag only", [&] { return clipping(0, 1); }, {1}},
        {"real scale off off", [&] { return realScale(false, false); }, {}},
        {"real scale on off", [&] { return realScale(true, false); }, {0}},
        {"real scale off on", [&] { return realScale(false, true); }, {1}},
        {"object transform without object",
         [] { return std::make_unique<SetObjectTransformCommand>(nullptr); },
         {0, 1}},
        {"camera without object", [] { return std::make_unique<SelectCamera>(nullptr); }, {0}},
        {"scene without options", [] { return std::make_unique<OpenSceneCommand>(nullptr); }, {0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> payload = PayloadOf(*c.make());
        EXPECT_EQ(WrittenFields(payload, RootTable(payload)), c.fields);
    }
    for (int32_t type : {3, 4, 6, 10, 11, 12})
    {
        SCOPED_TRACE(type);
        const std::vector<uint8_t> payload = PayloadOf(*CreateViewerCommand(type, nullptr));
        const size_t table = RootTable(payload);
        EXPECT_TRUE(VtableEntries(payload, table).empty());
        EXPECT_EQ(ReadLittle<uint16_t>(payload, table - ReadLittle<int32_t>(payload, table) + 2),
                  4u); // empty table
    }
}

TEST(CommandMessagesTest, AbsentScalarsReadAsWireDefaultsNotClassDefaults)
{
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Messages::CreateEmptyPayload(builder));
    const std::vector<uint8_t> empty = Bytes(builder);

    SetAnimationFrameCommand frame(nullptr);
    frame.SetFrame(9);
    ASSERT_TRUE(frame.Deserialize(empty.data(), empty.size()));
    EXPECT_EQ(frame.GetFrame(), 0);
    EXPECT_EQ(frame.GetFps(), 0.0f);

    SetCameraAimLengthCommand aim(nullptr);
    ASSERT_TRUE(aim.Deserialize(empty.data(), empty.size()));
    EXPECT_EQ(aim.GetLength(), 0.0f);

    SetRealScaleCommand realScale(nullptr);
    realScale.SetRealScaleEnabled(true);
    realScale.SetRealScale(true);
    ASSERT_TRUE(realScale.Deserialize(empty.data(), empty.size()));
    EXPECT_FALSE(realScale.IsRealScaleEnabled());
    EXPECT_FALSE(realScale.IsRealScale());

    SetClippingCommand clipping(nullptr);
    clipping.SetClipMode(2);
    ASSERT_TRUE(clipping.Deserialize(empty.data(), empty.size()));
    EXPECT_EQ(clipping.GetClipMode(), 0);
    EXPECT_EQ(clipping.GetClipFlag(), 0);
}

TEST(CommandMessagesTest, ScalarPayloadsRoundTripAndABoolIsTrueForAnyByteButZero)
{
    SetAnimationFrameCommand frame(nullptr);
    frame.SetFrame(-7);
    frame.SetFps(std::numeric_limits<float>::quiet_NaN());
    std::vector<uint8_t> payload = PayloadOf(frame);
    SetAnimationFrameCommand frameRead(nullptr);
    ASSERT_TRUE(frameRead.Deserialize(payload.data(), payload.size()));
    EXPECT_EQ(frameRead.GetFrame(), -7);
    EXPECT_TRUE(std::isnan(frameRead.GetFps()));

    SetClippingCommand clipping(nullptr);
    clipping.SetClipMode(2);
    clipping.SetClipFlag(1);
    payload = PayloadOf(clipping);
    SetClippingCommand clippingRead(nullptr);
    ASSERT_TRUE(clippingRead.Deserialize(payload.data(), payload.size()));
    EXPECT_EQ(clippingRead.GetClipMode(), 2);
    EXPECT_EQ(clippingRead.GetClipFlag(), 1);

    SetRealScaleCommand realScale(nullptr);
    realScale.SetRealScaleEnabled(true);
    realScale.SetRealScale(true);
    payload = PayloadOf(realScale);
    const size_t table = RootTable(payload);
    const std::vector<uint16_t> entries = VtableEntries(payload, table);
    ASSERT_EQ(entries.size(), 2u);
    payload[table + entries[0]] = 0x80;
    payload[table + entries[1]] = 2;
    SetRealScaleCommand realScaleRead(nullptr);
    ASSERT_TRUE(realScaleRead.Deserialize(payload.data(), payload.size()));
    EXPECT_TRUE(realScaleRead.IsRealScaleEnabled());
    EXPECT_TRUE(realScaleRead.IsRealScale());
}

TEST(CommandMessagesTest, TransformPayloadCarriesTheMatrixColumnByColumn)
{
    SetObjectTransformCommand command(nullptr);
    glm::mat4 matrix(1.0f);
    for (int i = 0; i < 16; ++i)
        glm::value_ptr(matrix)[i] = static_cast<float>(i) + 0.5f;
    command.SetMatrix(matrix);
    const std::vector<uint8_t> payload = PayloadOf(command);
    const size_t table = RootTable(payload);
    const std::vector<uint16_t> entries = VtableEntries(payload, table);
    ASSERT_EQ(entries.size(), 2u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(ReadLittle<float>(payload, table + entries[1] + 4 * i), static_cast<float>(i) + 0.5f) << i;
    EXPECT_EQ(matrix[3][0], 12.5f); // the translation sits in elements 12 to 14

    SetObjectTransformCommand read(nullptr);
    ASSERT_TRUE(read.Deserialize(payload.data(), payload.size()));
    EXPECT_EQ(read.GetMatrix(), matrix);
    EXPECT_EQ(read.GetObject(), nullptr); // no Viewer, no scene to find a name in
}

TEST(CommandMessagesTest, OpenScenePayloadCarriesTheUtf8PathAndOptionsInVectorOrder)
{
    OpenSceneCommand command(nullptr);
    command.SetPath(std::filesystem::path(u8"szenen/B\u00fchne \u65e5\u672c.fbx"));
    command.SetOption("camera", "Cam");
    command.SetOption("aim_length", "12.5");
    const std::vector<uint8_t> payload = PayloadOf(command);
    const auto* table = flatbuffers::GetRoot<Messages::OpenScenePayload>(payload.data());
    EXPECT_EQ(table->path()->str(), "szenen/B\xC3\xBChne \xE6\x97\xA5\xE6\x9C\xAC.fbx");
    ASSERT_EQ(table->options()->size(), 2u);

    OpenSceneCommand read(nullptr);
    ASSERT_TRUE(read.Deserialize(payload.data(), payload.size()));
    EXPECT_EQ(read.GetPath(), command.GetPath());
    EXPECT_EQ(read.GetOptions(), command.GetOptions());

    // A duplicate key keeps its later value; an option's bytes are taken as they are.
    flatbuffers::FlatBufferBuilder builder;
    const std::string raw("\xFF\0x", 3);
    std::vector<flatbuffers::Offset<Messages::SceneOption>> options = {
        Messages::CreateSceneOptionDirect(builder, "camera", "First"),
        Messages::CreateSceneOptionDirect(builder, "camera", "Second"),
        Messages::CreateSceneOption(builder, builder.CreateString("key"), builder.CreateString(raw)),
    };
    builder.Finish(Messages::CreateOpenScenePayloadDirect(builder, "", &options));
    const std::vector<uint8_t> duplicate = Bytes(builder);
    ASSERT_TRUE(read.Deserialize(duplicate.data(), duplicate.size()));
    EXPECT_EQ(read.GetOption("camera"), "Second");
    EXPECT_EQ(read.GetOption("key"), raw);
    EXPECT_EQ(read.GetOptions().size(), 2u);
    EXPECT_TRUE(read.GetPath().empty());
}

TEST(CommandMessagesTest, PayloadsWithoutTheFieldsTheirReaderNeedsAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void(flatbuffers::FlatBufferBuilder&)> build;
        int32_t type;
    };
    const std::vector<Case> cases = {
        {"scene without path",
         [](auto& b)
         {
             auto options = b.CreateVector(std::vector<flatbuffers::Offset<Messages::SceneOption>>{});
             b.Finish(Messages::CreateOpenScenePayload(b, 0, options));
         },
         CommandTypeOpenScene},
        {"scene without options",
         [](auto& b) { b.Finish(Messages::CreateOpenScenePayloadDirect(b, "a.obj")); }, CommandTypeOpenScene},
        {"option without value",
         [](auto& b)
         {
             std::vector<flatbuffers::Offset<Messages::SceneOption>> o = {
                 Messages::CreateSceneOptionDirect(b, "camera", nullptr)};
             b.Finish(Messages::CreateOpenScenePayloadDirect(b, "a.obj", &o));
         },
         CommandTypeOpenScene},
        {"transform without name",
         [](auto& b)
         {
             Messages::Matrix4x4 m;
             b.Finish(Messages::CreateSetObjectTransformPayload(b, 0, &m));
         },
         CommandTypeSetObjectTransform},
        {"transform without matrix",
         [](auto& b) { b.Finish(Messages::CreateSetObjectTransformPayloadDirect(b, "Box", nullptr)); },
         CommandTypeSetObjectTransform},
        {"camera without name", [](auto& b) { b.Finish(Messages::CreateSelectCameraPayload(b)); },
         CommandTypeSelectCamera},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        flatbuffers::FlatBufferBuilder builder;
        c.build(builder);
        const std::vector<uint8_t> payload = Bytes(builder);
        EXPECT_FALSE(CreateViewerCommand(c.type, nullptr)->Deserialize(payload.data(), payload.size()));
    }
    // Bytes that are no buffer at all, for every command that reads its payload.
    const std::vector<uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4};
    for (int32_t type : {1, 2, 5, 7, 8, 9, 13, 14})
    {
        SCOPED_TRACE(type);
        EXPECT_FALSE(CreateViewerCommand(type, nullptr)->Deserialize(garbage.data(), garbage.size()));
        EXPECT_FALSE(CreateViewerCommand(type, nullptr)->Deserialize(garbage.data(), 0));
    }
}

TEST(CommandMessagesTest, ScenePathMustBeUtf8WithoutNul)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"model.fbx", true},
        {"B\xC3\xBChne.fbx", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC.obj", true},
        {"\xF0\x9F\x98\x80.obj", true},
        {"\xF4\x8F\xBF\xBF", true}, // U+10FFFF
        {std::string("a\0b.fbx", 7), false},
        {"\xC3\x28.fbx", false},     // continuation missing
        {"\xC0\xAF.fbx", false},     // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong, three bytes
        {"\xED\xA0\x80.fbx", false}, // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // cut short at the end
        {"\x80.fbx", false},         // stray continuation
        {"\xFF.fbx", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(IsValidUtf8Text(c.text), c.valid);
        flatbuffers::FlatBufferBuilder builder;
        const auto path = builder.CreateString(c.text);
        const auto options = builder.CreateVector(std::vector<flatbuffers::Offset<Messages::SceneOption>>{});
        builder.Finish(Messages::CreateOpenScenePayload(builder, path, options));
        OpenSceneCommand command(nullptr);
        EXPECT_EQ(command.Deserialize(builder.GetBufferPointer(), builder.GetSize()), c.valid);
    }
}

TEST(CommandMessagesTest, RequestsWithoutACommandMessageTypeOrPayloadAreUndecodable)
{
    struct Case
    {
        const char* name;
        RawRequest request;
        RequestStatus status;
    };
    const std::vector<Case> cases = {
        {"well-formed", {}, RequestStatus::Ok},
        {"tag 1", {.tag = 1}, RequestStatus::WrongBody},
        {"tag 0", {.tag = 0}, RequestStatus::WrongBody},
        {"tag 3", {.tag = 3}, RequestStatus::WrongBody},
        {"no tag", {.tag = std::nullopt}, RequestStatus::WrongBody},
        {"no body", {.body = false}, RequestStatus::WrongBody},
        {"no type", {.type = std::nullopt}, RequestStatus::NoCommandType},
        {"no payload", {.payload = false}, RequestStatus::NoPayload},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.request.Build();
        CommandRequest read;
        EXPECT_EQ(ReadRequest(bytes.data(), bytes.size(), read), c.status);
    }
    // A type of 0 written out is read like any other: it names no command.
    const std::vector<uint8_t> zero = RawRequest{.type = 0}.Build();
    CommandRequest read;
    ASSERT_EQ(ReadRequest(zero.data(), zero.size(), read), RequestStatus::Ok);
    EXPECT_EQ(CreateViewerCommand(read.type, nullptr), nullptr);

    // Cut short anywhere, or not a buffer at all.
    const std::vector<uint8_t> whole = RawRequest{}.Build();
    for (size_t length = 0; length < whole.size(); ++length)
        EXPECT_EQ(ReadRequest(whole.data(), length, read), RequestStatus::Malformed) << length;
    std::vector<uint8_t> wild = whole;
    wild[0] = 0xF0;
    EXPECT_EQ(ReadRequest(wild.data(), wild.size(), read), RequestStatus::Malformed);
    EXPECT_EQ(ReadRequest(nullptr, 0, read), RequestStatus::Malformed);
}

TEST(CommandMessagesTest, FieldsANewerWriterAppendsAreIgnored)
{
    flatbuffers::FlatBufferBuilder builder;
    const auto payload = builder.CreateVector(std::vector<uint8_t>{});
    const auto extra = builder.CreateString("newer");
    const flatbuffers::uoffset_t start = builder.StartTable();
    builder.AddOffset(Messages::CommandMessage::VT_PAYLOAD, payload);
    builder.AddOffset(8, extra); // field 2
    builder.AddElement<int32_t>(Messages::CommandMessage::VT_TYPE, CommandTypeGetViewerState, 0);
    const flatbuffers::Offset<void> message(builder.EndTable(start));
    Messages::RequestEnvelopeBuilder envelope(builder);
    envelope.add_body(message);
    envelope.add_body_type(Messages::RequestBody::CommandMessage);
    builder.Finish(envelope.Finish());
    CommandRequest read;
    ASSERT_EQ(ReadRequest(builder.GetBufferPointer(), builder.GetSize(), read), RequestStatus::Ok);
    EXPECT_EQ(read.type, CommandTypeGetViewerState);
}

TEST(CommandMessagesTest, ReplyLeavesOutAZeroResultAndAlwaysCarriesTheMessage)
{
    flatbuffers::FlatBufferBuilder builder;
    BuildReply(builder, 0, "");
    std::vector<uint8_t> bytes = Bytes(builder);
    EXPECT_EQ(WrittenFields(bytes, RootTable(bytes)), std::vector<int>{1});
    ReplyRecord reply{7, "old"};
    ASSERT_TRUE(ReadReply(bytes.data(), bytes.size(), reply));
    EXPECT_EQ(reply.result, 0);
    EXPECT_EQ(reply.message, "");

    builder.Clear();
    BuildReply(builder, 1, "");
    bytes = Bytes(builder);
    EXPECT_EQ(WrittenFields(bytes, RootTable(bytes)), (std::vector<int>{0, 1}));
    ASSERT_TRUE(ReadReply(bytes.data(), bytes.size(), reply));
    EXPECT_EQ(reply.result, 1);

    // An unreadable reply leaves the record as it was.
    reply = {5, "kept"};
    EXPECT_FALSE(ReadReply(bytes.data(), 3, reply));
    EXPECT_EQ(reply.result, 5);
    EXPECT_EQ(reply.message, "kept");
}

TEST(CommandMessagesTest, FrameTicksAreRoundedFromSinglePrecisionAndStayInsideTheTickRange)
{
    struct Case
    {
        int32_t frame;
        float fps;
        std::optional<int64_t> ticks;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {30, 60.0f, 6000},
        {1, 24.0f, 500},
        {-1, 60.0f, -199},
        {0, 60.0f, 0},
        {1, 0.0f, std::nullopt}, // infinite
        {0, 0.0f, std::nullopt}, // not a number
        {1, inf, 0},             // 0 seconds
        {1, 1e-14f, 1200000000000000000},
        {1, 1e-15f, std::nullopt}, // 1.2e19 ticks: beyond the signed 64-bit range
        {-1, 1e-15f, std::nullopt},
        {std::numeric_limits<int32_t>::max(), 1e-20f, std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.frame << " at " << c.fps);
        const std::optional<int64_t> ticks = SetAnimationFrameCommand::FrameToTicks(c.frame, c.fps);
        ASSERT_EQ(ticks.has_value(), c.ticks.has_value());
        if (ticks)
        {
            EXPECT_NEAR(static_cast<double>(*ticks), static_cast<double>(*c.ticks),
                        std::abs(*c.ticks * 1e-6));
        }
    }
}
