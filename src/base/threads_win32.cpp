/*
 * Runs the program's own threads and the shared lock-and-condition monitor on Win32. Worker::Start
 * hands `run` and `context` to the new thread in a heap block, which RunWorker copies and frees,
 * so the caller's stack need not outlive the start. Monitor keeps a critical section and a
 * condition variable inside its opaque `state_` room: the constructor sets both up, and the
 * destructor deletes the lock. Wait must be called while the lock is held.
 */
#include "base/threads.h"

#include <windows.h>

namespace {

struct MonitorState {
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE changed;
};

struct WorkerStart {
    void (*run)(void*);
    void* context;
};

DWORD WINAPI RunWorker(void* parameter) {
    // The block is copied out and freed before `run` starts, so it does not stay allocated for the
    // whole life of the thread.
    const WorkerStart start = *(WorkerStart*)parameter;
    HeapFree(GetProcessHeap(), 0, parameter);
    start.run(start.context);
    return 0;
}

}  // namespace

uint32_t UsableCores() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // A count of zero would let no thread run, so 1 is the floor.
    return system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1;
}

bool Worker::Start(void (*run)(void*), void* context) {
    WorkerStart* start = (WorkerStart*)HeapAlloc(GetProcessHeap(), 0, sizeof(WorkerStart));
    if (!start) return false;
    start->run = run;
    start->context = context;
    handle_ = CreateThread(nullptr, 0, RunWorker, start, 0, nullptr);
    if (handle_) return true;
    // RunWorker never runs when CreateThread fails, so the block is freed here; `handle_` stays
    // null and Join does nothing.
    HeapFree(GetProcessHeap(), 0, start);
    return false;
}

void Worker::Join() {
    if (!handle_) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    // With the handle cleared, a second Join or the destructor's Join returns at once.
    handle_ = nullptr;
}

// MonitorState is built in place in `state_`; eight pointers of room must hold both system
// objects.
static_assert(sizeof(MonitorState) <= sizeof(void* [8]), "the monitor's room");

Monitor::Monitor() {
    MonitorState& state = *(MonitorState*)state_;
    InitializeCriticalSection(&state.lock);
    InitializeConditionVariable(&state.changed);
}
Monitor::~Monitor() { DeleteCriticalSection(&((MonitorState*)state_)->lock); }
void Monitor::Enter() { EnterCriticalSection(&((MonitorState*)state_)->lock); }
void Monitor::Leave() { LeaveCriticalSection(&((MonitorState*)state_)->lock); }
void Monitor::Wait() {
    MonitorState& state = *(MonitorState*)state_;
    // Releases the lock while sleeping and holds it again on return; a condition variable may also
    // return without any WakeAll.
    SleepConditionVariableCS(&state.changed, &state.lock, INFINITE);
}
void Monitor::WakeAll() { WakeAllConditionVariable(&((MonitorState*)state_)->changed); }
