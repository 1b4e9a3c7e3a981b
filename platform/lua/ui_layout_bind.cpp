/*
 * Registers the layout side of the UI toolkit with Lua: padding and anchors, the layout groups,
 * the size components, and a table of static rebuild and size-query calls. BindUILayout is the way
 * in and runs four helpers on the same lua_State, which add registrations and keep nothing
 * themselves. The value types come before the groups, whose padding accessors hand them out, and
 * LayoutGroup comes before the classes that name it as their base.
 */
#include "platform/lua/ui_layout_bind.h"

#include <memory>

#include "platform/lua/bind_support.h"
#include "platform/ui/layout.h"
#include "platform/ui/raycaster.h"
#include "platform/ui/rect_transform.h"

namespace ZV::Script {

namespace {

using vd::lua::Class;
using namespace vd::ui;

void BindLayoutValues(lua_State* L) {
  // A copy: changing a padding read from a group changes the group only when it is set back.
  Class<LayoutPadding>(L, "vd.UI.LayoutPadding")
      .Factory(
          [](int left, int right, int top, int bottom) {
            // The braces fill LayoutPadding by position, so the arguments must stay in its
            // declaration order: (4, 6, 0, 0) gives left 4 and right 6. The Defaults list below
            // holds one zero for each of these parameters, in the same order.
            return std::make_shared<LayoutPadding>(LayoutPadding{left, right, top, bottom});
          },
          vd::lua::Defaults(0, 0, 0, 0))
      .Field("left", &LayoutPadding::left)
      .Field("right", &LayoutPadding::right)
      .Field("top", &LayoutPadding::top)
      .Field("bottom", &LayoutPadding::bottom)
      .Property("horizontal", &LayoutPadding::horizontal)
      .Property("vertical", &LayoutPadding::vertical);
  vd::lua::Enum<TextAnchor>(L, "vd.UI.TextAnchor",
                            {{"UpperLeft", TextAnchor::UpperLeft},
                             {"UpperCenter", TextAnchor::UpperCenter},
                             {"UpperRight", TextAnchor::UpperRight},
                             {"MiddleLeft", TextAnchor::MiddleLeft},
                             {"MiddleCenter", TextAnchor::MiddleCenter},
                             {"MiddleRight", TextAnchor::MiddleRight},
                             {"LowerLeft", TextAnchor::LowerLeft},
                             {"LowerCenter", TextAnchor::LowerCenter},
                             {"LowerRight", TextAnchor::LowerRight}});
}

void BindGroups(lua_State* L) {
  // Each read of padding makes a new LayoutPadding, so a script that wants left at 5 reads the
  // padding, sets left on it and assigns it back to the group. An empty pointer sets a default
  // LayoutPadding instead of being dereferenced. The six size figures come from totals(), where
  // index 0 is the width and 1 the height, and have getters alone.
  Class<LayoutGroup, vd::Component>(L, "vd.UI.LayoutGroup")
      .Property(
          "padding", [](LayoutGroup& g) { return std::make_shared<LayoutPadding>(g.padding()); },
          [](LayoutGroup& g, std::shared_ptr<LayoutPadding> p) { g.SetPadding(p ? *p : LayoutPadding{}); })
      .Property("childAlignment", &LayoutGroup::childAlignment, &LayoutGroup::SetChildAlignment)
      .Property("minWidth", [](LayoutGroup& g) { return g.totals(0).min; })
      .Property("preferredWidth", [](LayoutGroup& g) { return g.totals(0).preferred; })
      .Property("flexibleWidth", [](LayoutGroup& g) { return g.totals(0).flexible; })
      .Property("minHeight", [](LayoutGroup& g) { return g.totals(1).min; })
      .Property("preferredHeight", [](LayoutGroup& g) { return g.totals(1).preferred; })
      .Property("flexibleHeight", [](LayoutGroup& g) { return g.totals(1).flexible; });
  // The linear groups share one member list; each is registered on its own base chain.
  auto linear = [L](auto tag, const char* name) {
    using T = typename decltype(tag)::type;
    // The accessors are lambdas on T& rather than member pointers, so they work the same whether a
    // member is declared in T itself or in a base of it. A property added here appears on both the
    // horizontal and the vertical class.
    Class<T, LayoutGroup>(L, name)
        .Property("spacing", [](T& g) { return g.spacing(); }, [](T& g, float v) { g.SetSpacing(v); })
        .Property("childControlWidth", [](T& g) { return g.childControlWidth(); },
                  [](T& g, bool v) { g.SetChildControlWidth(v); })
        .Property("childControlHeight", [](T& g) { return g.childControlHeight(); },
                  [](T& g, bool v) { g.SetChildControlHeight(v); })
        .Property("childForceExpandWidth", [](T& g) { return g.childForceExpandWidth(); },
                  [](T& g, bool v) { g.SetChildForceExpandWidth(v); })
        .Property("childForceExpandHeight", [](T& g) { return g.childForceExpandHeight(); },
                  [](T& g, bool v) { g.SetChildForceExpandHeight(v); });
  };
  // type_identity carries the class as a type only; no layout object is built to choose T.
  linear(std::type_identity<HorizontalLayout>{}, "vd.UI.HorizontalLayout");
  linear(std::type_identity<VerticalLayout>{}, "vd.UI.VerticalLayout");
  vd::lua::Enum<GridLayout::Corner>(L, "vd.UI.GridLayout.Corner",
                                    {{"UpperLeft", GridLayout::Corner::UpperLeft},
                                     {"UpperRight", GridLayout::Corner::UpperRight},
                                     {"LowerLeft", GridLayout::Corner::LowerLeft},
                                     {"LowerRight", GridLayout::Corner::LowerRight}});
  vd::lua::Enum<GridLayout::Axis>(L, "vd.UI.GridLayout.Axis",
                                  {{"Horizontal", GridLayout::Axis::Horizontal}, {"Vertical", GridLayout::Axis::Vertical}});
  vd::lua::Enum<GridLayout::Constraint>(L, "vd.UI.GridLayout.Constraint",
                                        {{"Flexible", GridLayout::Constraint::Flexible},
                                         {"FixedColumnCount", GridLayout::Constraint::FixedColumnCount},
                                         {"FixedRowCount", GridLayout::Constraint::FixedRowCount}});
  // The grid does not go through linear: it binds none of the childControl and childForceExpand
  // properties, and its spacing keeps the type GridLayout declares, where linear takes a float.
  Class<GridLayout, LayoutGroup>(L, "vd.UI.GridLayout")
      .Property("cellSize", &GridLayout::cellSize, &GridLayout::SetCellSize)
      .Property("spacing", &GridLayout::spacing, &GridLayout::SetSpacing)
      .Property("startCorner", &GridLayout::startCorner, &GridLayout::SetStartCorner)
      .Property("startAxis", &GridLayout::startAxis, &GridLayout::SetStartAxis)
      .Property("constraint", &GridLayout::constraint, &GridLayout::SetConstraint)
      .Property("constraintCount", &GridLayout::constraintCount, &GridLayout::SetConstraintCount);
}

void BindSizes(lua_State* L) {
  // These sizes can be written, unlike the properties of the same names on vd.UI.LayoutGroup,
  // which have getters alone.
  Class<LayoutSizes, vd::Component>(L, "vd.UI.LayoutSizes")
      .Property("ignoreLayout", &LayoutSizes::ignoreLayout, &LayoutSizes::SetIgnoreLayout)
      .Property("minWidth", &LayoutSizes::minWidth, &LayoutSizes::SetMinWidth)
      .Property("minHeight", &LayoutSizes::minHeight, &LayoutSizes::SetMinHeight)
      .Property("preferredWidth", &LayoutSizes::preferredWidth, &LayoutSizes::SetPreferredWidth)
      .Property("preferredHeight", &LayoutSizes::preferredHeight, &LayoutSizes::SetPreferredHeight)
      .Property("flexibleWidth", &LayoutSizes::flexibleWidth, &LayoutSizes::SetFlexibleWidth)
      .Property("flexibleHeight", &LayoutSizes::flexibleHeight, &LayoutSizes::SetFlexibleHeight);
  vd::lua::Enum<SizeToContent::Fit>(L, "vd.UI.SizeToContent.Fit",
                                    {{"Unconstrained", SizeToContent::Fit::Unconstrained},
                                     {"MinSize", SizeToContent::Fit::MinSize},
                                     {"PreferredSize", SizeToContent::Fit::PreferredSize}});
  // The two axes are set apart, so a script can leave the width Unconstrained and give the height
  // PreferredSize.
  Class<SizeToContent, vd::Component>(L, "vd.UI.SizeToContent")
      .Property("horizontalFit", &SizeToContent::horizontalFit, &SizeToContent::SetHorizontalFit)
      .Property("verticalFit", &SizeToContent::verticalFit, &SizeToContent::SetVerticalFit);
}

// The rebuild calls and the size queries, as statics of one table.
struct LayoutRebuilder {};

void BindRebuilds(lua_State* L) {
  // LayoutRebuilder is an empty struct that serves as the table's type; no factory or members are
  // bound, just statics. The size queries check axis first and answer 0 for anything but 0 or 1,
  // so an axis of 2 from a script does not reach MinSize, PreferredSize or FlexibleSize.
  Class<LayoutRebuilder>(L, "vd.UI.LayoutRebuilder")
      .Static("MarkLayoutForRebuild", [](RectTransform* rect) { MarkLayoutForRebuild(rect); })
      .Static("ForceRebuildLayoutImmediate", [](RectTransform* rect) { ForceRebuildLayoutImmediate(rect); })
      .Static("GetMinSize", [](RectTransform* rect, int axis) { return axis == 0 || axis == 1 ? MinSize(rect, axis) : 0.0f; })
      .Static("GetPreferredSize",
              [](RectTransform* rect, int axis) { return axis == 0 || axis == 1 ? PreferredSize(rect, axis) : 0.0f; })
      .Static("GetFlexibleSize",
              [](RectTransform* rect, int axis) { return axis == 0 || axis == 1 ? FlexibleSize(rect, axis) : 0.0f; });
  // Registered with its base and no members of its own, which gives scripts the class name.
  Class<CanvasRaycaster, vd::Component>(L, "vd.UI.CanvasRaycaster");
}

}  // namespace

void BindUILayout(lua_State* L) {
  BindLayoutValues(L);
  BindGroups(L);
  BindSizes(L);
  BindRebuilds(L);
}

}  // namespace ZV::Script
