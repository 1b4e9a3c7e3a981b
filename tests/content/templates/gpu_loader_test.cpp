/*
 * Exercises the GPU warm-up loader with a renderer that records its draws, so tests can see where
 * an object stood and what it was drawn into. Objects are queued with PreLoadObject,
 * PreLoadObjects draws the queue and gives the loader up, and the tests then compare the records
 * with the state the objects were left in. The engine and the render texture pool are global, so
 * the fixture resets both around each test. Calls made from an Update run inside a frame, where
 * the loader lives on until the frame ends; calls made from the test body end it at once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "content/resource_gpu_loader.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/renderers.h"
#include "platform/render/shader.h"
#include "tests/support/host_reset.h"

using vd::render::RenderTexture;
using ZV::Resource::ResourceGPULoader;

namespace {

// A renderer that notes every draw: where its object stood, whether it was active, into what.
class ProbeRenderer : public vd::render::SceneRenderer {
 public:
  // Values are copied while drawing, because the loader moves and wakes an object only for the
  // draw. Read afterwards, the object would show its restored state.
  struct Draw {
    vd::Vector3 position;
    bool active;
    int width, height;
    bool depth;
  };
  std::vector<Draw> draws;
  std::string TypeName() const override { return "Test.ProbeRenderer"; }
  vd::render::Bounds bounds() const override { return {transform()->position(), {0.5f, 0.5f, 0.5f}}; }
  void Draw(const vd::render::CameraView& view, vd::render::RenderTarget& target, bool) override {
    draws.push_back({transform()->position(), sceneObject()->activeInHierarchy(), view.width, view.height,
                     target.depth != nullptr});
  }
};

// Runs a step once, in its first per-frame hook.
class OnceInAFrame : public vd::Component {
 public:
  std::function<void()> step;
  void Update() override {
    // The step is emptied before it is called, so a later frame finds nothing to run and the
    // test's captured locals are used in one frame only.
    if (auto s = std::exchange(step, nullptr)) s();
  }
};

class GpuLoaderTest : public ::testing::Test {
 public:
  void SetUp() override {
    vd::testing::ResetHost();
    // The first test expects a pool of exactly one texture, so it has to start empty.
    RenderTexture::ClearPool();
  }
  void TearDown() override {
    // The engine goes first: a loader destroyed with it hands its target back to the pool, and the
    // pool must be cleared after that.
    vd::Engine::Reset();
    RenderTexture::ClearPool();
  }
  // A loader with a camera five units behind the origin, looking at it.
  static ResourceGPULoader* MakeLoader(bool withCamera = true) {
    auto* go = vd::SceneObject::Create("Warmup");
    go->transform()->SetPosition({0, 0, -5});
    // The camera is added before the loader, so it is already present when the loader arrives;
    // tests read m_ActiveCamera as soon as this returns.
    if (withCamera) go->AddComponent<vd::render::Camera>();
    return go->AddComponent<ResourceGPULoader>();
  }
  static ProbeRenderer* Probe(const char* name, vd::Vector3 at, bool active) {
    auto* go = vd::SceneObject::Create(name);
    go->transform()->SetPosition(at);
    auto* probe = go->AddComponent<ProbeRenderer>();
    go->SetActive(active);
    return probe;
  }
  vd::ScopedLogCapture log;
};

}  // namespace

TEST_F(GpuLoaderTest, QueuedObjectsAreDrawnOnceAtTheOriginAndPutBack) {
  ResourceGPULoader* loader = MakeLoader();
  // A Ref turns empty when its object is destroyed, which the raw loader pointer cannot show. The
  // loader must not be touched after PreLoadObjects below.
  vd::Ref<vd::SceneObject> loaderObject = loader->sceneObject();
  ASSERT_TRUE(loader->m_ActiveCamera);
  EXPECT_FALSE(loader->m_ActiveCamera->enabled());
  EXPECT_EQ(ResourceGPULoader::Instance(), loader);
  // The cases cover an inactive object, one already in view and one 900 units up. The last can
  // only be drawn by a camera near the origin if it is moved there first.
  struct Case {
    const char* name;
    vd::Vector3 at;
    bool active;
  } cases[] = {{"Asleep", {3, 4, 5}, false}, {"Awake", {-1, 0, 2}, true}, {"Far", {0, 900, 0}, true}};
  std::vector<ProbeRenderer*> probes;
  for (const auto& c : cases) {
    probes.push_back(Probe(c.name, c.at, c.active));
    ResourceGPULoader::PreLoadObject(probes.back()->sceneObject());
  }
  ProbeRenderer* gone = Probe("Gone", {1, 1, 1}, true);
  ResourceGPULoader::PreLoadObject(gone->sceneObject());
  ResourceGPULoader::PreLoadObject(nullptr);
  // Destroyed while still queued: the loader has to pass over the dead entry, as it does the null
  // one, and still draw the rest.
  vd::Object::DestroyImmediate(gone->sceneObject());
  // Never queued, but standing where queued objects are drawn. Its single draw shows that the
  // three live objects share one camera pass; a pass for each would draw it three times.
  ProbeRenderer* late = Probe("Late", {0, 0, 0}, true);

  ResourceGPULoader::PreLoadObjects();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(probes[i]->draws.size(), 1u);
    const auto& d = probes[i]->draws[0];
    EXPECT_EQ(d.position, vd::Vector3::zero());
    EXPECT_TRUE(d.active);
    EXPECT_EQ(d.width, 16);
    EXPECT_EQ(d.height, 16);
    EXPECT_TRUE(d.depth);
    EXPECT_EQ(probes[i]->sceneObject()->activeSelf(), cases[i].active);
    EXPECT_EQ(probes[i]->transform()->position(), cases[i].at);
  }
  EXPECT_EQ(late->draws.size(), 1u);  // what stands in view is drawn too
  EXPECT_EQ(RenderTexture::active(), nullptr);
  // Outside a frame the loader's object goes at once: the target is back in the pool, the loader
  // forgotten, and later calls do nothing.
  EXPECT_FALSE(loaderObject);
  EXPECT_EQ(ResourceGPULoader::Instance(), nullptr);
  // One texture in total and one free means a single target was made and nothing still holds it.
  EXPECT_EQ(RenderTexture::PoolSize(), 1);
  EXPECT_EQ(RenderTexture::PoolFree(), 1);
  ResourceGPULoader::PreLoadObject(late->sceneObject());
  ResourceGPULoader::PreLoadObjects();
  vd::Engine::Get().StepFrame(0.02f);
  for (auto* p : probes) EXPECT_EQ(p->draws.size(), 1u);  // its camera drew nothing more
  EXPECT_TRUE(log->Texts(vd::LogLevel::Warning).empty());
}

TEST_F(GpuLoaderTest, InAFrameTheLoaderStaysTillTheFramesEndAndTakesNoMoreObjects) {
  ResourceGPULoader* loader = MakeLoader();
  // The loader dies during the frame stepped below, so the step and the later checks ask this Ref
  // before using it.
  vd::Ref<ResourceGPULoader> ref(loader);
  ProbeRenderer* first = Probe("First", {3, 0, 0}, true);
  ProbeRenderer* second = Probe("Second", {4, 0, 0}, false);
  ResourceGPULoader::PreLoadObject(first->sceneObject());
  // A red quad far away and asleep is drawn into the target for real.
  vd::render::RegisterPlatformShaders();
  auto* quad = vd::SceneObject::Create("Quad");
  auto mesh = std::make_shared<vd::render::Mesh>("Quad");
  // The quad spans four units around its own origin. Once moved in front of the camera it covers
  // the middle of the 16 x 16 target, where pixel (8, 8) is read.
  mesh->SetVertices({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}});
  ASSERT_TRUE(mesh->SetTriangles({0, 1, 2, 0, 2, 3}));
  auto* meshRenderer = quad->AddComponent<vd::render::MeshRenderer>();
  meshRenderer->SetMesh(mesh);
  auto red = std::make_shared<vd::Material>(vd::Shader::Find(vd::render::shaders::kUnlit), "Red");
  red->SetColor("_Color", {1, 0, 0, 1});
  meshRenderer->SetSharedMaterial(red);
  quad->transform()->SetPosition({50, 0, 0});
  quad->SetActive(false);
  ResourceGPULoader::PreLoadObject(quad);
  bool finished = false, emptied = false;
  // 99 cannot be mistaken for an empty queue, so the later check for 0 also fails if the step
  // never ran or the loader was already gone.
  size_t queued = 99;
  vd::Color32 centre{};
  vd::SceneObject::Create("Driver")->AddComponent<OnceInAFrame>()->step = [&] {
    ResourceGPULoader::PreLoadObjects();
    // The pixel is read inside the step, while the loader still holds its target; after the frame
    // there is no loader to ask.
    if (ref && ref->m_RenderTexture) centre = ref->m_RenderTexture->GetPixel(8, 8);
    finished = ref && ref->m_bLoadingFinish;
    emptied = ref && ref->m_ListObjects.empty();
    ResourceGPULoader::PreLoadObject(second->sceneObject());  // after the warm-up: ignored
    queued = ref ? ref->m_ListObjects.size() : 99;
  };
  vd::Engine::Get().StepFrame(0.02f);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(emptied);
  EXPECT_EQ(queued, 0u);
  EXPECT_EQ(first->draws.size(), 1u);
  EXPECT_TRUE(second->draws.empty());
  EXPECT_EQ(centre, (vd::Color32{255, 0, 0, 255}));
  EXPECT_FALSE(quad->activeSelf());
  EXPECT_EQ(quad->transform()->position(), (vd::Vector3{50, 0, 0}));
  EXPECT_FALSE(ref);
  EXPECT_EQ(ResourceGPULoader::Instance(), nullptr);
}

TEST_F(GpuLoaderTest, ASnapshotLooksDownAtTheObjectFromHalfAUnitAbove) {
  ResourceGPULoader* loader = MakeLoader();
  ProbeRenderer* probe = Probe("Chest", {2, 1, 7}, true);
  // A snapshot moves the loader to the object, the reverse of the queue: from (2, 1, 7) the loader
  // ends at (2, 1.5, 7), facing straight down.
  loader->SnapshotObject(probe->sceneObject());
  EXPECT_EQ(loader->transform()->position(), (vd::Vector3{2, 1.5f, 7}));
  const vd::Vector3 f = loader->transform()->forward();
  EXPECT_NEAR(f.x, 0, 1e-5f);
  EXPECT_NEAR(f.y, -1, 1e-5f);
  EXPECT_NEAR(f.z, 0, 1e-5f);
  ASSERT_EQ(probe->draws.size(), 1u);
  EXPECT_EQ(probe->draws[0].width, 16);
  // The camera is left disabled and without a target, while the loader keeps its texture.
  EXPECT_FALSE(loader->m_ActiveCamera->enabled());
  EXPECT_EQ(loader->m_ActiveCamera->targetTexture(), nullptr);
  EXPECT_EQ(RenderTexture::active(), nullptr);
  ASSERT_TRUE(loader->m_RenderTexture);
  EXPECT_EQ(loader->m_RenderTexture->width(), 16);
  EXPECT_EQ(loader->m_RenderTexture->depthBits(), 16);
  loader->SnapshotObject(nullptr);
  EXPECT_EQ(probe->draws.size(), 1u);
}

TEST_F(GpuLoaderTest, TheCurrentLoaderIsForgottenOnlyByItsOwnDestruction) {
  ResourceGPULoader* first = MakeLoader();
  ResourceGPULoader* second = MakeLoader();
  EXPECT_EQ(ResourceGPULoader::Instance(), second);
  // Destroying the older loader must not clear the instance, which by now names the newer one.
  vd::Object::DestroyImmediate(first->sceneObject());
  EXPECT_EQ(ResourceGPULoader::Instance(), second);
  vd::Object::DestroyImmediate(second->sceneObject());
  EXPECT_EQ(ResourceGPULoader::Instance(), nullptr);
}

// The missing camera costs only the draw: the queue is still restored, the loader is still given
// up, and one warning names its object.
TEST_F(GpuLoaderTest, WithoutACameraNothingIsDrawnAndObjectsArePutBack) {
  MakeLoader(false);
  ProbeRenderer* probe = Probe("Asleep", {3, 4, 5}, false);
  ResourceGPULoader::PreLoadObject(probe->sceneObject());
  ResourceGPULoader::PreLoadObjects();
  EXPECT_TRUE(probe->draws.empty());
  EXPECT_FALSE(probe->sceneObject()->activeSelf());
  EXPECT_EQ(probe->transform()->position(), (vd::Vector3{3, 4, 5}));
  EXPECT_EQ(ResourceGPULoader::Instance(), nullptr);
  auto lines = log->Texts(vd::LogLevel::Warning);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[ResourceGPULoader] Warmup", 0), 0u) << lines[0];
}
