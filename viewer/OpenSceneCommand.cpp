#include "viewer/OpenSceneCommand.h"

#include "importer/FBXImporter.h"
#include "importer/OBJImporter.h"
#include "platform/Platform.h"
#include "viewer/CommandMessages.h"
#include "viewer/Viewer.h"

#include <charconv>
#include <spdlog/spdlog.h>
#include <string_view>
#include <vector>

namespace HalvoViewer::Viewer
{

namespace
{

std::string LowerAscii(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The path as UTF-8; empty when a Windows path holds what UTF-8 cannot carry (a lone surrogate).
std::string ToUtf8(const std::filesystem::path& path)
{
    try
    {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }
    catch (const std::exception&)
    {
        spdlog::error("OpenSceneCommand::Serialize(): Path is not convertible to UTF-8.");
        return {};
    }
}

template <class ConcreteImporter> std::unique_ptr<Importer::Importer> StartImport(const std::filesystem::path& path)
{
    auto importer = std::make_unique<ConcreteImporter>();
    importer->SetPath(path);
    importer->LoadAsync();
    return importer;
}

} // namespace

std::unique_ptr<Importer::Importer> CreateImporter(const std::filesystem::path& path)
{
    const std::string extension = LowerAscii(Platform::ToNarrow(path.filename().extension()));
    if (extension != ".fbx" && extension != ".obj")
    {
        spdlog::error("OpenSceneCommand::Exec(): Unknown 3D file type.");
        return nullptr;
    }
    // Opening a FIFO blocks until someone writes to it, and a device or a folder never ends like a
    // file does: the import thread would hang, and with it every later open and the program's end.
    // Such a path is refused here, before any thread starts. A path where nothing is yet is left to
    // the import, which fails on its own thread as for any file it cannot read. The readers judge
    // the file again as they open it, for what is put at the path after this look.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    {
        spdlog::error("OpenSceneCommand::Exec(): Not a regular file [{}].", Platform::ToNarrow(path));
        return nullptr;
    }
    if (extension == ".fbx")
        return StartImport<Importer::FBXImporter>(path);
    return StartImport<Importer::OBJImporter>(path);
}

std::string OpenSceneCommand::GetOption(const std::string& key) const
{
    const auto found = options_.find(key);
    return found != options_.end() ? found->second : std::string();
}

SceneLoadOptions OpenSceneCommand::GetLoadOptions() const
{
    SceneLoadOptions options;
    if (options_.empty())
        return options;
    std::string camera = GetOption("camera");
    if (!camera.empty())
        options.camera = std::move(camera);
    const std::string aimLength = GetOption("aim_length");
    if (!aimLength.empty())
    {
        float value = 0.0f;
        const auto parsed = std::from_chars(aimLength.data(), aimLength.data() + aimLength.size(), value,
                                            std::chars_format::general);
        if (parsed.ec == std::errc())
        {
            // Zero, negatives, infinity and NaN would turn every eye matrix into NaN.
            if (IsValidAimLength(value))
                options.aimLength = value;
            else
                spdlog::warn("OpenSceneCommand::Exec(): Invalid aim_length [{}].", aimLength);
        }
    }
    return options;
}

bool OpenSceneCommand::Exec()
{
    spdlog::trace("OpenSceneCommand::Exec(): Start [{}]", Platform::ToNarrow(path_));
    if (path_.empty())
    {
        spdlog::error("OpenSceneCommand::Exec(): Path is nullptr.");
        return false;
    }
    if (!HasViewer("OpenSceneCommand"))
        return false;
    Viewer* viewer = GetViewer();
    if (viewer->GetLoadingState() == 1)
    {
        spdlog::info("OpenSceneCommand::Exec(): Wait scene loading.");
        viewer->WaitForLoad(-1);
    }
    std::unique_ptr<Importer::Importer> importer = CreateImporter(path_);
    if (importer == nullptr)
    {
        spdlog::error("OpenSceneCommand::Exec(): Importer is nullptr.");
        return false;
    }
    viewer->OpenScene(std::move(importer), GetLoadOptions());
    return true;
}

void OpenSceneCommand::Serialize(flatbuffers::FlatBufferBuilder& builder) const
{
    const std::string pathText = ToUtf8(path_);
    const auto path = builder.CreateString(pathText);
    std::vector<flatbuffers::Offset<Messages::SceneOption>> entries;
    entries.reserve(options_.size());
    for (const auto& [key, value] : options_)
    {
        const auto keyOffset = builder.CreateString(key);
        const auto valueOffset = builder.CreateString(value);
        entries.push_back(Messages::CreateSceneOption(builder, keyOffset, valueOffset));
    }
    const auto options = builder.CreateVector(entries);
    builder.Finish(Messages::CreateOpenScenePayload(builder, path, options));
}

bool OpenSceneCommand::Deserialize(const uint8_t* bytes, size_t length)
{
    const auto* payload = VerifyPayload<Messages::OpenScenePayload>(bytes, length);
    if (payload == nullptr || payload->path() == nullptr || payload->options() == nullptr)
        return false;
    for (const auto* option : *payload->options())
    {
        if (option == nullptr || option->key() == nullptr || option->value() == nullptr)
            return false;
    }
    const std::string_view path = payload->path()->string_view();
    if (!IsValidUtf8Text(path))
    {
        spdlog::warn("OpenSceneCommand::Deserialize(): Path is not UTF-8 text without NUL.");
        return false;
    }
    try
    {
        path_ = std::filesystem::path(std::u8string(path.begin(), path.end()));
    }
    catch (const std::exception&)
    {
        spdlog::warn("OpenSceneCommand::Deserialize(): Path is not UTF-8 text without NUL.");
        return false;
    }
    options_.clear();
    for (const auto* option : *payload->options())
        options_[option->key()->str()] = option->value()->str();
    return true;
}

} // namespace HalvoViewer::Viewer
