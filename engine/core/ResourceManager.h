#pragma once

#include "engine/core/Subsystem.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace HalvoViewer::Engine::Core
{

class BinaryFile;

// Finds read-only data files (shader sources, overlay images) by relative name in an
// ordered list of search directories, by default "Resources" beside the executable.
class ResourceManager : public Subsystem
{
    HALVO_TYPE()

public:
    ResourceManager();

    void Initialize();
    void AddSearchDirectory(const std::filesystem::path& directory);

    // Full path of the first candidate that exists; empty when none does.
    std::filesystem::path FindResource(std::string_view name) const;
    // The first candidate that exists and loads; empty when none does.
    std::shared_ptr<BinaryFile> LoadFile(std::string_view name) const;

private:
    std::vector<std::filesystem::path> searchDirectories_;
};

} // namespace HalvoViewer::Engine::Core
