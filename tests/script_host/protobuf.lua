-- The script side of "protobuf.c" as the game's scripts use it, for the codec's tests and
-- benchmark: register, encode (through writers), decode (lazy sub-messages, defaults served
-- from a reader), pack and unpack (cached patterns), check, enum_id, lasterror.
local c = require "protobuf.c"

local M = {}
local REPEATED = 128
local MESSAGE, REAL, BOOL, ENUM, STRING, BYTES = 6, 2, 3, 4, 5, 9

local env = c._env_new()
local gc = c._gc(env)
M.GC = gc

function M.register(bytes) c._env_register(env, bytes) end
function M.lasterror() return c._last_error(env) end
function M.enum_id(enum_type, name) return c._env_enum_id(env, enum_type, name) end
function M.check(typename, field)
  if field == nil then return c._env_type(env, typename) end
  return c._env_type(env, typename, field) ~= 0
end

-- Encoding ---------------------------------------------------------------------------------

local encode_into

local function write(w, code, sub, k, v)
  if code == MESSAGE then
    encode_into(c._wmessage_message(w, k), sub, v)
  elseif code == REAL then
    c._wmessage_real(w, k, v)
  elseif code == BOOL then
    c._wmessage_int(w, k, v and 1 or 0)
  elseif code == ENUM or code == STRING or code == BYTES then
    c._wmessage_string(w, k, v)
  else
    c._wmessage_int(w, k, v)
  end
end

encode_into = function(w, typename, t)
  for k, v in pairs(t) do
    local code, sub = c._env_type(env, typename, k)
    assert(code ~= 0, k)
    if code >= REPEATED then
      code = code - REPEATED
      for _, e in ipairs(v) do write(w, code, sub, k, e) end
    else
      write(w, code, sub, k, v)
    end
  end
end

function M.encode(typename, t, func, ...)
  local w = assert(c._wmessage_new(env, typename), typename)
  local ok, err = pcall(encode_into, w, typename, t)
  if not ok then
    c._wmessage_delete(w)
    error(err, 2)
  end
  local result
  if func then
    local ptr, len = c._wmessage_buffer(w)
    result = func(ptr, len, ...)
  else
    result = c._wmessage_buffer_string(w)
  end
  c._wmessage_delete(w)
  return result
end

-- Decoding ---------------------------------------------------------------------------------

local default_meta = {}  -- typename -> metatable serving defaults
local readonly_defaults = {}  -- typename -> read-only table of defaults
local lazy_meta = {}

local function defaults_for(typename)
  local meta = default_meta[typename]
  if meta then return meta end
  local reader = assert(c._rmessage_new(env, typename, ""), typename)
  c._add_rmessage(gc, reader)
  meta = {}
  meta.__index = function(_, k)
    local code, sub = c._env_type(env, typename, k)
    if code == 0 then error(tostring(k) .. " is not a field of " .. typename, 2) end
    if code >= REPEATED then return {} end
    if code == MESSAGE then return M.defaults_of(sub) end
    if code == REAL then return c._rmessage_real(reader, k, 0) end
    if code == BOOL then return c._rmessage_int(reader, k, 0) ~= 0 end
    if code == ENUM or code == STRING or code == BYTES then return c._rmessage_string(reader, k, 0) end
    return c._rmessage_int(reader, k, 0)
  end
  default_meta[typename] = meta
  return meta
end

function M.defaults_of(typename)
  local t = readonly_defaults[typename]
  if t then return t end
  local base = defaults_for(typename)
  t = setmetatable({}, {
    __index = base.__index,
    __newindex = function() error("the defaults of " .. typename .. " are read-only", 2) end,
  })
  readonly_defaults[typename] = t
  return t
end

local function lazy(typename, bytes) return setmetatable({ typename, bytes }, lazy_meta) end

local function expand(self)
  local typename, bytes = rawget(self, 1), rawget(self, 2)
  rawset(self, 1, nil)
  rawset(self, 2, nil)
  setmetatable(self, defaults_for(typename))
  assert(c._decode(env, lazy, self, typename, bytes), typename)
end

lazy_meta.__index = function(self, k)
  expand(self)
  return self[k]
end
lazy_meta.__pairs = function(self)
  expand(self)
  return next, self, nil
end

function M.decode(typename, buffer, len)
  local ret = {}
  if c._decode(env, lazy, ret, typename, buffer, len) then return setmetatable(ret, defaults_for(typename)) end
  return false, c._last_error(env)
end

-- Patterns ---------------------------------------------------------------------------------

local letters = { [1] = "i", [4] = "i", [8] = "i", [2] = "r", [3] = "b", [5] = "s", [9] = "s", [6] = "m",
                  [7] = "d", [10] = "d", [11] = "d" }
local tokens = { [1] = "%d", [4] = "%d", [8] = "%d", [2] = "%F", [3] = "%d", [5] = "%s", [9] = "%s", [6] = "%s",
                 [7] = "%D", [10] = "%D", [11] = "%D" }
local patterns = {}

local function pattern(p)
  local v = patterns[p]
  if v then return v end
  local typename, rest = p:match("^%s*(%S+)%s*(.-)%s*$")
  local format, lua_format = { "@" }, {}
  for field in rest:gmatch("%S+") do
    local code = c._env_type(env, typename, field)
    assert(code ~= 0, field)
    if code >= REPEATED then
      format[#format + 1] = field .. " %a"
      lua_format[#lua_format + 1] = letters[code - REPEATED]:upper()
    else
      format[#format + 1] = field .. " " .. tokens[code]
      lua_format[#lua_format + 1] = letters[code]
    end
  end
  local lf = table.concat(lua_format)
  local pat = c._pattern_new(env, typename, table.concat(format, " "))
  c._add_pattern(gc, pat)
  v = { pat, lf, c._pattern_size(lf) }
  patterns[p] = v
  return v
end

function M.pack(p, ...)
  local v = pattern(p)
  return c._pattern_pack(v[1], v[2], v[3], ...)
end

function M.unpack(p, buffer, len)
  local v = pattern(p)
  return c._pattern_unpack(v[1], v[2], v[3], buffer, len)
end

return M
