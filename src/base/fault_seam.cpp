#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "base/journal.h"

// The shipped programs have no faults to inject: the test build of the setup links its own
// definition (compiled with QB_TEST_SEAMS), and this one is then never pulled from the library.
#ifndef QB_TEST_SEAMS
bool InjectedFault(FaultKind) { return false; }
#else
namespace {

const char* const kFaultNames[] = {"write", "rename", "registry", "shortcut"};

struct FaultSeam {
    bool read;
    int8_t kind;
    uint32_t at;
    uint32_t counts[4];
} seam;

void ReadFaultSeam() {
    seam.read = true;
    seam.kind = -1;
    char text[32] = {};
    if (!GetEnvironmentVariableA("QB_FAULT", text, sizeof text)) return;
    const char* colon = strchr(text, ':');
    for (int8_t kind = 0; colon && kind < 4; ++kind)
        if ((size_t)(colon - text) == strlen(kFaultNames[kind]) && !strncmp(text, kFaultNames[kind], colon - text)) {
            seam.kind = kind;
            seam.at = (uint32_t)atoi(colon + 1);
        }
}

}  // namespace

bool InjectedFault(FaultKind kind) {
    if (!JournalActive()) return false;
    if (!seam.read) ReadFaultSeam();
    // From the nth on, so that a step tried again fails again.
    return seam.kind == (int8_t)kind && ++seam.counts[(int)kind] >= seam.at;
}
#endif
