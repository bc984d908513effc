/*
 * Checks that CreatePlaneMesh gives back null, logs one message and leaves the scene's root
 * without children when an allocation for either of its two arrays fails.
 */
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "tests/support/FailingAllocation.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace HalvoViewer::Engine::Scene;
using HalvoViewer::Testing::FailingAllocation;
using HalvoViewer::Testing::LogCapture;

TEST(PlaneMeshAllocationTest, ArraysThatCannotBeSizedFailTheBuild)
{
    struct Case
    {
        const char* label;
        // Size that picks the allocation to fail; for the indices it is 6 * 4 = 24 bytes.
        size_t bytes;
    };
    const Case cases[] = {
        {"vertex data", 4 * sizeof(Mesh::Vertex)},
        {"indices", 6 * sizeof(uint32_t)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Scene scene("s");
        auto material = std::make_shared<SimpleMaterial>("plane");
        LogCapture log;
        SceneObject* object = nullptr;
        {
            // Lives only in this block, so the checks after it allocate normally.
            FailingAllocation failing(c.bytes);
            object = CreatePlaneMesh(&scene, material, 2.0f, 1.0f, "aim", nullptr);
            ASSERT_TRUE(failing.Failed());
        }
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(log.Texts(4), std::vector<std::string>{"Failed: CreatePlaneMesh() [Out of memory]"});
        EXPECT_EQ(scene.GetRoot()->GetChildCount(), 0u);
    }
}
