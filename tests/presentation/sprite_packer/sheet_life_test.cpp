// Sheets over their life: pictures shared by images, kept until their room is needed, recycled,
// rebuilt (also when focus returns after the sheet was lost), refused, shown loose when nothing
// helps; and runtime images as a canvas draws them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/resource_manager.h"
#include "foundation/coroutine_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/renderers.h"
#include "platform/render/screen_buffer.h"
#include "platform/ui/canvas_render.h"
#include "platform/ui/ui.h"
#include "presentation/sprite_packer.h"
#include "presentation/zv_runtime_image.h"
#include "tests/support/host_reset.h"

using ZV::ResourceManager;
using ZV::SpritePacker::IntRectangle;
using ZV::SpritePacker::Packer;
using ZV::SpritePacker::SpritePackerManager;
using vd::Color32;
using vd::Rect;

namespace {

constexpr Color32 kClear{0, 0, 0, 0};

// The texel (x, y) of the picture numbered id: every picture and every texel tell apart.
Color32 Texel(int id, int x, int y) {
  return {static_cast<uint8_t>(x * 3 + 1), static_cast<uint8_t>(y * 3 + 1), static_cast<uint8_t>(id * 20), 255};
}

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
    log->Clear();
  }
  void TearDown() override {
    if (canvasDrawn) {
      vd::ui::RemoveCanvasRendering();
      vd::Screen::SetResolution(720, 1280);
      vd::render::ScreenBuffer::Reset();
    }
    vd::testing::ResetHost();
  }

  SpritePackerManager* Manager() { return SpritePackerManager::Instance(); }

  // The content: a picture of w × h texels at path. The resource manager answers it from its cache;
  // a texture unloaded there is offered again (as a new object) at the next Stock.
  void Offer(const std::string& path, int id, int w, int h) {
    content[path] = {id, w, h};
    Drop(path);
    Stock();
  }
  // The path loads nothing from now on (for the life of the resource manager).
  void Withdraw(const std::string& path) {
    content.erase(path);
    Drop(path);
  }
  void Drop(const std::string& path) {
    if (offered.erase(path)) ResourceManager::Instance()->Unload(path);
  }
  void Stock() {
    auto& cache = ResourceManager::Instance()->GetResourceCache();
    for (const auto& [path, c] : content) {
      auto& t = offered[path];
      if (t && !t->IsDestroyed()) continue;
      t = std::make_shared<vd::Texture2D>(c.w, c.h, path);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) t->SetPixel(x, y, Texel(c.id, x, y));
      cache.AddResource(path, t, true);
    }
  }
  void Frame() {
    vd::Engine::Get().StepFrame(0.02f);
    Stock();
  }

  ZVRuntimeImage* Image(const std::string& name = "img") {
    return vd::SceneObject::Create(name)->AddComponent<ZVRuntimeImage>();
  }
  ZVRuntimeImage* Showing(const std::string& path, const std::string& tag) {
    ZVRuntimeImage* img = Image(path);
    img->Load(path, tag);
    return img;
  }

  // The picture's texels are in the sheet at its place, and the texels right of and above it are
  // as they were (the gap).
  static void ExpectCopied(const vd::Texture2D& sheet, const IntRectangle& at, int id) {
    for (auto [x, y] : {std::pair{0, 0}, {at.width - 1, 0}, {0, at.height - 1}, {at.width - 1, at.height - 1}, {at.width / 2, at.height / 3}})
      EXPECT_EQ(sheet.GetPixel(at.x + x, at.y + y), Texel(id, x, y)) << "texel " << x << "," << y << " of picture " << id;
  }
  static Rect UV(const IntRectangle& r, float w, float h) { return {r.x / w, r.y / h, r.width / w, r.height / h}; }

  struct Spec {
    int id, w, h;
  };
  std::map<std::string, Spec> content;
  std::map<std::string, std::shared_ptr<vd::Texture2D>> offered;
  vd::ScopedLogCapture log;
  bool canvasDrawn = false;
};

TEST_F(SheetTest, ImagesOfOnePathShareOnePlaceCopiedOnceAndTheTextureIsUnloadedAFrameLater) {
  Offer("UI/Icons/a.png", 1, 30, 20);
  Offer("UI/Icons/b.png", 2, 10, 10);
  ZVRuntimeImage* first = Showing("UI/Icons/a.png", "icons");
  auto loaded = offered["UI/Icons/a.png"];
  Packer* sheet = Manager()->GetPacker("icons");
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->renderTexture);
  EXPECT_EQ(sheet->renderTexture->name(), "PackedSheet[icons]");
  EXPECT_EQ(sheet->width, 2048);
  EXPECT_EQ(sheet->padding, 4);
  EXPECT_EQ(first->texture(), sheet->renderTexture);
  EXPECT_EQ(first->uvRect(), (Rect{0, 0, 30 / 2048.0f, 20 / 2048.0f}));
  ExpectCopied(*sheet->renderTexture, {0, 0, 30, 20}, 1);
  EXPECT_EQ(sheet->renderTexture->GetPixel(30, 0), kClear);
  EXPECT_FALSE(loaded->IsDestroyed()) << "unloaded only in the next frame";
  Frame();
  EXPECT_TRUE(loaded->IsDestroyed());
  // The second image of the path takes the same place; nothing is loaded for it.
  auto again = offered["UI/Icons/a.png"];
  ZVRuntimeImage* second = Showing("UI/Icons/a.png", "icons");
  Frame();
  EXPECT_FALSE(again->IsDestroyed());
  EXPECT_EQ(second->texture(), sheet->renderTexture);
  EXPECT_EQ(second->uvRect(), first->uvRect());
  EXPECT_EQ(sheet->packedSprites.size(), 1u);
  EXPECT_EQ(sheet->packedSprites.Find("UI/Icons/a.png")->GetReferenceCount(), 2);
  // Another path goes below it; another tag has a sheet of its own.
  ZVRuntimeImage* b = Showing("UI/Icons/b.png", "icons");
  EXPECT_EQ(b->uvRect(), UV({0, 24, 10, 10}, 2048, 2048));
  ExpectCopied(*sheet->renderTexture, {0, 24, 10, 10}, 2);
  ZVRuntimeImage* other = Showing("UI/Icons/b.png", "heads");
  ASSERT_TRUE(Manager()->GetPacker("heads"));
  EXPECT_EQ(other->texture(), Manager()->GetPacker("heads")->renderTexture);
  EXPECT_EQ(other->uvRect(), UV({0, 0, 10, 10}, 2048, 2048));
  EXPECT_EQ(Manager()->spritePackers.size(), 2u);
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());
}

// A 100 × 50 sheet (gap 4) holds two 40 × 40 pictures side by side, not three.
TEST_F(SheetTest, AnUnshownPictureKeepsItsPlaceUntilTheRoomIsNeeded) {
  ASSERT_TRUE(Manager()->SetSheetSize("s", 100, 50));
  for (int i = 1; i <= 3; ++i) Offer("p" + std::to_string(i), i, 40, 40);
  ZVRuntimeImage* one = Showing("p1", "s");
  ZVRuntimeImage* two = Showing("p2", "s");
  Packer* sheet = Manager()->GetPacker("s");
  EXPECT_EQ(two->uvRect(), UV({44, 0, 40, 40}, 100, 50));
  // Shown by nobody (another path loaded, then disabled): still packed.
  one->Load("", "s");
  EXPECT_EQ(one->texture(), nullptr);
  two->set_enabled(false);
  EXPECT_EQ(two->texture(), nullptr);
  EXPECT_EQ(two->SpritePath(), "p2");
  ASSERT_TRUE(sheet->packedSprites.Find("p1"));
  EXPECT_EQ(sheet->packedSprites.Find("p1")->GetReferenceCount(), 0);
  // Enabled again, the image takes its place back without a copy.
  two->set_enabled(true);
  EXPECT_EQ(two->uvRect(), UV({44, 0, 40, 40}, 100, 50));
  // The third picture needs room: the unshown first one is dropped and its place recycled.
  ZVRuntimeImage* three = Showing("p3", "s");
  EXPECT_EQ(three->texture(), sheet->renderTexture);
  EXPECT_EQ(three->uvRect(), UV({0, 0, 40, 40}, 100, 50));
  ExpectCopied(*sheet->renderTexture, {0, 0, 40, 40}, 3);
  EXPECT_EQ(sheet->packedSprites.Find("p1"), nullptr);
  std::vector<std::string> order;
  for (const auto& [path, sprite] : sheet->packedSprites) order.push_back(path);
  EXPECT_EQ(order, (std::vector<std::string>{"p2", "p3"}));
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());
}

// Four 20 × 40 pictures fill a 100 × 50 row; dropping the first and the third leaves two holes too
// narrow for a 40 × 40 picture, so the sheet is rebuilt from the two still shown.
TEST_F(SheetTest, AFullSheetIsRebuiltFromThePicturesStillShown) {
  ASSERT_TRUE(Manager()->SetSheetSize("s", 100, 50));
  std::vector<ZVRuntimeImage*> images;
  for (int i = 1; i <= 4; ++i) {
    Offer("p" + std::to_string(i), i, 20, 40);
    images.push_back(Showing("p" + std::to_string(i), "s"));
  }
  Packer* sheet = Manager()->GetPacker("s");
  EXPECT_EQ(images[3]->uvRect(), UV({72, 0, 20, 40}, 100, 50));
  Frame();
  images[0]->Load("", "s");
  images[2]->Load("", "s");
  Offer("big", 9, 40, 40);
  ZVRuntimeImage* big = Showing("big", "s");
  EXPECT_EQ(images[1]->uvRect(), UV({0, 0, 20, 40}, 100, 50));
  EXPECT_EQ(images[3]->uvRect(), UV({24, 0, 20, 40}, 100, 50));
  EXPECT_EQ(big->uvRect(), UV({48, 0, 40, 40}, 100, 50));
  ExpectCopied(*sheet->renderTexture, {0, 0, 20, 40}, 2);
  ExpectCopied(*sheet->renderTexture, {24, 0, 20, 40}, 4);
  ExpectCopied(*sheet->renderTexture, {48, 0, 40, 40}, 9);
  EXPECT_EQ(sheet->packedSprites.size(), 3u);
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());
}

// On a rebuild a picture whose texture is gone, or grew too large for any place, is dropped: its
// images show nothing (so no later copy shows through them), and it is packed afresh when asked for.
TEST_F(SheetTest, APictureWithoutAPlaceOnARebuildIsDroppedAndPackedAfreshLater) {
  struct Case {
    const char* name;
    bool withdraw;  // else the texture at the path grows to 80 × 45
    const char* line;
  };
  const Case cases[] = {
      {"missing", true, "[Packer] p4 not found when reload"},
      {"no space", false, "[Packer] p4 no space found when reload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vd::testing::ResetHost();
    content.clear();
    offered.clear();
    log->Clear();
    ASSERT_TRUE(Manager()->SetSheetSize("s", 100, 50));
    std::vector<ZVRuntimeImage*> images;
    for (int i = 1; i <= 4; ++i) {
      Offer("p" + std::to_string(i), i, 20, 40);
      images.push_back(Showing("p" + std::to_string(i), "s"));
    }
    Frame();
    images[0]->Load("", "s");
    images[2]->Load("", "s");
    if (c.withdraw)
      Withdraw("p4");
    else
      Offer("p4", 4, 80, 45);
    Frame();
    Offer("big", 9, 40, 40);
    ZVRuntimeImage* big = Showing("big", "s");
    Packer* sheet = Manager()->GetPacker("s");
    EXPECT_EQ(log->Count(c.line), 1u);
    EXPECT_EQ(images[3]->texture(), nullptr);
    EXPECT_EQ(images[3]->SpritePath(), "");
    const auto* dropped = sheet->packedSprites.Find("p4");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->GetReferenceCount(), 0);
    EXPECT_EQ(dropped->GetIntRect(), IntRectangle(0, 0, 0, 0));
    EXPECT_EQ(dropped->GetUVRect(), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(big->uvRect(), UV({24, 0, 40, 40}, 100, 50));
    ExpectCopied(*sheet->renderTexture, {24, 0, 40, 40}, 9);
    // Asked for again with its texture back: a place of its own, its own texels.
    if (c.withdraw) {
      ResourceManager::DestroyInstance();  // forgets that the path loaded nothing
      offered.clear();
    }
    Offer("p4", 4, 20, 40);
    ZVRuntimeImage* back = Showing("p4", "s");
    ASSERT_EQ(back->texture(), sheet->renderTexture);
    const IntRectangle at = sheet->packedSprites.Find("p4")->GetIntRect();
    EXPECT_EQ(at.width, 20);
    EXPECT_EQ(back->uvRect(), UV(at, 100, 50));
    ExpectCopied(*sheet->renderTexture, at, 4);
  }
}

TEST_F(SheetTest, RefusalsAndTheLooseFallback) {
  // Too wide for the default sheet: refused, the image shows nothing, no sheet texture is made.
  Offer("wide", 1, 4096, 1);
  ZVRuntimeImage* wide = Showing("wide", "icons");
  EXPECT_EQ(log->Count("[Packer] A texture size is bigger than the sprite sheet size!"), 1u);
  EXPECT_EQ(wide->texture(), nullptr);
  EXPECT_EQ(Manager()->GetPacker("icons")->renderTexture, nullptr);
  // Nothing at all for an empty path or no image; a missing texture is skipped without a line.
  log->Clear();
  Manager()->AddTextureAndReference("", "other", Image());
  Manager()->AddTextureAndReference("wide", "other", nullptr);
  EXPECT_EQ(Manager()->GetPacker("other"), nullptr);
  ZVRuntimeImage* missing = Showing("nowhere", "icons");
  EXPECT_EQ(missing->texture(), nullptr);
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty());
  // A sheet that cannot hold the picture even rebuilt: the image shows the loose texture whole.
  ASSERT_TRUE(Manager()->SetSheetSize("s", 100, 50));
  Offer("p1", 1, 60, 40);
  Offer("p2", 2, 60, 40);
  ZVRuntimeImage* one = Showing("p1", "s");
  ZVRuntimeImage* two = Showing("p2", "s");
  EXPECT_EQ(log->Count("100x50 RT can not afford to all of the texture"), 1u);
  EXPECT_EQ(one->texture(), Manager()->GetPacker("s")->renderTexture);
  ASSERT_TRUE(two->texture());
  EXPECT_EQ(two->texture()->width(), 60);
  EXPECT_EQ(two->texture()->GetPixel(5, 6), Texel(2, 5, 6));
  EXPECT_EQ(two->uvRect(), (Rect{0, 0, 1, 1}));
  EXPECT_EQ(Manager()->GetPacker("s")->packedSprites.Find("p2"), nullptr);
}

TEST_F(SheetTest, SheetSizesAreCheckedAndTakeEffectWhenTheSheetIsMade) {
  struct Bad {
    int width, height;
  };
  for (Bad b : {Bad{0, 64}, Bad{64, 0}, Bad{-5, 64}, Bad{vd::kMaxTextureSize + 1, 64}, Bad{64, vd::kMaxTextureSize + 1},
                Bad{vd::kMaxTextureSize, vd::kMaxTextureSize}}) {
    SCOPED_TRACE(::testing::Message() << b.width << " x " << b.height);
    log->Clear();
    if (vd::render::RenderSizeAllowed(b.width, b.height)) continue;  // within the caps on this build
    EXPECT_FALSE(Manager()->SetSheetSize("t", b.width, b.height));
    EXPECT_EQ(log->Texts(vd::LogLevel::Error).size(), 1u);
    EXPECT_FALSE(Manager()->sheetFormats.contains("t"));
  }
  Offer("a", 1, 8, 8);
  ASSERT_TRUE(Manager()->SetSheetSize("t", 64, 32));
  Showing("a", "t");
  ASSERT_TRUE(Manager()->SetSheetSize("t", 128, 128));  // too late for the sheet already made
  EXPECT_EQ(Manager()->GetPacker("t")->width, 64);
  EXPECT_EQ(Manager()->GetPacker("t")->renderTexture->height(), 32);
  Manager()->ReleaseAll();
  EXPECT_EQ(Manager()->GetPacker("t"), nullptr);
  Frame();
  ZVRuntimeImage* after = Showing("a", "t");
  EXPECT_EQ(Manager()->GetPacker("t")->width, 128);
  EXPECT_EQ(after->uvRect(), UV({0, 0, 8, 8}, 128, 128));
}

TEST_F(SheetTest, LoadAndEnablingFollowThePicture) {
  Offer("a", 1, 8, 8);
  Offer("b", 2, 6, 6);
  ZVRuntimeImage* img = Showing("a", "t");
  const Rect a = img->uvRect();
  // The path already shown: nothing, even with another tag.
  img->Load("a", "u");
  EXPECT_EQ(Manager()->GetPacker("u"), nullptr);
  EXPECT_EQ(img->SpriteTag(), "t");
  // An inactive image keeps path and tag and asks when it is enabled.
  vd::SceneObject* off = vd::SceneObject::Create("off");
  off->SetActive(false);
  ZVRuntimeImage* later = off->AddComponent<ZVRuntimeImage>();
  later->Load("b", "t");
  EXPECT_EQ(later->texture(), nullptr);
  EXPECT_EQ(Manager()->GetPacker("t")->packedSprites.Find("b"), nullptr);
  off->SetActive(true);
  EXPECT_EQ(later->texture(), Manager()->GetPacker("t")->renderTexture);
  EXPECT_EQ(later->uvRect(), UV({0, 12, 6, 6}, 2048, 2048));
  // Loading another path gives the old picture up.
  img->Load("b", "t");
  EXPECT_EQ(Manager()->GetPacker("t")->packedSprites.Find("a")->GetReferenceCount(), 0);
  EXPECT_EQ(Manager()->GetPacker("t")->packedSprites.Find("b")->GetReferenceCount(), 2);
  img->Load("a", "t");
  EXPECT_EQ(img->uvRect(), a);
  // Releasing every sheet leaves the images empty; their sheet texture is freed.
  auto rt = Manager()->GetPacker("t")->renderTexture;
  Manager()->ReleaseAll();
  EXPECT_TRUE(rt->IsDestroyed());
  for (ZVRuntimeImage* i : {img, later}) {
    EXPECT_EQ(i->texture(), nullptr);
    EXPECT_EQ(i->SpritePath(), "");
    EXPECT_EQ(i->SpriteTag(), "");
  }
}

TEST_F(SheetTest, ALostSheetIsRebuiltWhenFocusReturns) {
  Offer("a", 1, 8, 8);
  Offer("b", 2, 6, 6);
  ZVRuntimeImage* a = Showing("a", "t");
  ZVRuntimeImage* b = Showing("b", "t");
  Frame();
  b->set_enabled(false);
  Packer* sheet = Manager()->GetPacker("t");
  sheet->renderTexture->LoseForTest();
  vd::Engine::Get().SendFocus(false);
  EXPECT_FALSE(sheet->renderTexture->IsCreated()) << "losing focus does nothing";
  EXPECT_TRUE(sheet->RenderTextureLost());
  vd::Engine::Get().SendFocus(true);
  ASSERT_TRUE(sheet->renderTexture->IsCreated());
  EXPECT_FALSE(sheet->RenderTextureLost());
  EXPECT_EQ(sheet->packedSprites.Find("b"), nullptr) << "the unshown picture is dropped";
  EXPECT_EQ(a->texture(), sheet->renderTexture);
  EXPECT_EQ(a->uvRect(), UV({0, 0, 8, 8}, 2048, 2048));
  ExpectCopied(*sheet->renderTexture, {0, 0, 8, 8}, 1);
  // A sheet that was not lost is left alone.
  sheet->renderTexture->SetPixel(1, 1, kClear);
  vd::Engine::Get().SendFocus(true);
  EXPECT_EQ(sheet->renderTexture->GetPixel(1, 1), kClear);
}

// A runtime image drawn by a canvas shows its picture's texels from the sheet, one to one.
TEST_F(SheetTest, ACanvasDrawsTheRuntimeImageFromTheSheet) {
  canvasDrawn = true;
  vd::Screen::SetResolution(20, 10);
  vd::render::ScreenBuffer::Reset();
  vd::ui::RegisterComponentTypes();
  vd::render::RegisterComponentTypes();
  vd::ui::InstallCanvasRendering();
  Offer("other", 3, 5, 5);
  Offer("pic", 2, 6, 10);
  Showing("other", "t");  // so that the picture is not at the sheet's corner
  vd::SceneObject* canvas = vd::SceneObject::Create("canvas");
  canvas->AddComponent<vd::ui::Canvas>();
  vd::SceneObject* go = vd::SceneObject::Create("pic");
  go->transform()->SetParent(canvas->transform(), false);
  auto* rt = vd::ui::RectTransform::Of(go);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetSizeDelta({6, 10});
  rt->SetAnchoredPosition({2, 0});
  auto* img = go->AddComponent<ZVRuntimeImage>();
  img->Load("pic", "t");
  const IntRectangle at = Manager()->GetPacker("t")->packedSprites.Find("pic")->GetIntRect();
  EXPECT_NE(at.y, 0);
  vd::render::RenderFrame();
  const vd::Texture2D& screen = vd::render::ScreenBuffer::texture();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const Color32 want = x >= 2 && x < 8 ? Texel(2, x - 2, y) : Color32{0, 0, 0, 255};
      ASSERT_EQ(screen.GetPixel(x, y), want) << x << "," << y;
    }
  // The quad: UV corners (xMin, yMin), (xMin, yMax), (xMax, yMax), (xMax, yMin), two triangles.
  const auto& mesh = img->mesh();
  ASSERT_EQ(mesh.vertices.size(), 4u);
  const Rect uv = img->uvRect();
  EXPECT_EQ(mesh.vertices[0].uv0, (vd::Vector2{uv.xMin(), uv.yMin()}));
  EXPECT_EQ(mesh.vertices[1].uv0, (vd::Vector2{uv.xMin(), uv.yMax()}));
  EXPECT_EQ(mesh.vertices[2].uv0, (vd::Vector2{uv.xMax(), uv.yMax()}));
  EXPECT_EQ(mesh.vertices[3].uv0, (vd::Vector2{uv.xMax(), uv.yMin()}));
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
  // Without a texture nothing is drawn.
  img->Load("", "t");
  vd::render::RenderFrame();
  EXPECT_EQ(screen.GetPixel(3, 3), (Color32{0, 0, 0, 255}));
}

}  // namespace
