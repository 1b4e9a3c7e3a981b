#pragma once
// The system's shaders: CPU passes registered as built-ins under the content's shader names.
//
// "PostProcess" (the stack's; also a built-in resource, see RegisterSystemShaders)
//   0 compose: _MainTex, with "_FXAA" an edge blend on luma, with "_BLOOM" + "_BloomTex", with "_DOF"
//     a lerp to "_DOFTex" by saturate(depth × "_dofParameter".x + .y) (depth read from the depth
//     buffer of "_DepthTex", far when it has none), with "_Grey" a lerp to luma by "_GreyValue".
//   1 2 × 2 box down: the four texels around the pixel, ± half a "_MainTex_TexelSize" texel.
//   2 4-tap down at ± one texel; with "_BLOOM_THRESHOLD" each channel becomes
//     max(c − "_bloomParameter".y, 0) × "_bloomParameter".z.
//   3 3 × 3 blur (weights 1 2 1 / 2 4 2 / 1 2 1, over 16) with taps "_bloomParameter".x texels apart.
//   4 up: _MainTex + "_Bloom1" × "_bloomParameter".w.
// "ZVXBlur"
//   0 horizontal and 1 vertical Gaussian (weights 1 4 6 4 1, over 16) with taps "_blurParameter"
//     source texels apart (1 when unset); pass 1 then sets the saturation (lerp from luma by
//     "_Saturation", 1 when unset) and tints: rgb = lerp(rgb, rgb × "_Color".rgb, "_Color".a).
// "Hidden/Copy": pixel at uv takes the source texel (point) at uv × "_MainTex_ST2".xy + .zw exactly,
//   alpha included (no blend); where that falls outside [0, 1] the target is left as it is.
// "Hidden/RotateClockwise90": target pixel (X, Y) takes source texel (W − 1 − Y, X).
// "UI/Default(AlphaSplit)", "UI/Default(AlphaSplitGrey)", "UI/Default(Grey)": texture × vertex colour
//   × "_Color"; the split ones take alpha from the red of "_MaskTex" at UV0 (UV1 with "MASKINUV2")
//   before the colour; the grey ones end with rgb = luma (0.299, 0.587, 0.114).
// "Misc/HiddenMaterial": rgb = "_Color".rgb, alpha = texture alpha × "_Color".a.
// Luma in these passes is (299 r + 587 g + 114 b) / 1000 on bytes, rounded.
namespace ZV::Render {

namespace shaders {
inline constexpr const char* kPostProcess = "PostProcess";
inline constexpr const char* kBlur = "ZVXBlur";
inline constexpr const char* kCopy = "Hidden/Copy";
inline constexpr const char* kRotateClockwise90 = "Hidden/RotateClockwise90";
inline constexpr const char* kUIAlphaSplit = "UI/Default(AlphaSplit)";
inline constexpr const char* kUIAlphaSplitGrey = "UI/Default(AlphaSplitGrey)";
inline constexpr const char* kUIGrey = "UI/Default(Grey)";
inline constexpr const char* kHiddenMaterial = "Misc/HiddenMaterial";
}  // namespace shaders

// Registers the shaders above (once; later calls do nothing) and makes built-in resources
// "<name>.shader" (a JSON object {"name": ...}) load as the built-in shader of that name.
void RegisterSystemShaders();

}  // namespace ZV::Render
