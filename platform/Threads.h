#pragma once
// Threads whose results reach the main thread through synchronized calls, auto-reset events,
// a locked list, the millisecond clock and the message-processing hook.
#include "platform/Graphics.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The thread that loaded the library; synchronized calls run there.
bool IsMainThread();
// Makes the calling thread the main thread (a program whose event loop runs on another thread, or a test).
void SetMainThread();

// Runs every pending synchronized call on the main thread; true when there was one. Call it
// only on the main thread.
bool CheckSynchronize();
// Blocks the main thread until a synchronized call is pending or timeoutMs passes, then runs
// the pending calls; true when there was one.
bool WaitAndCheckSynchronize(int timeoutMs);
// Called, from any thread, when a synchronized call has been queued; a program with an event
// loop connects it to a queued call of CheckSynchronize there.
extern std::function<void()> WakeMainThread;

// Milliseconds from an arbitrary start; only differences mean anything.
std::uint32_t MillisecondClock();
void SleepMs(int ms);
void YieldProcessor();

// Handles the messages waiting in the calling thread's queue. Returns false when one of them
// asked the program to quit (the hook has already put it back for the main loop). Headless
// programs have no queue: the default does nothing and returns true.
extern std::function<bool()> ProcessPendingMessages;

enum class TWaitResult { wrSignaled, wrTimeout };

// Auto-reset event: a wait consumes the signal.
class TEvent {
public:
    void SetEvent();
    void ResetEvent();
    // timeoutMs -1 waits until signalled.
    TWaitResult WaitFor(int timeoutMs);

private:
    std::mutex FMutex;
    std::condition_variable FCondition;
    bool FSignaled = false;
};

// A list of pointers behind a re-entrant lock.
template <class T>
class TThreadList {
public:
    std::vector<T*>& LockList()
    {
        FLock.lock();
        return FItems;
    }
    void UnlockList() { FLock.unlock(); }
    void Add(T* item)
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        FItems.push_back(item);
    }
    void Remove(T* item)
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        for (auto it = FItems.begin(); it != FItems.end(); ++it)
            if (*it == item) {
                FItems.erase(it);
                return;
            }
    }

private:
    std::recursive_mutex FLock;
    std::vector<T*> FItems;
};

// Holds a list's lock for a scope.
template <class T>
class TListLock {
public:
    explicit TListLock(TThreadList<T>& list) : FList(list), FItems(list.LockList()) {}
    ~TListLock() { FList.UnlockList(); }
    TListLock(const TListLock&) = delete;
    TListLock& operator=(const TListLock&) = delete;
    std::vector<T*>& Items() { return FItems; }

private:
    TThreadList<T>& FList;
    std::vector<T*>& FItems;
};

// Thread priorities from idle (0) to time-critical (6); normal is 3.
constexpr std::uint8_t tpNormal = 3;

// A worker thread, created suspended. After Execute returns, the termination step runs on the
// main thread; a thread that frees itself on termination is then deleted on its own thread.
class TThread : public TObject {
public:
    TThread();
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Started() const { return FStarted; }
    bool Finished() const { return FFinished; }
    // Waits until the thread has run its termination step. Not for threads that free
    // themselves.
    void WaitFor();

    bool FreeOnTerminate = false;
    std::uint8_t Priority = tpNormal; // kept as a value; the scheduler is not asked

protected:
    virtual void Execute() = 0;
    // The termination step, run on the main thread once Execute has returned.
    virtual void DoTerminate() {}
    // Runs call on the main thread and waits for it; runs it directly on the main thread. An
    // error the call raises is raised again here.
    void Synchronize(const std::function<void()>& call);

private:
    static void ThreadProc(TThread* self);

    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    std::mutex FFinishMutex;
    std::condition_variable FFinishCondition;
};

} // namespace platform
