-- Reaches every exported class by its dotted name and calls one of its members.
-- `behaviour` (a ZV.Driver.ZVBehaviour) and `assets` (one asset of each class, by class name) are
-- set by the test, with `bundleWait` (a ZV.Yield.WaitForBundleLoad); `reached` collects the names.
reached = {}
local function check(name, ok)
  assert(ok, name)
  reached[#reached + 1] = name
end

-- engine
local go = vd.SceneObject("Root")
check("vd.Object", vd.Object.GetInstanceID(go) == go:GetInstanceID())
check("vd.SceneObject", go.name == "Root" and go.activeSelf)
check("vd.Transform", go.transform.localPosition.x == 0)
check("vd.Component", go.transform.sceneObject == go)
check("vd.YieldInstruction", vd.YieldInstruction ~= nil and vd.WaitForSeconds(1).seconds == 1)
check("vd.WaitForSeconds", vd.WaitForSeconds(0.5).seconds == 0.5)
check("vd.WaitEndOfFrame", vd.WaitEndOfFrame() ~= nil)
check("vd.WaitForFixedUpdate", vd.WaitForFixedUpdate() ~= nil)
check("vd.CustomYieldInstruction", ZV.Yield.WaitForFrames(1).keepWaiting == true)
check("vd.Asset", assets.Shader.name == "Custom/Plain")
check("vd.TextAsset", assets.TextAsset.text == "hello")
check("vd.Texture2D", assets.Texture2D.height == 3)
check("vd.Sprite", assets.Sprite.texture == assets.Texture2D)
check("vd.U2D.SpriteAtlas", assets.SpriteAtlas:GetSprite("none") == nil)
check("vd.AudioClip", assets.AudioClip.length == -1)
check("vd.Material", assets.Material:GetFloat("_Alpha") == 0)
check("vd.AssetBundle", vd.AssetBundle.GetAllAssetNames ~= nil)

-- foundation
check("ZVStringExtension", ZVStringExtension.GetTime33HashCode("abc") == 108966)
check("ZVTransformExtension", ZVTransformExtension.GetPath(go.transform) == "/Root")
local timers = ZV.TimerManager.Instance
local id = timers:AddTimer(1, function() end)
check("ZV.TimerManager", math.type(id) == "integer")
check("ZV.TimerData", timers:GetTimer(id).loop == false)
check("ZV.StatisticResult", ZV.StatisticResult().avgFPS == 0)
check("ZV.PerformanceManager", ZV.PerformanceManager.Instance:IsBusy(1000) == false)
check("ZV.Performance.ZVResourceData", ZV.PerformanceManager.Instance.ResourceData.MainCacheCapacity > 0)
check("ZV.Util.TimeUtil", ZV.Util.TimeUtil.GetMillisecondsTimeStamp() > 0)
check("ZV.Util.Platform.PlatformUtil", ZV.Util.Platform.PlatformUtil.Instance:iOSNativeReview() == false)
check("ZV.Driver.ZVBehaviour", behaviour.IsInited == true)
check("ZV.Yield.YieldHelper", ZV.Yield.YieldHelper.GetWaitForFrames(2).waitFrame == 2)
check("ZV.Yield.WaitForFrames", ZV.Yield.WaitForFrames(3).waitFrame == 3)
check("ZV.Conf.GameConfig", ZV.Conf.GameConfig.ConfigFile == "Configuration.json")
check("ZV.PoolManager", ZV.PoolManager.Instance:ContainsPool("none") == false)
check("ZV.Pool.SceneObjectPool", ZV.Pool.SceneObjectPool ~= nil and ZV.Pool.PoolInflateType.DOUBLE ~= nil)

-- content
check("ZV.FileManager", ZV.FileManager.GetExtension("a.txt") == ".txt")
check("ZV.Util.HashUtil", ZV.Util.HashUtil.Get("abc") == "900150983cd24fb0d6963f7d28e17f72")
check("ZV.Util.VFS", ZV.Util.VFS.Load("no/such/store.vfs") == nil)
check("ZV.Util.NetworkUtil", ZV.Util.NetworkUtil.EscapeDataString("a b") == "a%20b")
check("ZV.Util.MultipartFormSection", ZV.Util.MultipartFormSection("f", "data").sectionName == "f")
check("ZV.Yield.WaitForAssetLoad", ZV.Yield.WaitForAssetLoad("a.png").Path == "a.png")
check("ZV.Yield.WaitForAllAssetsLoad", #ZV.Yield.WaitForAllAssetsLoad("a.png").Resources == 0)
check("ZV.Yield.WaitForBundleLoad", bundleWait.Path == "none.bundle" and bundleWait.Bundle == nil)
check("ZV.ResourceManager", ZV.ResourceManager.Instance:IsReady() == false)
check("ZV.ZVResourcePath", ZV.ZVResourcePath.Instance:GetAssetPath("none.png") == nil)

-- presentation
check("ZV.Util.ShaderUtil", math.type(ZV.Util.ShaderUtil.ID_MainTex) == "integer")
check("ZV.Util.TextureUtil", ZV.Util.TextureUtil.EncodeRGBM({r = 0, g = 0, b = 0, a = 1}).a == 0)
check("ZV.Render.PostProcessStack", go:GetComponent(ZV.Render.PostProcessStack) == nil)
check("vd.AudioSource", go:GetComponent(vd.AudioSource) == nil)
check("vd.AudioListener", go:GetComponent(vd.AudioListener) == nil)
check("ZV.AudioManager", go:GetComponent(ZV.AudioManager) == nil)
check("ZV.DefaultAudioManager", go:GetComponent(ZV.DefaultAudioManager) == nil)
check("ZV.AudioFadeIn", ZV.AudioFadeIn.FadeIn(nil, 1, 1) == nil)
check("ZV.AudioFadeOut", ZV.AudioFadeOut.FadeOut(nil, 1) == nil)
check("vd.StateAnimator", math.type(vd.StateAnimator.StringToHash("Idle")) == "integer")
check("vd.MotionStateInfo", vd.MotionStateInfo().length == 0)
check("ZV.Animation.ZVAnimator", go:GetComponent(ZV.Animation.ZVAnimator) == nil)
check("ZV.Animation.SimpleBillboard", go:GetComponent(ZV.Animation.SimpleBillboard) == nil)
check("ZVAnimatorExtension", ZVAnimatorExtension.HasParameter(nil, 1) == false)

-- network
local net = ZV.Network.SkynetClientManager
check("ZV.Network.SkynetClientManager", net.Instance:getCurSocketStatus() == net.ConnectStutas.INIT)
check("ZV.Network.SkynetManagerWrapper", ZV.Network.SkynetManagerWrapper.Instance:ZVUpdate() == nil)
check("ZV.Network.skynet.UdpMessage", #ZV.Network.skynet.UdpMessage.c2sSyn() == 14)
check("ZV.Network.skynet.UdpMessage.KcpStruct", ZV.Network.skynet.UdpMessage.KcpStruct(3).oper == 3)
check("ZV.Chat.ChatManager", ZV.Chat.ChatManager.GetInstance().mLoginCallBack == nil)
check("ZV.Chat.MessageInfo", ZV.Chat.MessageInfo():getMessageType() == ZV.Chat.MessageType.Text)
check("ZV.Chat.MessageSenderInfo", ZV.Chat.MessageSenderInfo().UserLevel == 0)
check("ZV.Chat.ChannelTarget", ZV.Chat.ChannelTarget("c", "s").server_group_id == "s")

-- shell
check("QuickSDKManager", QuickSDKManager.Instance:SetQuickLoginSuccessCallback(nil) == nil)
check("OpenADManager", OpenADManager.Instance:SetAdShowCallback(nil) == nil)
check("vandorill.Lua.LuaFacade", type(vandorill.Lua.LuaFacade) == "table" and next(vandorill.Lua.LuaFacade) == nil)
check("ZvLuaComponentBase", ZvLuaComponentBase.GetLuaTable ~= nil)
check("ZvLuaComponent", ZvLuaComponent.BridgeFunction ~= nil and ZvLuaComponent.GetLuaClassName ~= nil)
check("ZvLuaSeldomComponentBase", type(ZvLuaSeldomComponentBase) == "table")
check("ZvLuaSeldomComponent", type(ZvLuaSeldomComponent) == "table")
