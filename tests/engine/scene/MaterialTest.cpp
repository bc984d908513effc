/*
 * Checks the materials, textures and render component lists of a scene. Material values are read
 * and written both through getters and setters and through reflected properties, and each side
 * must see what the other wrote. Texture references use the separate object calls of a property,
 * which check the owner, the stored object and the requested type. The remaining tests cover how
 * the scene lists materials and file textures, how a texture is found by path, and how a render
 * object picks a component by type record; in the last two the first match in insertion order
 * wins.
 */
#include "engine/scene/Material.h"

#include "engine/core/Property.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/RenderObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneTexture.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Core = HalvoViewer::Engine::Core;
namespace Render = HalvoViewer::Engine::Render;
using namespace HalvoViewer::Engine::Scene;

namespace
{

// Looks the path up on the owner's actual type and reads the value. A missing property is recorded
// as a test failure and an empty value is returned, so the caller carries on instead of
// dereferencing null. The const_cast is needed because GetValue takes a non-const owner even for
// reading.
Core::PropertyValue Read(const Core::Object& owner, std::string_view path)
{
    const Core::Property* property = owner.GetType()->FindProperty(path);
    Core::PropertyValue value;
    EXPECT_NE(property, nullptr) << path;
    if (property != nullptr)
    {
        EXPECT_TRUE(property->GetValue(const_cast<Core::Object*>(&owner), &value)) << path;
    }
    return value;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Defaults and reflected properties

TEST(MaterialTest, SimpleMaterialColour)
{
    SimpleMaterial material("s");
    EXPECT_EQ(material.GetName(), "s");
    EXPECT_EQ(material.GetColor(), glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
    material.SetColor(0.2f, 0.2f, 0.8f, 0.5f);
    EXPECT_EQ(material.GetColor(), glm::vec4(0.2f, 0.2f, 0.8f, 0.5f));
    // The colour of a simple material is not reflected: its type has no properties, and asking for
    // index 0 gives null.
    EXPECT_EQ(SimpleMaterial::StaticType()->GetPropertyCount(), 0u);
    EXPECT_EQ(SimpleMaterial::StaticType()->GetPropertyAt(0), nullptr);
}

TEST(MaterialTest, DefaultsThroughPropertiesAndGetters)
{
    LambertMaterial lambert("l");
    PhongMaterial phong("p");
    struct VectorCase
    {
        const Core::Object* owner;
        const char* path;
        glm::vec3 expected;
    };
    // 0.2f: the float nearest to 0.2 in every component, compared exactly.
    const VectorCase vectors[] = {
        {&lambert, "Diffuse", {1.0f, 1.0f, 1.0f}}, {&lambert, "Ambient", {0.2f, 0.2f, 0.2f}},
        {&phong, "Diffuse", {1.0f, 1.0f, 1.0f}},   {&phong, "Ambient", {0.2f, 0.2f, 0.2f}},
        {&phong, "Specular", {1.0f, 1.0f, 1.0f}},
    };
    for (const VectorCase& c : vectors)
    {
        SCOPED_TRACE(std::string(c.owner->GetType()->GetName()) + "." + c.path);
        const Core::PropertyValue value = Read(*c.owner, c.path);
        EXPECT_EQ(value.GetTag(), Core::kValueVector3);
        EXPECT_EQ(value.Get<Core::Vector3>(), Core::FromGlm(c.expected));
        // The elements read the same numbers.
        const std::string path = c.path;
        // A vector property also answers to paths for its elements, so "Diffuse" + ".x" yields a
        // float rather than a vector.
        EXPECT_EQ(Read(*c.owner, path + ".x").Get<float>(), c.expected.x);
        EXPECT_EQ(Read(*c.owner, path + ".z").Get<float>(), c.expected.z);
    }
    struct FloatCase
    {
        const Core::Object* owner;
        const char* path;
        float expected;
    };
    const FloatCase floats[] = {
        {&lambert, "Opacity", 1.0f}, {&phong, "Opacity", 1.0f}, {&phong, "Shininess", 1.0f}};
    for (const FloatCase& c : floats)
    {
        SCOPED_TRACE(std::string(c.owner->GetType()->GetName()) + "." + c.path);
        const Core::PropertyValue value = Read(*c.owner, c.path);
        EXPECT_EQ(value.GetTag(), Core::kValueFloat);
        EXPECT_EQ(value.Get<float>(), c.expected);
    }

    EXPECT_EQ(lambert.GetDiffuse(), glm::vec3(1.0f));
    EXPECT_EQ(lambert.GetAmbient(), glm::vec3(0.2f));
    EXPECT_EQ(lambert.GetOpacity(), 1.0f);
    EXPECT_EQ(lambert.GetDiffuseTexture(), nullptr);
    EXPECT_EQ(phong.GetDiffuse(), glm::vec3(1.0f));
    EXPECT_EQ(phong.GetAmbient(), glm::vec3(0.2f));
    EXPECT_EQ(phong.GetSpecular(), glm::vec3(1.0f));
    EXPECT_EQ(phong.GetShininess(), 1.0f);
    EXPECT_EQ(phong.GetOpacity(), 1.0f);
    EXPECT_EQ(phong.GetDiffuseTexture(), nullptr);

    for (const Core::Object* owner :
         {static_cast<const Core::Object*>(&lambert), static_cast<const Core::Object*>(&phong)})
    {
        SCOPED_TRACE(owner->GetType()->GetName());
        const Core::Property* texture = owner->GetType()->FindProperty("DiffuseTexture");
        ASSERT_NE(texture, nullptr);
        // Starts as a non-null pointer, so the null seen below proves that GetObject wrote it. An
        // unset reference is a successful read of null, not a failure.
        Core::Object* out = &lambert;
        EXPECT_TRUE(texture->GetObject(const_cast<Core::Object*>(owner), SceneTexture::StaticType(), &out));
        EXPECT_EQ(out, nullptr);
    }
}

TEST(MaterialTest, PropertyCountsAndOrder)
{
    struct Case
    {
        const Core::TypeRecord* record;
        std::vector<std::string> names;
        // The value types are written as plain numbers, so renumbering them in the engine fails
        // this test even if every name stays the same.
        std::vector<uint8_t> types;
    };
    const Case cases[] = {
        {LambertMaterial::StaticType(), {"Diffuse", "Ambient", "Opacity", "DiffuseTexture"}, {7, 7, 5, 10}},
        {PhongMaterial::StaticType(),
         {"Diffuse", "Ambient", "Specular", "Shininess", "Opacity", "DiffuseTexture"},
         {7, 7, 7, 5, 5, 10}},
        {Material::StaticType(), {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record->GetName());
        // The counts must agree before the loop, which indexes the properties by the position of
        // each expected name. The base material expects none, so its loop does not run and only
        // the null check at index 0 remains.
        ASSERT_EQ(c.record->GetPropertyCount(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
        {
            const Core::Property* p = c.record->GetPropertyAt(i);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->GetName(), c.names[i]);
            EXPECT_EQ(p->GetValueType(), c.types[i]);
            // Access by index and by name must lead to the same property object.
            EXPECT_EQ(c.record->FindProperty(c.names[i]), p);
        }
        EXPECT_EQ(c.record->GetPropertyAt(c.names.size()), nullptr);
    }
    const Core::Property* texture = LambertMaterial::StaticType()->FindProperty("DiffuseTexture");
    // A property is either a value or an object reference, and the texture is the latter. Its type
    // is registered as "Texture", which is not the class name, so lookups by name must use the
    // registered one.
    EXPECT_TRUE(texture->IsObjectProperty());
    EXPECT_FALSE(texture->IsValueProperty());
    EXPECT_EQ(texture->GetObjectType(), SceneTexture::StaticType());
    EXPECT_STREQ(texture->GetObjectType()->GetName(), "Texture");
    EXPECT_EQ(LambertMaterial::StaticType()->FindProperty("Specular"), nullptr);
    EXPECT_EQ(LambertMaterial::StaticType()->FindProperty("Opacity.x"), nullptr);
}

TEST(MaterialTest, WritesThroughPropertiesReachTheFields)
{
    PhongMaterial phong("p");
    const Core::PropertyValue half(0.5f);
    const Core::PropertyValue eight(8.0f);
    const Core::PropertyValue colour(Core::Vector3{0.1f, 0.2f, 0.3f});
    // Writes a single element: Diffuse starts at (1, 1, 1) and must become (1, 0.5, 1), with the
    // other two untouched.
    ASSERT_TRUE(PhongMaterial::StaticType()->FindProperty("Diffuse.y")->SetValue(&phong, &half));
    ASSERT_TRUE(PhongMaterial::StaticType()->FindProperty("Shininess")->SetValue(&phong, &eight));
    ASSERT_TRUE(PhongMaterial::StaticType()->FindProperty("Opacity")->SetValue(&phong, &half));
    ASSERT_TRUE(PhongMaterial::StaticType()->FindProperty("Specular")->SetValue(&phong, &colour));
    EXPECT_EQ(phong.GetDiffuse(), glm::vec3(1.0f, 0.5f, 1.0f));
    EXPECT_EQ(phong.GetShininess(), 8.0f);
    EXPECT_EQ(phong.GetOpacity(), 0.5f);
    EXPECT_EQ(phong.GetSpecular(), glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(phong.GetAmbient(), glm::vec3(0.2f));

    LambertMaterial lambert("l");
    // The opposite direction: a value set by the setter is read back through the property.
    lambert.SetAmbient({0.3f, 0.4f, 0.5f});
    EXPECT_EQ(Read(lambert, "Ambient").Get<Core::Vector3>(), (Core::Vector3{0.3f, 0.4f, 0.5f}));
    ASSERT_TRUE(LambertMaterial::StaticType()->FindProperty("Opacity")->SetValue(&lambert, &half));
    EXPECT_EQ(lambert.GetOpacity(), 0.5f);

    // Same names, different owners: a Lambert property refuses a Phong material, a camera
    // refuses both, and a wrong tag writes nothing.
    CameraComponent camera("cam");
    const Core::Property* lambertOpacity = LambertMaterial::StaticType()->FindProperty("Opacity");
    const Core::Property* phongDiffuse = PhongMaterial::StaticType()->FindProperty("Diffuse");
    // The refused writes carry 8, while the Phong opacity is already 0.5, so a write that got
    // through would show in the checks that follow.
    EXPECT_FALSE(lambertOpacity->SetValue(&phong, &eight));
    EXPECT_FALSE(lambertOpacity->SetValue(&camera, &eight));
    EXPECT_FALSE(phongDiffuse->SetValue(&lambert, &colour));
    // The owner is right here but a float is offered to a vector property; the tag has to match
    // exactly, and no element is filled from it.
    EXPECT_FALSE(phongDiffuse->SetValue(&phong, &half));
    EXPECT_FALSE(lambertOpacity->SetValue(nullptr, &eight));
    EXPECT_EQ(phong.GetOpacity(), 0.5f);
    EXPECT_EQ(phong.GetDiffuse(), glm::vec3(1.0f, 0.5f, 1.0f));
    EXPECT_EQ(lambert.GetDiffuse(), glm::vec3(1.0f));
}

// ---------------------------------------------------------------------------------------------
// Diffuse texture reference

TEST(MaterialTextureTest, SetObjectAcceptsOnlyTextures)
{
    Scene scene("s");
    std::shared_ptr<FileTexture> texture = scene.CreateFileTexture();
    std::shared_ptr<Mesh> mesh = scene.CreateMesh();
    LambertMaterial lambert("l");
    PhongMaterial phong("p");
    CameraComponent camera("cam");

    struct Owner
    {
        Core::Object* object;
        // Reads the texture back through the material's own getter, so the test does not rely on
        // the property to confirm its own write.
        std::function<SceneTexture*()> current;
    };
    // The lambdas capture the materials by reference, which is fine because both outlive this
    // array.
    const Owner owners[] = {
        {&lambert, [&] { return lambert.GetDiffuseTexture(); }},
        {&phong, [&] { return phong.GetDiffuseTexture(); }},
    };
    for (const Owner& o : owners)
    {
        SCOPED_TRACE(o.object->GetType()->GetName());
        const Core::Property* property = o.object->GetType()->FindProperty("DiffuseTexture");
        ASSERT_NE(property, nullptr);

        EXPECT_TRUE(property->SetObject(o.object, texture));
        EXPECT_EQ(o.current(), texture.get());

        // A mesh is a render object too, but no texture.
        EXPECT_FALSE(property->SetObject(o.object, mesh));
        // A refused object must leave the earlier texture in place rather than clear it.
        EXPECT_EQ(o.current(), texture.get());
        // The texture is acceptable here but the owner is not, so the owner is checked as well as
        // the object.
        EXPECT_FALSE(property->SetObject(&camera, texture));

        // Values are not how references travel.
        Core::PropertyValue value;
        EXPECT_FALSE(property->GetValue(o.object, &value));
        EXPECT_FALSE(property->SetValue(o.object, &value));

        struct Get
        {
            const char* label;
            Core::Object* owner;
            const Core::TypeRecord* requested;
            bool ok;
        };
        // The stored object is a FileTexture, yet asking for FileTexture fails while Texture and
        // Object succeed. The requested record is held against the declared type of the property,
        // not against the type of the object it happens to hold.
        const Get gets[] = {
            {"as Object", o.object, Core::Object::StaticType(), true},
            {"as Texture", o.object, SceneTexture::StaticType(), true},
            {"as FileTexture", o.object, FileTexture::StaticType(), false},
            {"as Mesh", o.object, Mesh::StaticType(), false},
            {"no record", o.object, nullptr, false},
            {"camera owner", &camera, Core::Object::StaticType(), false},
            {"no owner", nullptr, Core::Object::StaticType(), false},
        };
        for (const Get& g : gets)
        {
            SCOPED_TRACE(g.label);
            // Preset to the camera so that a failed call can be seen to leave the output pointer
            // alone, while a successful one replaces it with the texture.
            Core::Object* out = &camera;
            EXPECT_EQ(property->GetObject(g.owner, g.requested, &out), g.ok);
            EXPECT_EQ(out, g.ok ? static_cast<Core::Object*>(texture.get()) : &camera);
        }
        // Without a place to put the result the call reports failure, even though owner and type
        // are right.
        EXPECT_FALSE(property->GetObject(o.object, Core::Object::StaticType(), nullptr));

        // An empty pointer clears the reference.
        EXPECT_TRUE(property->SetObject(o.object, nullptr));
        EXPECT_EQ(o.current(), nullptr);
    }

    // The typed setter follows the same rule as the property: an empty pointer clears the
    // reference.
    lambert.SetDiffuseTexture(texture);
    EXPECT_EQ(lambert.GetDiffuseTexture(), texture.get());
    lambert.SetDiffuseTexture(nullptr);
    EXPECT_EQ(lambert.GetDiffuseTexture(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Scene lists

TEST(SceneMaterialListTest, CreateAddAndGet)
{
    Scene scene("s");
    EXPECT_EQ(scene.GetMaterialCount(), 0u);
    EXPECT_EQ(scene.GetMaterial(0), nullptr);

    // Creating a material also appends it to the scene's list, so this one takes index 0 and the
    // Phong material index 1. AddMaterial appends an existing material behind them.
    std::shared_ptr<LambertMaterial> lambert = scene.CreateMaterial<LambertMaterial>();
    std::shared_ptr<PhongMaterial> phong = scene.CreateMaterial<PhongMaterial>();
    auto simple = std::make_shared<SimpleMaterial>("simple");
    scene.AddMaterial(simple);

    ASSERT_NE(lambert, nullptr);
    // Created materials start with an empty name; the caller has to set one if it needs it.
    EXPECT_EQ(lambert->GetName(), "");
    EXPECT_EQ(phong->GetName(), "");
    ASSERT_EQ(scene.GetMaterialCount(), 3u);
    EXPECT_EQ(scene.GetMaterial(0), lambert);
    EXPECT_EQ(scene.GetMaterial(1), phong);
    EXPECT_EQ(scene.GetMaterial(2), simple);
    EXPECT_EQ(scene.GetMaterial(3), nullptr);
    // The largest size_t value guards the range check: a test written as index + 1 <= count would
    // wrap round to 0 and accept it.
    EXPECT_EQ(scene.GetMaterial(static_cast<size_t>(-1)), nullptr);
    EXPECT_TRUE(scene.GetMaterial(1)->IsA(PhongMaterial::StaticType()));
}

TEST(FileTextureTest, PathsAndCreation)
{
    Scene scene("s");
    std::shared_ptr<FileTexture> texture = scene.CreateFileTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(scene.GetFileTextureCount(), 1u);
    EXPECT_EQ(texture->GetName(), "");
    EXPECT_TRUE(texture->GetPath().empty());

    // The path is kept as spelled: backslashes and forward slashes come back the way they were
    // given.
    texture->SetPath(L"C:\\maps\\wood.png");
    EXPECT_EQ(texture->GetPath().wstring(), L"C:\\maps\\wood.png");
    // Hands the texture its own path back; the stored value must survive being both source and
    // destination.
    texture->SetPath(texture->GetPath());
    EXPECT_EQ(texture->GetPath().wstring(), L"C:\\maps\\wood.png");
    texture->SetPath(L"D:/other/stone.jpg");
    EXPECT_EQ(texture->GetPath().wstring(), L"D:/other/stone.jpg");

    // Each call makes a texture of its own.
    EXPECT_NE(scene.CreateFileTexture(), texture);
    // Creating a texture always adds to the list, even when the returned pointer is not kept.
    EXPECT_EQ(scene.GetFileTextureCount(), 2u);
}

TEST(FileTextureTest, FindFileTextureComparesAsFilePaths)
{
    Scene scene("s");
    // Searching an empty list gives null.
    EXPECT_EQ(scene.FindFileTexture(L"C:/textures/wood.png"), nullptr);

    // Adds a texture to the scene's list and gives it a path; the order of these calls is the list
    // order that the lookup follows.
    auto make = [&scene](const wchar_t* path)
    {
        std::shared_ptr<FileTexture> texture = scene.CreateFileTexture();
        texture->SetPath(path);
        return texture;
    };
    std::shared_ptr<FileTexture> wood = make(L"C:/textures/wood.png");
    std::shared_ptr<FileTexture> stone = make(L"D:\\maps\\stone.jpg");
    std::shared_ptr<FileTexture> relative = make(L"rel/grass.png");
    // Names the same file as `wood`; the first in list order wins.
    make(L"C:\\textures\\wood.png");

    struct Case
    {
        const wchar_t* path;
        std::shared_ptr<FileTexture> expected;
    };
    // The direction and repetition of slashes do not matter, but letter case does, even for the
    // drive letter. "C:textures" has no root directory and so differs from "C:/textures", and a
    // trailing slash adds an empty last element, which makes it another path. The comparison
    // covers whole paths, so a shortened name such as "wood.pn" does not match.
    const Case cases[] = {
        {L"C:/textures/wood.png", wood},    {L"C:\\textures\\wood.png", wood},
        {L"C:/textures//wood.png", wood},   {L"C:\\\\textures\\/wood.png", wood},
        {L"C://textures/wood.png", wood},   {L"C:/Textures/wood.png", nullptr},
        {L"c:/textures/wood.png", nullptr}, {L"C:/textures/Wood.png", nullptr},
        {L"C:textures/wood.png", nullptr},  {L"/textures/wood.png", nullptr},
        {L"textures/wood.png", nullptr},    {L"C:/textures/wood.png/", nullptr},
        {L"C:/textures/wood.pn", nullptr},  {L"D:/maps/stone.jpg", stone},
        {L"D:\\maps\\\\stone.jpg", stone},  {L"rel\\grass.png", relative},
        {L"rel//grass.png", relative},      {L"/rel/grass.png", nullptr},
        {L"\\rel\\grass.png", nullptr},     {L"", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::filesystem::path(c.path).string());
        // Compares the pointers themselves, so returning the later duplicate instead of `wood`
        // would fail.
        EXPECT_EQ(scene.FindFileTexture(c.path), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Render objects

namespace
{

// This type and the next are siblings: both derive directly from RenderComponent and neither from
// the other, so a search for one has to step over the other.
class GpuThing : public Render::RenderComponent
{
    HALVO_TYPE()

public:
    using RenderComponent::RenderComponent;
};

class OtherGpuThing : public Render::RenderComponent
{
    HALVO_TYPE()

public:
    using RenderComponent::RenderComponent;
};

// The last argument names the base type; the searches by RenderComponent and Object below depend
// on this link between records.
HALVO_DEFINE_TYPE(GpuThing, "GpuThing", Render::RenderComponent)
HALVO_DEFINE_TYPE(OtherGpuThing, "OtherGpuThing", Render::RenderComponent)

} // namespace

TEST(RenderObjectTest, FindRenderComponentByRecord)
{
    FileTexture texture("t");
    // With no components attached, even the most general record finds nothing.
    for (const Core::TypeRecord* record :
         {Render::RenderComponent::StaticType(), Core::Object::StaticType(), GpuThing::StaticType()})
        EXPECT_EQ(texture.FindRenderComponent(record), nullptr) << record->GetName();

    auto other = std::make_shared<OtherGpuThing>("other");
    auto thing = std::make_shared<GpuThing>("thing");
    // The order matters: `other` goes in first, so it is the answer whenever a record fits both
    // components.
    texture.AddRenderComponent(other);
    texture.AddRenderComponent(thing);

    struct Case
    {
        const Core::TypeRecord* record;
        Render::RenderComponent* expected;
    };
    // A base record fits both components and gives the first one added, while GpuThing skips the
    // first and gives the second. A record that fits neither, or a null record, gives null.
    const Case cases[] = {
        {Render::RenderComponent::StaticType(), other.get()},
        {Core::Object::StaticType(), other.get()},
        {GpuThing::StaticType(), thing.get()},
        {OtherGpuThing::StaticType(), other.get()},
        {FileTexture::StaticType(), nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record != nullptr ? c.record->GetName() : "null");
        EXPECT_EQ(texture.FindRenderComponent(c.record), c.expected);
    }

    // A mesh carries its own list.
    Mesh mesh("m");
    EXPECT_EQ(mesh.FindRenderComponent(GpuThing::StaticType()), nullptr);
    // The same component is now listed by two render objects at once, which the shared pointer
    // allows.
    mesh.AddRenderComponent(thing);
    EXPECT_EQ(mesh.FindRenderComponent(Render::RenderComponent::StaticType()), thing.get());
    // OtherGpuThing was added to the texture only, so the mesh must not find it.
    EXPECT_EQ(mesh.FindRenderComponent(OtherGpuThing::StaticType()), nullptr);
}
