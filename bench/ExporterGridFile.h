#pragma once

// The FBX files the FBX benchmarks read: exporter-like grids (see ExporterLikeGrid) written once per run to
// the temporary folder, one per grid side, and removed when the run ends.

#include "fbx/testing/FbxGrid.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace HalvoViewer::Bench
{

// Cells per side of the benchmark rows: a small grid (180,000 triangles) and a large one of the size of a
// detailed scanned or sculpted model (2,000,000 triangles).
inline constexpr int kSmallGrid = 300;
inline constexpr int kLargeGrid = 1000;

class ExporterGridFiles
{
public:
    static ExporterGridFiles& Get()
    {
        static ExporterGridFiles files;
        return files;
    }

    // The file of the grid with `side` cells per side, written on first use.
    const std::filesystem::path& Path(int side)
    {
        auto found = paths_.find(side);
        if (found == paths_.end())
        {
            const auto file = std::filesystem::temp_directory_path() /
                              ("halvo-bench-exporter-grid-" + std::to_string(side) + ".fbx");
            std::ofstream(file, std::ios::binary)
                << Fbx::Testing::WriteQuadGrid(Fbx::Testing::ExporterLikeGrid(side));
            found = paths_.emplace(side, file).first;
        }
        return found->second;
    }

    // Set HALVO_BENCH_KEEP_INPUT to keep the files, for reading them with other tools.
    ~ExporterGridFiles()
    {
        if (std::getenv("HALVO_BENCH_KEEP_INPUT") != nullptr)
            return;
        for (const auto& [side, path] : paths_)
        {
            std::error_code error;
            std::filesystem::remove(path, error);
        }
    }

private:
    ExporterGridFiles() = default;
    std::map<int, std::filesystem::path> paths_;
};

} // namespace HalvoViewer::Bench
