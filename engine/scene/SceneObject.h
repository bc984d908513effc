#pragma once

#include "engine/core/MathTypes.h"
#include "engine/core/Object.h"
#include "engine/scene/BoundingBox.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Scene
{

class SceneComponent;

// A node of the scene graph. Its translation, rotation and scale are the reflected
// properties "T", "R" and "S"; the local matrix is rebuilt from them at every world update.
class SceneObject : public Core::Object
{
    HALVO_TYPE()

public:
    explicit SceneObject(std::string_view name);
    ~SceneObject() override;

    // The object's own name; the Object name stays empty.
    const std::string& GetName() const { return name_; }
    void SetName(std::string_view name) { name_ = name; }

    SceneObject* AddChild(std::string_view name);
    SceneObject* GetParent() const { return parent_; }
    size_t GetChildCount() const { return children_.size(); }
    SceneObject* GetChild(size_t index) const;

    // Names joined with "/", relative to this object; the first matching child is taken at
    // every step, and later namesakes are never tried.
    SceneObject* FindChild(std::string_view path) const;
    // Depth first, this object before its children.
    SceneObject* FindByName(std::string_view name);
    bool HasDescendant(const SceneObject* object, bool recursive) const;

    void AddComponent(std::shared_ptr<SceneComponent> component);
    SceneComponent* GetComponent(const Core::TypeRecord* record) const;
    SceneComponent* FindComponentByTypeName(std::string_view name) const;
    const std::vector<std::shared_ptr<SceneComponent>>& GetComponents() const { return components_; }

    // Makes a component with an empty name, adds it and returns it.
    template <typename T>
    T* CreateComponent()
    {
        auto component = std::make_shared<T>("");
        T* raw = component.get();
        AddComponent(std::move(component));
        return raw;
    }

    glm::vec3 GetTranslation() const { return Core::ToGlm(translation_); }
    glm::quat GetRotation() const { return Core::ToGlm(rotation_); }
    glm::vec3 GetScale() const { return Core::ToGlm(scale_); }
    void SetTranslation(const glm::vec3& translation);
    void SetScale(const glm::vec3& scale);

    // Stores the matrix and takes T, R and S from its decomposition.
    void SetLocalMatrix(const glm::mat4& matrix);
    const glm::mat4& GetLocalMatrix() const { return localMatrix_; }
    const glm::mat4& GetWorldMatrix() const { return worldMatrix_; }

    const glm::vec3& GetPivot() const { return pivot_; }
    const glm::vec3& GetNegativePivot() const { return negativePivot_; }
    void SetPivot(const BoundingBox& box);

    // Components first, then children, each in list order.
    void Update(Core::Context* context);
    void UpdateLocalMatrix();
    void UpdateWorldMatrix();

    // Grows the box by the world-space bounds of the first mesh of this object and of
    // every descendant.
    void AccumulateBounds(BoundingBox& box) const;

private:
    static Core::Vector3* Translation(SceneObject* object) { return &object->translation_; }
    static Core::Quaternion* Rotation(SceneObject* object) { return &object->rotation_; }
    static Core::Vector3* Scale(SceneObject* object) { return &object->scale_; }

    std::string name_;
    std::vector<std::shared_ptr<SceneComponent>> components_;
    SceneObject* parent_ = nullptr;
    std::vector<std::shared_ptr<SceneObject>> children_;
    Core::Vector3 translation_{0.0f, 0.0f, 0.0f};
    Core::Quaternion rotation_{0.0f, 0.0f, 0.0f, 1.0f};
    Core::Vector3 scale_{1.0f, 1.0f, 1.0f};
    glm::vec3 pivot_{0.0f};
    glm::vec3 negativePivot_{0.0f};
    glm::mat4 localMatrix_{1.0f};
    glm::mat4 worldMatrix_{1.0f};
};

} // namespace HalvoViewer::Engine::Scene
