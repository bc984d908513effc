#pragma once

// Loading helpers shared by the FBX layer's tests: fixtures in ASCII and in binary variants written from
// them.

#include "fbx/Fbx.h"

#include <memory>
#include <string>
#include <vector>

namespace HalvoViewer::Fbx::Testing
{

enum class Variant
{
    Ascii,
    Binary7400,    // 32-bit record headers, raw arrays
    Binary7500Zlib // 64-bit record headers, zlib arrays
};

inline const std::vector<Variant> kAllVariants = {Variant::Ascii, Variant::Binary7400,
                                                  Variant::Binary7500Zlib};

const char* VariantName(Variant v);

struct LoadedScene
{
    FbxManager* manager = nullptr;
    FbxImporter* importer = nullptr;
    FbxScene* scene = nullptr;
    bool initialized = false;
    bool imported = false;

    LoadedScene();
    ~LoadedScene();
    LoadedScene(const LoadedScene&) = delete;
    LoadedScene& operator=(const LoadedScene&) = delete;

    FbxNode* Node(const char* name) const;
    template <class T> T* Object(const char* name) const { return scene->FindSrcObject<T>(name); }
};

std::string FixturePath(const std::string& name);
// The fixture in the given variant, written next to the other build outputs on first use.
std::string VariantPath(const std::string& fixture, Variant v);
std::unique_ptr<LoadedScene> LoadFile(const std::string& path);
std::unique_ptr<LoadedScene> LoadFixture(const std::string& fixture, Variant v);
std::unique_ptr<LoadedScene> LoadText(const std::string& text, Variant v);

} // namespace HalvoViewer::Fbx::Testing
