// Decimal numbers as the setup reads them from switches, lists, task lines and settings files.
#pragma once
#include <stdint.h>

#include "base/str.h"

// What happens to a number that does not fit 32 bits. Task lines name registry roots as unsigned
// 32-bit values (2147483649 is HKEY_CURRENT_USER) and narrow fields keep their low bits, so
// switches and lists wrap; settings files stop at the nearest limit.
enum class Overflow { Wrap, Clamp };

// Leading white space, an optional sign, then decimal digits up to the first other character or
// `end`; no digits give 0.
int32_t ParseDecimal(const char* text, const char* end, Overflow rule);
inline int32_t ParseDecimal(const char* text) { return ParseDecimal(text, nullptr, Overflow::Wrap); }

// A number as decimal text, with a minus sign where it is negative.
Str DecimalText(int32_t number);
Str UnsignedDecimalText(uint32_t number);
