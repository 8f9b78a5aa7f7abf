#include "platform/Threads.h"

#include <chrono>
#include <deque>
#include <exception>

namespace platform {

namespace {

std::thread::id& MainThreadId()
{
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

// Touching the id at load time makes the loading thread the main thread.
const bool mainThreadKnown = (MainThreadId(), true);

struct TSyncRequest {
    std::function<void()> Call;
    bool Done = false;
    std::exception_ptr Error; // raised again in the thread that asked for the call
};

struct TSyncQueue {
    std::mutex Mutex;
    std::condition_variable Pending;  // a request was queued
    std::condition_variable Finished; // a request was run
    std::deque<TSyncRequest*> Requests;
};

TSyncQueue& SyncQueue()
{
    static TSyncQueue queue;
    return queue;
}

} // namespace

std::function<void()> WakeMainThread;
std::function<bool()> ProcessPendingMessages = [] { return true; };

bool IsMainThread()
{
    return std::this_thread::get_id() == MainThreadId();
}

void SetMainThread()
{
    MainThreadId() = std::this_thread::get_id();
}

bool CheckSynchronize()
{
    TSyncQueue& queue = SyncQueue();
    bool any = false;
    for (;;) {
        TSyncRequest* request = nullptr;
        {
            std::lock_guard<std::mutex> guard(queue.Mutex);
            if (queue.Requests.empty())
                return any;
            request = queue.Requests.front();
            queue.Requests.pop_front();
        }
        any = true;
        try {
            request->Call();
        } catch (...) {
            request->Error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(queue.Mutex);
            request->Done = true;
        }
        queue.Finished.notify_all();
    }
}

bool WaitAndCheckSynchronize(int timeoutMs)
{
    TSyncQueue& queue = SyncQueue();
    {
        std::unique_lock<std::mutex> lock(queue.Mutex);
        queue.Pending.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !queue.Requests.empty(); });
    }
    return CheckSynchronize();
}

std::uint32_t MillisecondClock()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void YieldProcessor()
{
    std::this_thread::yield();
}

// --- TEvent

void TEvent::SetEvent()
{
    // Notified under the lock: a waiter that wakes may destroy the event at once (a painter
    // ending after Stop), and must not do so while this call still touches the condition.
    std::lock_guard<std::mutex> guard(FMutex);
    FSignaled = true;
    FCondition.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> guard(FMutex);
    FSignaled = false;
}

TWaitResult TEvent::WaitFor(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(FMutex);
    if (timeoutMs < 0)
        FCondition.wait(lock, [this] { return FSignaled; });
    else if (!FCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FSignaled; }))
        return TWaitResult::wrTimeout;
    FSignaled = false;
    return TWaitResult::wrSignaled;
}

// --- TThread

TThread::TThread() = default;

TThread::~TThread()
{
    if (!FThread.joinable())
        return;
    if (FThread.get_id() == std::this_thread::get_id()) {
        FThread.detach();
        return;
    }
    // A thread deleted while it runs is ended first. Its last step runs on the main thread,
    // so a main thread that only joined would wait for itself; WaitFor serves that step.
    // (A subclass whose Execute uses its own members must wait in its own destructor, before
    // they are gone.)
    Terminate();
    WaitFor();
    FThread.join();
}

void TThread::Start()
{
    if (FStarted.exchange(true))
        return;
    FThread = std::thread(&TThread::ThreadProc, this);
}

void TThread::WaitFor()
{
    std::unique_lock<std::mutex> lock(FFinishMutex);
    while (!FFinished) {
        if (IsMainThread()) {
            // The termination step runs on this thread: keep serving it while waiting.
            lock.unlock();
            WaitAndCheckSynchronize(10);
            lock.lock();
        } else {
            FFinishCondition.wait(lock);
        }
    }
}

void TThread::Synchronize(const std::function<void()>& call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    TSyncQueue& queue = SyncQueue();
    TSyncRequest request;
    request.Call = call;
    {
        // Notified under the lock, so the notification happens before the main thread takes
        // the request; a worker that ends detached leaves nothing racing with the queue's
        // destruction at exit.
        std::lock_guard<std::mutex> guard(queue.Mutex);
        queue.Requests.push_back(&request);
        queue.Pending.notify_all();
    }
    if (WakeMainThread)
        WakeMainThread();
    std::unique_lock<std::mutex> lock(queue.Mutex);
    queue.Finished.wait(lock, [&] { return request.Done; });
    if (request.Error)
        std::rethrow_exception(request.Error);
}

void TThread::ThreadProc(TThread* self)
{
    // Errors must not end the process from a worker: subclasses catch what they can report.
    try {
        self->Execute();
    } catch (...) {
    }
    try {
        self->Synchronize([self] { self->DoTerminate(); });
    } catch (...) {
    }
    const bool freeSelf = self->FreeOnTerminate;
    {
        std::lock_guard<std::mutex> guard(self->FFinishMutex);
        self->FFinished = true;
    }
    self->FFinishCondition.notify_all();
    if (freeSelf)
        delete self;
}

} // namespace platform
