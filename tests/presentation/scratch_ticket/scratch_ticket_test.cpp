// The scratch card: texels opened per point and per path, when the card finishes, the fade and
// its kill, cards that cannot work, and the queue of the last pointer positions.
#include "presentation/scratch_ticket.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/scene_manager.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::ui;
using vd::input::Input;
using vd::input::TouchAction;
using Queue = ScratchTicket::FixedSizeQueue<int>;

namespace {

// Builds a scratch card from a plain source texture, moves a pointer over it and checks which
// texels become transparent. Most tests call the card's handlers directly with positions from At;
// two send touches through Input and the event system instead. Make puts the card at the centre of
// the screen, and At, Alpha and the tests then rely on the card, w and h it stored. Table tests
// call SetUp again for each case, which resets the engine, so Make must follow it.
class ScratchTicketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Input::Reset();
    Screen::SetResolution(1280, 720);
  }
  void TearDown() override {
    Input::Reset();
    EventSystem::Reset();
    Engine::Reset();
  }

  // An opaque w x h source whose first `open` texels (row by row from the bottom) are transparent.
  static std::shared_ptr<Texture2D> Source(int w, int h, int open = 0) {
    auto t = std::make_shared<Texture2D>(w, h, "cover");
    std::vector<Color32> px(static_cast<std::size_t>(w) * h, Color32{200, 100, 50, 255});
    // Index i is texel (i % w, i / w). With a width of 200, 17,999 open texels fill rows 0 to 88
    // and all but one texel of row 89, so the top row stays covered.
    for (int i = 0; i < open; ++i) px[static_cast<std::size_t>(i)].a = 0;
    t->SetPixels32(px);
    return t;
  }

  // A card of the source's size at the centre of an overlay canvas.
  ScratchTicket* Make(std::shared_ptr<Texture2D> src, int brush = 20, bool withImage = true, float scaleFactor = 1) {
    SceneObject* root = SceneObject::Create("Canvas");
    root->AddComponent<Canvas>()->SetScaleFactor(scaleFactor);
    SceneObject* go = SceneObject::Create("Card");
    go->transform()->SetParent(root->transform(), false);
    go->SetActive(false);  // set up once its fields are in place
    RectTransform* rt = RectTransform::Of(go);
    if (src) rt->SetSizeDelta({static_cast<float>(src->width()), static_cast<float>(src->height())});
    image = withImage ? go->AddComponent<RawImage>() : nullptr;
    card = go->AddComponent<ScratchTicket>();
    card->rawImage = image;
    card->srcTexture = std::move(src);
    card->brushSize = brush;
    go->SetActive(true);
    // Read from the card, since src was moved into it above and is empty by now. Without a source
    // both sizes are 0, and a test that still needs At must set them itself.
    w = card->srcTexture ? card->srcTexture->width() : 0;
    h = card->srcTexture ? card->srcTexture->height() : 0;
    return card;
  }
  // The pointer over texel (x, y) of the card.
  PointerEventData At(float x, float y) const {
    PointerEventData d;
    d.position = {640 - w / 2.0f + x, 360 - h / 2.0f + y};
    d.pointerCurrentWorldPosition = {d.position.x, d.position.y, 0};
    return d;
  }
  int Alpha(int x, int y) const { return card->scratchTexture()->GetPixel(x, y).a; }
  // Steps of 1/64 second are exact in binary, so sums of frames carry no rounding: 16 frames are
  // 0.25 seconds.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) Engine::Get().StepFrame(1.0f / 64);
  }

  RawImage* image = nullptr;
  ScratchTicket* card = nullptr;
  int w = 0, h = 0;
};

// The counts are the whole-number points with x² + y² <= r². At a corner, with radius 20, the
// quarter holds the centre, 20 texels along each of two edges and 294 between them, 335 in all.
TEST_F(ScratchTicketTest, PointsOpenTheTexelsWithinTheBrush) {
  struct Case {
    const char* what;
    int brush;
    Vector2 at;
    int opened;
  } cases[] = {
      {"radius 20 in the open: 1,257 texels", 20, {100, 50}, 1257},
      {"radius 0: one texel", 0, {100, 50}, 1},
      {"radius 3: 29 texels", 3, {100, 50}, 29},
      {"at a corner only the quarter inside the texture counts", 20, {0, 0}, 335},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Make(Source(200, 100), c.brush);
    EXPECT_EQ(card->openCount(), 0);
    EXPECT_EQ(card->maxCount(), 20000);
    PointerEventData d = At(c.at.x, c.at.y);
    card->OnPointerDown(d);
    EXPECT_EQ(card->openCount(), c.opened);
    // The release paints the same spot again, so the count may only grow for texels that were
    // still covered.
    card->OnPointerUp(d);
    EXPECT_EQ(card->openCount(), c.opened) << "open texels count once";
  }
}

TEST_F(ScratchTicketTest, CentresRoundHalvesToEven) {
  struct Case {
    float x;  // texel coordinate of the point
    int texel;
  } cases[] = {{10.5f, 10}, {11.5f, 12}, {12.4f, 12}, {12.6f, 13}, {0.5f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    SetUp();
    Make(Source(200, 100), 0);
    PointerEventData d = At(c.x, 50);
    card->OnPointerDown(d);
    ASSERT_EQ(card->openCount(), 1);
    EXPECT_EQ(Alpha(c.texel, 50), 0);
  }
}

// The number of points is the distance from the oldest queued position to the newest, divided by
// 10, rounded up and capped at 50. In the last case that distance is 20, so 2 points are painted,
// although the path through the middle point is about 45 long. In the long jump 1,000 / 10 would
// give 100, and the cap makes it 50.
TEST_F(ScratchTicketTest, PathsArePaintedInStepsUpToTheCap) {
  struct Case {
    const char* what;
    int width;
    std::vector<Vector2> path;  // down at the first, drags at the others
    int points;                 // painted by the last event
    Vector2 last;               // the last point painted
  } cases[] = {
      {"one point", 200, {{50, 50}}, 1, {50, 50}},
      {"a jump of 35 with two queued: 4 points", 200, {{50, 50}, {85, 50}}, 4, {85, 50}},
      {"a jump of 30: exactly 3 points", 200, {{50, 50}, {50, 80}}, 3, {50, 80}},
      {"a jump of 1,000 with three queued: 50 points, the cap", 1100, {{50, 50}, {500, 60}, {1050, 50}}, 50, {1050, 50}},
      {"three queued, short: ceil(|q2 - q0| / 10)", 200, {{50, 50}, {60, 70}, {70, 50}}, 2, {70, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Make(Source(c.width, 100), 1);
    PointerEventData d = At(c.path[0].x, c.path[0].y);
    card->OnPointerDown(d);
    for (std::size_t i = 1; i < c.path.size(); ++i) {
      d = At(c.path[i].x, c.path[i].y);
      card->OnDrag(d);
    }
    EXPECT_EQ(card->pointCount(), c.points);
    // The buffer keeps its full size, so pointCount tells how much of it the last event filled.
    // The points are measured from the card's centre, hence the half sizes added below to get
    // texel coordinates. The last one must land on the pointer even when the cap has widened the
    // steps.
    const Vector2 last = card->points()[static_cast<std::size_t>(card->pointCount() - 1)];
    EXPECT_NEAR(last.x + w / 2.0f, c.last.x, 1e-3f);
    EXPECT_NEAR(last.y + h / 2.0f, c.last.y, 1e-3f);
  }
}

TEST_F(ScratchTicketTest, PointerRulesAndTheImageRectangle) {
  Make(Source(200, 100), 0);
  PointerEventData outside = At(-5, 50);
  // A press outside opens nothing but still counts as pressed, so a finger that slides onto the
  // card can scratch.
  card->OnPointerDown(outside);
  EXPECT_EQ(card->openCount(), 0) << "outside the image";
  EXPECT_TRUE(card->isDown());
  PointerEventData p = At(20, 20);
  card->OnPointerUp(p);
  // One open texel at radius 0 means the release painted a single point and no path from the press
  // outside.
  EXPECT_EQ(card->openCount(), 1) << "the release scratches once more";
  EXPECT_FALSE(card->isDown());
  EXPECT_EQ(card->queue().Count(), 0);
  // After the release the queue is empty and the card is no longer pressed, so both handlers must
  // leave this covered texel alone.
  p = At(40, 40);
  card->OnDrag(p);
  card->OnBeginDrag(p);
  EXPECT_EQ(card->openCount(), 1) << "drags scratch only while pressed";
}

// The default rate is 0.9, and 0.9 of 20,000 texels is 18,000. Reaching that number is enough:
// 17,999 + 1 finishes the card, 17,998 + 1 does not. Texels already transparent in the source
// count from the start.
TEST_F(ScratchTicketTest, TheCardFinishesAtItsRate) {
  struct Case {
    const char* what;
    int openAtStart;
    bool finished;
  } cases[] = {
      {"the texel that makes 18,000 of 20,000", 17999, true},
      {"one short of 18,000", 17998, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Make(Source(200, 100, c.openAtStart), 0);
    EXPECT_EQ(card->openCount(), c.openAtStart);
    EXPECT_FALSE(card->isFinish());
    PointerEventData d = At(100, 99);  // the top row is still covered
    card->OnPointerDown(d);
    EXPECT_EQ(card->openCount(), c.openAtStart + 1);
    EXPECT_EQ(card->isFinish(), c.finished);
    // A finished card stops being a raycast target, so it no longer takes touches from what lies
    // beneath it.
    EXPECT_EQ(image->raycastTarget(), !c.finished);
  }
}

// The source is 95% open, beyond the rate of 0.9, yet the card is not finished by its setup alone;
// a scratch, UpdateFinish or Prepare has to do it. Just the path that fades to its end calls back.
TEST_F(ScratchTicketTest, FinishesFadeAndCallBackUnlessImmediateOrKilled) {
  enum class Then { Wait, ResetMidFade, ImmediateUpdate, PrepareFinished };
  struct Case {
    const char* what;
    Then then;
    int calls;
    float alpha;
    bool finished;
  } cases[] = {
      {"a scratch past the rate fades out and calls back", Then::Wait, 1, 0, true},
      {"a Reset during the fade stays covered and calls nothing", Then::ResetMidFade, 0, 1, false},
      {"UpdateFinish(true) on 95% open finishes at once, without the callback", Then::ImmediateUpdate, 0, 0, true},
      {"Prepare(true) is immediate and calls nothing", Then::PrepareFinished, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Make(Source(200, 100, 19000), 0);
    card->fadeTime = 0.5f;
    int calls = 0;
    card->SetFinishCallback([&] { ++calls; });
    PointerEventData d = At(100, 99);
    switch (c.then) {
      case Then::Wait:
        card->OnPointerDown(d);
        EXPECT_TRUE(card->fade());
        // The fade of 0.5 seconds takes 32 frames. After 16 it is half done and the callback must
        // still be waiting; 24 more bring the total to 40, well past the end.
        Frames(16);
        EXPECT_EQ(calls, 0) << "not before the fade ends";
        Frames(24);
        break;
      case Then::ResetMidFade:
        card->OnPointerDown(d);
        Frames(16);
        // Reset stops the fade and brings the alpha back to 1. It leaves the card unfinished,
        // although 19,000 texels are open again from the source.
        card->Reset();
        // A full second, twice the fade time, so a fade that was still running would show up as a
        // lower alpha or a call.
        Frames(64);
        break;
      case Then::ImmediateUpdate:
        card->UpdateFinish(true);
        Frames(64);
        break;
      case Then::PrepareFinished:
        card->Prepare(true);
        Frames(64);
        break;
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_FLOAT_EQ(image->color().a, c.alpha);
    EXPECT_EQ(card->isFinish(), c.finished);
    // Holds in every case: a fade that ended, was stopped or never started leaves no handle
    // behind.
    EXPECT_FALSE(card->fade());
  }
}

// A card that cannot work logs one line saying why and then ignores input, rather than failing on
// each touch.
TEST_F(ScratchTicketTest, CardsWithoutAUsableSourceAreInert) {
  enum class Fault { NoSource, NoImage, Unreadable, EmptySource, ResizedSource };
  struct Case {
    const char* what;
    Fault fault;
    const char* line;
  } cases[] = {
      {"no source", Fault::NoSource, "has no source texture"},
      {"no image", Fault::NoImage, "has no raw image"},
      {"an unreadable source", Fault::Unreadable, "not readable"},
      {"a source of no size", Fault::EmptySource, "has no size"},
      {"a source of another size at Reset", Fault::ResizedSource, "not of the scratch texture's size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Started before Make, because most of the faults are logged while the card is being set up.
    ScopedLogCapture log;
    std::shared_ptr<Texture2D> src = Source(200, 100);
    if (c.fault == Fault::NoSource) src = nullptr;
    if (c.fault == Fault::Unreadable) src->SetReadable(false);
    if (c.fault == Fault::EmptySource) src = std::make_shared<Texture2D>(0, 0);
    Make(src, 20, c.fault != Fault::NoImage);
    // Make leaves both at 0 when there is no source or an empty one. Set by hand, they let At aim
    // at the middle of the card in every case.
    w = 200, h = 100;
    if (c.fault == Fault::ResizedSource) {
      ASSERT_TRUE(card->usable());
      // The scratch texture keeps the size of the first source, 200 x 100, so a 100 x 100 source
      // cannot be copied into it and Reset turns the card unusable.
      card->srcTexture = Source(100, 100);
      card->Reset();
    }
    EXPECT_EQ(vd::testing::LoggedTimes(*log, c.line), 1u);
    EXPECT_FALSE(card->usable());
    // Compared with a stored value rather than 0, so the check covers cards that had already been
    // set up.
    const int before = card->openCount();
    PointerEventData d = At(100, 50);
    card->OnPointerDown(d);
    card->OnDrag(d);
    card->OnPointerUp(d);
    card->UpdateFinish(true);
    EXPECT_EQ(card->openCount(), before);
    EXPECT_FALSE(card->isFinish());
    if (c.fault == Fault::NoSource || c.fault == Fault::ResizedSource) {
      // A good source and a Reset bring the card to life (of its first size, once it had one).
      card->srcTexture = Source(200, 100);
      card->Reset();
      EXPECT_TRUE(card->usable());
      card->OnPointerDown(d);
      // The full disc of radius 20, the same count as in the brush test, so the revived card
      // starts with nothing open.
      EXPECT_EQ(card->openCount(), 1257);
      EXPECT_EQ(image->texture(), card->scratchTexture());
    }
  }
}

TEST_F(ScratchTicketTest, TouchesThroughTheEventSystemScratch) {
  Make(Source(200, 100), 5);
  const PointerEventData start = At(20, 50), end = At(180, 50);
  Input::PostTouch(0, TouchAction::Down, start.position);
  Frames(1);
  EXPECT_EQ(Alpha(20, 50), 0);
  // Moves of 20 texels are wider than the brush of 5, so the points painted between pointer
  // positions must close the gaps. Points about 10 apart with radius 5 just meet along row 50.
  for (int x = 40; x <= 180; x += 20) {
    Input::PostTouch(0, TouchAction::Move, At(static_cast<float>(x), 50).position);
    Frames(1);
  }
  Input::PostTouch(0, TouchAction::Up, end.position);
  Frames(1);
  for (int x = 20; x <= 180; x += 5) EXPECT_EQ(Alpha(x, 50), 0) << x;
  // This texel lies 10 above the path, twice the brush radius.
  EXPECT_EQ(Alpha(100, 60), 255) << "beyond the brush";
}

// At scale 2 the card covers 400 x 200 pixels and starts at (440, 260), so texel (20, 30) is
// reached at pixel (480, 320). At scale 1 the same texel is at (560, 340).
TEST_F(ScratchTicketTest, ATapFindsItsTexelWhateverTheCanvasScale) {
  struct Case {
    float scale;
    Vector2 pixel;  // on the screen
  } cases[] = {
      {1, {640 - 100 + 20, 360 - 50 + 30}},
      {2, {640 - 200 + 40, 360 - 100 + 60}},  // the card covers twice the pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    SetUp();
    Make(Source(200, 100), 0, true, c.scale);
    Input::PostTouch(0, TouchAction::Down, c.pixel);
    Frames(1);
    Input::PostTouch(0, TouchAction::Up, c.pixel);
    Frames(1);
    // Press and release hit the same texel, so together they open just one.
    EXPECT_EQ(card->openCount(), 1);
    EXPECT_EQ(Alpha(20, 30), 0);
  }
}

// A bad value is refused by itself with one log line, and the field keeps its default: brush 20,
// rate 0.9, 50 points.
TEST_F(ScratchTicketTest, BadSceneFieldsKeepTheirDefaults) {
  ComponentTypes::Register<ScratchTicket>("vd.UI.ScratchTicket");
  struct Case {
    const char* what;
    nlohmann::json fields;
    const char* line;
    int brush, points;
    float rate;
  } cases[] = {
      {"good values", {{"brushSize", 5}, {"finishRate", 0.5}, {"maxPointCount", 8}}, nullptr, 5, 8, 0.5f},
      {"a fractional brush", {{"brushSize", 2.5}}, "\"brushSize\"", 20, 50, 0.9f},
      {"a negative brush", {{"brushSize", -1}}, "\"brushSize\"", 20, 50, 0.9f},
      {"a rate that is text", {{"finishRate", "most"}}, "\"finishRate\"", 20, 50, 0.9f},
      {"no points", {{"maxPointCount", 0}}, "\"maxPointCount\"", 20, 50, 0.9f},
      {"too many points", {{"maxPointCount", 100000}}, "\"maxPointCount\"", 20, 50, 0.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The scene data names the component by this string, so the type has to be registered before
    // Instantiate runs.
    ComponentTypes::Register<ScratchTicket>("vd.UI.ScratchTicket");
    ScopedLogCapture log;
    SceneObject* go = SceneManager::Instantiate({{"name", "Card"}, {"components", {{{"type", "vd.UI.ScratchTicket"}, {"fields", c.fields}}}}});
    auto* t = go->GetComponent<ScratchTicket>();
    ASSERT_NE(t, nullptr);
    if (c.line) EXPECT_EQ(vd::testing::LoggedTimes(*log, c.line), 1u);
    if (c.line) EXPECT_EQ(vd::testing::LoggedTimes(*log, "'Card': \""), 1u) << "one line, naming the object";
    EXPECT_EQ(t->brushSize, c.brush);
    EXPECT_EQ(t->maxPointCount, c.points);
    // The point buffer is sized from maxPointCount, so a refused value must leave it at 50 entries
    // and a good one at 8.
    EXPECT_EQ(t->points().size(), static_cast<std::size_t>(c.points));
    EXPECT_FLOAT_EQ(t->finishRate, c.rate);
  }
}

TEST(FixedSizeQueueTest, KeepsTheNewestAndRefusesMisuse) {
  Queue q(3);
  for (int v : {1, 2, 3, 4, 5}) q.Enqueue(v);
  // Values go round three slots: 4 overwrites 1 in slot 0 and 5 overwrites 2 in slot 1. The
  // oldest, 3, is in slot 2, which is also where the next value goes, so head and tail are equal
  // in a full queue.
  EXPECT_EQ(q.Count(), 3);
  EXPECT_EQ((std::vector<int>{q[0], q[1], q[2]}), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(q.head, 2);
  EXPECT_EQ(q.tail, 2);

  struct Case {
    const char* what;
    int capacity;
    int enqueued;
    int index;
    const char* message;
    const char* param;
  } cases[] = {
      {"capacity 0", 0, 0, 0, "容量必须大于0", "capacity"},
      {"capacity -1", -1, 0, 0, "容量必须大于0", "capacity"},
      {"an empty queue", 3, 0, 0, "索引超出范围", "index"},
      {"index = count", 3, 2, 2, "索引超出范围", "index"},
      {"a negative index", 3, 2, -1, "索引超出范围", "index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // A bad capacity throws here, before any element is read; the other cases pass this point
      // and throw on the index.
      Queue queue(c.capacity);
      for (int i = 0; i < c.enqueued; ++i) queue.Enqueue(i);
      (void)queue.GetElementAt(c.index);
      ADD_FAILURE() << "no exception";
    } catch (const QueueArgumentError& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.paramName(), c.param);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(c.param), std::string::npos);
    }
  }
  // After Clear even index 0 is out of range, and operator[] refuses it with the same error as
  // GetElementAt.
  q.Clear();
  EXPECT_EQ(q.Count(), 0);
  EXPECT_THROW((void)q[0], QueueArgumentError);
}

}  // namespace
