#pragma once

#include "viewer/Viewer.h"
#include "viewer/ViewerCommand.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace HalvoViewer::Importer
{
class Importer;
}

namespace HalvoViewer::Viewer
{

// Makes the importer that suits the file by its extension (".fbx" or ".obj", in any case), gives it
// the path and starts its load on a thread of its own. Null, with an error line, for any other
// extension.
std::unique_ptr<Importer::Importer> CreateImporter(const std::filesystem::path& path);

// Starts loading a scene file on the Viewer, with load options ("camera", "aim_length").
class OpenSceneCommand : public ViewerCommand
{
public:
    using OptionMap = std::unordered_map<std::string, std::string>;

    explicit OpenSceneCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeOpenScene; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override;
    // False when the path or the options are missing, or the path is not UTF-8 without NUL.
    bool Deserialize(const uint8_t* bytes, size_t length) override;

    void SetPath(const std::filesystem::path& path) { path_ = path; }
    const std::filesystem::path& GetPath() const { return path_; }
    // The value stored under the key; empty when the key is absent.
    std::string GetOption(const std::string& key) const;
    void SetOption(const std::string& key, const std::string& value) { options_[key] = value; }
    const OptionMap& GetOptions() const { return options_; }
    // The options handed to the Viewer: the "camera" name when not empty, the "aim_length" number
    // when its text starts with one that is finite and above zero (a warning line refuses the rest).
    SceneLoadOptions GetLoadOptions() const;

private:
    std::filesystem::path path_;
    OptionMap options_;
};

} // namespace HalvoViewer::Viewer
