// Work on the other cores: threads of the program's own and a monitor (a lock with a condition to
// wait for) that they share. The Windows programs run them; the POSIX build (the tools, the host
// tests and the fuzz targets) does its work on one thread and starts none.
#pragma once
#include <stdint.h>

// How many threads this build may run at once: the cores of the machine under Windows, 1 else.
uint32_t UsableCores();

// A thread running `run(context)`; the destructor waits for its end.
class Worker {
public:
    Worker() {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { Join(); }
    // False when no thread can be had (and always in the POSIX build).
    bool Start(void (*run)(void*), void* context);
    // Waits for the thread's end; nothing when none was started.
    void Join();

private:
    void* handle_ = nullptr;
};

// A lock that threads hold in turn, and a condition that they wait for while not holding it.
class Monitor {
public:
    Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    ~Monitor();
    void Enter();
    void Leave();
    // Leaves, waits until another thread calls WakeAll, and enters again; held on entry.
    void Wait();
    void WakeAll();

private:
    void* state_[8];
};
