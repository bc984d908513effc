/*
 * Builds a LoadedScene, which is a manager with its importer and scene, from a file, a named
 * fixture or a text in memory. Fixtures are ASCII; a binary variant is made by parsing the text
 * into a tree and writing that tree out. A failed load still returns an object, whose two flags
 * tell how far it came, while a text that cannot be parsed for a binary variant throws.
 */
#include "tests/fbx/FbxTestSupport.h"

#include "fbx/testing/FbxWriter.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace HalvoViewer::Fbx::Testing
{

const char* VariantName(Variant v)
{
    switch (v)
    {
    case Variant::Ascii:
        return "ascii";
    case Variant::Binary7400:
        return "binary 7400";
    case Variant::Binary7500Zlib:
        return "binary 7500 zlib";
    }
    return "?";
}

LoadedScene::LoadedScene()
{
    manager = FbxManager::Create();
    manager->SetIOSettings(FbxIOSettings::Create(manager, IOSROOT));
    importer = FbxImporter::Create(manager, "");
    scene = FbxScene::Create(manager, "");
}

// The importer and the scene were created on the manager and are not destroyed one by one.
// Pointers taken from the scene must not be used after this.
LoadedScene::~LoadedScene()
{
    manager->Destroy();
}

FbxNode* LoadedScene::Node(const char* name) const
{
    for (int i = 0; i < scene->GetNodeCount(); ++i)
    {
        if (std::string(scene->GetNode(i)->GetName()) == name)
            return scene->GetNode(i);
    }
    return nullptr;
}

std::string FixturePath(const std::string& name)
{
    return std::string(HALVO_FBX_FIXTURES) + "/" + name;
}

namespace
{
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string BinaryFrom(const std::string& ascii, Variant v)
{
    std::vector<WNode> tree;
    std::string error;
    if (!AsciiToTree(ascii, tree, error))
        throw std::runtime_error("fixture does not parse: " + error);
    BinaryOptions options;
    // Both callers handle Ascii themselves, so whatever is not Binary7400 here is the 7500
    // variant.
    options.version = v == Variant::Binary7400 ? 7400 : 7500;
    options.compress = v == Variant::Binary7500Zlib;
    return WriteBinary(tree, options);
}
} // namespace

std::string VariantPath(const std::string& fixture, Variant v)
{
    if (v == Variant::Ascii)
        return FixturePath(fixture);
    std::filesystem::path dir = std::filesystem::path(HALVO_FBX_BINARY_FIXTURES);
    std::filesystem::create_directories(dir);
    std::string suffix = v == Variant::Binary7400 ? "_7400" : "_7500z";
    std::filesystem::path out = dir / (std::filesystem::path(fixture).stem().string() + suffix + ".fbx");
    // Written on each call. The stream is a temporary that closes at the end of the statement, so
    // the file is complete before its path is returned.
    std::ofstream(out, std::ios::binary) << BinaryFrom(ReadAll(FixturePath(fixture)), v);
    return out.string();
}

std::unique_ptr<LoadedScene> LoadFile(const std::string& path)
{
    auto loaded = std::make_unique<LoadedScene>();
    loaded->initialized = loaded->importer->Initialize(path.c_str(), -1, nullptr);
    // The && keeps Import from running on an importer that failed to initialize.
    loaded->imported = loaded->initialized && loaded->importer->Import(loaded->scene);
    return loaded;
}

std::unique_ptr<LoadedScene> LoadFixture(const std::string& fixture, Variant v)
{
    return LoadFile(VariantPath(fixture, v));
}

std::unique_ptr<LoadedScene> LoadText(const std::string& text, Variant v)
{
    std::string bytes = v == Variant::Ascii ? text : BinaryFrom(text, v);
    auto loaded = std::make_unique<LoadedScene>();
    // The buffer is a local of this function, so the import is done here, while it still exists.
    loaded->initialized = loaded->importer->InitializeFromMemory(bytes.data(), bytes.size(), "inline");
    loaded->imported = loaded->initialized && loaded->importer->Import(loaded->scene);
    return loaded;
}

} // namespace HalvoViewer::Fbx::Testing
