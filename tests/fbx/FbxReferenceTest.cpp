// The reading layer against an independent reader (assimp) on real files: where both read the same thing,
// they must agree.

#include "tests/fbx/FbxTestSupport.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace HalvoViewer::Fbx;
using namespace HalvoViewer::Fbx::Testing;

namespace
{

const std::string kModels = HALVO_FBX_SAMPLE_MODELS;

double Scale(const FbxAMatrix& m)
{
    double largest = 1.0;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            largest = std::max(largest, std::fabs(m.Get(c, r)));
    return largest;
}

} // namespace

// assimp's bone offset maps the mesh into the bone's space at binding time: inverse(bone at binding time) x
// mesh at binding time, the matrix an importer binds with from the cluster's two matrices.
TEST(FbxReference, ClusterBindMatricesMatchTheBoneOffsets)
{
    for (const char* file : {"huesitos.fbx", "animation_with_skeleton.fbx"})
    {
        SCOPED_TRACE(file);
        const std::string path = kModels + "/" + file;
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "assimp-testmodels is not installed";
        Assimp::Importer reference;
        const aiScene* theirs = reference.ReadFile(path, 0);
        ASSERT_NE(theirs, nullptr) << reference.GetErrorString();
        std::map<std::string, aiMatrix4x4> offsets;
        for (unsigned m = 0; m < theirs->mNumMeshes; ++m)
            for (unsigned b = 0; b < theirs->mMeshes[m]->mNumBones; ++b)
                offsets[theirs->mMeshes[m]->mBones[b]->mName.C_Str()] =
                    theirs->mMeshes[m]->mBones[b]->mOffsetMatrix;
        ASSERT_FALSE(offsets.empty());

        auto s = LoadFile(path);
        ASSERT_TRUE(s->imported) << s->importer->GetStatus().GetErrorString();
        int compared = 0;
        for (int g = 0; g < s->scene->GetGeometryCount(); ++g)
        {
            FbxGeometry* mesh = s->scene->GetGeometry(g);
            for (int d = 0; d < mesh->GetDeformerCount(FbxDeformer::eSkin); ++d)
            {
                auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(d, FbxDeformer::eSkin));
                for (int c = 0; c < skin->GetClusterCount(); ++c)
                {
                    FbxCluster* cluster = skin->GetCluster(c);
                    if (!cluster->GetLink() || cluster->GetControlPointIndicesCount() == 0)
                        continue;
                    SCOPED_TRACE(cluster->GetLink()->GetName());
                    const auto offset = offsets.find(cluster->GetLink()->GetName());
                    ASSERT_NE(offset, offsets.end());
                    FbxAMatrix link, transform;
                    cluster->GetTransformLinkMatrix(link);
                    cluster->GetTransformMatrix(transform);
                    // The mesh stood at binding time where it stands at rest in these files.
                    const FbxAMatrix meshWorld = mesh->GetNode(0)->EvaluateGlobalTransform();
                    const FbxAMatrix bind = link.Inverse() * transform;
                    for (int col = 0; col < 4; ++col)
                    {
                        for (int row = 0; row < 4; ++row)
                        {
                            EXPECT_NEAR(transform.Get(col, row), meshWorld.Get(col, row),
                                        1e-5 * Scale(meshWorld))
                                << "column " << col << " row " << row;
                            EXPECT_NEAR(bind.Get(col, row), offset->second[row][col], 1e-4 * Scale(bind))
                                << "column " << col << " row " << row;
                        }
                    }
                    ++compared;
                }
            }
        }
        EXPECT_GT(compared, 1);
    }
}
