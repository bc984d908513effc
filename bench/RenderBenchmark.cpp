// The renderer's frame against a bare OpenGL replay of the very same draws (same vertex and
// index buffers, programs, constant bytes and switches, captured from one of the renderer's own
// frames): whatever the renderer does on the CPU around its draws should not show. And GPU
// skinning through a RenderMesh against a plain CPU loop doing the same blend.
// A frame or a skinning run counts as done when glFinish returns, in both loops alike.

#include "bench/BenchmarkRatio.h"
#include "engine/core/Context.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/RenderMesh.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/ogl/OGLRenderSubsystem.h"
#include "engine/render/ogl/OGLResources.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/windows/OGLWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glad/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <spdlog/spdlog.h>
#include <vector>

namespace
{

using namespace HalvoViewer::Engine;
using Scene::Mesh;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// ---- the scene ----

// A wavy surface of rows x columns quads as an importer hands it over: every quad has its own
// four corners (normals and texture coordinates per corner, so neighbours share no vertex),
// and the rows are grouped by material into bands, one sub-mesh per band.
std::shared_ptr<Mesh> Surface(uint32_t rows, uint32_t columns,
                              const std::vector<std::shared_ptr<Scene::Material>>& materials)
{
    auto mesh = std::make_shared<Mesh>("surface");
    const uint32_t quads = rows * columns;
    mesh->SetVertexFormat(1, quads * 4);
    mesh->ResizeIndices(quads * 6);
    auto* vertices = reinterpret_cast<Mesh::Vertex*>(mesh->GetVertexData());
    uint32_t* indices = mesh->GetIndexData();
    const auto height = [](float x, float y) { return 0.08f * std::sin(9.0f * x) * std::cos(7.0f * y); };
    const auto position = [&](uint32_t r, uint32_t c)
    {
        const float x = float(c) / float(columns) * 2.0f - 1.0f;
        const float y = float(r) / float(rows) * 2.0f - 1.0f;
        return glm::vec3(x, y, height(x, y));
    };
    for (uint32_t r = 0; r < rows; ++r)
    {
        for (uint32_t c = 0; c < columns; ++c)
        {
            const uint32_t q = r * columns + c;
            const glm::vec3 corners[4] = {position(r, c), position(r, c + 1), position(r + 1, c + 1),
                                          position(r + 1, c)};
            const glm::vec3 normal =
                glm::normalize(glm::cross(corners[1] - corners[0], corners[3] - corners[0]));
            for (uint32_t k = 0; k < 4; ++k)
            {
                // Per-corner normals: the face normal bent a little towards the corner.
                const glm::vec3 bent = glm::normalize(normal + 0.1f * (corners[k] - corners[(k + 2) % 4]));
                vertices[q * 4 + k] = {corners[k], bent,
                                       glm::vec2(corners[k].x * 0.5f + 0.5f, corners[k].y * 0.5f + 0.5f)};
            }
            const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
            for (uint32_t k = 0; k < 6; ++k)
                indices[q * 6 + k] = q * 4 + quad[k];
        }
    }
    const auto bands = static_cast<uint32_t>(materials.size());
    for (uint32_t b = 0; b < bands; ++b)
    {
        const uint32_t first = rows * b / bands, last = rows * (b + 1) / bands;
        mesh->AddSubMesh(
            {-1, int32_t(b), int32_t(first * columns * 6), int32_t((last - first) * columns * 6)});
    }
    for (const auto& material : materials)
        mesh->AddMaterial(material);
    return mesh;
}

std::shared_ptr<Scene::Material> Lambert(const glm::vec3& diffuse)
{
    auto material = std::make_shared<Scene::LambertMaterial>("");
    material->SetDiffuse(diffuse);
    material->SetAmbient(glm::vec3(0.1f));
    return material;
}

std::shared_ptr<Scene::Material> Phong(const glm::vec3& diffuse, float shininess)
{
    auto material = std::make_shared<Scene::PhongMaterial>("");
    material->SetDiffuse(diffuse);
    material->SetAmbient(glm::vec3(0.1f));
    material->SetSpecular(glm::vec3(0.4f));
    material->SetShininess(shininess);
    return material;
}

// ---- one captured frame ----

struct CapturedAttribute
{
    GLuint location;
    GLint size;
    GLenum type;
    GLint normalized;
    GLsizei stride;
    GLuint buffer;
    const void* offset;
};

struct CapturedDraw
{
    GLuint program = 0;
    GLenum mode = 0, type = 0;
    GLsizei count = 0;
    const void* offset = nullptr;
    GLuint elementBuffer = 0;
    std::vector<CapturedAttribute> attributes;
    std::vector<std::pair<GLuint, std::vector<uint8_t>>> uniforms; // binding and the bytes it held
};

struct CapturedFrame
{
    std::vector<CapturedDraw> draws;
    GLuint colour = 0, depth = 0;
    GLenum depthAttachment = GL_DEPTH_ATTACHMENT;
    GLint viewport[4] = {};
    GLboolean depthTest = GL_FALSE, cull = GL_FALSE, blend = GL_FALSE;
    GLint depthFunc = GL_LESS, cullFace = GL_BACK, frontFace = GL_CCW;
};

CapturedFrame* g_capture = nullptr;
PFNGLDRAWELEMENTSPROC g_drawElements = nullptr;

std::vector<uint8_t> BufferBytes(GLuint name)
{
    GLint size = 0;
    glBindBuffer(GL_COPY_READ_BUFFER, name);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, size, bytes.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return bytes;
}

// Stands in for glDrawElements while a frame is captured: notes everything the draw reads.
void GLAD_API_PTR CaptureDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    CapturedFrame& frame = *g_capture;
    CapturedDraw draw;
    GLint value = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    draw.program = GLuint(value);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
    draw.elementBuffer = GLuint(value);
    draw.mode = mode;
    draw.count = count;
    draw.type = type;
    draw.offset = indices;
    for (GLuint location = 0; location < 16; ++location)
    {
        GLint enabled = 0;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        if (!enabled)
            continue;
        CapturedAttribute a{location, 0, 0, 0, 0, 0, nullptr};
        GLint v = 0;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &v);
        a.type = GLenum(v);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalized);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &v);
        a.buffer = GLuint(v);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        a.offset = pointer;
        draw.attributes.push_back(a);
    }
    for (GLuint binding = 0; binding < 8; ++binding)
    {
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &value);
        if (value != 0)
            draw.uniforms.emplace_back(binding, BufferBytes(GLuint(value)));
    }
    if (frame.draws.empty())
    {
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &value);
        frame.colour = GLuint(value);
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &value);
        frame.depth = GLuint(value);
        GLint stencil = 0;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &stencil);
        frame.depthAttachment = stencil == value ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glGetIntegerv(GL_VIEWPORT, frame.viewport);
        frame.depthTest = glIsEnabled(GL_DEPTH_TEST);
        frame.cull = glIsEnabled(GL_CULL_FACE);
        frame.blend = glIsEnabledi(GL_BLEND, 0);
        glGetIntegerv(GL_DEPTH_FUNC, &frame.depthFunc);
        glGetIntegerv(GL_CULL_FACE_MODE, &frame.cullFace);
        glGetIntegerv(GL_FRONT_FACE, &frame.frontFace);
    }
    frame.draws.push_back(std::move(draw));
    g_drawElements(mode, count, type, indices);
}

// The captured frame as prepared GL objects: one vertex array and one set of constant
// buffers per draw, so a frame binds and draws and does nothing else.
class BareFrame
{
public:
    explicit BareFrame(CapturedFrame frame) : frame_(std::move(frame))
    {
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame_.colour, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, frame_.depthAttachment, GL_RENDERBUFFER, frame_.depth);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (const CapturedDraw& draw : frame_.draws)
        {
            Prepared prepared;
            glGenVertexArrays(1, &prepared.vertexArray);
            glBindVertexArray(prepared.vertexArray);
            for (const CapturedAttribute& a : draw.attributes)
            {
                glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
                glVertexAttribPointer(a.location, a.size, a.type, GLboolean(a.normalized), a.stride,
                                      a.offset);
                glEnableVertexAttribArray(a.location);
            }
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.elementBuffer);
            glBindVertexArray(0);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            for (const auto& [binding, bytes] : draw.uniforms)
            {
                GLuint buffer = 0;
                glGenBuffers(1, &buffer);
                glBindBuffer(GL_UNIFORM_BUFFER, buffer);
                glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
                prepared.uniforms.emplace_back(binding, buffer);
            }
            glBindBuffer(GL_UNIFORM_BUFFER, 0);
            prepared_.push_back(std::move(prepared));
        }
    }

    ~BareFrame()
    {
        for (const Prepared& prepared : prepared_)
        {
            glDeleteVertexArrays(1, &prepared.vertexArray);
            for (const auto& uniform : prepared.uniforms)
                glDeleteBuffers(1, &uniform.second);
        }
        glDeleteFramebuffers(1, &framebuffer_);
    }

    BareFrame(const BareFrame&) = delete;
    BareFrame& operator=(const BareFrame&) = delete;

    size_t DrawCount() const { return frame_.draws.size(); }

    // With `flushEach`, every draw is handed to the GL at once (glFlush) rather than queued
    // with the others until the frame ends.
    void Draw(bool flushEach) const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(frame_.viewport[0], frame_.viewport[1], frame_.viewport[2], frame_.viewport[3]);
        frame_.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glDepthFunc(GLenum(frame_.depthFunc));
        frame_.cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        glCullFace(GLenum(frame_.cullFace));
        glFrontFace(GLenum(frame_.frontFace));
        frame_.blend ? glEnablei(GL_BLEND, 0) : glDisablei(GL_BLEND, 0);
        for (size_t i = 0; i < prepared_.size(); ++i)
        {
            const CapturedDraw& draw = frame_.draws[i];
            glUseProgram(draw.program);
            glBindVertexArray(prepared_[i].vertexArray);
            for (const auto& [binding, buffer] : prepared_[i].uniforms)
                glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
            glDrawElements(draw.mode, draw.count, draw.type, draw.offset);
            if (flushEach)
                glFlush();
        }
        glBindVertexArray(0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

private:
    struct Prepared
    {
        GLuint vertexArray = 0;
        std::vector<std::pair<GLuint, GLuint>> uniforms;
    };
    CapturedFrame frame_;
    std::vector<Prepared> prepared_;
    GLuint framebuffer_ = 0;
};

// The colour target's pixels as they stand.
std::vector<uint8_t> TargetPixels(Render::RenderTarget* target)
{
    auto* ogl = Core::Cast<Render::OGL::OGLRenderTarget>(target);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    glBindTexture(GL_TEXTURE_2D, ogl->GetTextureName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// ---- the GL world both benchmarks share ----

struct World
{
    Windows::OGLWindow window;
    Core::Context context;
    std::shared_ptr<Render::OGL::OGLRenderSubsystem> backend;
    std::shared_ptr<Render::RenderTarget> target;
    std::shared_ptr<Render::DepthStencil> depth;

    bool Open()
    {
        if (!window.Create("halvo render benchmark", 160, 120))
            return false;
        context.SetGraphicsAPI(1);
        backend = std::make_shared<Render::OGL::OGLRenderSubsystem>();
        auto resources = std::make_shared<Core::ResourceManager>();
        context.AddSubsystem(backend);
        context.AddSubsystem(resources);
        context.AddSubsystem(std::make_shared<Render::ShaderManager>());
        if (!backend->Initialize(&context))
            return false;
        resources->Initialize();
        target = backend->CreateRenderTarget(Render::TextureFormat::RGBA8, kWidth, kHeight);
        depth = backend->CreateDepthStencil(Render::TextureFormat::D24S8, kWidth, kHeight);
        return target != nullptr && depth != nullptr;
    }

    void Clear() const
    {
        Render::RenderContext* rc = backend->GetRenderContext();
        rc->ClearRenderTarget(target.get(), 0.2f, 0.2f, 0.25f, 1.0f);
        rc->ClearDepthStencil(depth.get());
    }
};

World* g_world = nullptr;

// About two million triangles: four surfaces of 500 x 500 quads, three material bands each.
struct SceneFrame
{
    std::shared_ptr<Scene::Scene> scene = std::make_shared<Scene::Scene>("bench");
    Render::RenderSettings settings;
    Render::Renderer renderer;
    std::unique_ptr<BareFrame> bare;
    uint64_t triangles = 0;

    bool Build(World& world)
    {
        const std::vector<std::shared_ptr<Scene::Material>> sets[4] = {
            {Lambert({0.8f, 0.3f, 0.2f}), Phong({0.2f, 0.6f, 0.9f}, 20.0f), Lambert({0.4f, 0.8f, 0.4f})},
            {Phong({0.9f, 0.9f, 0.3f}, 8.0f), Lambert({0.5f, 0.5f, 0.5f}), Phong({0.7f, 0.2f, 0.7f}, 40.0f)},
            {Lambert({0.3f, 0.3f, 0.9f}), Lambert({0.9f, 0.5f, 0.1f}), Phong({0.1f, 0.7f, 0.6f}, 12.0f)},
            {Phong({0.6f, 0.6f, 0.8f}, 30.0f), Phong({0.8f, 0.4f, 0.4f}, 5.0f), Lambert({0.3f, 0.6f, 0.2f})},
        };
        for (int i = 0; i < 4; ++i)
        {
            Scene::SceneObject* object = scene->GetRoot()->AddChild("surface " + std::to_string(i));
            object->SetTranslation({i % 2 == 0 ? -1.05f : 1.05f, i < 2 ? -1.05f : 1.05f, 0.0f});
            auto mesh = Surface(500, 500, sets[i]);
            triangles += mesh->GetIndexCount() / 3;
            object->CreateComponent<Scene::MeshComponent>()->SetMesh(mesh);
        }
        scene->Update(&world.context);
        settings.AddScene(scene);
        settings.SetFreeCamera(true);
        settings.SetViewportSize(kWidth, kHeight);
        Render::RenderCameraSettings camera;
        camera.view = glm::lookAt(glm::vec3(0.0f, -2.0f, 4.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0));
        camera.projection = glm::perspectiveRH_NO(glm::radians(60.0f), float(kWidth) / kHeight, 0.1f, 20.0f);
        settings.SetFreeCameraSettings(camera);
        renderer.SetRenderTarget(world.target.get());
        renderer.SetDepthStencil(world.depth.get());
        renderer.SetClipFlag(0);

        // The first frame sets the meshes up; the second is captured as the bare peer replays it.
        if (!RendererFrame(world))
            return false;
        CapturedFrame frame;
        g_capture = &frame;
        g_drawElements = glad_glDrawElements;
        glad_glDrawElements = CaptureDrawElements;
        const bool drawn = RendererFrame(world);
        glad_glDrawElements = g_drawElements;
        g_capture = nullptr;
        if (!drawn || frame.draws.empty())
            return false;
        bare = std::make_unique<BareFrame>(std::move(frame));
        return true;
    }

    bool RendererFrame(World& world)
    {
        world.Clear();
        settings.AddRenderCameraSettings();
        const bool drawn = renderer.Render(&world.context, &settings);
        glFinish();
        return drawn;
    }

    void BareDraw(World& world, bool flushEach) const
    {
        world.Clear();
        bare->Draw(flushEach);
        glFinish();
    }

    // Pixels (of all) where the bare replay's image differs from the renderer's: the peer
    // must draw the very same frame.
    size_t ImageDifference(World& world)
    {
        RendererFrame(world);
        const std::vector<uint8_t> rendered = TargetPixels(world.target.get());
        BareDraw(world, false);
        const std::vector<uint8_t> replayed = TargetPixels(world.target.get());
        size_t differing = 0;
        for (size_t i = 0; i < rendered.size(); i += 4)
            differing += std::equal(&rendered[i], &rendered[i] + 4, &replayed[i]) ? 0 : 1;
        return differing;
    }
};

SceneFrame* g_scene = nullptr;

void BM_RendererFrame(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->RendererFrame(*g_world);
    state.counters["triangles"] = double(g_scene->triangles);
}

// Software GL rasterises what it was handed when something makes it flush (a target detached,
// glFlush, glFinish). The renderer's backend detaches its target after every draw; the bare
// replay is timed both ways, all draws queued and each draw flushed, and both are peers.
void BM_BareGLFrame(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->BareDraw(*g_world, false);
    state.counters["triangles"] = double(g_scene->triangles);
}

void BM_BareGLFrameFlushed(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->BareDraw(*g_world, true);
    state.counters["triangles"] = double(g_scene->triangles);
}

// ---- skinning ----

constexpr uint32_t kSkinVertices = 100000;
constexpr int kBones = 64;

// A tube along y of 100,000 vertices bound to a chain of 64 joints, four influences each
// (the nearest joints, weights falling off with distance), posed with every joint bent a little.
struct SkinnedTube
{
    std::shared_ptr<Scene::Scene> scene = std::make_shared<Scene::Scene>("skin");
    std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>("tube");
    Scene::MeshComponent* component = nullptr;
    Render::Renderer renderer;
    std::shared_ptr<Render::RenderMesh> renderMesh = std::make_shared<Render::RenderMesh>();
    std::shared_ptr<Render::VertexBuffer> source, first, second;
    std::vector<Mesh::Vertex> cpuResult;

    bool Build(World& world)
    {
        constexpr uint32_t kAround = 40;
        constexpr uint32_t kAlong = kSkinVertices / kAround;
        constexpr float kLength = 8.0f;
        mesh->SetVertexFormat(1, kSkinVertices);
        auto* vertices = reinterpret_cast<Mesh::Vertex*>(mesh->GetVertexData());
        for (uint32_t j = 0; j < kAlong; ++j)
        {
            for (uint32_t i = 0; i < kAround; ++i)
            {
                const float angle = 6.2831853f * float(i) / kAround;
                const glm::vec3 normal(std::cos(angle), 0.0f, std::sin(angle));
                vertices[j * kAround + i] = {normal * 0.3f +
                                                 glm::vec3(0.0f, kLength * float(j) / (kAlong - 1), 0.0f),
                                             normal, glm::vec2(float(i) / kAround, float(j) / kAlong)};
            }
        }
        std::vector<uint32_t> indices;
        for (uint32_t j = 0; j + 1 < kAlong; ++j)
        {
            for (uint32_t i = 0; i < kAround; ++i)
            {
                const uint32_t a = j * kAround + i, b = j * kAround + (i + 1) % kAround;
                for (uint32_t v : {a, b, b + kAround, a, b + kAround, a + kAround})
                    indices.push_back(v);
            }
        }
        mesh->ResizeIndices(uint32_t(indices.size()));
        std::copy(indices.begin(), indices.end(), mesh->GetIndexData());
        mesh->AddSubMesh({-1, 0, 0, int32_t(indices.size())});
        mesh->AddMaterial(Lambert(glm::vec3(0.7f)));

        mesh->CreateSkin();
        const float spacing = kLength / (kBones - 1);
        Scene::SceneObject* parent = scene->GetRoot();
        for (int b = 0; b < kBones; ++b)
        {
            Scene::SceneObject* joint = parent->AddChild("joint " + std::to_string(b));
            const glm::vec3 offset(0.0f, b == 0 ? 0.0f : spacing, 0.0f);
            joint->SetLocalMatrix(glm::rotate(glm::translate(glm::mat4(1.0f), offset), 0.02f * float(b % 7),
                                              glm::vec3(0.3f, 0.0f, 1.0f)));
            // Bound at rest: straight up, the joint at its height.
            const glm::mat4 rest = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, spacing * float(b), 0.0f));
            mesh->AddBone({joint, glm::inverse(rest)});
            parent = joint;
        }
        Mesh::BonePalette palette;
        palette.first = 0;
        palette.count = int32_t(kSkinVertices);
        for (int b = 0; b < kBones; ++b)
            palette.bones[b] = b;
        mesh->AddBonePalette(palette);
        Mesh::SkinVertex* skin = mesh->GetSkinVertices();
        for (uint32_t v = 0; v < kSkinVertices; ++v)
        {
            const float at = vertices[v].position.y / spacing;
            const int nearest = std::clamp(int(at), 0, kBones - 1);
            Mesh::SkinVertex& s = skin[v];
            float total = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                const int bone = std::clamp(nearest - 1 + k, 0, kBones - 1);
                s.bones[k] = bone;
                s.weights[k] = 1.0f / (1.0f + std::abs(at - float(bone)));
                total += s.weights[k];
            }
            for (float& w : s.weights)
                w /= total;
        }

        component = scene->GetRoot()->AddChild("tube")->CreateComponent<Scene::MeshComponent>();
        component->SetMesh(mesh);
        scene->Update(&world.context);
        mesh->AddRenderComponent(renderMesh);
        if (!renderMesh->Setup(&world.context, &renderer, component))
            return false;
        using Render::VertexBufferAccess;
        source = world.backend->CreateVertexBuffer(sizeof(Mesh::Vertex), kSkinVertices,
                                                   VertexBufferAccess::ComputeRead, vertices);
        first = world.backend->CreateVertexBuffer(sizeof(Mesh::Vertex), kSkinVertices,
                                                  VertexBufferAccess::ComputeReadWrite, nullptr);
        second = world.backend->CreateVertexBuffer(sizeof(Mesh::Vertex), kSkinVertices,
                                                   VertexBufferAccess::ComputeReadWrite, nullptr);
        cpuResult.resize(kSkinVertices);
        return source != nullptr && first != nullptr && second != nullptr;
    }

    // The kernel's run through the mesh's own skinning path; returns the buffer it wrote.
    Render::VertexBuffer* Gpu(World& world)
    {
        Render::ComputeChain chain;
        chain.buffers = {first, second};
        chain.source = source;
        chain.destination = first;
        renderMesh->RunSkinningCompute(&world.context, &renderer, mesh.get(), chain);
        glFinish();
        return chain.result.get();
    }

    // The same blend on one CPU thread.
    void Cpu()
    {
        glm::mat4 bones[kBones];
        const Mesh::Bone* meshBones = mesh->GetBones();
        for (int b = 0; b < kBones; ++b)
            bones[b] = meshBones[b].node->GetWorldMatrix() * meshBones[b].bindMatrix;
        const auto* vertices = reinterpret_cast<const Mesh::Vertex*>(mesh->GetVertexData());
        const Mesh::SkinVertex* skin = mesh->GetSkinVertices();
        for (uint32_t v = 0; v < kSkinVertices; ++v)
        {
            glm::vec3 position(0.0f), normal(0.0f);
            for (int k = 0; k < 4; ++k)
            {
                const float w = skin[v].weights[k];
                if (w == 0.0f)
                    continue;
                const glm::mat4& m = bones[std::clamp(skin[v].bones[k], 0, kBones - 1)];
                position += w * glm::vec3(m * glm::vec4(vertices[v].position, 1.0f));
                normal += w * (glm::mat3(m) * vertices[v].normal);
            }
            cpuResult[v] = {position, normal, vertices[v].uv};
        }
    }

    // Largest distance between the GPU's and the CPU's skinned positions.
    float Disagreement(World& world)
    {
        auto* written = Core::Cast<Render::OGL::OGLVertexBuffer>(Gpu(world));
        Cpu();
        if (written == nullptr)
            return INFINITY;
        std::vector<Mesh::Vertex> gpu(kSkinVertices);
        glBindBuffer(GL_COPY_READ_BUFFER, written->GetBufferName());
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(gpu.size() * sizeof(Mesh::Vertex)), gpu.data());
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        float worst = 0.0f;
        for (uint32_t v = 0; v < kSkinVertices; ++v)
            worst = std::max(worst, glm::length(gpu[v].position - cpuResult[v].position));
        return worst;
    }
};

SkinnedTube* g_tube = nullptr;

void BM_GpuSkinning(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_tube->Gpu(*g_world));
}

void BM_CpuSkinning(benchmark::State& state)
{
    for (auto _ : state)
    {
        g_tube->Cpu();
        benchmark::DoNotOptimize(g_tube->cpuResult.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::warn);
    World world;
    if (!world.Open())
    {
        std::fprintf(stderr, "no OpenGL window or backend (is DISPLAY set? source tools/xvfb.sh)\n");
        return 1;
    }
    std::printf("GL renderer: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    std::printf("Timed on the GL implementation above: on this machine Mesa's software renderer (llvmpipe)\n"
                "on the virtual X display of tools/xvfb.sh, so the GPU side runs on the CPU cores.\n"
                "A frame or skinning run ends when glFinish returns, in both loops of a pair alike.\n");
    g_world = &world;

    SceneFrame scene;
    if (!scene.Build(world))
    {
        std::fprintf(stderr, "the scene did not render\n");
        return 1;
    }
    g_scene = &scene;
    std::printf("scene: %llu triangles in %zu draws of %ux%u pixels; the bare replay's image differs from "
                "the renderer's in %zu pixels\n",
                static_cast<unsigned long long>(scene.triangles), scene.bare->DrawCount(), kWidth, kHeight,
                scene.ImageDifference(world));

    SkinnedTube tube;
    if (!tube.Build(world))
    {
        std::fprintf(stderr, "the skinned mesh did not set up\n");
        return 1;
    }
    g_tube = &tube;
    std::printf("skinning: %u vertices, %d bones; GPU and CPU positions differ by at most %g\n",
                kSkinVertices, kBones, double(tube.Disagreement(world)));

    // A frame takes the better part of a second in software: a few of them per run.
    benchmark::RegisterBenchmark("BM_RendererFrame", BM_RendererFrame)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
    benchmark::RegisterBenchmark("BM_BareGLFrame", BM_BareGLFrame)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
    benchmark::RegisterBenchmark("BM_BareGLFrameFlushed", BM_BareGLFrameFlushed)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
    benchmark::RegisterBenchmark("BM_GpuSkinning", BM_GpuSkinning)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_CpuSkinning", BM_CpuSkinning)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Unless told otherwise: repeated runs in shuffled order, so that the load of a shared machine
    // falls on both sides of a pair alike, and the medians compared.
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return HalvoViewer::Bench::RunWithRatios(count, args.data(),
                                             {{"BM_RendererFrame", "BM_BareGLFrame"},
                                              {"BM_RendererFrame", "BM_BareGLFrameFlushed"},
                                              {"BM_GpuSkinning", "BM_CpuSkinning"}});
}
