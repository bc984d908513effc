/*
 * Holds surface parameters for scene meshes as three concrete kinds under one abstract base.
 * SimpleMaterial keeps a single RGBA colour, while the Lambert and Phong kinds keep separate
 * colours, an opacity and an optional shared texture. Setters store what they are given without
 * range checks. The colour getters of the Lambert and Phong kinds return converted copies, so a
 * colour is changed by setting it again, not through the returned value.
 */
#pragma once

#include "engine/core/MathTypes.h"
#include "engine/core/Object.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <memory>

namespace HalvoViewer::Engine::Scene
{

class SceneTexture;

class Material : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    using Object::Object;
};

class SimpleMaterial : public Material
{
    HALVO_TYPE()

public:
    using Material::Material;

    void SetColor(float red, float green, float blue, float alpha) { color_ = {red, green, blue, alpha}; }
    const glm::vec4& GetColor() const { return color_; }

private:
    glm::vec4 color_{1.0f, 1.0f, 1.0f, 1.0f};
};

// Reflected as "Diffuse", "Ambient", "Opacity" and "DiffuseTexture".
class LambertMaterial : public Material
{
    HALVO_TYPE()

public:
    using Material::Material;

    void SetDiffuse(const glm::vec3& color) { diffuse_ = Core::FromGlm(color); }
    void SetAmbient(const glm::vec3& color) { ambient_ = Core::FromGlm(color); }
    void SetDiffuseTexture(std::shared_ptr<SceneTexture> texture) { diffuseTexture_ = std::move(texture); }
    glm::vec3 GetDiffuse() const { return Core::ToGlm(diffuse_); }
    glm::vec3 GetAmbient() const { return Core::ToGlm(ambient_); }
    float GetOpacity() const { return opacity_; }
    // A borrowed pointer, null when no texture is set; it stays valid only while this material or
    // another owner holds the texture.
    SceneTexture* GetDiffuseTexture() const { return diffuseTexture_.get(); }

private:
    friend struct MaterialFields;

    // Kept as Core::Vector3 rather than glm::vec3, hence the conversion in each colour setter and
    // getter.
    Core::Vector3 diffuse_{1.0f, 1.0f, 1.0f};
    Core::Vector3 ambient_{0.2f, 0.2f, 0.2f};
    // Has no setter in the class; the friend MaterialFields can reach it directly.
    float opacity_ = 1.0f;
    std::shared_ptr<SceneTexture> diffuseTexture_;
};

// Reflected as "Diffuse", "Ambient", "Specular", "Shininess", "Opacity" and "DiffuseTexture".
class PhongMaterial : public Material
{
    HALVO_TYPE()

public:
    using Material::Material;

    void SetDiffuse(const glm::vec3& color) { diffuse_ = Core::FromGlm(color); }
    void SetAmbient(const glm::vec3& color) { ambient_ = Core::FromGlm(color); }
    void SetSpecular(const glm::vec3& color) { specular_ = Core::FromGlm(color); }
    // Zero and negative values are stored as they come.
    void SetShininess(float shininess) { shininess_ = shininess; }
    void SetDiffuseTexture(std::shared_ptr<SceneTexture> texture) { diffuseTexture_ = std::move(texture); }
    glm::vec3 GetDiffuse() const { return Core::ToGlm(diffuse_); }
    glm::vec3 GetAmbient() const { return Core::ToGlm(ambient_); }
    glm::vec3 GetSpecular() const { return Core::ToGlm(specular_); }
    float GetShininess() const { return shininess_; }
    float GetOpacity() const { return opacity_; }
    SceneTexture* GetDiffuseTexture() const { return diffuseTexture_.get(); }

private:
    friend struct MaterialFields;

    Core::Vector3 diffuse_{1.0f, 1.0f, 1.0f};
    Core::Vector3 ambient_{0.2f, 0.2f, 0.2f};
    Core::Vector3 specular_{1.0f, 1.0f, 1.0f};
    float shininess_ = 1.0f;
    float opacity_ = 1.0f;
    std::shared_ptr<SceneTexture> diffuseTexture_;
};

} // namespace HalvoViewer::Engine::Scene
