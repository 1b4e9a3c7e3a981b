// Tweens made by the main script, run by the real host: the base-type list is in the host's
// registration, the tweens step in the host's frames, and their completions call back into the
// script.
#include <string>

#include "platform/core/scene.h"
#include "platform/tween/tween.h"
#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

class TweenHostTest : public HostTest {};

TEST_F(TweenHostTest, TheMainScriptsTweensRunInTheHostsFramesAndCallBack) {
  StartWith(R"(
    done, kinds = {}, {}
    local go = vd.SceneObject("moved")
    moved = go.transform
    box = { f = 0 }
    local made = {
      vd.Tweening.Tween.DOScale(moved, {x = 2, y = 2, z = 2}, 0.5),
      vd.Tweening.Tween.DOLocalRotate(moved, {x = 0, y = 90, z = 0}, 0.5),
      vd.Tweening.Tween.DOPath(moved, {{x = 0, y = 0, z = 0}, {x = 0, y = 3, z = 0}}, 0.5, vd.Tweening.PathType.CatmullRom),
      vd.Tweening.FloatTweener.To(function() return box.f end, function(v) box.f = v end, 4, 0.5),
    }
    for i, t in ipairs(made) do
      kinds[i] = getmetatable(t).__name
      t:SetEase(vd.Tweening.Ease.InOutSine):OnComplete(function() done[#done + 1] = i end)
    end
    function Update() end
    function LateUpdate() end
    function FixedUpdate() end
    function LiteUpdate() end
  )");
  EXPECT_EQ(EvalText("table.concat(kinds, ',')"),
            "vd.Tweening.Vector3Tweener,vd.Tweening.RotationTweener,vd.Tweening.PathTweener,vd.Tweening.FloatTweener");
  for (int i = 0; i < 15; ++i) Frame(1.0f / 60);
  EXPECT_EQ(Eval("#done").As<int64_t>(), 0);
  EXPECT_GT(Eval("box.f").As<double>(), 0.5);
  EXPECT_LT(Eval("box.f").As<double>(), 3.5);
  for (int i = 0; i < 20; ++i) Frame(1.0f / 60);
  EXPECT_EQ(EvalText("table.concat(done, ',')"), "1,2,3,4");
  EXPECT_TRUE(Eval("box.f == 4 and moved.localScale.x == 2 and moved.position.y == 3").As<bool>());
  EXPECT_EQ(vd::tween::ActiveCount(), 0u);
  EXPECT_EQ(ErrorLines(), 0u) << LogText();
}

}  // namespace
}  // namespace vd::script_host::test
