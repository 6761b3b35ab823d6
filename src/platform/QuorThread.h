#pragma once
// Which thread is the main thread. The first thread recorded stays the main thread.

class QThread;

namespace QuorThread {
// Records the calling thread as the main thread. The first call wins; a later call from another
// thread is logged and ignored, so inMainThread() never changes its answer during a run.
void setMainThread();
// The recorded main thread (the application's thread when a QCoreApplication exists and nothing
// was recorded yet; otherwise the calling thread is recorded first).
QThread* mainThread();
bool inMainThread();
}
