/*
 * Describes the Lambert and Phong materials to the reflection system, so their fields can be found
 * and changed by name. Each StaticType builds its property objects once, lists them in an array
 * and returns a record that points to its parent, Material. The accessors in MaterialFields
 * connect those properties to the fields of a particular material.
 */
#include "engine/scene/Material.h"

#include "engine/core/Property.h"
#include "engine/scene/SceneTexture.h"

namespace HalvoViewer::Engine::Scene
{

// Accessors of the reflected material fields, shared by the Lambert and Phong records.
struct MaterialFields
{
    // A template, so that one accessor serves both material classes although each declares its
    // property with its own type. The pointer leads into the material and is valid only as long as
    // the material lives.
    template <typename M>
    static Core::Vector3* Diffuse(M* m)
    {
        return &m->diffuse_;
    }
    template <typename M>
    static Core::Vector3* Ambient(M* m)
    {
        return &m->ambient_;
    }
    template <typename M>
    static float* Opacity(M* m)
    {
        return &m->opacity_;
    }
    // Hands out a plain pointer without a share in ownership; it is null when no texture is set.
    template <typename M>
    static SceneTexture* GetTexture(M* m)
    {
        return m->diffuseTexture_.get();
    }
    template <typename M>
    static void SetTexture(M* m, std::shared_ptr<SceneTexture> texture)
    {
        // The material takes over this reference and releases the one it held before; a null
        // pointer clears the texture.
        m->diffuseTexture_ = std::move(texture);
    }
    // Not templates, since the Phong record alone uses these two fields.
    static Core::Vector3* Specular(PhongMaterial* m) { return &m->specular_; }
    static float* Shininess(PhongMaterial* m) { return &m->shininess_; }
};

HALVO_DEFINE_TYPE(Material, "Material", Core::Object)
HALVO_DEFINE_TYPE(SimpleMaterial, "SimpleMaterial", Material)

const Core::TypeRecord* LambertMaterial::StaticType()
{
    using F = MaterialFields;
    using M = LambertMaterial;
    static const Core::Vector3PropertyT<M, float> diffuse("Diffuse", &F::Diffuse<M>, &F::Diffuse<M>);
    static const Core::Vector3PropertyT<M, float> ambient("Ambient", &F::Ambient<M>, &F::Ambient<M>);
    static const Core::PropertyT<M, float> opacity("Opacity", &F::Opacity<M>, &F::Opacity<M>);
    static const Core::ObjectPropertyT<M, SceneTexture> texture("DiffuseTexture", &F::GetTexture<M>,
                                                                &F::SetTexture<M>);
    // The properties and this array are static because the record keeps being used after the
    // function returns. A new property must also be entered here to become part of the record.
    static const Core::Property* const properties[] = {&diffuse, &ambient, &opacity, &texture};
    static const Core::TypeRecord record("LambertMaterial", Material::StaticType(), properties,
                                         std::size(properties));
    // The same address on each call, since the record is built once.
    return &record;
}

const Core::TypeRecord* PhongMaterial::StaticType()
{
    using F = MaterialFields;
    using M = PhongMaterial;
    // Instantiated for PhongMaterial, so these are separate objects from the Lambert ones even
    // where the names match.
    static const Core::Vector3PropertyT<M, float> diffuse("Diffuse", &F::Diffuse<M>, &F::Diffuse<M>);
    static const Core::Vector3PropertyT<M, float> ambient("Ambient", &F::Ambient<M>, &F::Ambient<M>);
    static const Core::Vector3PropertyT<M, float> specular("Specular", &F::Specular, &F::Specular);
    static const Core::PropertyT<M, float> shininess("Shininess", &F::Shininess, &F::Shininess);
    static const Core::PropertyT<M, float> opacity("Opacity", &F::Opacity<M>, &F::Opacity<M>);
    static const Core::ObjectPropertyT<M, SceneTexture> texture("DiffuseTexture", &F::GetTexture<M>,
                                                                &F::SetTexture<M>);
    // The Lambert fields plus Specular and Shininess. The count passed to the record comes from
    // std::size and follows the array by itself.
    static const Core::Property* const properties[] = {&diffuse, &ambient, &specular, &shininess, &opacity, &texture};
    static const Core::TypeRecord record("PhongMaterial", Material::StaticType(), properties, std::size(properties));
    return &record;
}

} // namespace HalvoViewer::Engine::Scene
