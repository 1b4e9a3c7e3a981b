-- Script classes for the binding-component tests. Every method notes its call in `calls`; the
-- first method to run copies the fields it finds into `seen`; `live` holds every script object
-- made, weakly, so a test can see that the component let go of it.
calls = {}
live = setmetatable({}, { __mode = "k" })
local function note(s) calls[#calls + 1] = s end

local function describe(v)
  local t = type(v)
  if t == "nil" or t == "boolean" then return tostring(v) end
  if t == "number" then return string.format("%g", v) end
  if t == "string" then return v end
  if t == "userdata" then return v.name end
  return t
end

function main() end
function Update() end
function LateUpdate() end
function FixedUpdate() end
function LiteUpdate() end

Probe = {}
Probe.__index = Probe
function Probe.new()
  local o = setmetatable({}, Probe)
  live[o] = true
  return o
end

for _, m in ipairs({ "Awake", "OnEnableBase", "OnEnable", "Start", "OnDisableBase", "OnDisable", "OnDestroy",
                     "OnDestroyBase" }) do
  Probe[m] = function(self) note(m) end
end

function Probe:AwakeBase()
  seen = {}
  for k, v in pairs(self) do seen[k] = v end
  seen.self = self
  note("AwakeBase")
end

function Probe:onSetParam() note("onSetParam " .. describe(self.__param)) end
function Probe:OnAniEvent(e) note("OnAniEvent " .. describe(e)) end
function Probe:Echo(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[#parts + 1] = describe((select(i, ...))) end
  local text = "Echo " .. table.concat(parts, ",")
  note(text)
  return text
end

function Probe:SetData(...) self:Echo(...) end

-- A list cell's three notices; the content "boom" fails.
function Probe:ScrollCellIndex(...) self:Echo("index", ...) end
function Probe:ScrollCellContent(v, ...)
  if v == "boom" then error("the cell cannot show boom") end
  self:Echo("content", v, ...)
end
function Probe:ScrollCellReturn(...) self:Echo("return", ...) end

-- The rare notices: name and value.
for _, m in ipairs({ "OnApplicationFocus", "OnApplicationPause", "OnApplicationQuit", "OnCollisionEnter",
                     "OnCollisionEnter2D", "OnCollisionStay", "OnCollisionStay2D", "OnCollisionExit",
                     "OnCollisionExit2D", "OnControllerColliderHit", "OnTriggerEnter", "OnTriggerEnter2D",
                     "OnTriggerExit", "OnTriggerExit2D", "OnTriggerStay", "OnTriggerStay2D", "OnAnimatorIK",
                     "OnAnimatorMove", "OnBecameInvisible", "OnBecameVisible", "OnTransformChildrenChanged",
                     "OnTransformParentChanged", "OnParticleCollision", "OnJointBreak" }) do
  Probe[m] = function(self, ...)
    if select("#", ...) == 0 then note(m) else note(m .. " " .. describe((...))) end
  end
end

-- A class table without a maker, and a global that is no class.
NoMaker = {}
NotAClass = 5
