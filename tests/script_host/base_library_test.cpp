// The script environment: print family, import, the reporting coroutine.resume, uCoroutine over
// the host's waits, and ZV.Buffer.ByteBuffer for scripts.
#include <memory>
#include <string>

#include "foundation/byte_buffer.h"
#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

// Runs Lua snippets in a freshly started host and checks what they leave behind: script globals
// read back with Eval, lines in the captured log and, at the end, the state of a C++ buffer shared
// with the script. Results go into Lua globals because every Run and Eval is a chunk of its own,
// so a local would be gone before the check. Waiting coroutines advance when Frame steps the
// engine, so the wait tests count frames or add up frame times.
class BaseLibraryTest : public HostTest {
 protected:
  void SetUp() override {
    // The base set-up resets the host, and Start brings up the script state. The wait classes are
    // listed between the two, in the same place as the system bind lists.
    HostTest::SetUp();
    // The engine's wait objects, as the exported class list registers them.
    ZV::Script::AddBindList("engine waits", {
        [](lua_State* L) { vd::lua::Class<vd::YieldInstruction>(L, "vd.YieldInstruction"); },
        [](lua_State* L) {
          // Naming the base class ties the wait to vd.YieldInstruction, which the entry above
          // registers first. The float constructor is what makes vd.WaitForSeconds(0.5) callable
          // from a script.
          vd::lua::Class<vd::WaitForSeconds, vd::YieldInstruction>(L, "vd.WaitForSeconds").Constructor<float>();
        },
    });
    ASSERT_TRUE(Start());
  }
};

TEST_F(BaseLibraryTest, PrintAndPrintwarnAreSilentAndPrinterrorWritesOneErrorLine) {
  log->Clear();
  Run("print('a', 1) printwarn('b') EditorLogError('c')");
  EXPECT_TRUE(log->Texts().empty()) << LogText();
  Run("printerror('bad', 1, nil, true)");
  // The arguments are joined by tabs, with nil and booleans spelled out. Comparing the whole list
  // also fails if the call wrote more than one error line.
  EXPECT_EQ(log->Texts(LogLevel::Error), std::vector<std::string>{"[Lua] bad\t1\tnil\ttrue"});
}

TEST_F(BaseLibraryTest, ImportCopiesANamespaceIntoTheGlobals) {
  // This import must come first: it leaves ByteBuffer in the globals, and the first case below
  // collides with exactly that name.
  Run("import('ZV.Buffer')");
  EXPECT_TRUE(Eval("ByteBuffer == ZV.Buffer.ByteBuffer").As<bool>());
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"import('ZV.Buffer')", "import: global 'ByteBuffer' already exists"},
      {"import('ZV.Nothing')", "import: 'ZV.Nothing' is not a namespace table"},
      {"import('')", "import: '' is not a namespace table"},
      {"import('ZV.Buffer.ByteBuffer.Length')", "is not a namespace table"},
      {"import(5)", "import: a namespace name expected, got number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A refused import raises an error instead of returning a value, so the call is wrapped in a
    // function for pcall. The assignments are global so that Eval can see them.
    Run(std::string("ok, msg = pcall(function() ") + c.call + " end)");
    EXPECT_FALSE(Eval("ok").As<bool>());
    EXPECT_NE(EvalText("msg").find(c.message), std::string::npos) << EvalText("msg");
  }
  // Table traversal order is unspecified, so an import that checked names while copying could set
  // a before it met Update. Finding a still nil means the names have to be checked before the
  // first one is copied.
  Run("ns = { a = 1, Update = 2 } Update = 'taken'");
  Run("ok = pcall(import, 'ns')");
  EXPECT_TRUE(Eval("a == nil").As<bool>()) << "nothing is copied when one name is taken";
}

TEST_F(BaseLibraryTest, CoroutineResumeReportsFailuresAndReturnsResultsUnchanged) {
  log->Clear();
  Run("r1, r2, r3 = coroutine.resume(coroutine.create(function(a) return a, 'two' end), 'one')");
  EXPECT_TRUE(Eval("r1 == true and r2 == 'one' and r3 == 'two'").As<bool>());
  EXPECT_TRUE(log->Texts().empty());
  // The failing function is a named global and is not called as a tail call, so its frame and name
  // are still on the coroutine's stack when the traceback is taken.
  Run("function failing() error('deep failure') end\n"
      "f1, f2 = coroutine.resume(coroutine.create(function() failing() end))");
  EXPECT_FALSE(Eval("f1").As<bool>());
  EXPECT_NE(EvalText("f2").find("deep failure"), std::string::npos);
  // The caller gets the bare message in f2, while the traceback goes to the log line checked
  // below.
  EXPECT_EQ(EvalText("f2").find("stack traceback"), std::string::npos) << "the result is unchanged";
  ASSERT_EQ(log->Texts(LogLevel::Error).size(), 1u);
  std::string line = log->Texts(LogLevel::Error)[0];
  EXPECT_NE(line.find("deep failure"), std::string::npos);
  EXPECT_NE(line.find("stack traceback"), std::string::npos);
  EXPECT_NE(line.find("failing"), std::string::npos) << "the routine's own traceback: " << line;
}

TEST_F(BaseLibraryTest, UCoroutineWaitsFramesSecondsAndOtherCoroutines) {
  // The extra argument 1 reaches the function as a, so steps is 1 before create returns. A bare
  // yield and yield(nil) both wait one frame: steps becomes 2 after the first Frame and 3 after
  // the second.
  Run("steps = 0\n"
      "frames = uCoroutine.create(function(a) steps = a; uCoroutine.yield(); steps = 2;"
      "  uCoroutine.yield(nil); steps = 3 end, 1)");
  EXPECT_EQ(Eval("steps").As<int>(), 1) << "resumed at once by create";
  Frame();
  EXPECT_EQ(Eval("steps").As<int>(), 2);
  Frame();
  EXPECT_EQ(Eval("steps").As<int>(), 3);
  EXPECT_EQ(EvalText("coroutine.status(frames)"), "dead");

  Run("waited = false\n"
      "uCoroutine.create(function() uCoroutine.yield(vd.WaitForSeconds(0.5)); waited = true end)");
  // Four frames of 0.1 s stop short of the 0.5 s wait and three more pass it. The margins on both
  // sides keep float rounding from deciding the result.
  for (int i = 0; i < 4; ++i) Frame(0.1f);
  EXPECT_FALSE(Eval("waited").As<bool>()) << "0.4 s";
  for (int i = 0; i < 3; ++i) Frame(0.1f);
  EXPECT_TRUE(Eval("waited").As<bool>()) << "0.7 s";

  // The worker writes w1 inside create, w2 and w3 on the next two frames, and ends on the third.
  // Six frames leave room for the waiter without fixing the exact frame on which it continues.
  Run("order = {}\n"
      "worker = uCoroutine.create(function() for i = 1, 3 do order[#order + 1] = 'w' .. i; uCoroutine.yield() end end)\n"
      "uCoroutine.create(function() uCoroutine.yield(worker); order[#order + 1] = 'after' end)");
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_EQ(EvalText("table.concat(order, ',')"), "w1,w2,w3,after");
  EXPECT_TRUE(Eval("vd.Yield == uCoroutine.yield").As<bool>());
}

TEST_F(BaseLibraryTest, UCoroutineYieldRefusesTheMainThreadAndTheRunningCoroutine) {
  Run("ok, msg = pcall(uCoroutine.yield)");
  EXPECT_FALSE(Eval("ok").As<bool>());
  EXPECT_NE(EvalText("msg").find("Can not yield in main thread"), std::string::npos) << EvalText("msg");

  log->Clear();
  // Waiting for itself could never end, since the coroutine would have to finish first. The error
  // is caught inside the routine, which therefore runs to its end and is dead.
  Run("self = uCoroutine.create(function() selfOk, selfMsg = pcall(uCoroutine.yield, coroutine.running()) end)");
  EXPECT_FALSE(Eval("selfOk").As<bool>());
  EXPECT_NE(EvalText("selfMsg").find("cannot wait for itself"), std::string::npos) << EvalText("selfMsg");
  EXPECT_EQ(EvalText("coroutine.status(self)"), "dead");
}

TEST_F(BaseLibraryTest, AFailureAfterAWaitIsReportedWithItsTraceback) {
  log->Clear();
  // The error is raised in a resume made during Frame, long after create has returned. No script
  // caller is left to receive it, so the log is where it has to show up.
  Run("uCoroutine.create(function() uCoroutine.yield(); error('late failure') end)");
  Frame();
  ASSERT_EQ(log->Texts(LogLevel::Error).size(), 1u) << LogText();
  EXPECT_NE(log->Texts(LogLevel::Error)[0].find("late failure"), std::string::npos);
  EXPECT_NE(log->Texts(LogLevel::Error)[0].find("stack traceback"), std::string::npos);
}

TEST_F(BaseLibraryTest, ACoroutineResumedByTheScriptIsNotResumedAgainByItsOldWait) {
  // The manual resume runs past the wait, sets count to 1 and parks the coroutine in a plain
  // coroutine.yield. The frames below add up to 0.5 s, well past the old 0.2 s wait; if that wait
  // still resumed the coroutine, count would be 11.
  Run("count = 0\n"
      "co = uCoroutine.create(function() uCoroutine.yield(vd.WaitForSeconds(0.2)); count = count + 1;"
      "  coroutine.yield(); count = count + 10 end)\n"
      "coroutine.resume(co)");
  EXPECT_EQ(Eval("count").As<int>(), 1);
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  EXPECT_EQ(Eval("count").As<int>(), 1) << "the 0.2 s wait must not resume it a second time";
}

TEST_F(BaseLibraryTest, ByteBufferForScripts) {
  auto buffer = std::make_shared<ZV::Buffer::ByteBuffer>();
  // The zero byte would cut short any copy that treats the data as a C string, and 0xff would turn
  // negative if bytes were read as signed.
  const uint8_t bytes[] = {'a', 0, 'b', 0xff};
  buffer->CopyData(bytes, 4);
  lua_State* L = vd::lua::MainState();
  vd::lua::PushValue(L, buffer);
  lua_setglobal(L, "buf");
  Run("ok, s = buf:DataAsString()");
  EXPECT_TRUE(Eval("ok").As<bool>());
  EXPECT_EQ(Eval("s").As<std::string>(), std::string("a\0b\xff", 4));
  EXPECT_EQ(Eval("buf.Length").As<int>(), 4);
  // Data exposes the whole storage, 256 bytes here, while Length counts the 4 bytes copied in.
  // Index 3 is thus the last content byte, and index 4 lies past the content but reads as 0
  // instead of raising an error.
  EXPECT_EQ(Eval("#buf.Data").As<int>(), 256);
  EXPECT_EQ(Eval("buf:DataAtIndex(3)").As<int>(), 255);
  EXPECT_EQ(Eval("buf:DataAtIndex(4)").As<int>(), 0);

  Run("fresh = ZV.Buffer.ByteBuffer() ok0, s0 = fresh:DataAsString()");
  EXPECT_TRUE(Eval("ok0 == true and s0 == ''").As<bool>());

  // Addresses are opaque: light userdata without members that no binding takes back.
  Run("p = buf.NativePtr p4 = buf:NativePtrWithOffset(4)");
  EXPECT_EQ(EvalText("type(p)"), "userdata");
  EXPECT_TRUE(Eval("p == buf.NativePtr and p ~= p4").As<bool>());
  // Asking for an address pins the buffer. A single FreeNativePtr unpins it, although the script
  // has asked for addresses several times by now.
  EXPECT_TRUE(buffer->IsPinned());
  Run("buf:FreeNativePtr()");
  EXPECT_FALSE(buffer->IsPinned());
  Run("okIndex = pcall(function() return p.x end) okPass, passMsg = pcall(buf.DataAtIndex, buf, p)");
  EXPECT_FALSE(Eval("okIndex").As<bool>());
  EXPECT_FALSE(Eval("okPass").As<bool>());
  EXPECT_NE(EvalText("passMsg").find("bad argument"), std::string::npos) << EvalText("passMsg");
}

}  // namespace
}  // namespace vd::script_host::test
