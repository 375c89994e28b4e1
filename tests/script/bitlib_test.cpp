// bit32 and flag32: results, their forms (unsigned, signed, boolean), the
// operand and count conversions, and every error text.
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using BitLibraries = scripttest::LuaFixture;

// Results are compared as text, so the form counts as much as the bits: all ones reads "-1" from a
// function that gives signed integers and "4294967295" from one that gives unsigned numbers.
// Operands are cut towards zero before the low 32 bits are taken: -1.9 becomes -1, hence
// 4294967295, and 4294967297, which is 2^32 + 1, leaves 1.
TEST_F(BitLibraries, ResultsAndErrors) {
  // Worked rows: replace(0, 13, 0, 3) keeps the low three bits of 13 (1101 in binary), which are
  // 101, so 5. arshift(-8, 1) turns 0xFFFFFFF8 into 0xFFFFFFFC, and arshift(-1, 40) stays all ones
  // because the sign bit fills in. In flag32.set(4, 0, 1) the 0 counts as true, as in Lua, so bit
  // 1 is set and 5 results; nil counts as false. A 'x' adds no bits as the first mask but is an
  // error as a later one.
  const std::pair<const char*, const char*> cases[] = {
      // Forms: bnot, extract, replace and flag32 give signed integers; the
      // other bit32 functions unsigned numbers; btest and test booleans.
      {"bit32.bnot(0)", "-1"},
      {"bit32.bnot(-1)", "0"},
      {"bit32.band(-1)", "4294967295"},
      {"bit32.band(4294967295, 1)", "1"},
      {"bit32.band(0xF0, 0x3C, 0xFF)", "48"},
      {"bit32.band('3', 1)", "1"},
      {"bit32.bor(1, 2, 4)", "7"},
      {"bit32.bxor(-1, 1)", "4294967294"},
      {"bit32.btest(1, 2)", "false"},
      {"bit32.btest(3, 2, 6)", "true"},
      // Operands: 64-bit truncation, low 32 bits.
      {"bit32.band(4294967296)", "0"},
      {"bit32.band(4294967297)", "1"},
      {"bit32.band(-1.9)", "4294967295"},
      {"bit32.band(1.9)", "1"},
      {"bit32.band(0/0)", "0"},
      {"bit32.band(1e300)", "0"},
      // Shifts: |n| >= 32 gives 0; a negative count shifts the other way.
      {"bit32.lshift(1, 31)", "2147483648"},
      {"bit32.lshift(1, 32)", "0"},
      {"bit32.lshift(1, -32)", "0"},
      {"bit32.lshift(8, -2)", "2"},
      {"bit32.lshift(1, 0/0)", "0"},
      {"bit32.rshift(-1, 28)", "15"},
      {"bit32.rshift(1, -31)", "2147483648"},
      {"bit32.rshift(-1, 32)", "0"},
      {"bit32.arshift(-8, 1)", "4294967292"},
      {"bit32.arshift(-1, 40)", "4294967295"},
      {"bit32.arshift(-1, -40)", "0"},
      {"bit32.arshift(1, 40)", "0"},
      {"bit32.arshift(8, -1)", "16"},
      // Rotations: the count modulo 32.
      {"bit32.lrotate(1, -1)", "2147483648"},
      {"bit32.rrotate(1, 33)", "2147483648"},
      {"bit32.lrotate(0x80000001, 1)", "3"},
      {"bit32.rrotate(3, -1)", "6"},
      // Fields.
      {"bit32.extract(240, 4, 4)", "15"},
      {"bit32.extract(-1, 0, 32)", "-1"},
      {"bit32.extract(0x80000000, 31)", "1"},
      {"bit32.extract(1, 1, 0)", "0"},
      {"bit32.replace(0, 1, 31)", "-2147483648"},
      {"bit32.replace(0xFF, 0, 4, 4)", "15"},
      {"bit32.replace(0, 13, 0, 3)", "5"},
      // flag32: the mask right after the fixed arguments is not type-tested.
      {"flag32.up(1, 2)", "3"},
      {"flag32.up(1, 'x')", "1"},
      {"flag32.up(1, '2')", "3"},
      {"flag32.up(1, 2, 4)", "7"},
      {"flag32.up(-1, 0)", "-1"},
      {"flag32.down(7, 2)", "5"},
      {"flag32.down(7, 1, 4)", "2"},
      {"flag32.set(5, false, 1)", "4"},
      {"flag32.set(4, true, 1, 2)", "7"},
      {"flag32.set(4, nil, 4)", "0"},
      {"flag32.set(4, 0, 1)", "5"},
      {"flag32.set(1, true, {})", "1"},
      {"flag32.test(6, 1)", "false"},
      {"flag32.test(6, 2)", "true"},
      // Errors.
      {"bit32.bnot()", "error: bit32.bnot: invalid arguments."},
      {"bit32.bnot(1, 2)", "error: bit32.bnot: invalid arguments."},
      {"bit32.bnot('x')", "error: bit32.bnot: invalid arguments."},
      {"bit32.band()", "error: bit32.band: invalid arguments."},
      {"bit32.btest()", "error: bit32.btest: invalid arguments."},
      {"bit32.bor(1, 'x')", "error: bit32.bor: invalid arguments."},
      {"bit32.bxor(1, {})", "error: bit32.bxor: invalid arguments."},
      {"bit32.lshift(1)", "error: bit32.lshift: invalid arguments."},
      {"bit32.rrotate(1, 2, 3)", "error: bit32.rrotate: invalid arguments."},
      {"bit32.arshift(1, 'x')", "error: bit32.arshift: invalid arguments."},
      {"bit32.extract(1)", "error: bit32.extract: invalid arguments."},
      {"bit32.extract(1, 2, 3, 4)", "error: bit32.extract: invalid arguments."},
      {"bit32.extract(1, 0, 0)", "error: bit32.extract: out of range. (field + width) >= 32"},
      {"bit32.extract(1, 31, 2)", "error: bit32.extract: out of range. (field + width) >= 32"},
      {"bit32.extract(1, 32)", "error: bit32.extract: out of range. field >= 32"},
      {"bit32.replace(1, 2)", "error: bit32.replace: invalid arguments."},
      {"bit32.replace(0, 1, 32)", "error: bit32.replace: out of range. field >= 32"},
      {"bit32.replace(0, 1, 30, 3)", "error: bit32.replace: out of range. (field + width) >= 32"},
      {"flag32.up(1)", "error: flag32.up: invalid arguments."},
      {"flag32.up('x', 1)", "error: flag32.up: invalid arguments."},
      {"flag32.up(1, 2, 'x')", "error: flag32.up: invalid arguments."},
      {"flag32.down()", "error: flag32.down: invalid arguments."},
      {"flag32.set(1, true)", "error: flag32.set: invalid arguments."},
      {"flag32.test(1, 2, {})", "error: flag32.test: invalid arguments."},
  };
  // An expression that raises an error gives "error: " and the message, so results and failures
  // share one table. A mismatch does not end the loop; the expression printed with it tells which
  // row failed. For the field rows, a field and width that add up to exactly 32 are accepted, as
  // in extract(-1, 0, 32), while 31 + 2 is refused.
  for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;
}

}  // namespace
