/*
 * Maps the platform id and version numbers that GetVersionExA reports to the setup's version
 * codes. GetWindowsVersionCode reads the plain record, then the extended one for the product type,
 * and passes both to WindowsVersionCodeOf.
 */
#include "integration/windows_version.h"

#include <windows.h>

int32_t WindowsVersionCodeOf(uint32_t platformId, uint32_t major, uint32_t minor, uint32_t productType) {
    // The 9x family, told apart by the minor version alone.
    if (platformId == VER_PLATFORM_WIN32_WINDOWS && major == 4) {
        if (minor == 0) return 10;
        if (minor == 10) return 30;
        if (minor == 90) return 40;
        return 100;
    }
    if (platformId != VER_PLATFORM_WIN32_NT) return 100;
    if (major == 3) return 5;
    if (major == 4) return 20;
    if (major == 5 && minor == 0) return 50;
    if (major == 5 && minor == 1) return 60;
    if (major == 5 && minor == 2) return 65;
    // NT 6 is the only major version split by product type.
    if (major == 6) return productType == VER_NT_WORKSTATION ? 70 : 75;
    return 100;
}

int32_t GetWindowsVersionCode() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // A failed query counts as an unknown, newer system.
    if (!GetVersionExA(&version)) return 100;
    // Without the extended record the product type is taken as a workstation.
    uint32_t productType = VER_NT_WORKSTATION;
    OSVERSIONINFOEXA extended = {};
    extended.dwOSVersionInfoSize = sizeof extended;
    if (GetVersionExA((OSVERSIONINFOA*)&extended)) productType = extended.wProductType;
    return WindowsVersionCodeOf(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion, productType);
}
