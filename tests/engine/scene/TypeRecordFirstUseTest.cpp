#include "engine/core/Property.h"
#include "engine/scene/AnimationComponent.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/SceneTexture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Core = HalvoViewer::Engine::Core;
using namespace HalvoViewer::Engine::Scene;

namespace
{

struct RecordCase
{
    const Core::TypeRecord* (*staticType)();
    std::vector<std::string> lineage;    // record names from the class up to "Object"
    std::vector<std::string> properties; // every property in table order, inherited ones first
};

// Records of scene classes, with and without property tables, in an order where a parent is
// often first asked for through a child.
const std::vector<RecordCase>& Cases()
{
    static const std::vector<RecordCase> cases = {
        {&PhongMaterial::StaticType,
         {"PhongMaterial", "Material", "Object"},
         {"Diffuse", "Ambient", "Specular", "Shininess", "Opacity", "DiffuseTexture"}},
        {&LambertMaterial::StaticType,
         {"LambertMaterial", "Material", "Object"},
         {"Diffuse", "Ambient", "Opacity", "DiffuseTexture"}},
        {&SimpleMaterial::StaticType, {"SimpleMaterial", "Material", "Object"}, {}},
        {&SceneObject::StaticType, {"SceneObject", "Object"}, {"T", "R", "S"}},
        {&PunctualSpotLightComponent::StaticType,
         {"PunctualSpotLightComponent", "PuctualLightComponent", "LightComponent", "SceneComponent",
          "Object"},
         {"CutoffOuterAngle", "CutoffInnerAngle"}},
        {&PunctualPointLightComponent::StaticType,
         {"PunctualPointLightComponent", "PuctualLightComponent", "LightComponent", "SceneComponent",
          "Object"},
         {}},
        {&MeshComponent::StaticType,
         {"MeshComponent", "SceneComponent", "Object"},
         {"BlendShapeChannelWeights"}},
        {&CameraComponent::StaticType, {"CameraComponent", "SceneComponent", "Object"}, {}},
        {&AnimationComponent::StaticType, {"AnimationComponent", "SceneComponent", "Object"}, {}},
        {&FileTexture::StaticType, {"FileTexture", "Texture", "Object"}, {}},
        {&Mesh::StaticType, {"Mesh", "Object"}, {}},
    };
    return cases;
}

// Everything a user of one record reaches: the records up the tree, the property objects by
// position and by name (and their first element, for vector properties).
std::vector<const void*> Reach(const RecordCase& c)
{
    std::vector<const void*> reached;
    const Core::TypeRecord* record = c.staticType();
    for (const Core::TypeRecord* r = record; r != nullptr; r = r->GetParent())
        reached.push_back(r);
    for (uint64_t i = 0; i < record->GetPropertyCount(); ++i)
        reached.push_back(record->GetPropertyAt(i));
    for (const std::string& name : c.properties)
    {
        reached.push_back(record->FindProperty(name));
        reached.push_back(record->FindProperty(name + ".x"));
    }
    return reached;
}

// What is wrong with the records as `Reach` found them; empty when nothing is.
std::string CheckRecords(const std::vector<std::vector<std::vector<const void*>>>& perThread)
{
    const std::vector<RecordCase>& cases = Cases();
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const RecordCase& c = cases[k];
        const Core::TypeRecord* record = c.staticType();
        for (size_t t = 0; t < perThread.size(); ++t)
        {
            if (perThread[t][k] != Reach(c))
                return "thread " + std::to_string(t) + " saw another record or property objects of " +
                       c.lineage[0];
        }
        size_t depth = 0;
        for (const Core::TypeRecord* r = record; r != nullptr; r = r->GetParent(), ++depth)
        {
            if (depth >= c.lineage.size() || r->GetName() != c.lineage[depth])
                return "wrong record tree above " + c.lineage[0];
        }
        if (depth != c.lineage.size() || record->GetPropertyCount() != c.properties.size())
            return "wrong record tree or property count of " + c.lineage[0];
        for (size_t i = 0; i < c.properties.size(); ++i)
        {
            if (record->GetPropertyAt(i)->GetName() != c.properties[i])
                return "wrong property " + std::to_string(i) + " of " + c.lineage[0];
        }
    }
    return {};
}

// The threads are held until the last one runs, so that they reach the first record at nearly
// the same time; each asks for every record, in the same order.
std::string BuildRecordsFromThreads(int threadCount)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::vector<std::vector<const void*>>> perThread(static_cast<size_t>(threadCount));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                for (const RecordCase& c : Cases())
                    perThread[static_cast<size_t>(t)].push_back(Reach(c));
            });
    }
    while (ready.load() < threadCount)
        std::this_thread::yield();
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();
    return CheckRecords(perThread);
}

#ifndef _WIN32
// A race in the first use shows only when threads meet inside it, which one run rarely
// arranges: each of many copies of this process, forked before any record is built, makes
// its own first use.
std::string BuildRecordsInFreshCopies(int threadCount, int copies)
{
    for (int copy = 0; copy < copies; ++copy)
    {
        int channel[2];
        if (pipe(channel) != 0)
            return "no pipe";
        const pid_t pid = fork();
        if (pid < 0)
            return "no fork";
        if (pid == 0)
        {
            close(channel[0]);
            const std::string problem = BuildRecordsFromThreads(threadCount);
            const ssize_t written = write(channel[1], problem.data(), problem.size());
            _exit(written == static_cast<ssize_t>(problem.size()) && problem.empty() ? 0 : 1);
        }
        close(channel[1]);
        std::string problem;
        char buffer[256];
        for (ssize_t n; (n = read(channel[0], buffer, sizeof(buffer))) > 0;)
            problem.append(buffer, static_cast<size_t>(n));
        close(channel[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "copy " + std::to_string(copy) + ": " + (problem.empty() ? "ended abnormally" : problem);
    }
    return {};
}
#endif

std::string BuildRecordsFirstTime(int threadCount)
{
#ifdef _WIN32
    return BuildRecordsFromThreads(threadCount);
#else
    return BuildRecordsInFreshCopies(threadCount, 200);
#endif
}

} // namespace

// The records are built by their first use. Earlier tests of this program have used them
// already, so the first use happens in a fresh process that runs only this test.
TEST(TypeRecordTest, FirstUseFromSeveralThreadsBuildsOneRecord)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Cases(); // the table only; it builds no record
            const unsigned cores = std::thread::hardware_concurrency();
            const int threads = cores < 4 ? 4 : static_cast<int>(cores);
            const std::string problem = BuildRecordsFirstTime(threads);
            std::fprintf(stderr, "%s\n", problem.empty() ? "records agree" : problem.c_str());
            std::exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "records agree");
}
