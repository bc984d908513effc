/*
 * Drives the conversion of one FBX file into an engine scene and supplies the matrix and path
 * helpers that the steps share. Import clears the previous state, opens the file through the FBX
 * manager, importer and scene, then hands over to AnalyzeFbxScene. That runs in a fixed order:
 * triangulation, materials, the node tree, then the meshes, cameras and lights which the tree walk
 * has listed. The first step to fail ends the import with false, and what was built so far stays
 * until Clear or the destructor releases it.
 */
#include "importer/FbxSceneConverter.h"

#include "engine/scene/Material.h"
#include "engine/scene/Scene.h"
#include "platform/Platform.h"

#include <cmath>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Importer
{

using namespace HalvoViewer::Fbx;

namespace
{

// FBX keeps an axis or the translation in each row and glm keeps them in columns, so copying
// Get(c, r) to result[c][r] needs no further transpose. The translation in FBX row 3 lands in
// result[3].
template <typename Matrix> glm::mat4 ToGlm(const Matrix& matrix)
{
    glm::mat4 result(1.0f);
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
            result[c][r] = static_cast<float>(matrix.Get(c, r));
    }
    return result;
}

// The determinant of the upper 3x3 part: zero when an axis has collapsed.
double LinearDeterminant(const FbxAMatrix& m)
{
    // A mirrored matrix has a negative determinant and still counts as invertible: scales of 2, 3
    // and -1 give -6, while 2, 3 and 0 give 0.
    const double a = m.Get(0, 0), b = m.Get(1, 0), c = m.Get(2, 0);
    const double d = m.Get(0, 1), e = m.Get(1, 1), f = m.Get(2, 1);
    const double g = m.Get(0, 2), h = m.Get(1, 2), i = m.Get(2, 2);
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

bool IsFinite(const FbxMatrix& m)
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            if (!std::isfinite(m.Get(c, r)))
                return false;
        }
    }
    return true;
}

} // namespace

glm::mat4 ToGlmMatrix(const FbxAMatrix& matrix)
{
    return ToGlm(matrix);
}

glm::mat4 ToGlmMatrix(const FbxMatrix& matrix)
{
    return ToGlm(matrix);
}

std::filesystem::path PathFromUtf8(const std::string& text)
{
    // A path built from char8_t text is read as UTF-8 on every platform. Built from plain char it
    // would be read in the native narrow encoding, which on Windows is often a different one.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathToUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

FbxAMatrix ObjectTurn(FbxNode* node)
{
    FbxAMatrix turn;
    if (node->GetCamera() != nullptr && node->GetTarget() == nullptr)
    {
        FbxAMatrix y;
        // Turning the engine's view direction (0, 0, -1) by -90 degrees about Y gives (1, 0, 0),
        // the axis an FBX camera looks along.
        y.SetR(FbxVector4(0.0, -90.0, 0.0));
        turn = turn * y;
    }
    if (node->GetLight() != nullptr)
    {
        FbxAMatrix x;
        // Turning (0, 0, -1) by -90 degrees about X gives (0, -1, 0), the axis an FBX light shines
        // along.
        x.SetR(FbxVector4(-90.0, 0.0, 0.0));
        turn = turn * x;
    }
    return turn;
}

FbxAMatrix ObjectGlobal(FbxNode* node, const FbxAMatrix& global)
{
    // The turn stands on the right, so it acts in the node's own axes and leaves the node's
    // position unchanged.
    return global * ObjectTurn(node);
}

FbxMatrix ObjectLocalTransform(FbxNode* node, const FbxAMatrix& parentObjectGlobal,
                               const FbxAMatrix& objectGlobal, FbxTime time)
{
    const double determinant = LinearDeterminant(parentObjectGlobal);
    // NaN compares unequal to zero, so the finite check is needed as well.
    if (determinant != 0.0 && std::isfinite(determinant))
    {
        // The general FbxMatrix is used because an unevenly scaled parent and a rotated child can
        // give a product with shear.
        const FbxMatrix local = FbxMatrix(parentObjectGlobal).Inverse() * FbxMatrix(objectGlobal);
        if (IsFinite(local))
            return local;
    }
    // A parent scaled to nothing has no inverse: the child keeps its own transform, which is
    // what it is relative to that parent, instead of a matrix of NaN.
    FbxNode* parent = node->GetParent();
    const FbxAMatrix parentTurn = parent != nullptr ? ObjectTurn(parent) : FbxAMatrix();
    // With P for the parent's global and L for the node's local transform, the usual product is (P
    // * parentTurn) inverse * P * L * turn. P cancels out, which leaves this line and no need to
    // invert the collapsed matrix. A child at (1, 0, 0) below a turned camera ends up at (0, 0,
    // -1), straight ahead of it. If even this is not finite, the result is identity.
    const FbxMatrix own(parentTurn.Inverse() * node->EvaluateLocalTransform(time) * ObjectTurn(node));
    return IsFinite(own) ? own : FbxMatrix();
}

FbxSceneConverter::FbxSceneConverter(ProgressFunction progress) : progress_(std::move(progress)) {}

FbxSceneConverter::~FbxSceneConverter()
{
    Clear();
}

void FbxSceneConverter::Report(uint64_t step, const char* text) const
{
    if (progress_)
        progress_(step, text);
}

// The order matters: the record lists point into nodes_, and the records point into the FBX scene,
// so they go first. The FBX scene and importer are destroyed before the manager that they were
// created from. Resetting the pointers to null lets Clear run again, as it does at the start of
// Import and in the destructor. The triangulation and thread settings are kept.
void FbxSceneConverter::Clear()
{
    materials_.clear();
    meshNodes_.clear();
    cameraNodes_.clear();
    lightNodes_.clear();
    nodes_.clear();
    if (fbxScene_ != nullptr)
        fbxScene_->Destroy();
    if (fbxImporter_ != nullptr)
        fbxImporter_->Destroy();
    if (manager_ != nullptr)
        manager_->Destroy();
    fbxScene_ = nullptr;
    fbxImporter_ = nullptr;
    manager_ = nullptr;
    scene_.reset();
    defaultMaterialIndex_ = -1;
    folder_.clear();
}

// Can be called again on the same converter, which drops the earlier result. Check the return
// value and not GetScene: when AnalyzeFbxScene fails, scene_ already holds a partly filled scene.
bool FbxSceneConverter::Import(const std::filesystem::path& path)
{
    Clear();
    Report(0, "Import FBX File");

    std::error_code error;
    // The error_code overload does not throw; if the path cannot be made absolute, the given one
    // is used.
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    spdlog::info("Import FBX File.[{}]", Platform::ToNarrow(absolute));
    folder_ = absolute.parent_path();

    manager_ = FbxManager::Create();
    if (manager_ == nullptr)
    {
        spdlog::error("Importer::Import(): Failed to create FbxManager.");
        return false;
    }
    manager_->SetIOSettings(FbxIOSettings::Create(manager_, IOSROOT));

    fbxImporter_ = FbxImporter::Create(manager_, "");
    if (fbxImporter_ == nullptr)
    {
        spdlog::error("Importer::Import(): Failed to create FbxImporter.");
        return false;
    }
    // The -1 lets the SDK detect the file format itself. The SDK takes the file name as UTF-8.
    if (!fbxImporter_->Initialize(PathToUtf8(absolute).c_str(), -1, nullptr))
    {
        spdlog::error("Importer::Import(): Failed to initialize FbxImporter.");
        return false;
    }

    fbxScene_ = FbxScene::Create(manager_, "");
    if (fbxScene_ == nullptr || !fbxImporter_->Import(fbxScene_, false))
    {
        spdlog::error("Importer::Import(): Failed to import FbxImporter.");
        return false;
    }

    scene_ = std::make_shared<Engine::Scene::Scene>("");
    if (!AnalyzeFbxScene(fbxScene_, scene_.get()))
    {
        spdlog::error("Importer::Import(): Failed to AnalyzeFbxScene().");
        return false;
    }
    return true;
}

bool FbxSceneConverter::AnalyzeFbxScene(FbxScene* fbxScene, Engine::Scene::Scene* scene)
{
    spdlog::trace("Importer::AnalyzeFbxScene()");
    FbxNode* rootNode = fbxScene->GetRootNode();
    Engine::Scene::SceneObject* rootObject = scene->GetRoot();

    Report(1, "Triangulate");
    // This has to come before the later steps read any mesh, since the polygon meshes are replaced
    // within the scene.
    if (triangulate_)
    {
        // A polygon left larger than a triangle fails its mesh later, with its own message.
        FbxGeometryConverter converter(manager_);
        converter.Triangulate(fbxScene, true, false);
    }

    Report(2, "Analyze Materials");
    spdlog::trace("Analyze Materials");
    for (int i = 0; i < fbxScene->GetMaterialCount(); ++i)
    {
        // Any null or failed material ends the import, so materials_ has no gaps and index i
        // matches material i of the FBX scene.
        MaterialRecord record{fbxScene->GetMaterial(i), nullptr};
        if (record.source == nullptr || !AnalyzeFbxMaterial(record))
        {
            spdlog::error("Importer::AnalyzeFbxScene(): Failed to AnalyzeFbxMaterial().");
            return false;
        }
        materials_.push_back(std::move(record));
    }

    Report(3, "Analyze Nodes");
    spdlog::trace("Analyze Nodes");
    // The FBX root is mapped onto the engine scene's existing root object, which takes over its
    // name and matrix.
    if (rootNode == nullptr || !AnalyzeFbxNode(rootNode, rootObject))
    {
        spdlog::error("Importer::AnalyzeFbxScene(): Failed to AnalyzeFbxNode().");
        return false;
    }

    Report(4, "Analyze Meshes");
    spdlog::trace("Analyze Meshes");
    // Runs after the node walk because bones refer to NodeRecords, and a bone may lie anywhere in
    // the tree.
    for (NodeRecord* record : meshNodes_)
    {
        if (!AnalyzeFbxMesh(record))
        {
            spdlog::error("Importer::AnalyzeFbxScene(): Failed to AnalyzeFbxMesh().");
            return false;
        }
    }

    Report(5, "Analyze Cameras");
    spdlog::trace("Analyze Cameras");
    for (NodeRecord* record : cameraNodes_)
    {
        if (!AnalyzeFbxCamera(record))
        {
            spdlog::error("Importer::AnalyzeFbxScene(): Failed to AnalyzeFbxCamera().");
            return false;
        }
    }

    Report(6, "Analyze Lights");
    spdlog::trace("Analyze Lights");
    for (NodeRecord* record : lightNodes_)
    {
        if (!AnalyzeFbxLight(record))
        {
            spdlog::error("Importer::AnalyzeFbxScene(): Failed to AnalyzeFbxLight().");
            return false;
        }
    }
    return true;
}

} // namespace HalvoViewer::Importer
