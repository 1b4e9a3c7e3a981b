#pragma once
// Render textures, render targets, the temporary pool and read-back.
//
// Rules:
// - A RenderTexture is a Texture2D (so materials can sample it) with an optional float depth buffer
//   (1 = far, cleared to 1) and, when it has depth, an 8-bit stencil buffer. Its size is checked
//   against kMaxTextureSize / kMaxTexturePixels before anything is allocated: Create answers none
//   (one error line) for a size out of range or below 1 × 1.
// - Created / lost: a render texture's contents can be lost (LoseForTest stands in for the device
//   dropping them). A lost one answers IsCreated() false, holds no pixels, and is made again,
//   transparent black with depth at far, by Create() or when it is next drawn into (target()).
// - The temporary pool (GetTemporary / ReleaseTemporary) hands out render textures by size, depth
//   and format. A released one is handed out again to the next request of the same key; one that
//   stays released for kTemporaryFramesKept pool frames (EndFrame, called once per frame by the
//   render phase) is freed. Releasing one not from the pool, or twice, is ignored.
// - The active target is where read-back reads from: a render texture, or none for the screen.
// - A RenderTarget is a view of colour, depth and stencil buffers that draws write into; a camera
//   may combine one texture's colour with another's depth.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/assets/asset_types.h"

namespace vd::render {

// Colour formats of render textures (RGBA8 is the only one stored; the pool keys by it).
enum class RenderFormat : uint8_t { RGBA8 = 0 };

struct RenderTarget {
  Texture2D* color = nullptr;
  std::vector<float>* depth = nullptr;      // width × height, or none
  std::vector<uint8_t>* stencil = nullptr;  // width × height, or none
  int width() const { return color ? color->width() : 0; }
  int height() const { return color ? color->height() : 0; }
  // Colour present and holding width × height pixels; depth and stencil, when present, too.
  bool valid() const;
  void ClearColor(Color32 c);
  void ClearDepth(float d = 1.0f);
  void ClearStencil(uint8_t s = 0);
};

class RenderTexture : public Texture2D {
 public:
  // depthBits: 0 (none), or 16/24/32 (a float depth buffer and a stencil buffer).
  static std::shared_ptr<RenderTexture> Create(int width, int height, int depthBits = 0,
                                               RenderFormat format = RenderFormat::RGBA8, std::string name = {});
  RenderTexture(int width, int height, int depthBits, RenderFormat format, std::string name);

  int depthBits() const { return depthBits_; }
  RenderFormat format() const { return format_; }
  bool hasDepth() const { return depthBits_ > 0; }
  bool IsCreated() const { return created_; }
  // Makes the buffers again after a loss (contents transparent black, depth far); true when created.
  bool Create();
  // Drops the buffers as a device would (tests).
  void LoseForTest();
  void Release() { LoseForTest(); }

  // The buffers to draw into; creates them again first when lost.
  RenderTarget target();
  std::vector<float>& depthBuffer() { return depth_; }
  std::vector<uint8_t>& stencilBuffer() { return stencil_; }

  // The pool.
  static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depthBits = 0,
                                                     RenderFormat format = RenderFormat::RGBA8);
  static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt);
  static constexpr int kTemporaryFramesKept = 3;
  // Advances the pool by a frame and frees what stayed released for kTemporaryFramesKept frames.
  static void EndFrame();
  // Counts for tests: textures the pool keeps (in use + released), released only.
  static int PoolSize();
  static int PoolFree();
  static void ClearPool();

  // The target read-back reads from; none is the screen.
  static std::shared_ptr<RenderTexture> active();
  static void SetActive(std::shared_ptr<RenderTexture> rt);

  std::string TypeName() const override { return "vd.RenderTexture"; }

 private:
  int depthBits_ = 0;
  RenderFormat format_ = RenderFormat::RGBA8;
  bool created_ = false;
  std::vector<float> depth_;
  std::vector<uint8_t> stencil_;
};

// Whether a render texture of this size may be made (1..kMaxTextureSize each side, at most
// kMaxTexturePixels pixels).
bool RenderSizeAllowed(int width, int height);

// Copies the rectangle `from` of the active target (or the screen) into `into` with its
// bottom-left pixel at (x, y); parts outside either are skipped. False (one error line) when the
// destination is not readable or nothing overlaps.
bool ReadBack(Texture2D& into, RectInt from, int x, int y);

}  // namespace vd::render
