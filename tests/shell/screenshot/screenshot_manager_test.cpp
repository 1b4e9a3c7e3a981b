// ZV.ScreenshotManager: the share canvas and crop, captures, photo folders, stamps and the media
// scanner, and the screen orientation.
#include <optional>
#include <string>
#include <vector>

#include "tests/shell/screenshot/screenshot_fixture.h"

namespace vd::screenshot_test {
namespace {

// ---- canvas and crop

TEST(SharePlan, CanvasCoversTheTallCanvasAtTheScreensShapeAndTheCropIsCentred) {
  // sw and sh are the screen, w and h the requested size. The rest is expected: the canvas, the
  // size of the block cut from it, and the block's corner in the canvas.
  struct Case {
    int sw, sh, w, h;
    int canvasW, canvasH, outW, outH, x, y;
  };
  // The canvas is the screen scaled by the larger of 1080 / width and 1920 / height. For 2340 ×
  // 1080 that is 1920 / 1080, giving 4160 × 1920. The block's corner is half of what is left over:
  // a 1000 × 800 request starts at (4160 - 1000) / 2 = 1580 and (1920 - 800) / 2 = 560.
  const std::vector<Case> cases = {
      {720, 1280, 720, 1280, 1080, 1920, 1080, 1920, 0, 0},      // the screen's size means the whole canvas
      {720, 1280, 500, 500, 1080, 1920, 500, 500, 290, 710},     // the centre block
      {2340, 1080, 2340, 1080, 4160, 1920, 4160, 1920, 0, 0},    // landscape: scale 1920 / 1080 in floats
      {2340, 1080, 1000, 800, 4160, 1920, 1000, 800, 1580, 560},
      {720, 1280, 2000, 100, 1080, 1920, 1080, 100, 0, 910},     // wider than the canvas: cut to it
      {720, 1280, 1079, 1919, 1080, 1920, 1079, 1919, 0, 0},     // halves taken downwards
      {1000, 1000, 1000, 1000, 1920, 1920, 1920, 1920, 0, 0},
      {1440, 2560, 1440, 2560, 1080, 1920, 1080, 1920, 0, 0},    // a larger screen shrinks
      {1440, 2560, 1080, 1920, 1080, 1920, 1080, 1920, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " share " << c.w << "x" << c.h);
    std::optional<ScreenshotManager::SharePlan> p = ScreenshotManager::PlanShare(c.sw, c.sh, c.w, c.h);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->canvasWidth, c.canvasW);
    EXPECT_EQ(p->canvasHeight, c.canvasH);
    EXPECT_EQ(p->width, c.outW);
    EXPECT_EQ(p->height, c.outH);
    EXPECT_EQ(p->x, c.x);
    EXPECT_EQ(p->y, c.y);
  }
  // A side of zero or less gives no plan, whichever side it is.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 10}, {10, 0}, {-5, 10}, {10, -1}})
    EXPECT_FALSE(ScreenshotManager::PlanShare(720, 1280, w, h)) << w << "x" << h;
}

struct Answer {
  int calls = 0;
  std::string path;
  std::shared_ptr<Texture2D> texture;
};

class ShareTest : public ScreenshotFixture {
 protected:
  // The callback keeps a reference to the Answer, so the Answer must live until the share has
  // answered or been replaced.
  ScreenshotManager::ShareCallBack Into(Answer& a) {
    return [&a](const std::string& path, std::shared_ptr<Texture2D> t) {
      ++a.calls;
      a.path = path;
      a.texture = std::move(t);
    };
  }
};

TEST_F(ShareTest, RendersMapThenUIIntoTheCanvasAFrameLaterAndAnswersTheCentredBlockOnce) {
  MakeCameras();
  struct Case {
    int w, h;
    bool map, ui, save;
    std::optional<std::string> name;
    std::string file;  // in the cache, "" for none
  };
  // Between them the cases cover both cameras, each one alone, a save under the default name and a
  // save under a given name.
  const std::vector<Case> cases = {
      {500, 500, true, true, false, std::nullopt, ""},
      {720, 1280, true, true, true, std::nullopt, "vnd_poster.png"},
      {300, 200, true, false, true, std::string("poster 7"), "poster 7.png"},
      {400, 400, false, true, false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " map " << c.map << " ui " << c.ui);
    // Emptied for each case, so that the file list below shows only what this share wrote.
    fs::remove_all(cache);
    fs::create_directories(cache);
    Answer a;
    manager->ShareScreenshot(c.w, c.h, c.map, c.ui, c.save, Into(a), c.name);
    // The render texture exists as soon as the call returns and has the canvas size, not the
    // requested size; the cut happens after rendering.
    ASSERT_TRUE(manager->rt);
    EXPECT_EQ(manager->rt->width(), 1080);
    EXPECT_EQ(manager->rt->height(), 1920);
    EXPECT_EQ(manager->rt->depthBits(), 24);
    EXPECT_EQ(a.calls, 0) << "rendered a frame later";
    Frames(1);
    ASSERT_EQ(a.calls, 1);
    Frames(2);
    EXPECT_EQ(a.calls, 1) << "one answer per share";
    ASSERT_TRUE(a.texture);
    EXPECT_EQ(a.texture, manager->ShareScreenTexture);
    // PlanShare has its own test above, so here it is trusted for the rectangle and the loop
    // checks which pixels were copied from it.
    auto plan = *ScreenshotManager::PlanShare(720, 1280, c.w, c.h);
    ASSERT_EQ(a.texture->width(), plan.width);
    ASSERT_EQ(a.texture->height(), plan.height);
    int wrong = 0;
    for (int y = 0; y < plan.height; ++y) {
      for (int x = 0; x < plan.width; ++x) {
        // Moves from the image to the canvas. For 500 × 500 the block starts at (290, 710), so
        // image pixel (0, 0) must hold Pattern(290, 710).
        const int cx = plan.x + x, cy = plan.y + y;
        // Without the map camera nothing clears colour, so the untouched canvas has to be fully
        // transparent black.
        Color32 want = c.map ? Pattern(cx, cy) : Color32{0, 0, 0, 0};
        // Only the 720 × 1280 case reaches the canvas corner where the mark is. The 400 × 400
        // UI-only block starts at (340, 760) and is therefore wholly transparent.
        if (c.ui && cx < kMarkSide && cy < kMarkSide) want = kMark;
        // Counts each wrong pixel but prints only the first two, since a shifted crop would
        // otherwise flood the output.
        if (!(a.texture->GetPixel(x, y) == want) && ++wrong < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " of the canvas at " << cx << "," << cy;
      }
    }
    EXPECT_EQ(wrong, 0);
    // The share must give back the active texture and both camera targets, or later frames would
    // not reach the screen.
    EXPECT_EQ(render::RenderTexture::active(), nullptr);
    EXPECT_EQ(map->targetTexture(), nullptr);
    EXPECT_EQ(ui->targetTexture(), nullptr);
    if (c.file.empty()) {
      EXPECT_EQ(a.path, "");
      EXPECT_TRUE(Files(cache).empty());
    } else {
      EXPECT_EQ(a.path, (cache / c.file).string());
      EXPECT_EQ(Files(cache), std::vector<std::string>{c.file});
      EXPECT_EQ(Decode(a.path), a.texture->pixels()) << "the saved PNG is the image";
    }
  }
  EXPECT_TRUE(log->Texts(LogLevel::Error).empty());
}

TEST_F(ShareTest, ALaterShareReplacesAWaitingOneAndReleasesItsRenderTexture) {
  MakeCameras();
  Answer first, second;
  manager->ShareScreenshot(500, 500, true, true, false, Into(first), std::nullopt);
  // Holding a reference keeps the object readable after the manager has moved on to the second
  // share.
  std::shared_ptr<render::RenderTexture> firstTarget = manager->rt;
  manager->ShareScreenshot(300, 200, true, true, false, Into(second), std::nullopt);
  EXPECT_FALSE(firstTarget->IsCreated()) << "the previous render texture is released";
  Frames(3);
  // The replaced share is dropped without an answer, so its caller is never told.
  EXPECT_EQ(first.calls, 0);
  ASSERT_EQ(second.calls, 1);
  ASSERT_TRUE(second.texture);
  EXPECT_EQ(second.texture->width(), 300);
  EXPECT_EQ(second.texture->height(), 200);
}

TEST_F(ShareTest, RefusedSharesAnswerWithoutAFileAndSayWhyOnce) {
  MakeCameras();
  // One bad side is enough for a refusal. The answer comes inside the call, so no frame is run
  // here.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 500}, {500, -2}}) {
    log->Clear();
    Answer a;
    manager->ShareScreenshot(w, h, true, true, true, Into(a), std::nullopt);
    EXPECT_EQ(a.calls, 1) << "answered at once";
    EXPECT_EQ(a.path, "");
    EXPECT_EQ(a.texture, nullptr);
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u) << w << "x" << h;
  }
  // A name that is not one file name: the image is made, nothing is written, the path is "".
  for (const std::string bad : {"../escape", "a/b", "..", "."}) {
    SCOPED_TRACE(bad);
    log->Clear();
    Answer a;
    // Unlike a bad size, a bad name still goes through rendering, so the answer needs a frame.
    manager->ShareScreenshot(100, 100, true, false, true, Into(a), bad);
    Frames(1);
    ASSERT_EQ(a.calls, 1);
    EXPECT_EQ(a.path, "");
    EXPECT_TRUE(a.texture);
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
    EXPECT_TRUE(Files(dir / "cache").empty());
    // This is where "../escape" plus ".png" would land, one level above the cache folder.
    EXPECT_FALSE(fs::exists(dir / "escape.png"));
  }
}

// ---- captures

TEST_F(ShareTest, ScreenshotHandsTheRenderedScreenToTheScriptsAtTheEndOfTheFrame) {
  ASSERT_TRUE(Start());
  MakeCameras();
  Run(R"(
    got = {}
    LuaBridgeUtil = { CallScriptMethod = function(name, tex) got[#got + 1] = name .. ':' .. tex.width .. 'x' .. tex.height end }
  )");
  vandorill::Lua::LuaFacade::Init();
  manager->Screenshot();
  // Still empty right after the call: the capture waits for the end of the frame, when the cameras
  // have drawn.
  EXPECT_EQ(EvalText("table.concat(got, ',')"), "");
  Frames(1);
  EXPECT_EQ(EvalText("table.concat(got, ',')"), "ScreenshotHandler:720x1280");
  ASSERT_TRUE(manager->ScreenTexture);
  EXPECT_EQ(manager->ScreenTexture->pixels(), render::ScreenBuffer::texture().pixels());
  // Matching the screen buffer alone would also pass for two blank images, so two pixels with
  // known colours are checked as well.
  EXPECT_EQ(manager->ScreenTexture->GetPixel(300, 700), Pattern(300, 700));
  EXPECT_EQ(manager->ScreenTexture->GetPixel(0, 0), kMark);

  std::shared_ptr<Texture2D> handed;
  manager->ScreenShotTex([&](std::shared_ptr<Texture2D> t) { handed = std::move(t); });
  Frames(1);
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed, manager->ScreenTexture);
  // The count stays at 1 from the first capture, which shows that ScreenShotTex does not also call
  // the script handler.
  EXPECT_EQ(EvalText("tostring(#got)"), "1") << "the given callable instead of the scripts";

  manager->ScreenShotFile("shot.png");
  Frames(1);
  EXPECT_EQ(Decode(persistent / "shot.png"), render::ScreenBuffer::texture().pixels());
  manager->ScreenShotFile("../out.png");
  Frames(1);
  // Names are relative to the persistent folder, so "../out.png" would land in its parent. It is
  // refused with a single error.
  EXPECT_FALSE(fs::exists(persistent.parent_path() / "out.png"));
  EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
}

TEST_F(ShareTest, ScriptsShareThroughTheBinding) {
  ASSERT_TRUE(Start());
  MakeCameras();
  // The script leaves out the file name, which acts like std::nullopt in C++: the PNG gets the
  // default name in the cache folder.
  Run(R"(
    answer = 'none'
    ZV.ScreenshotManager.Instance:ShareScreenshot(500, 400, true, true, true, function(path, tex)
      answer = path .. '|' .. tex.width .. 'x' .. tex.height
    end)
  )");
  Frames(1);
  EXPECT_EQ(EvalText("answer"), (cache / "vnd_poster.png").string() + "|500x400");
}

// ---- photo folders

class PhotoTest : public ShareTest {
 protected:
  // Fills ScreenTexture, which SaveScreenshot writes out. The empty callable keeps the capture
  // away from the scripts, as these tests do not start them. A failed ASSERT here leaves only this
  // helper, not the calling test.
  void Capture() {
    manager->ScreenShotTex([](std::shared_ptr<Texture2D>) {});
    Frames(1);
    ASSERT_TRUE(manager->ScreenTexture);
  }
};

TEST_F(PhotoTest, FolderRulesOnAPhoneRoot) {
  MakeCameras();
  paintPattern = false;
  Capture();
  struct Case {
    std::vector<std::string> existing;  // folders under the root before the save
    std::string subFolder;
    std::string folder;  // where the file lands, under the root
  };
  // Existing folders win in this order: DCIM/Camera, DCIM/Screenshots, Pictures/Screenshots. A
  // bare DCIM or Pictures gets a new Screenshots folder inside it, DCIM first. The requested
  // subfolder is used if it is the only one there, and is created when the root has none of these.
  const std::vector<Case> cases = {
      {{"DCIM/Camera", "DCIM/Screenshots", "Pictures/Screenshots"}, "Game", "DCIM/Camera/"},
      {{"DCIM/Screenshots", "Pictures/Screenshots"}, "Game", "DCIM/Screenshots/"},
      {{"Pictures/Screenshots", "Game"}, "Game", "Pictures/Screenshots/"},
      {{"Game"}, "Game", "Game/"},
      {{"DCIM", "Pictures"}, "Game", "DCIM/Screenshots/"},
      {{"Pictures"}, "Game", "Pictures/Screenshots/"},
      {{}, "My Shots/vandorill_2-b", "My Shots/vandorill_2-b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Each case starts from a bare root, but Android stays because the persistent folder lies
    // inside it.
    for (const auto& e : fs::directory_iterator(phone))
      if (e.path().filename() != "Android") fs::remove_all(e.path());
    for (const auto& f : c.existing) fs::create_directories(phone / f);
    // The stamp goes straight in front of the given name, with no separator.
    const std::string want = phone.string() + "/" + c.folder + "20250307090503shot.png";
    ExpectScan(want);
    manager->SaveScreenshot(c.subFolder, "shot.png");
    EXPECT_EQ(manager->lastPhotoPath(), want);
    ASSERT_TRUE(fs::exists(want));
    EXPECT_EQ(Decode(want), manager->ScreenTexture->pixels());
  }
  // Checked once after the loop, so it covers the scans of all the cases together.
  EXPECT_EQ(bridge->Verify(), "");
  EXPECT_TRUE(log->Texts(LogLevel::Error).empty());
}

TEST_F(PhotoTest, WithoutAndroidInThePathThePicturesFolderIsTheRoot) {
  MakeCameras();
  Capture();
  // The new persistent path has no "Android" folder to find a root from, so the pictures folder
  // set on the next line is used. TearDown resets both.
  Application::SetFolders(saved[0], (dir / "data").string(), cache.string());
  ScreenshotManager::SetPicturesFolder((dir / "pictures").string());
  const std::string want = (dir / "pictures").string() + "/Vandorill/20250307090503a.png";
  ExpectScan(want);
  manager->SaveScreenshot("Vandorill", "a.png");
  EXPECT_EQ(manager->lastPhotoPath(), want);
  EXPECT_TRUE(fs::exists(want));
  EXPECT_EQ(bridge->Verify(), "");
}

TEST_F(PhotoTest, StampsArePaddedAndAnExistingFileGetsACounter) {
  struct Case {
    std::tm time;
    std::string stamp;
  };
  const std::vector<Case> cases = {
      {LocalTime(2025, 3, 7, 9, 5, 3), "20250307090503"},
      {LocalTime(2025, 1, 11, 1, 0, 0), "20250111010000"},  // unpadded, these two would be one name
      {LocalTime(2025, 11, 1, 1, 0, 0), "20251101010000"},
      {LocalTime(1999, 12, 31, 23, 59, 59), "19991231235959"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenshotManager::Stamp(c.time), c.stamp);

  MakeCameras();
  Capture();
  // With DCIM/Camera present, the three saves below go to the same folder and their names can
  // collide.
  fs::create_directories(phone / "DCIM" / "Camera");
  const std::string folder = (phone / "DCIM" / "Camera").string() + "/";
  // A share may have no callback; it is made here only to fill ShareScreenTexture.
  manager->ShareScreenshot(50, 50, true, true, false, nullptr, std::nullopt);
  Frames(1);
  // The clock stands still, so the three saves get the same stamp. The counter goes between stamp
  // and name, and both kinds of save count against the same files.
  const std::vector<std::string> want = {folder + "20250307090503p.png", folder + "20250307090503_1p.png",
                                         folder + "20250307090503_2p.png"};
  for (const auto& w : want) ExpectScan(w);
  manager->SaveScreenshot("", "p.png");
  manager->SaveShareScreenshot("", "p.png");
  manager->SaveScreenshot("", "p.png");
  // Files sorts by character code, and '_' comes before 'p', so the photo without a counter is
  // last.
  EXPECT_EQ(Files(phone / "DCIM" / "Camera"),
            (std::vector<std::string>{"20250307090503_1p.png", "20250307090503_2p.png", "20250307090503p.png"}));
  // The second save came from the share, so _1 must hold the 50 × 50 block and not the screen.
  EXPECT_EQ(Decode(want[1]), manager->ShareScreenTexture->pixels());
  EXPECT_EQ(Decode(want[0]), manager->ScreenTexture->pixels()) << "the first photo is not overwritten";
  EXPECT_EQ(bridge->Verify(), "");
}

TEST_F(PhotoTest, RefusedSavesWriteNothingAndCallNoJava) {
  // Before any capture or share.
  manager->SaveScreenshot("Game", "a.png");
  // There is neither a screen nor a share image yet, so each of the two calls logs one error.
  manager->SaveShareScreenshot("Game", "a.png");
  EXPECT_EQ(log->Texts(LogLevel::Error).size(), 2u);
  MakeCameras();
  Capture();
  struct Case {
    std::string subFolder, name;
  };
  // The name must be a single file name. The subfolder must be relative, and a dot, a backslash or
  // a non-ASCII letter rules it out; spaces, '/', '_' and '-' are accepted in the folder test
  // above.
  const std::vector<Case> cases = {
      {"Game", "../a.png"}, {"Game", "a/b.png"}, {"Game", ""},      {"Game", ".."},
      {"/tmp", "a.png"},    {"../up", "a.png"},  {"a/../b", "a.png"}, {"x.y", "a.png"},
      {"bad\\name", "a.png"}, {"caf\xc3\xa9", "a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subFolder + " " + c.name);
    log->Clear();
    manager->SaveScreenshot(c.subFolder, c.name);
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);
    EXPECT_EQ(manager->lastPhotoPath(), "");
  }
  // Looks at the whole temp folder, so a file in the phone root, the persistent folder or the
  // cache would show up.
  EXPECT_TRUE(Files(dir).empty()) << "nothing written anywhere";
  EXPECT_TRUE(bridge->ScriptedCalls().empty());
}

// ---- orientation

TEST_F(ShareTest, AFixedOrientationOfTheOtherShapeTurnsTheScreenAtTheNextFrame) {
  struct Case {
    int startW, startH;
    std::vector<int> orientations;  // set in one frame
    int endW, endH;
  };
  // 1 and 2 want an upright screen, 3 and 4 a wide one; 0 and 5 leave the shape alone. A turn
  // swaps the two sides, so 2340 × 1080 becomes 1080 × 2340, and nothing changes if the shape
  // already fits.
  const std::vector<Case> cases = {
      {720, 1280, {3}, 1280, 720},
      {720, 1280, {4}, 1280, 720},
      {720, 1280, {1}, 720, 1280},
      {720, 1280, {2}, 720, 1280},
      {720, 1280, {5}, 720, 1280},
      {720, 1280, {0}, 720, 1280},
      {720, 1280, {3, 1}, 720, 1280},  // the last call of the frame decides
      {2340, 1080, {1}, 1080, 2340},
      {2340, 1080, {3}, 2340, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.startW << "x" << c.startH << " to " << c.orientations.back());
    Screen::ResetOrientation();
    Screen::SetResolution(c.startW, c.startH);
    for (int o : c.orientations) manager->SetOrientation(o);
    // The orientation value changes at once, while the size waits for the frame. That is why {3,
    // 1} never turns the screen.
    EXPECT_EQ(Screen::orientation(), c.orientations.back());
    EXPECT_EQ(Screen::width(), c.startW) << "not before the next frame";
    paintPattern = false;
    Frames(1);
    EXPECT_EQ(Screen::width(), c.endW);
    EXPECT_EQ(Screen::height(), c.endH);
    EXPECT_EQ(render::ScreenBuffer::texture().width(), c.endW) << "the screen buffer follows";
  }
  Screen::SetResolution(720, 1280);
  manager->SetOrientation(1);
  // 6 is out of range, so the earlier 1 stays. The log was last cleared in SetUp, so the single
  // error also shows that the cases above logged none.
  manager->SetOrientation(6);
  EXPECT_EQ(Screen::orientation(), 1) << "refused";
  EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u);

  // The flags are landscape left, landscape right, portrait, upside down. The alternating values
  // would reveal two neighbours swapped.
  manager->SetAutoOrientation(true, false, true, false);
  EXPECT_EQ(Screen::orientation(), 5);
  EXPECT_TRUE(Screen::autorotateToLandscapeLeft());
  EXPECT_FALSE(Screen::autorotateToLandscapeRight());
  EXPECT_TRUE(Screen::autorotateToPortrait());
  EXPECT_FALSE(Screen::autorotateToPortraitUpsideDown());

  // Starts from a wide screen, so that asking for portrait really has to turn it.
  Screen::SetResolution(1280, 720);
  manager->SetOrientationPortrait();
  EXPECT_EQ(Screen::orientation(), 1);
  Frames(1);
  EXPECT_EQ(Screen::width(), 720);
  EXPECT_EQ(Screen::height(), 1280);
}

}  // namespace
}  // namespace vd::screenshot_test
