/*
 * Holds one skeleton description and an atlas text to go with it, as plain strings that the tests
 * parse for themselves, so a test can edit its own copy freely. Tests reach into the parts by
 * position (slot 1 is the arm, clip 1 is raise, channel 2 of wave is its events), so the order of
 * entries counts as much as their values. Body and arm have regions in the atlas, but spark has
 * none, so reading the description against the atlas is refused until a test gives spark a region.
 */
#pragma once
// A small skeleton: a root, an arm of two bones reaching for a hand target, a body slot with a
// region, an arm slot with a weighted mesh and a linked mesh in a second skin, an event and clips.
#include <string>

namespace vd::skel::testing {

// Weighted vertices are runs of a bone count followed by bone, x, y and weight for each bone. The
// second one, "2, 1, 2, 0, 0.5, 2, 0, 0, 0.5", hangs half on bone 1 and half on bone 2. The IK mix
// of 0 keeps the constraint out of the pose tests.
inline const char* kHeroDescription = R"({
 "format": "vd-skeleton", "version": 1, "name": "hero",
 "bones": [
  {"name": "root"},
  {"name": "upper", "parent": "root", "length": 10, "x": 0, "y": 0},
  {"name": "lower", "parent": "upper", "length": 10, "x": 10},
  {"name": "hand", "parent": "root", "x": 10, "y": 10}
 ],
 "slots": [
  {"name": "body", "bone": "root", "attachment": "body", "tint": "FF8000FF"},
  {"name": "arm", "bone": "upper", "attachment": "arm", "blend": "additive"},
  {"name": "glow", "bone": "lower", "blend": "screen"}
 ],
 "ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "hand", "mix": 0, "bend": 1}],
 "skins": [
  {"name": "default", "attachments": {
    "body": {"body": {"type": "region", "region": "body", "width": 20, "height": 10}},
    "arm": {"arm": {"type": "mesh", "region": "arm", "width": 10, "height": 4,
                    "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2], "weighted": true,
                    "vertices": [1, 1, 0, 2, 1, 2, 1, 2, 0, 0.5, 2, 0, 0, 0.5, 1, 1, 5, 0, 1]}},
    "glow": {"spark": {"type": "region", "width": 4, "height": 4}}}},
  {"name": "armoured", "attachments": {
    "arm": {"arm": {"type": "linkedmesh", "parent": "arm", "skin": "default", "region": "arm"}}}}
 ],
 "events": [{"name": "step", "int": 3, "float": 0.5, "string": "left"}],
 "clips": [
  {"name": "wave", "channels": [
    {"target": "bone", "name": "upper", "property": "angle",
     "keys": [{"time": 0, "value": 0}, {"time": 1, "value": 90}]},
    {"target": "bone", "name": "upper", "property": "position",
     "keys": [{"time": 0, "value": [0, 0], "curve": "stepped"}, {"time": 1, "value": [4, 2]}]},
    {"target": "events", "keys": [{"time": 0, "value": "step"}, {"time": 0.5, "value": "step", "string": "right"},
                                  {"time": 1, "value": "step"}]}
  ]},
  {"name": "raise", "channels": [
    {"target": "bone", "name": "upper", "property": "angle", "keys": [{"time": 0, "value": 60}, {"time": 2, "value": 60}]},
    {"target": "bone", "name": "lower", "property": "scale", "keys": [{"time": 0, "value": [2, 2], "curve": [0.42, 0, 0.58, 1]},
                                                                      {"time": 2, "value": [1, 1]}]},
    {"target": "slot", "name": "glow", "property": "attachment", "keys": [{"time": 0, "value": "spark"}, {"time": 1, "value": null}]},
    {"target": "slot", "name": "body", "property": "tint", "keys": [{"time": 0, "value": "00000000"}]},
    {"target": "drawOrder", "keys": [{"time": 0, "value": ["glow", "arm", "body"]}]}
  ]}
 ]
})";

// A test expects the writer to give back exactly this text, so spacing and number format count.
// The arm is turned, so its 10 x 4 takes up 4 x 10 on the page.
inline const char* kHeroAtlas =
    "vd-atlas 1\n"
    "page hero 64 32 bilinear clamp pictures/hero page.png\n"
    "region body hero 0 0 20 10 24 12 2 1 0 -1\n"
    "region arm hero 20 0 10 4 10 4 0 0 90 -1 splits 1 1 1 1 pads 0 1 0 1\n";

}  // namespace vd::skel::testing
