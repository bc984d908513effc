#pragma once

#include "engine/core/Object.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace HalvoViewer::Engine::Core
{

// The whole content of one file, loaded at once.
class BinaryFile : public Object
{
    HALVO_TYPE()

public:
    explicit BinaryFile(std::string_view name) : Object(name) {}

    // Reads the whole regular file; on failure the previous data stays.
    bool Load(const std::filesystem::path& path);

    const uint8_t* GetData() const { return data_.data(); }
    uint64_t GetSize() const { return data_.size(); }

private:
    std::vector<uint8_t> data_;
};

} // namespace HalvoViewer::Engine::Core
