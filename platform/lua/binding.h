#pragma once
// The script-binding layer over the Lua 5.3 C API: everything a host class binding needs.
//   state.h         the process-wide state, threads, chunks, module loaders
//   value.h         references, tables, functions and the dynamic Value
//   convert.h       the Convert<T> trait (add engine values here by specialising it)
//   math_convert.h  vectors, quaternion, colours and rectangles as tables
//   box.h           host objects as userdata (weak engine handles, shared objects)
//   function.h      host functions: thunks, overloads, default arguments
//   class.h         class tables, members, properties, enumerations
//   registration.h  registration over frames and the per-frame Step()
//   api_reference.h the generated Markdown reference of the registered API
#include "platform/lua/api_reference.h"
#include "platform/lua/class.h"
#include "platform/lua/registration.h"
#include "platform/lua/state.h"
#include "platform/lua/value.h"
