#include "base/threads.h"

// One thread does all the work here: with no second thread, the monitor has nothing to guard.
uint32_t UsableCores() { return 1; }
bool Worker::Start(void (*)(void*), void*) { return false; }
void Worker::Join() {}
Monitor::Monitor() {}
Monitor::~Monitor() {}
void Monitor::Enter() {}
void Monitor::Leave() {}
void Monitor::Wait() {}
void Monitor::WakeAll() {}
