// The running Windows version as a small number, for the data-directory rule and the layout of
// file associations.
#pragma once
#include <stdint.h>

// 10 95, 30 98, 40 Me, 5 NT 3, 20 NT 4, 50 2000, 60 XP, 65 Server 2003, 70 NT 6 workstation,
// 75 NT 6 server, 100 anything else.
int32_t GetWindowsVersionCode();
// The same table for given version facts (platform id, major, minor, product type).
int32_t WindowsVersionCodeOf(uint32_t platformId, uint32_t major, uint32_t minor, uint32_t productType);
