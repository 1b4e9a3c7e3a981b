#pragma once
// ZvLuaTable: one script table held from the host, with guarded field access and guarded method
// calls through caller-owned function slots.
//
// Rules:
// - Valid() is true while the reference is held and the script state exists. On an invalid
//   wrapper, with an empty name or an index below 1, nothing is written and nil is read.
// - The array forms of SetData write entries 1..n of the table at table[name] / table[index];
//   when that field is missing or not a table, nothing is written.
// - CallMethod(slot, name, ...): a slot that holds a function is called without a lookup, even
//   when the wrapper is no longer valid. An empty slot is filled from table[name] when that is a
//   function; otherwise the call gives nil and the slot stays empty (looked up again next time).
//   The table is not passed by itself: pass it first for method syntax.
// - A script error inside the function is logged by the binding layer with its traceback and
//   gives nil; the slot keeps the function. A failure of the call itself (a slot that cannot be
//   called, arguments the script stack cannot take) and a failure of a field access (a
//   metamethod that raises) are logged as one "[ZvLuaTable] ..." line and give nil; such a call
//   failure empties the slot.
// - Release() gives the reference back; destroying the wrapper does the same. A release off the
//   main thread is carried out by the binding layer on the main thread.
// - Main thread only (except destruction).
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/lua/convert.h"
#include "platform/lua/value.h"

class ZvLuaTable {
 public:
  using Value = vd::lua::Value;
  using Slot = vd::lua::LuaFunction;

  ZvLuaTable() = default;
  explicit ZvLuaTable(vd::lua::LuaTable table) : m_cLuaTable(std::move(table)) {}

  bool Valid() const { return m_cLuaTable.Valid(); }
  // The table when valid, else an empty reference.
  vd::lua::LuaTable GetChunk() const { return Valid() ? m_cLuaTable : vd::lua::LuaTable(); }

  void SetData(std::string_view name, const Value& value);
  void SetData(std::string_view name, std::span<const Value> values);
  void SetData(int64_t index, const Value& value);
  void SetData(int64_t index, std::span<const Value> values);
  Value GetData(std::string_view name) const;
  Value GetData(int64_t index) const;

  Value CallMethod(Slot& slot, std::string_view name);
  Value CallMethod(Slot& slot, std::string_view name, const Value& a);
  Value CallMethod(Slot& slot, std::string_view name, const Value& a, const Value& b);
  Value CallMethod(Slot& slot, std::string_view name, const Value& a, const Value& b, const Value& c);
  // The array's elements as the arguments (an empty array: none).
  Value CallMethod(Slot& slot, std::string_view name, std::span<const Value> values);
  // The same with the table itself first (nil once the wrapper is no longer valid), then a: the
  // per-frame way of calling a script object's method, without a Value made for the table.
  Value CallMethodOnSelf(Slot& slot, std::string_view name);
  Value CallMethodOnSelf(Slot& slot, std::string_view name, const Value& a);
  // The same, dropping the results: the life-cycle calls, which make no Value at all.
  void RunMethodOnSelf(Slot& slot, std::string_view name);
  void RunMethodOnSelf(Slot& slot, std::string_view name, const Value& a);

  void Release() { m_cLuaTable.Release(); }

 private:
  template <class Key>
  Value Read(const Key& key) const;
  template <class Key>
  void Write(const Key& key, const Value& value);
  template <class Key>
  void WriteArray(const Key& key, std::span<const Value> values);
  // Fills an empty slot from table[name]; false when there is no function to call.
  bool FillSlot(Slot& slot, std::string_view name) const;
  template <bool Result, class... A>
  Value CallSelfWith(Slot& slot, std::string_view name, const A&... args);

  vd::lua::LuaTable m_cLuaTable;
};
