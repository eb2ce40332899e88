// Decimal numbers as the setup reads them from switches and lists.
#pragma once
#include <stdint.h>

// Leading blanks and tabs, an optional sign, then decimal digits up to the first other character;
// no digits give 0. The value wraps at 32 bits, so the low bits stay exact for narrower fields.
inline int32_t ParseDecimal(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (uint32_t)(*text - '0');
    return (int32_t)(negative ? 0u - value : value);
}
