// The infinite scroll lists, their event and their sources offered to scripts, in the UI toolkit's
// namespace. The hand-over component is a scene type only.
#include "platform/lua/bind_support.h"
#include "platform/lua/convert.h"
#include "presentation/infinite_scroll.h"
#include "presentation/infinite_scroll_controls.h"
#include "presentation/presentation_bind.h"

namespace ZV::Script {

namespace {

// A script function choosing a template for an index; a failure or a non-integer answer reads as -1,
// which the source refuses with its line.
std::function<int32_t(int32_t)> IndexChooser(vd::lua::LuaFunction fn) {
  // An invalid function becomes an empty std::function and not a wrapper around nothing, so the
  // test for a missing template4Index in InfiniteScrollTemplateDelegateSource::GetObject can still
  // see that no chooser was given.
  if (!fn.Valid()) return {};
  // The function is moved into the lambda, which keeps it for as long as the source holds the
  // chooser. The lambda is not mutable, so fn is const inside it and Call has to work on a const
  // LuaFunction.
  return [fn = std::move(fn)](int32_t index) -> int32_t {
    std::optional<vd::lua::Value> r = fn.Call(index);
    // An empty result has to leave here: the next step dereferences r, which is undefined for an
    // empty optional.
    if (!r) return -1;
    try {
      // The conversion can throw for an answer of the wrong type. It is caught here so that
      // nothing unwinds through the source's GetObject, which calls the chooser as a plain C++
      // function.
      return r->As<int32_t>();
    } catch (const std::exception&) {
      return -1;
    }
  };
}

// Adds the list's members to a class that is being registered. Cls is the binder's class object
// and L the C++ list type the lambdas take. The lambdas for the five pointer events take a pointer
// from the script and do nothing when it is null, because the handlers behind them take a
// reference.
template <class Cls, class L>
void ListMembers(Cls& cls) {
  using vd::lua::Defaults;
  using M = InfiniteScroll::MovePosType;
  using PD = vd::ui::PointerEventData;
  // Field binds a data member directly, while Property goes through lambdas, for values behind
  // accessors or with one direction only: itemTypeStart and itemTypeEnd, for example, have a
  // getter and no setter. Defaults fills trailing arguments a script leaves out, so RefillCells()
  // runs as RefillCells(0), and SrollToCell needs index and speed but takes None as its pos.
  cls.Field("templateSource", &L::templateSource)
      .Field("totalCount", &L::totalCount)
      .Field("newObjectsPerFrame", &L::newObjectsPerFrame)
      .Field("dataSource", &L::dataSource)
      .Field("reverseDirection", &L::reverseDirection)
      .Field("threshold", &L::threshold)
      .Property("itemTypeStart", [](L& l) { return l.itemTypeStart; })
      .Property("itemTypeEnd", [](L& l) { return l.itemTypeEnd; })
      .WriteOnlyProperty("objectsToFill", [](L& l, std::optional<std::vector<vd::lua::Value>> objects) {
        // No value passes null, an empty array passes a pointer to an empty vector, so
        // SetObjectsToFill can tell the two apart. The pointer leads to this lambda's own
        // parameter and is good only until the call returns.
        l.SetObjectsToFill(objects ? &*objects : nullptr);
      })
      .Property("content", [](L& l) { return l.content(); }, [](L& l, vd::ui::RectTransform* r) { l.m_Content = r; })
      .Property("viewport", [](L& l) { return l.viewport(); }, [](L& l, vd::ui::RectTransform* r) {
        l.m_Viewport = r;
        // m_ViewRect is cleared together with the change of viewport, so it cannot go on naming a
        // rect that belonged to the old one. Code that sets m_Viewport elsewhere has to keep the
        // two in step in the same way.
        l.m_ViewRect = nullptr;
      })
      .Property("horizontal", [](L& l) { return l.m_Horizontal; }, [](L& l, bool v) { l.m_Horizontal = v; })
      .Property("vertical", [](L& l) { return l.m_Vertical; }, [](L& l, bool v) { l.m_Vertical = v; })
      .Property("movementType", [](L& l) { return l.m_MovementType; }, [](L& l, InfiniteScroll::MovementType v) { l.m_MovementType = v; })
      .Property("elasticity", [](L& l) { return l.m_Elasticity; }, [](L& l, float v) { l.m_Elasticity = v; })
      .Property("inertia", [](L& l) { return l.m_Inertia; }, [](L& l, bool v) { l.m_Inertia = v; })
      .Property("decelerationRate", [](L& l) { return l.m_DecelerationRate; }, [](L& l, float v) { l.m_DecelerationRate = v; })
      .Property("scrollSensitivity", [](L& l) { return l.m_ScrollSensitivity; }, [](L& l, float v) { l.m_ScrollSensitivity = v; })
      .Property("horizontalScrollbar", [](L& l) { return l.m_HorizontalScrollbar.get(); },
                [](L& l, vd::ui::Scrollbar* b) { l.m_HorizontalScrollbar = b; })
      .Property("verticalScrollbar", [](L& l) { return l.m_VerticalScrollbar.get(); },
                [](L& l, vd::ui::Scrollbar* b) { l.m_VerticalScrollbar = b; })
      .Property("horizontalScrollbarVisibility", [](L& l) { return l.m_HorizontalScrollbarVisibility; },
                [](L& l, InfiniteScroll::ScrollbarVisibility v) { l.m_HorizontalScrollbarVisibility = v; })
      .Property("verticalScrollbarVisibility", [](L& l) { return l.m_VerticalScrollbarVisibility; },
                [](L& l, InfiniteScroll::ScrollbarVisibility v) { l.m_VerticalScrollbarVisibility = v; })
      .Property("horizontalScrollbarSpacing", [](L& l) { return l.m_HorizontalScrollbarSpacing; },
                [](L& l, float v) { l.m_HorizontalScrollbarSpacing = v; })
      .Property("verticalScrollbarSpacing", [](L& l) { return l.m_VerticalScrollbarSpacing; },
                [](L& l, float v) { l.m_VerticalScrollbarSpacing = v; })
      .Property("onValueChanged", [](L& l) { return l.m_OnValueChanged; })
      .Property("velocity", [](L& l) { return l.velocity(); }, [](L& l, vd::Vector2 v) { l.SetVelocity(v); })
      .Property("normalizedPosition", [](L& l) { return l.normalizedPosition(); },
                [](L& l, vd::Vector2 v) { l.SetNormalizedPosition(v); })
      .Property("horizontalNormalizedPosition", [](L& l) { return l.horizontalNormalizedPosition(); },
                [](L& l, float v) { l.SetHorizontalNormalizedPosition(v); })
      .Property("verticalNormalizedPosition", [](L& l) { return l.verticalNormalizedPosition(); },
                [](L& l, float v) { l.SetVerticalNormalizedPosition(v); })
      .Property("minWidth", [](L& l) { return l.minWidth(); })
      .Property("preferredWidth", [](L& l) { return l.preferredWidth(); })
      .Property("flexibleWidth", [](L& l) { return l.flexibleWidth; })
      .Property("minHeight", [](L& l) { return l.minHeight(); })
      .Property("preferredHeight", [](L& l) { return l.preferredHeight(); })
      .Property("flexibleHeight", [](L& l) { return l.flexibleHeight(); })
      .Property("layoutPriority", [](L& l) { return l.layoutPriority(); })
      .Method("RefillCells", [](L& l, int32_t offset) { l.RefillCells(offset); }, Defaults(0))
      .Method("RefillCellsFromEnd", [](L& l, int32_t offset) { l.RefillCellsFromEnd(offset); }, Defaults(0))
      .Method("RefreshCells", [](L& l) { l.RefreshCells(); })
      .Method("ClearCells", [](L& l) { l.ClearCells(); })
      .Method("SrollToCell", [](L& l, int32_t index, float speed, M pos) { l.SrollToCell(index, speed, pos); }, Defaults(M::None))
      .Method("GetBoundsOffset", [](L& l) { return l.GetBoundsOffset(); })
      .Method("ForceUpdateBounds", [](L& l) { l.ForceUpdateBounds(); })
      .Method("StopMovement", [](L& l) { l.StopMovement(); })
      .Method("IsActive", [](L& l) { return l.IsActive(); })
      .Method("Rebuild", [](L& l, int executing) { l.Rebuild(executing); })
      .Method("LayoutComplete", [](L& l) { l.LayoutComplete(); })
      .Method("GraphicUpdateComplete", [](L& l) { l.GraphicUpdateComplete(); })
      .Method("SetHorizontalNormalizedPosition", [](L& l, float v) { l.SetHorizontalNormalizedPosition(v); })
      .Method("SetVerticalNormalizedPosition", [](L& l, float v) { l.SetVerticalNormalizedPosition(v); })
      .Method("CalculateLayoutInputHorizontal", [](L& l) { l.CalculateLayoutInputHorizontal(); })
      .Method("CalculateLayoutInputVertical", [](L& l) { l.CalculateLayoutInputVertical(); })
      .Method("SetLayoutHorizontal", [](L& l) { l.SetLayoutHorizontal(); })
      .Method("SetLayoutVertical", [](L& l) { l.SetLayoutVertical(); })
      .Method("OnInitializePotentialDrag", [](L& l, PD* d) { if (d) l.OnInitializePotentialDrag(*d); })
      .Method("OnBeginDrag", [](L& l, PD* d) { if (d) l.OnBeginDrag(*d); })
      .Method("OnDrag", [](L& l, PD* d) { if (d) l.OnDrag(*d); })
      .Method("OnEndDrag", [](L& l, PD* d) { if (d) l.OnEndDrag(*d); })
      .Method("OnScroll", [](L& l, PD* d) { if (d) l.OnScroll(*d); });
}

// Adds the members the controllable lists have beyond their base list. It is a template because
// the two lists derive from different instantiations of ControllableInfiniteScroll, so no single
// C++ class holds these members for both.
template <class Cls, class C>
void ControlMembers(Cls& cls) {
  // Plain writes are enough for both switches: the list's handlers and LateUpdate test them on
  // every call, so a change made by a script counts from the next event or update on.
  cls.Field("blockDrag", &C::blockDrag)
      .Field("stopUpdate", &C::stopUpdate)
      .Method("SetEndDragCallback", [](C& c, vd::lua::LuaFunction fn) {
        c.SetEndDragCallback(ToCallback<std::function<void()>>(std::move(fn)));
      }, NoFunction());
  // This field and SetEndDragCallback write the same std::function, so whichever is set last
  // replaces the other.
  CallbackField(cls, "m_EndDragCallback", &C::m_EndDragCallback);
}

}  // namespace

// Registers the lists, their enums, their event and the sources in one script state. Each class
// comes after any base it names from this function, for example InfiniteScroll, then
// InfiniteHorizontalScroll, then ControllableInfiniteHorizontalScroll; keep that order when adding
// a class.
void BindInfiniteScroll(lua_State* L) {
  using vd::lua::Class;
  using vd::lua::Defaults;
  using vd::lua::Enum;
  using IS = InfiniteScroll;
  using E = IS::ScrollRectEvent;

  // The class object is kept in a variable because ListMembers takes it by non-const reference,
  // which a temporary would not bind to.
  auto list = Class<IS, vd::Component>(L, "vd.UI.InfiniteScroll");
  // Both template arguments are spelled out: L appears only inside the body of ListMembers, so it
  // cannot be deduced from the argument.
  ListMembers<decltype(list), IS>(list);
  // These are the values the movementType property reads and writes. The names are listed by hand,
  // so a new enumerator has no name in scripts until it is added here.
  Enum<IS::MovementType>(L, "vd.UI.InfiniteScroll.MovementType",
                         {{"Unrestricted", IS::MovementType::Unrestricted}, {"Elastic", IS::MovementType::Elastic},
                          {"Clamped", IS::MovementType::Clamped}});
  // Shared by the horizontalScrollbarVisibility and verticalScrollbarVisibility properties.
  Enum<IS::ScrollbarVisibility>(L, "vd.UI.InfiniteScroll.ScrollbarVisibility",
                                {{"Permanent", IS::ScrollbarVisibility::Permanent},
                                 {"AutoHide", IS::ScrollbarVisibility::AutoHide},
                                 {"AutoHideAndExpandViewport", IS::ScrollbarVisibility::AutoHideAndExpandViewport}});
  // The values for the last argument of SrollToCell, where None is also the default.
  Enum<IS::MovePosType>(L, "vd.UI.InfiniteScroll.MovePosType",
                        {{"None", IS::MovePosType::None}, {"Left", IS::MovePosType::Left}, {"Right", IS::MovePosType::Right},
                         {"Top", IS::MovePosType::Top}, {"Down", IS::MovePosType::Down}});
  // The two directions add no members here; scripts reach those bound on InfiniteScroll through
  // the base named in each registration.
  Class<InfiniteHorizontalScroll, IS>(L, "vd.UI.InfiniteHorizontalScroll");
  Class<InfiniteVerticalScroll, IS>(L, "vd.UI.InfiniteVerticalScroll");
  // AddListener passes its result back to the script. Each call wraps the script function in a new
  // std::function, and two of those cannot be compared, so the function alone would not identify a
  // listener again.
  Class<E>(L, "vd.UI.InfiniteScroll.ScrollRectEvent")
      .Method("AddListener", [](E& e, vd::lua::LuaFunction fn) { return e.AddListener(ToCallback<E::Listener>(std::move(fn))); })
      .Method("RemoveListener", &E::RemoveListener)
      .Method("RemoveAllListeners", &E::RemoveAllListeners)
      .Method("Invoke", &E::Invoke)
      .Method("GetPersistentEventCount", &E::GetPersistentEventCount);
  // The base named here is the horizontal list itself. The C++ template class between the two is
  // not registered, which is why ControlMembers binds its members on the final class.
  auto ch = Class<ControllableInfiniteHorizontalScroll, InfiniteHorizontalScroll>(L, "vd.UI.ControllableInfiniteHorizontalScroll");
  ControlMembers<decltype(ch), ControllableInfiniteHorizontalScroll>(ch);
  auto cv = Class<ControllableInfiniteVerticalScroll, InfiniteVerticalScroll>(L, "vd.UI.ControllableInfiniteVerticalScroll");
  ControlMembers<decltype(cv), ControllableInfiniteVerticalScroll>(cv);

  // Sources.
  using DS = InfiniteScrollDataSource;
  // The class is abstract, so it gets no constructor. Both calls are virtual and reach the
  // override of the actual source, so the derived sources below need not bind them again.
  Class<DS>(L, "vd.UI.InfiniteScrollDataSource")
      .Method("ProvideData", [](DS& s, vd::Transform* t, int32_t i) { s.ProvideData(t, i); })
      .Method("ReturnData", [](DS& s, vd::Transform* t) { s.ReturnData(t); });
  using AS = InfiniteScrollArraySource;
  // The objects stay Lua values, so one array may mix types. The C++ vector counts from zero: cell
  // 0 gets its first entry.
  Class<AS, DS>(L, "vd.UI.InfiniteScrollArraySource")
      .Constructor<std::vector<vd::lua::Value>>()
      .Field("objectsToFill", &AS::objectsToFill);
  using DLS = InfiniteScrollDelegateSource;
  // A factory takes the place of a constructor because the script function must first become a C++
  // delegate. It answers a shared_ptr, as the lists hold their sources shared.
  Class<DLS, DS>(L, "vd.UI.InfiniteScrollDelegateSource")
      .Factory([](vd::lua::LuaFunction fn) { return std::make_shared<DLS>(ToCallback<DLS::Delegate>(std::move(fn))); })
      .Include([](auto& cls) { CallbackField(cls, "delegateFunction", &DLS::delegateFunction); });
  using DXS = InfiniteScrollDelegateExSource;
  // The single default belongs to the last parameter, so a script may give create alone and leave
  // back out.
  Class<DXS, DS>(L, "vd.UI.InfiniteScrollDelegateExSource")
      .Factory([](vd::lua::LuaFunction create, vd::lua::LuaFunction back) {
        return std::make_shared<DXS>(ToCallback<DXS::CreateDelegate>(std::move(create)),
                                     ToCallback<DXS::ReturnDelegate>(std::move(back)));
      }, Defaults(vd::lua::LuaFunction{}))
      .Include([](auto& cls) {
        // Both delegates can be exchanged after construction. The source reads them at each call,
        // so a new one serves from the next cell on.
        CallbackField(cls, "createDelegateFunction", &DXS::createDelegateFunction);
        CallbackField(cls, "returnDelegateFunction", &DXS::returnDelegateFunction);
      });
  using TS = InfiniteScrollTemplateSource;
  using TDS = InfiniteScrollTemplateDelegateSource;
  // The default of 5 repeats the one in the C++ constructor, so the two have to change together. A
  // script can read inited but not set it, since GetObject uses it to make the pool once;
  // folderPath, templateName and poolSize should therefore be set before the first GetObject.
  Class<TS>(L, "vd.UI.InfiniteScrollTemplateSource")
      .Constructor<std::string, std::string, int32_t>(Defaults(5))
      .Field("folderPath", &TS::folderPath)
      .Field("templateName", &TS::templateName)
      .Field("poolSize", &TS::poolSize)
      .Property("inited", [](TS& s) { return s.inited; })
      .Method("GetObject", [](TS& s, int32_t index) { return s.GetObject(index); })
      .Method("ReturnObject", [](TS& s, vd::Transform* t) { s.ReturnObject(t); });
  // GetObject and ReturnObject come from the base registration; GetObject is virtual, so a
  // script's call reaches the override that picks a template by index. Entry k of folders belongs
  // to entry k of names.
  Class<TDS, TS>(L, "vd.UI.InfiniteScrollTemplateDelegateSource")
      .Factory([](std::vector<std::string> folders, std::vector<std::string> names, vd::lua::LuaFunction chooser,
                  int32_t poolSize) {
        // IndexChooser is used here and not ToCallback because the source needs an answer for
        // every call, including one whose script function fails.
        return std::make_shared<TDS>(std::move(folders), std::move(names), IndexChooser(std::move(chooser)), poolSize);
      }, Defaults(5))
      .Field("folderPaths", &TDS::folderPaths)
      .Field("templateNames", &TDS::templateNames)
      .WriteOnlyProperty("template4Index", [](TDS& s, vd::lua::LuaFunction fn) { s.template4Index = IndexChooser(std::move(fn)); });
}

}  // namespace ZV::Script
