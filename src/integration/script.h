// The script host: one Script Control, made at start-up and kept for the whole run, runs the
// optional VBScript or JScript file of a setup at the end of the Install step, after five
// constants that tell the script where the product went.
#pragma once
#include <stdint.h>

// Only referred to here, so that the state record can hold a host.
struct SetupState;

// How long a setup's script may run.
const uint32_t kScriptTimeoutMs = 20000;

// The thread that owns the control (defined in script.cpp).
struct ScriptThread;

struct ScriptHost {
    // Null when the machine has no Script Control: then no script ever runs.
    ScriptThread* thread = nullptr;
    uint32_t timeoutMs = kScriptTimeoutMs;
};

// Makes the control, resets it and sets its language to VBScript.
void CreateScriptHost(ScriptHost& host);

// Runs SetupTmpDir + ScriptFile: a .vbs file as VBScript, a .js file as JScript (letter case aside),
// with the constants qbProgDir, qbDataDir, qbSetupDir, qbStartMenuDir and qbGUID before its text.
// Returns true when the script was handed to the host, whatever the script then did; false for no
// ScriptFile, a file that cannot be opened, another extension, or no host. Errors in the script
// pass silently; a silent run (Quiet) lets the script show no window, so nothing can hold it.
// A script still running after the time-out is left behind and the host gets a fresh control.
bool RunScriptFile(ScriptHost& host, const SetupState& state);

// Releases the control at the end of the run.
void ReleaseScriptHost(ScriptHost& host);
