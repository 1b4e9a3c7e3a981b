// The preloaded native libraries, the codecs that are not built, and the raw byte stores.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "script_host/bytes_helper.h"
#include "script_host/lua_3rd_dll.h"
#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

// Starts the host for each test but runs no main script, because these tests need just the Lua
// state and its preload table.
class NativeLibsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(Start());
  }
};

// Comparing whole vectors checks the order as well as the names. The second check confirms that
// each entry reached package.preload, where require looks first.
TEST_F(NativeLibsTest, PreloadHoldsTheSevenLibrariesInOrder) {
  std::vector<std::string> names;
  for (const auto& [name, opener] : Lua3rdDLL::DLLRegFuncs()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"protobuf.c", "sproto.core", "lpeg", "cjson", "cjson.safe", "zlib",
                                             "socket.core"}));
  for (const std::string& n : names) EXPECT_EQ(EvalText("type(package.preload['" + n + "'])"), "function") << n;
}

TEST_F(NativeLibsTest, EachLibraryOpensAndWorks) {
  Run(R"(
    local cjson = require('cjson')
    local decoded = cjson.decode(cjson.encode({ a = { 1, 2, 3 }, b = 'text' }))
    jsonOk = decoded.a[3] == 3 and decoded.b == 'text'
    local safe = require('cjson.safe')
    safeValue, safeError = safe.decode('{"unterminated": ')

    local zlib = require('zlib')
    local original = string.rep('host scripts ', 200)
    local compressed = zlib.deflate()(original, 'finish')
    zlibSmaller = #compressed < #original
    zlibSame = zlib.inflate()(compressed) == original

    local lpeg = require('lpeg')
    lpegMatch = lpeg.match(lpeg.C(lpeg.R('az') ^ 1) * lpeg.P('=') * lpeg.C(lpeg.R('09') ^ 1), 'level=42')
  )");
  EXPECT_TRUE(Eval("jsonOk").As<bool>());
  EXPECT_TRUE(Eval("safeValue == nil").As<bool>());
  EXPECT_FALSE(EvalText("safeError").empty());
  EXPECT_TRUE(Eval("zlibSmaller and zlibSame").As<bool>());
  EXPECT_EQ(EvalText("lpegMatch"), "level");
  // No script path may have been requested, or a library would have come through the module loader
  // and not from the preload table.
  for (const std::string& p : requested) EXPECT_EQ(p.find("Lua/"), std::string::npos) << "the loader was asked for " << p;
}

// Port 0 lets the system pick a free port, which getsockname reads back, so parallel runs do not
// collide. One thread can connect before it accepts because the listening socket queues the
// connection. The two-second timeouts turn a lost step into a failure and not a hang, and '*l'
// drops the newline.
TEST_F(NativeLibsTest, SocketCoreTalksOverLoopback) {
  Run(R"(
    local socket = require('socket.core')
    local server = assert(socket.tcp())
    server:settimeout(2)
    assert(server:bind('127.0.0.1', 0))
    assert(server:listen(1))
    local _, port = server:getsockname()
    local client = assert(socket.tcp())
    client:settimeout(2)
    assert(client:connect('127.0.0.1', port))
    local peer = assert(server:accept())
    peer:settimeout(2)
    assert(client:send('ping\n'))
    received = peer:receive('*l')
    client:close() peer:close() server:close()
  )");
  EXPECT_EQ(EvalText("received"), "ping");
  EXPECT_EQ(std::find(requested.begin(), requested.end(), "Lua/socket/core.txt"), requested.end());
}

TEST_F(NativeLibsTest, CodecsThatAreNotBuiltRaiseAClearError) {
  struct Case {
    const char* module;
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"protobuf.c", "decode", "protobuf.c.decode: the protocol-buffer codec is not part of this build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    Run(std::string("local m = require('") + c.module + "') ok, msg = pcall(m." + c.call + ", 'x')");
    EXPECT_FALSE(Eval("ok").As<bool>());
    // pcall also returns false for a missing function, so the message is what shows that the named
    // function exists and raised this error.
    EXPECT_NE(EvalText("msg").find(c.message), std::string::npos) << EvalText("msg");
  }
}

// Most stores start at offset 2, which is not a multiple of four, and the zeros around the value
// show that neighbouring bytes stay untouched. For example, 0x01020304 lands as 04 03 02 01 in
// bytes 2 to 5. The 8-byte types fill the whole buffer and so start at 0.
TEST(BytesHelperTest, StoresLittleEndianAtAnyOffset) {
  struct Case {
    const char* type;
    std::vector<uint8_t> expected;  // the 8 bytes after a store at offset 2
    // The lambdas capture nothing, so they convert to this plain pointer, and each one selects the
    // overload for its own value type.
    void (*store)(std::span<uint8_t>);
  };
  const Case cases[] = {
      {"int32", {0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0}, [](std::span<uint8_t> b) { BytesHelper::MoveToBytes(b, 2, int32_t{0x01020304}); }},
      {"int32 negative", {0, 0, 0xfe, 0xff, 0xff, 0xff, 0, 0}, [](std::span<uint8_t> b) { BytesHelper::MoveToBytes(b, 2, int32_t{-2}); }},
      {"uint32", {0, 0, 0xef, 0xbe, 0xad, 0xde, 0, 0}, [](std::span<uint8_t> b) { BytesHelper::MoveToBytes(b, 2, uint32_t{0xdeadbeef}); }},
      {"int16", {0, 0, 0xff, 0x7f, 0, 0, 0, 0}, [](std::span<uint8_t> b) { BytesHelper::MoveToBytes(b, 2, int16_t{0x7fff}); }},
      {"uint16", {0, 0, 0x34, 0x12, 0, 0, 0, 0}, [](std::span<uint8_t> b) { BytesHelper::MoveToBytes(b, 2, uint16_t{0x1234}); }},
      {"int8", {0, 0, 0x80, 0, 0, 0, 0, 0}, [](std::span<uint8_t> b) { BytesHelper::MoveToBytes(b, 2, int8_t{-128}); }},
      {"float", {0, 0, 0x00, 0x00, 0x80, 0x3f, 0, 0}, [](std::span<uint8_t> b) { BytesHelper::MoveToBytes(b, 2, 1.0f); }},
      {"int64 at 0", {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
       [](std::span<uint8_t> b) { BytesHelper::MoveToBytes(b, 0, int64_t{0x0102030405060708}); }},
      {"double at 0", {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}, [](std::span<uint8_t> b) { BytesHelper::MoveToBytes(b, 0, 1.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<uint8_t> bytes(8, 0);
    c.store(bytes);
    EXPECT_EQ(bytes, c.expected);
  }
  std::vector<uint8_t> bytes(8, 0);
  // Four bytes from offset 5 would end at 9, past the 8 available.
  EXPECT_THROW(BytesHelper::MoveToBytes(bytes, 5, int32_t{-1}), std::out_of_range);
  // A negative offset must be refused by its sign, even for a store of one byte.
  EXPECT_THROW(BytesHelper::MoveToBytes(bytes, -1, int8_t{1}), std::out_of_range);
  EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0)) << "a refused store writes nothing";
  // The upper limit itself is allowed: 4 + 4 ends exactly at the end of the buffer.
  BytesHelper::MoveToBytes(bytes, 4, int32_t{-1});
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
}

}  // namespace
}  // namespace vd::script_host::test
