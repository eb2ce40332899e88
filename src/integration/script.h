// The script host: one Script Control, made at start-up and kept for the whole run, runs the
// optional VBScript or JScript file of a setup at the end of the Install step, after five
// constants that tell the script where the product went.
#pragma once
#include <stdint.h>

#include "setup/setup_state.h"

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
