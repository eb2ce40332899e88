#include "base/numbers.h"

int32_t ParseDecimal(const char* text, const char* end, Overflow rule) {
    auto more = [&] { return end ? text < end : *text != '\0'; };
    while (more() && (*text == ' ' || (*text >= '\t' && *text <= '\r'))) ++text;
    bool negative = more() && *text == '-';
    if (more() && (*text == '-' || *text == '+')) ++text;
    uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    uint32_t magnitude = 0;
    for (; more() && *text >= '0' && *text <= '9'; ++text) {
        uint32_t digit = (uint32_t)(*text - '0');
        if (rule == Overflow::Clamp && magnitude > (limit - digit) / 10)
            magnitude = limit;
        else
            magnitude = magnitude * 10 + digit;
    }
    return (int32_t)(negative ? 0u - magnitude : magnitude);
}
