#include "integration/script.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <new>

#include "base/file_system.h"
#include "base/scoped.h"
#include "base/text_ops.h"
#include "setup/setup_state.h"

// The control lives on a thread of its own. A script runs on the thread that owns the control, and
// not every Script Control stops a script at its time-out (Wine's ignores the setting); the Install
// step therefore waits for the script thread, at most the time-out and a grace period, and
// otherwise leaves the looping script behind with the thread and carries on with a fresh one.
struct ScriptThread {
    ScopedHandle handle;
    ScopedHandle wake;  // set by the host: a request is ready, or `ending` is set
    ScopedHandle done;  // set by the thread: the control was made (or not), or a request is finished
    volatile LONG owners;  // the host and the thread; the last one to let go frees the record
    volatile LONG ending;
    bool ready;            // the control exists
    IDispatch* control;    // used on the thread only
    // The request
    const wchar_t* language;
    BSTR program;
    bool allowUi;
    uint32_t timeoutMs;
};

namespace {

const CLSID kScriptControlClass = {0x0E59F1D5, 0x1FBE, 0x11D0, {0x8F, 0xF2, 0x00, 0xA0, 0xD1, 0x00, 0x38, 0xBC}};

// Time the control gets to stop a script itself, beyond the time-out, before the host gives up.
const DWORD kStopGraceMs = 2000;

const char* const kVbsConstantHeads[] = {"Const qbProgDir = \"", "Const qbDataDir = \"",
                                         "Const qbSetupDir = \"", "Const qbStartMenuDir = \"",
                                         "Const qbGUID = \""};
// JScript engines of the Script Control know no "const".
const char* const kJsConstantHeads[] = {"var qbProgDir  = \"", "var qbDataDir  = \"", "var qbSetupDir = \"",
                                        "var qbStartMenuDir = \"", "var qbGUID = \""};

// Waits for the object while answering messages that other threads send to this one, so that a
// script whose windows send to the wizard window cannot stall on it; posted input stays queued.
bool WaitAnsweringSentMessages(HANDLE object, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD left = INFINITE;
        if (timeoutMs != INFINITE) {
            DWORD elapsed = GetTickCount() - start;
            left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
        }
        DWORD result = MsgWaitForMultipleObjects(1, &object, FALSE, left, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + 1) return result == WAIT_OBJECT_0;
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Calls a method or sets a property of the control by name; the argument (may be null) is cleared.
// Nobody needs the result: a failing script must not stop the installation.
void InvokeControl(IDispatch* control, const wchar_t* name, WORD kind, VARIANT* argument) {
    LPOLESTR names[] = {(LPOLESTR)name};
    DISPID member;
    if (SUCCEEDED(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member))) {
        DISPID propertyPut = DISPID_PROPERTYPUT;
        DISPPARAMS parameters = {argument, nullptr, argument ? 1u : 0u, 0};
        if (kind == DISPATCH_PROPERTYPUT) {
            parameters.rgdispidNamedArgs = &propertyPut;
            parameters.cNamedArgs = 1;
        }
        EXCEPINFO exception = {};
        control->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, nullptr, &exception, nullptr);
        ScopedBstr source(exception.bstrSource), description(exception.bstrDescription), help(exception.bstrHelpFile);
    }
    if (argument) VariantClear(argument);
}

void SetText(IDispatch* control, const wchar_t* name, const wchar_t* text) {
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    InvokeControl(control, name, DISPATCH_PROPERTYPUT, &value);
}

IDispatch* MakeControl() {
    IDispatch* control = nullptr;
    if (FAILED(CoCreateInstance(kScriptControlClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                (void**)&control)))
        return nullptr;
    InvokeControl(control, L"Reset", DISPATCH_METHOD, nullptr);
    SetText(control, L"Language", L"VBScript");
    return control;
}

void RunRequest(ScriptThread& thread) {
    IDispatch* control = thread.control;
    // Each script starts on a clean engine, so the constants of an earlier one cannot clash.
    InvokeControl(control, L"Reset", DISPATCH_METHOD, nullptr);
    SetText(control, L"Language", thread.language);
    VARIANT value;
    value.vt = VT_BOOL;
    value.boolVal = thread.allowUi ? VARIANT_TRUE : VARIANT_FALSE;
    InvokeControl(control, L"AllowUI", DISPATCH_PROPERTYPUT, &value);
    value.vt = VT_I4;
    value.lVal = (LONG)thread.timeoutMs;
    InvokeControl(control, L"Timeout", DISPATCH_PROPERTYPUT, &value);
    value.vt = VT_BSTR;
    value.bstrVal = thread.program;
    thread.program = nullptr;
    InvokeControl(control, L"AddCode", DISPATCH_METHOD, &value);
}

void LetGo(ScriptThread* thread) {
    if (InterlockedDecrement(&thread->owners) != 0) return;
    thread->~ScriptThread();
    free(thread);
}

DWORD WINAPI ScriptThreadMain(void* parameter) {
    ScriptThread* thread = (ScriptThread*)parameter;
    CoInitialize(nullptr);
    thread->control = MakeControl();
    thread->ready = thread->control != nullptr;
    SetEvent(thread->done.get());
    while (thread->ready && WaitAnsweringSentMessages(thread->wake.get(), INFINITE) && !thread->ending) {
        RunRequest(*thread);
        SetEvent(thread->done.get());
    }
    if (thread->control) thread->control->Release();
    CoUninitialize();
    LetGo(thread);
    return 0;
}

// Tells the thread to end, waits for it at most `waitMs`, and lets go of it.
void EndScriptThread(ScriptThread* thread, DWORD waitMs) {
    InterlockedExchange(&thread->ending, 1);
    SetEvent(thread->wake.get());
    WaitAnsweringSentMessages(thread->handle.get(), waitMs);
    LetGo(thread);
}

// Null when no thread or no control could be made.
ScriptThread* StartScriptThread() {
    void* memory = malloc(sizeof(ScriptThread));
    if (!memory) return nullptr;
    // Value-initialised: the record starts zeroed, its handles' owners made in it.
    ScriptThread* thread = new (memory) ScriptThread();
    thread->owners = 2;
    thread->wake.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    thread->done.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (thread->wake.valid() && thread->done.valid())
        thread->handle.Reset(CreateThread(nullptr, 0, ScriptThreadMain, thread, 0, nullptr));
    if (!thread->handle.valid()) {
        thread->~ScriptThread();
        free(thread);
        return nullptr;
    }
    WaitAnsweringSentMessages(thread->done.get(), INFINITE);
    if (thread->ready) return thread;
    EndScriptThread(thread, INFINITE);
    return nullptr;
}

// A JScript string literal needs every backslash doubled.
Str DoubledBackslashes(const Str& text) {
    Str doubled;
    for (uint32_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') doubled += '\\';
        doubled += text[i];
    }
    return doubled;
}

Str ConstantLines(const SetupState& state, bool jscript) {
    const Str* values[] = {&state.paths.InstallDir, &state.paths.DataDir, &state.paths.SetupTmpDir, &state.paths.StartMenuPath,
                           &state.config.GUID};
    Str lines;
    for (uint32_t i = 0; i < 5; ++i) {
        if (jscript) {
            lines += kJsConstantHeads[i];
            lines += DoubledBackslashes(*values[i]);
            lines += "\";\r\n";
        } else {
            lines += kVbsConstantHeads[i];
            lines += *values[i];
            lines += "\"\r\n";
        }
    }
    return lines;
}

// Appends every line of the file followed by CR LF. A line ends at CR, LF, CR LF or a zero byte.
void AppendLines(File& file, Str& program) {
    Str bytes;
    char chunk[2048];
    uint32_t count;
    while ((count = file.Read(chunk, sizeof chunk)) > 0) bytes.Append(chunk, count);
    uint32_t lineStart = 0;
    for (uint32_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c != '\r' && c != '\n' && c != '\0') continue;
        program.Append(bytes.c_str() + lineStart, i - lineStart);
        program += "\r\n";
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        lineStart = i + 1;
    }
    if (lineStart < bytes.size()) {
        program.Append(bytes.c_str() + lineStart, bytes.size() - lineStart);
        program += "\r\n";
    }
}

BSTR WideFromAnsi(const Str& text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), nullptr, 0);
    BSTR wide = SysAllocStringLen(nullptr, (UINT)length);
    if (wide) MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), wide, length);
    return wide;
}

}  // namespace

void CreateScriptHost(ScriptHost& host) { host.thread = StartScriptThread(); }

bool RunScriptFile(ScriptHost& host, const SetupState& state) {
    if (!host.thread || state.config.ScriptFile.empty()) return false;
    Str path = state.paths.SetupTmpDir + state.config.ScriptFile;
    File file;
    if (!file.OpenRead(path)) return false;
    Str extension = ExtensionOf(path);
    bool vbscript = EqualsIgnoringCase(extension, "vbs");
    bool jscript = EqualsIgnoringCase(extension, "js");
    Str program;
    if (vbscript || jscript) program = ConstantLines(state, jscript);
    AppendLines(file, program);
    file.Close();
    if (!vbscript && !jscript) return false;

    ScriptThread* thread = host.thread;
    thread->language = vbscript ? L"VBScript" : L"JScript";
    thread->program = WideFromAnsi(program);
    thread->allowUi = !state.switches.Quiet;
    thread->timeoutMs = host.timeoutMs;
    SetEvent(thread->wake.get());
    if (!WaitAnsweringSentMessages(thread->done.get(), host.timeoutMs + kStopGraceMs)) {
        EndScriptThread(thread, 0);
        host.thread = StartScriptThread();
    }
    return true;
}

void ReleaseScriptHost(ScriptHost& host) {
    if (host.thread) EndScriptThread(host.thread, INFINITE);
    host.thread = nullptr;
}
