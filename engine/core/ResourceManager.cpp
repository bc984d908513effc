/*
 * Loads data files whole into memory and maps relative names to paths. The manager keeps search
 * directories in the order they were added, and an earlier one wins. FindResource stops at the
 * first candidate that exists, whereas LoadFile goes on to the next directory when
 * BinaryFile::Load fails. Nothing is cached, so each successful LoadFile call reads the file anew.
 */
#include "engine/core/ResourceManager.h"

#include "engine/core/BinaryFile.h"
#include "platform/Platform.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <new>
#include <system_error>

namespace HalvoViewer::Engine::Core
{

HALVO_DEFINE_TYPE(BinaryFile, "BinaryFile", Object)
HALVO_DEFINE_TYPE(ResourceManager, "ResourceManager", Subsystem)

namespace
{

// Exists as anything the file system knows (file, directory, link); errors count as absent.
bool Exists(const std::filesystem::path& path)
{
    // symlink_status looks at a link itself, so a link without a target counts as present; Load
    // then rejects it, as is_regular_file follows links.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) && !error;
}

} // namespace

bool BinaryFile::Load(const std::filesystem::path& path)
{
    const std::string narrowPath = Platform::ToNarrow(path);

    // A stream opens a directory on some systems; only regular files count as openable.
    std::error_code error;
    std::ifstream stream;
    if (std::filesystem::is_regular_file(path, error) && !error)
        stream.open(path, std::ios::in | std::ios::binary);
    if (!stream.is_open())
    {
        spdlog::error("Failed to open file [{}]", narrowPath);
        return false;
    }
    spdlog::info("Resource found. [{}]", narrowPath);

    auto readError = []
    {
        spdlog::error("Failed: BinaryFile::Load() [Read error]");
        return false;
    };

    stream.seekg(0, std::ios::end);
    // tellg returns -1 on failure; otherwise the offset at the end is the size in bytes, as the
    // stream is binary.
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (size < 0 || !stream)
        return readError();

    std::vector<uint8_t> buffer;
    try
    {
        // A size that memory cannot hold throws; both exceptions become an ordinary read error
        // here.
        buffer.resize(static_cast<size_t>(size));
    }
    catch (const std::bad_alloc&)
    {
        return readError();
    }
    catch (const std::length_error&)
    {
        return readError();
    }
    stream.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(size));
    // A short read (the file shrank meanwhile) is as much a failure as a hard error.
    if (stream.bad() || stream.gcount() != static_cast<std::streamsize>(size))
        return readError();

    // Replaced at the very end, so a failed load leaves earlier contents in place. An empty file
    // succeeds with an empty buffer.
    data_ = std::move(buffer);
    return true;
}

ResourceManager::ResourceManager() : Subsystem("ResourceManger")
{
}

void ResourceManager::Initialize()
{
    const std::filesystem::path executable = Platform::GetExecutablePath();
    AddSearchDirectory(executable.parent_path() / "Resources");
}

void ResourceManager::AddSearchDirectory(const std::filesystem::path& directory)
{
    spdlog::info("Add resource search directory. [{}]", Platform::ToNarrow(directory));
    // Duplicates are kept, so calling Initialize twice lists its directory twice.
    searchDirectories_.push_back(directory);
}

std::filesystem::path ResourceManager::FindResource(std::string_view name) const
{
    const std::filesystem::path relative = Platform::FromNarrow(name);
    for (const auto& directory : searchDirectories_)
    {
        std::filesystem::path candidate = directory / relative;
        if (Exists(candidate))
            return candidate;
    }
    return {};
}

std::shared_ptr<BinaryFile> ResourceManager::LoadFile(std::string_view name) const
{
    const std::filesystem::path relative = Platform::FromNarrow(name);
    for (const auto& directory : searchDirectories_)
    {
        const std::filesystem::path candidate = directory / relative;
        if (!Exists(candidate))
            continue;
        auto file = std::make_shared<BinaryFile>("");
        if (file->Load(candidate))
            return file;
    }
    // Also reached when candidates exist but none of them loads.
    spdlog::warn("Resouce not found. [{}]", name);
    return nullptr;
}

} // namespace HalvoViewer::Engine::Core
