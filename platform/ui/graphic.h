#pragma once
// Graphics: the UI objects that are drawn (images, text) and that the pointer can hit.
//
// A Graphic has a colour (alpha included) and a raycastTarget flag; it covers its RectTransform's
// rectangle (one is added at Awake when the object has none). The event system hits a graphic when
// it is active and enabled, is a raycast target, lies under an enabled canvas and its rectangle
// contains the point; the colour's alpha does not matter (an invisible graphic still catches the
// pointer). Drawing is not done here yet: the graphics keep what a renderer needs.
//
// Scene fields: Graphic "color" ([r,g,b] or [r,g,b,a], 0..1, default white), "raycastTarget"
// (default true); Image "sprite"; Text "text", "fontSize" (default 14), "alignment" (0..8, the
// TextAnchor values, default UpperLeft).
#include <memory>
#include <string>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace vd::ui {

class Canvas;
class RectTransform;

class Graphic : public Component {
 public:
  std::string TypeName() const override { return "vd.UI.Graphic"; }
  void ReadFields(const FieldReader& fields) override;
  void Awake() override;

  Color color() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  bool raycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool v) { raycastTarget_ = v; }

  RectTransform* rectTransform() const;
  // The nearest canvas among the object and its ancestors; null when there is none.
  Canvas* canvas() const;
  // True when the point counts as a hit; screenRect is the graphic's rectangle in screen space, as
  // the caller laid it out. Graphics with another hit shape override this.
  virtual bool Raycast(Vector2 screenPoint, const Rect& screenRect) const { return screenRect.Contains(screenPoint); }

 private:
  Color color_ = Color::white();
  bool raycastTarget_ = true;
};

// An image shows a sprite tinted by its colour. The sprite is held as a shared asset; until the
// asset layer's sprite type is wired in, the scene's "sprite" field (an asset path) is kept as
// spritePath() for it to resolve, and SetSprite takes any asset (the sprite that the resolver
// found, or null).
class Image : public Graphic {
 public:
  std::string TypeName() const override { return "vd.UI.Image"; }
  void ReadFields(const FieldReader& fields) override;

  const std::shared_ptr<Asset>& sprite() const { return sprite_; }
  void SetSprite(std::shared_ptr<Asset> sprite) { sprite_ = std::move(sprite); }
  const std::string& spritePath() const { return spritePath_; }

 private:
  std::shared_ptr<Asset> sprite_;
  std::string spritePath_;
};

enum class TextAnchor {
  UpperLeft = 0,
  UpperCenter = 1,
  UpperRight = 2,
  MiddleLeft = 3,
  MiddleCenter = 4,
  MiddleRight = 5,
  LowerLeft = 6,
  LowerCenter = 7,
  LowerRight = 8,
};

// A text label: UTF-8 text shown as it is, at a font size and alignment within its rectangle.
class Text : public Graphic {
 public:
  std::string TypeName() const override { return "vd.UI.Text"; }
  void ReadFields(const FieldReader& fields) override;

  const std::string& text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  int fontSize() const { return fontSize_; }
  void SetFontSize(int size) { fontSize_ = size; }
  TextAnchor alignment() const { return alignment_; }
  void SetAlignment(TextAnchor a) { alignment_ = a; }

 private:
  std::string text_;
  int fontSize_ = 14;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
};

}  // namespace vd::ui
