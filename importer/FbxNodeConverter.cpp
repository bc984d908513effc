// Nodes, cameras and lights of the FBX scene converter.

#include "engine/scene/CameraComponent.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/SceneObject.h"
#include "importer/FbxSceneConverter.h"

#include <cmath>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Importer
{

using namespace HalvoViewer::Fbx;

namespace
{

constexpr double kRadiansToDegrees = 57.29577951308232;

// The node's global transform from its parent's: the same matrix as EvaluateGlobalTransform, without
// walking up to the root again for every node.
FbxAMatrix GlobalTransform(FbxNode* node, const FbxAMatrix& parentGlobal, int ancestors)
{
    // The root has zero ancestors and the count grows by one per level. Up to the limit the
    // sampler builds on parentGlobal; past it, that matrix is ignored and the node is evaluated on
    // its own.
    if (ancestors > FbxNodeSampler::kMaxAncestors)
        return node->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot, false, false);
    const FbxNodeSampler sampler(node);
    return sampler.Global(FBXSDK_TIME_INFINITE, sampler.Local(FBXSDK_TIME_INFINITE), parentGlobal);
}

} // namespace

// Prepares the starting values for the recursive overload below. AnalyzeFbxScene passes the root
// node, which has no parent, so both matrices start as identity and the ancestor count as 0. A
// node further down gets its parent's matrices evaluated here.
bool FbxSceneConverter::AnalyzeFbxNode(FbxNode* node, Engine::Scene::SceneObject* object)
{
    FbxNode* parent = node->GetParent();
    const FbxAMatrix parentGlobal =
        parent != nullptr
            ? parent->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot, false, false)
            : FbxAMatrix();
    const FbxAMatrix parentObjectGlobal =
        parent != nullptr ? ObjectGlobal(parent, parentGlobal) : FbxAMatrix();
    // Counting stops at kMaxAncestors + 1, which is already enough to select the fallback in
    // GlobalTransform, so a very long parent chain costs no more.
    int ancestors = 0;
    for (FbxNode* n = parent; n != nullptr && ancestors <= FbxNodeSampler::kMaxAncestors; n = n->GetParent())
        ++ancestors;
    return AnalyzeFbxNode(node, object, parentGlobal, parentObjectGlobal, ancestors);
}

// The tree is walked down with each node's global at hand for its children, and the matrix its
// object stands for, which a camera's or light's turn makes differ from the global.
bool FbxSceneConverter::AnalyzeFbxNode(FbxNode* node, Engine::Scene::SceneObject* object,
                                       const FbxAMatrix& parentGlobal, const FbxAMatrix& parentObjectGlobal,
                                       int ancestors)
{
    spdlog::trace("Importer::AnalyzeFbxNode(): [{}]", node->GetName());
    object->SetName(node->GetName());

    // Two matrices go down the tree and must not be mixed up. The children's FBX globals are built
    // from the unturned global, while objectGlobal only serves to make their local matrices
    // relative to this object.
    const FbxAMatrix global = GlobalTransform(node, parentGlobal, ancestors);
    const FbxAMatrix objectGlobal = ObjectGlobal(node, global);
    // With a camera node without target and a child that has an identity transform, the camera
    // object is turned by -90 degrees about Y and the child's local matrix becomes +90 degrees
    // about Y, so the camera's turn does not reach the child.
    object->SetLocalMatrix(
        ToGlmMatrix(ObjectLocalTransform(node, parentObjectGlobal, objectGlobal, FBXSDK_TIME_INFINITE)));

    // nodes_ owns the records through unique_ptr, so the raw pointers kept in the three lists
    // below stay valid while the vector grows. Parents are stored before their children.
    nodes_.push_back(std::make_unique<NodeRecord>(NodeRecord{node, object}));
    NodeRecord* record = nodes_.back().get();
    // The node is only listed here. AnalyzeFbxScene converts the lists after the whole tree has
    // been walked, when all nodes have their records and objects.
    if (node->GetMesh() != nullptr)
    {
        spdlog::trace("Have Mesh.");
        meshNodes_.push_back(record);
    }
    if (node->GetCamera() != nullptr)
    {
        spdlog::trace("Have Camera.");
        cameraNodes_.push_back(record);
    }
    if (node->GetLight() != nullptr)
    {
        spdlog::trace("Have Light.");
        lightNodes_.push_back(record);
    }

    const int childCount = node->GetChildCount();
    if (childCount > 0)
        spdlog::trace("Have Children.[{}]", childCount);
    for (int i = 0; i < childCount; ++i)
    {
        FbxNode* child = node->GetChild(i);
        // The child object starts with an empty name because the recursive call names it first
        // thing. It is attached before the check, so a null child leaves an unnamed object behind
        // as the walk fails.
        Engine::Scene::SceneObject* childObject = object->AddChild("");
        spdlog::trace("Child [{}][{}]", node->GetName(), i);
        if (child == nullptr || !AnalyzeFbxNode(child, childObject, global, objectGlobal, ancestors + 1))
        {
            // The first failure ends the walk, and the levels above report it again as the
            // recursion unwinds.
            spdlog::error("Importer::AnalyzeFbxNode(): Failed to AnalyzeFbxNode().");
            return false;
        }
    }
    return true;
}

// Expects a record from cameraNodes_, whose node is known to have a camera. The viewing direction
// is not set here: ObjectTurn has already put it into the object's local matrix.
bool FbxSceneConverter::AnalyzeFbxCamera(NodeRecord* record)
{
    FbxCamera* camera = record->node->GetCamera();
    spdlog::trace("Importer::AnalyzeFbxCamera(): [{}][{}]", record->node->GetName(), camera->GetName());

    auto component = std::make_shared<Engine::Scene::CameraComponent>("");
    record->object->AddComponent(component);
    component->SetName(camera->GetName());

    const float nearPlane = static_cast<float>(camera->GetNearPlane());
    const float farPlane = static_cast<float>(camera->GetFarPlane());
    // The film size is in inches and the focal length in millimetres, so the size is scaled by
    // 25.4 before the two are divided.
    const double filmWidth = camera->FilmWidth.Get() * 25.4;
    const double filmHeight = camera->FilmHeight.Get() * 25.4;
    const double focal = camera->FocalLength.Get();
    // Half the film height over the focal length is the tangent of half the vertical angle. A
    // FilmHeight of 1 is 25.4 mm; with a focal length of 12.7 the ratio is 1, the arctangent 45
    // degrees and the field of view 90.
    const float fovY = static_cast<float>(2.0 * std::atan(filmHeight / (2.0 * focal)) * kRadiansToDegrees);

    component->SetNear(nearPlane);
    component->SetFar(farPlane);
    // A focal length or film height of zero (or nonsense) gives no usable field of view: a
    // projection of 0 or 180 degrees, or NaN. The component keeps its own default then.
    if (std::isfinite(fovY) && fovY > 0.0f && fovY < 180.0f)
        component->SetFov(fovY);
    else
        spdlog::warn(
            "Importer::AnalyzeFbxCamera(): No field of view from FocalLength {} and FilmHeight {} [{}]",
            focal, camera->FilmHeight.Get(), camera->GetName());
    spdlog::trace("Near={}, Far={}, Film=({}, {}), FocalLength = {}, FovY={}", nearPlane, farPlane, filmWidth,
                  filmHeight, focal, fovY);
    return true;
}

// Expects a record from lightNodes_. The light type alone selects the component class; the
// direction comes from the object's matrix, as with cameras.
bool FbxSceneConverter::AnalyzeFbxLight(NodeRecord* record)
{
    FbxLight* light = record->node->GetLight();
    spdlog::trace("Importer::AnalyzeFbxLight(): [{}][{}]", record->node->GetName(), light->GetName());

    const int type = static_cast<int>(light->LightType.Get());
    switch (type)
    {
    case 0:
        record->object->CreateComponent<Engine::Scene::PunctualPointLightComponent>();
        spdlog::trace("LightType = Point");
        break;
    case 1:
        record->object->CreateComponent<Engine::Scene::PunctualDirectionalLightComponent>();
        spdlog::trace("LightType = Directional");
        break;
    case 2:
    {
        auto* spot = record->object->CreateComponent<Engine::Scene::PunctualSpotLightComponent>();
        // Both cone angles are passed on as FBX stores them, only narrowed to float.
        spot->SetCutoffOuterAngle(static_cast<float>(light->OuterAngle.Get()));
        spot->SetCutoffInnerAngle(static_cast<float>(light->InnerAngle.Get()));
        spdlog::trace("LightType = Spot");
        break;
    }
    // A type other than point, directional or spot, such as an area light, still gets a plain
    // LightComponent, so the import goes on.
    default:
        record->object->CreateComponent<Engine::Scene::LightComponent>()->SetOrientationFlag(1);
        break;
    }
    return true;
}

} // namespace HalvoViewer::Importer
