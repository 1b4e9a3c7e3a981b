// Every tween a script gets, by each way of getting one, is boxed as its own tweener type under the
// tween base: it answers the base's chaining, completion and kill operations, and its own members.
#include <string>

#include "exports_fixture.h"
#include "platform/core/scene.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_transform.h"
#include "tests/support/log_count.h"

namespace ZV::Script::test {
namespace {

struct TweenCase {
  const char* name;
  const char* make;  // a Lua expression that starts a 1 s tween
  const char* type;  // the class the script sees
  const char* mid;   // true half-way (the ease is OutQuad: 0.75 of the way)
  const char* end;   // true after Kill(true)
};

class TweenExports : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    go = vd::SceneObject::Create("moved");
    SetGlobal("tr", go->transform());
    auto* ui = vd::SceneObject::Create("shown");
    SetGlobal("rect", ui->AddComponent<vd::ui::RectTransform>());
    SetGlobal("img", static_cast<vd::ui::Graphic*>(ui->AddComponent<vd::ui::Image>()));
    Run(R"(
      box = { v = { x = 0, y = 0, z = 0 }, f = 0 }
      function near(a, b) return math.abs(a - b) < 0.02 end
    )");
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(1.0f / 60);
  }
  vd::SceneObject* go = nullptr;
};

TEST_F(TweenExports, EachTweenIsItsOwnTypeAndAnswersTheBasesOperations) {
  const TweenCase cases[] = {
      {"vector3", "vd.Tweening.Tween.DOScale(tr, {x = 3, y = 3, z = 3}, 1)", "vd.Tweening.Vector3Tweener",
       "near(tr.localScale.x, 2.5) and t.endValue.x == 3", "tr.localScale.x == 3 and tr.localScale.z == 3"},
      {"path", "vd.Tweening.Tween.DOPath(tr, {{x = 0, y = 0, z = 0}, {x = 4, y = 0, z = 0}}, 1)", "vd.Tweening.PathTweener",
       "near(tr.position.x, 3) and near(t.pathLength, 4) and near(t:PointAt(0.5).x, 2)", "tr.position.x == 4"},
      {"vector3_array",
       "vd.Tweening.Vector3ArrayTweener.To(function() return box.v end, function(v) box.v = v end, "
       "{{x = 1, y = 0, z = 0}, {x = 1, y = 2, z = 0}}, {0.5, 0.5})",
       "vd.Tweening.Vector3ArrayTweener", "near(box.v.x, 1) and near(box.v.y, 1)", "box.v.x == 1 and box.v.y == 2"},
      {"colour", "vd.Tweening.Tween.DOColor(img, {r = 0, g = 1, b = 0, a = 1}, 1)", "vd.Tweening.ColorTweener",
       "near(img.color.r, 0.25) and img.color.g == 1 and t.startValue.r == 1", "img.color.r == 0 and img.color.g == 1"},
      {"rotation", "vd.Tweening.Tween.DOLocalRotate(tr, {x = 0, y = 0, z = 90}, 1)", "vd.Tweening.RotationTweener",
       "math.abs(tr.localEulerAngles.z - 67.5) < 1 and t.startEuler.z == 0", "math.abs(tr.localEulerAngles.z - 90) < 0.01"},
      {"vector2", "vd.Tweening.Tween.DOAnchorPos(rect, {x = 40, y = 0}, 1)", "vd.Tweening.Vector2Tweener",
       "math.abs(rect.anchoredPosition.x - 30) < 0.5", "rect.anchoredPosition.x == 40"},
      {"float", "vd.Tweening.FloatTweener.To(function() return box.f end, function(f) box.f = f end, 8, 1)",
       "vd.Tweening.FloatTweener", "near(box.f, 6) and t.startValue == 0 and t.endValue == 8", "box.f == 8"},
      {"float_of_an_object", "vd.Tweening.Tween.DOAnchorPosY(rect, -20, 1)", "vd.Tweening.FloatTweener",
       "math.abs(rect.anchoredPosition.y + 15) < 0.5", "rect.anchoredPosition.y == -20"},
      // A fade moves only the alpha: a tween of its own kind, seen as the base.
      {"fade", "vd.Tweening.Tween.DOFade(img, 0, 1)", "vd.Tweening.Tween", "near(img.color.a, 0.25)", "img.color.a == 0"},
  };
  for (const TweenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Run("tr.localScale = {x = 1, y = 1, z = 1}; tr.position = {x = 0, y = 0, z = 0}; tr.localEulerAngles = {x = 0, y = 0, z = 0}\n"
        "rect.anchoredPosition = {x = 0, y = 0}; img.color = {r = 1, g = 1, b = 1, a = 1}\n"
        "box.v = {x = 0, y = 0, z = 0}; box.f = 0; done = 0");
    Run(std::string("t = ") + c.make +
        "\nchained = t:SetEase(vd.Tweening.Ease.OutQuad) == t and t:SetDelay(0) == t and t:SetUpdate(false) == t"
        "\n  and t:OnComplete(function() done = done + 1 end) == t");
    EXPECT_EQ(Eval("getmetatable(t).__name").As<std::string>(), c.type);
    EXPECT_TRUE(Eval("chained").As<bool>());
    EXPECT_TRUE(Eval("t:IsActive() and not t:IsComplete() and t.duration == 1 and t.ease == vd.Tweening.Ease.OutQuad").As<bool>());
    Frames(30);
    EXPECT_TRUE(Eval(c.mid).As<bool>()) << c.mid;
    EXPECT_TRUE(Eval("near(t:Elapsed(), 0.5)").As<bool>());
    Run("t:Kill(true)");
    EXPECT_TRUE(Eval(c.end).As<bool>()) << c.end;
    EXPECT_TRUE(Eval("done == 1 and t:IsComplete() and not t:IsActive()").As<bool>());
    Frames(40);
    EXPECT_TRUE(Eval("done == 1").As<bool>()) << "the completion ran again";
    EXPECT_TRUE(Eval(c.end).As<bool>()) << "moved after the kill";
  }
  EXPECT_EQ(Eval("vd.Tweening.Tween.ActiveCount()").As<int64_t>(), 0);
  EXPECT_FALSE(LogHas("[Lua]")) << LogText();
}

TEST_F(TweenExports, KillByTargetAndScriptFunctionsThatFail) {
  Run(R"(
    a = vd.Tweening.Tween.DOScale(tr, {x = 2, y = 2, z = 2}, 1)
    b = vd.Tweening.Tween.DOLocalMove(tr, {x = 5, y = 0, z = 0}, 1)
    other = vd.Tweening.FloatTweener.To(function() return box.f end, function(f) box.f = f end, 1, 1)
  )");
  Frames(6);
  // Kill by target: both tweens of the transform end at their targets; the other one runs on.
  EXPECT_EQ(Eval("vd.Tweening.Tween.KillTweensOf(tr, true)").As<int64_t>(), 2);
  EXPECT_TRUE(Eval("tr.localScale.x == 2 and tr.localPosition.x == 5 and not a:IsActive() and not b:IsActive()").As<bool>());
  EXPECT_TRUE(Eval("other:IsActive()").As<bool>());
  EXPECT_EQ(Eval("vd.Tweening.Tween.KillTweensOf(tr)").As<int64_t>(), 0);

  // A getter answering another kind of value starts from zero, with one line; the tween still runs.
  vd::ScopedLogCapture lines;
  Run(R"(
    seen = {}
    bad = vd.Tweening.Vector3Tweener.To(function() return "left" end, function(v) seen[#seen + 1] = v.x end,
                                        {x = 10, y = 0, z = 0}, 0.5)
  )");
  Frames(31);
  EXPECT_EQ(vd::testing::LoggedTimes(*lines, "[Lua] vd.Tweening.Vector3Tweener.To: the getter's value does not convert"), 1u);
  EXPECT_TRUE(Eval("#seen > 1 and near(seen[1], 10 / 30) and seen[#seen] == 10 and bad:IsComplete()").As<bool>());
  // Nothing is a tween of nil.
  EXPECT_TRUE(Eval("vd.Tweening.Tween.DOScale(nil, {x = 1, y = 1, z = 1}, 1) == nil").As<bool>());
  Run("other:Kill()");
}

}  // namespace
}  // namespace ZV::Script::test
