// libFuzzer entry over both parsers and everything a reader does with a scene afterwards.

#include "fbx/Fbx.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <spdlog/spdlog.h>

using namespace HalvoViewer::Fbx;

// Each input is imported from memory and, if that succeeds, the resulting scene is triangulated
// and then walked for its transforms, geometry, skins, blend shapes, materials and curves. The
// values read are summed into one global whose total means nothing; a failure shows only as a
// crash or an abort. Manager, importer and scene are created afresh for each input, so only that
// sum carries over from one input to the next.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Malformed inputs are the normal case here, and logging them would slow the run and bury the
    // fuzzer's own output.
    spdlog::set_level(spdlog::level::off);
    return 0;
}

namespace
{

// Volatile accesses must be kept by the compiler, so the reads and calculations feeding the sum
// cannot be optimised away.
volatile double gSink = 0.0;

void Touch(const FbxAMatrix& m)
{
    for (int i = 0; i < 16; ++i)
        gSink = gSink + m.Data()[i];
    gSink = gSink + m.GetR()[0] + m.GetQ()[3] + m.GetS()[1];
}

// The order matters: the animation stack is made current before transforms are evaluated and shape
// curves looked up, and triangulation comes before any mesh pointer or corner number is taken,
// because it rewrites meshes in place.
void Exercise(FbxManager* manager, FbxScene* scene)
{
    FbxArray<FbxString*> names;
    scene->FillAnimStackNameArray(names);
    if (names.GetCount() > 0)
    {
        auto* stack = scene->FindSrcObject<FbxAnimStack>(names[0]->Buffer());
        scene->SetCurrentAnimationStack(stack);
        if (FbxTakeInfo* take = scene->GetTakeInfo(*names[0]))
            gSink = gSink + double(take->mLocalTimeSpan.GetStop().GetFrameCount(FbxTime::eFrames60));
    }
    // The array holds pointers, so the strings are freed here, after the last use of names[0].
    FbxArrayDelete(names);

    // The result can be ignored because the loops below ask each polygon for its size instead of
    // assuming three corners.
    FbxGeometryConverter(manager).Triangulate(scene, true, false);
    // The cap bounds the time spent on one input, since a mesh is walked again for each node that
    // uses it.
    for (int i = 0; i < scene->GetNodeCount() && i < 256; ++i)
    {
        FbxNode* node = scene->GetNode(i);
        Touch(node->EvaluateGlobalTransform());
        Touch(node->EvaluateGlobalTransform(FbxTime(FbxTime::kTicksPerSecond / 3)));
        Touch(FbxAMatrix(node->GetGeometricTranslation(), node->GetGeometricRotation(),
                         node->GetGeometricScaling()));
        gSink = gSink + double(node->GetChildCount() + node->GetMaterialCount());
        if (node->GetTarget())
            gSink = gSink + 1.0;
        if (FbxCamera* camera = node->GetCamera())
            gSink = gSink + camera->GetNearPlane() + camera->FocalLength.Get() + camera->FilmHeight.Get();
        if (FbxLight* light = node->GetLight())
            gSink = gSink + double(light->LightType.Get()) + light->InnerAngle.Get();
        FbxMesh* mesh = node->GetMesh();
        if (!mesh)
            continue;
        const FbxVector4* points = mesh->GetControlPoints();
        const int count = mesh->GetControlPointsCount();
        FbxGeometryElementNormal* normals = mesh->GetElementNormal(0);
        FbxGeometryElementUV* uvs = mesh->GetElementUV(0);
        FbxGeometryElementMaterial* materials = mesh->GetElementMaterial(0);
        // Runs on across polygons without a reset, because per-corner layers are numbered over the
        // whole mesh: in a triangle mesh, corner 1 of polygon 2 is 3 * 2 + 1 = 7.
        int corner = 0;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
        {
            if (materials && materials->GetMappingMode() == FbxLayerElement::eByPolygon)
                gSink = gSink + materials->GetIndexArray().GetAt(p);
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k, ++corner)
            {
                int cp = mesh->GetPolygonVertex(p, k);
                // Triangulation only copies existing corner values, so this range must still hold
                // after it. Aborting makes libFuzzer report the input before points is read with a
                // bad index.
                if (cp < 0 || cp >= count)
                    abort(); // validated at load
                gSink = gSink + points[cp][0];
                if (normals && normals->GetMappingMode() == FbxLayerElement::eByPolygonVertex)
                {
                    // Triangulation remaps the direct array in direct mode and the index array
                    // otherwise, so the new corner number is the right lookup in both.
                    int index = normals->GetReferenceMode() == FbxLayerElement::eDirect
                                    ? corner
                                    : normals->GetIndexArray().GetAt(corner);
                    if (index >= 0)
                        gSink = gSink + normals->GetDirectArray().GetAt(index)[1];
                }
                if (uvs && uvs->GetMappingMode() == FbxLayerElement::eByPolygonVertex)
                {
                    int index = uvs->GetReferenceMode() == FbxLayerElement::eDirect
                                    ? corner
                                    : uvs->GetIndexArray().GetAt(corner);
                    if (index >= 0)
                        gSink = gSink + uvs->GetDirectArray().GetAt(index)[0];
                }
            }
        }
        for (int d = 0; d < mesh->GetDeformerCount(FbxDeformer::eSkin); ++d)
        {
            auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(d, FbxDeformer::eSkin));
            for (int c = 0; c < skin->GetClusterCount(); ++c)
            {
                FbxCluster* cluster = skin->GetCluster(c);
                // Indices and weights run in parallel, and each index must be below the mesh's
                // control point count.
                for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k)
                    gSink = gSink + points[cluster->GetControlPointIndices()[k]][2] *
                                        cluster->GetControlPointWeights()[k];
                FbxAMatrix m;
                Touch(cluster->GetTransformLinkMatrix(m).Inverse() * cluster->GetTransformMatrix(m));
            }
        }
        FbxAnimStack* stack = scene->GetCurrentAnimationStack();
        FbxAnimLayer* layer = stack ? stack->GetSrcObject<FbxAnimLayer>(0) : nullptr;
        for (int d = 0; d < mesh->GetDeformerCount(FbxDeformer::eBlendShape); ++d)
        {
            auto* blendShape = static_cast<FbxBlendShape*>(mesh->GetDeformer(d, FbxDeformer::eBlendShape));
            for (int c = 0; c < blendShape->GetBlendShapeChannelCount(); ++c)
            {
                // Here d counts blend shapes only, not all deformers, and the curve lookup below
                // takes the same numbering.
                FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
                if (FbxAnimCurve* curve = mesh->GetShapeChannel(d, c, layer, false))
                    gSink = gSink + curve->Evaluate(FbxTime(12345678));
                for (int s = 0; s < channel->GetTargetShapeCount(); ++s)
                {
                    FbxShape* shape = channel->GetTargetShape(s);
                    for (int k = 0; k < shape->GetControlPointsCount(); ++k)
                        gSink = gSink + shape->GetControlPoints()[k][0];
                    if (FbxGeometryElementNormal* sn = shape->GetElementNormal(0))
                        gSink = gSink + sn->GetDirectArray().GetCount();
                }
            }
        }
    }
    for (int i = 0; i < scene->GetMaterialCount(); ++i)
    {
        FbxSurfaceMaterial* material = scene->GetMaterial(i);
        FbxProperty diffuse = material->FindProperty(FbxSurfaceMaterial::sDiffuse);
        gSink = gSink + diffuse.Get<FbxDouble3>()[0];
        for (int t = 0; t < diffuse.GetSrcObjectCount<FbxTexture>(); ++t)
        {
            // Only a file texture has a file name to read, so the class is checked before the
            // cast; for other textures the connected file textures are counted.
            FbxObject* texture = diffuse.GetSrcObject<FbxTexture>(t);
            if (texture->GetClassId().Is(FbxFileTexture::ClassId))
                gSink =
                    gSink + double(std::string(static_cast<FbxFileTexture*>(texture)->GetFileName()).size());
            else
                gSink = gSink + texture->GetSrcObjectCount<FbxFileTexture>();
        }
        for (int k = 0; k < material->GetImplementationCount(); ++k)
        {
            const FbxImplementation* impl = material->GetImplementation(k);
            if (const FbxBindingTable* table = impl->GetRootTable())
            {
                for (size_t e = 0; e < table->GetEntryCount(); ++e)
                {
                    // A table entry may name a property that the material lacks, hence the
                    // validity check before reading.
                    FbxProperty p = material->FindPropertyHierarchical(table->GetEntry(e).GetSource());
                    if (p.IsValid())
                        gSink = gSink + p.Get<double>() + double(p.GetName().GetLen());
                }
            }
        }
    }
    // Going through all objects also reaches curves that no visited node or shape channel led to.
    for (const auto& object : scene->Objects())
    {
        if (object->GetClassId().Is(FbxAnimCurve::ClassId))
        {
            auto* curve = static_cast<FbxAnimCurve*>(object.get());
            gSink = gSink + curve->Evaluate(FbxTime(FbxTime::kTicksPerSecond / 7)) +
                    curve->Evaluate(FBXSDK_TIME_INFINITE);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FbxManager* manager = FbxManager::Create();
    // 256 << 20 is 256 MiB, well under the 2 GiB default in Limits. A tiny zlib array can inflate
    // enormously, so the budget has to be in place before the import.
    manager->SetMaxDecodedBytes(uint64_t(256) << 20);
    FbxImporter* importer = FbxImporter::Create(manager, "");
    FbxScene* scene = FbxScene::Create(manager, "");
    if (importer->InitializeFromMemory(data, size, "fuzz") && importer->Import(scene))
    {
        Exercise(manager, scene);
    }
    // Reached after a failed import too. The importer and scene belong to the manager and go with
    // it, so nothing piles up over many inputs.
    manager->Destroy();
    return 0;
}
