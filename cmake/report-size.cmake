file(SIZE "${FILE}" bytes)
math(EXPR kib "(${bytes} + 1023) / 1024")
message(STATUS "size of ${FILE}: ${bytes} bytes (${kib} KB)")
