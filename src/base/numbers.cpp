/*
 * Reads and writes 32-bit decimal text, gathering the magnitude unsigned and applying the sign
 * last, so that -2147483648 can be read and written.
 */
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
        // True when magnitude * 10 + digit would pass the limit: with magnitude 214748364 and
        // digit 8, (2147483647 - 8) / 10 is 214748363, so a positive number stops at 2147483647.
        if (rule == Overflow::Clamp && magnitude > (limit - digit) / 10)
            magnitude = limit;
        else
            magnitude = magnitude * 10 + digit;
    }
    return (int32_t)(negative ? 0u - magnitude : magnitude);
}

Str UnsignedDecimalText(uint32_t number) {
    // Ten digits hold 4294967295.
    char digits[10];
    char* first = digits + sizeof digits;
    do *--first = (char)('0' + number % 10);
    while (number /= 10);
    return Str(first, (uint32_t)(digits + sizeof digits - first));
}

Str DecimalText(int32_t number) {
    // Negated as unsigned, so -2147483648 gives 2147483648.
    return number < 0 ? "-" + UnsignedDecimalText(0u - (uint32_t)number) : UnsignedDecimalText((uint32_t)number);
}
