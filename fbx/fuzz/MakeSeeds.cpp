// Writes binary variants (7400 raw, 7500 zlib) of ASCII FBX files, as fuzzing seeds.
// Usage: fbx_make_seeds OUT_DIR FILE...

#include "fbx/testing/FbxWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace HalvoViewer::Fbx::Testing;

int main(int argc, char** argv)
{
    // The output folder and at least one input are required, so two arguments are the minimum.
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s OUT_DIR FILE...\n", argv[0]);
        return 2;
    }
    std::filesystem::path out(argv[1]);
    std::filesystem::create_directories(out);
    for (int i = 2; i < argc; ++i)
    {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<WNode> tree;
        std::string error;
        // The first file that fails to parse ends the run; seeds already written for earlier files
        // stay.
        if (!AsciiToTree(text.str(), tree, error))
        {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
            return 1;
        }
        // The stem drops folder and extension: a/cube.fbx gives cube_7400.fbx and cube_7500z.fbx.
        // Inputs with the same stem overwrite each other's seeds.
        std::string stem = std::filesystem::path(argv[i]).stem().string();
        BinaryOptions raw{7400, false, 0};
        // A minimum of 0 bytes compresses even the smallest array.
        BinaryOptions packed{7500, true, 0};
        std::ofstream(out / (stem + "_7400.fbx"), std::ios::binary) << WriteBinary(tree, raw);
        std::ofstream(out / (stem + "_7500z.fbx"), std::ios::binary) << WriteBinary(tree, packed);
    }
    return 0;
}
