#pragma once
// The script environment the host opens once the exported classes are registered.
//
// - `print` and `printwarn` do nothing; `printerror` writes its arguments (tostring'd, joined by
//   tabs) as one "[Lua] " error line; `EditorLogError` does nothing.
// - `import(namespace)` copies every entry of the namespace table at that dotted global path into
//   the global table. A name that is not a table, or an entry whose name is already a global, is
//   an error, checked before anything is copied.
// - `coroutine.resume` reports a failed routine through `printerror` with the routine's traceback
//   and returns its results unchanged.
// - `dofile(name)` and `loadfile(name [, mode [, env]])` read `name` through the host's module
//   loaders (as a module name), in text mode only, whatever the mode asks.
// - `uCoroutine.create(fn, ...)` makes a coroutine, resumes it at once (with the arguments) and
//   answers it. `uCoroutine.yield(x)`, inside a coroutine only ("Can not yield in main thread"
//   elsewhere): with a coroutine that is not dead, waits a frame at a time until it is dead (the
//   running coroutine itself is an error); with an engine wait object, waits for it on the host's
//   routine runner (ZV::CoroutineManager); with anything else, one frame. The alias
//   `vd.Yield` is the same function.
//   Wait objects are recognised by their registered engine class: vd::YieldInstruction and its
//   engine subclasses (WaitForSeconds, WaitForSecondsRealtime, WaitEndOfFrame,
//   WaitForFixedUpdate, CustomYieldInstruction, AsyncOperation), a started vd::Coroutine, or a
//   task (vd::Enumerator), each held shared by the state. A class of its own (ZV.Yield.WaitForFrames)
//   is recognised when it is registered with one of those as its base.
//   A coroutine that the script resumes itself (coroutine.resume) while it waits is no longer
//   resumed by that wait.
// - `ZV.Buffer.ByteBuffer`: constructor, `Data` (the whole array as a byte string), `Length`,
//   `NativePtr`, `DataAtIndex`, `NativePtrWithOffset`, `FreeNativePtr`, and `DataAsString`
//   (true, then the first Length bytes). Addresses reach scripts as opaque light userdata that
//   nothing takes back.
// - `vd.ScriptBytes`, the binding layer's own byte array (script_host/script_bytes.h).
#include <lua.hpp>

namespace ZV::Script {

// Opens the environment in L (inside a protected call).
void OpenBaseLibrary(lua_State* L);
// Forgets the waits in flight (tests, with the state reset).
void ResetBaseLibraryForTests();

}  // namespace ZV::Script
