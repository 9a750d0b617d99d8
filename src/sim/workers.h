// Worker threads started and joined inside one call for one body, or a crew for a body after
// another inside one piece of work, the calling thread working too. Where the hardware thread count
// comes from and how a thread is started can be replaced, so tests and benchmarks run the same
// input at any thread count and can make a start fail.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fl {

struct ThreadOptions {
  std::function<unsigned()> hardwareThreads;                // empty: what the system reports
  std::function<std::thread(std::function<void()>)> start;  // empty: a plain std::thread
};

// The options in force (set only by tests and benchmarks, while no work runs).
const ThreadOptions& threadOptions();

// Puts options in force for its lifetime, then the previous ones again.
class ScopedThreadOptions {
 public:
  explicit ScopedThreadOptions(ThreadOptions options);
  ~ScopedThreadOptions();
  ScopedThreadOptions(const ScopedThreadOptions&) = delete;
  ScopedThreadOptions& operator=(const ScopedThreadOptions&) = delete;

 private:
  ThreadOptions previous_;
};

// The processors the process may run on (its affinity), or the options' count.
unsigned hardwareThreads();

// The particle workers to start beside the calling thread: min(hardware threads, 16) - 1.
int32_t particleWorkerCount(unsigned hardware);

// Runs `body` on up to `extra` started threads and on the calling thread, then joins them all.
// A thread that cannot start leaves the work to those started and the caller. An exception
// leaving a body sets `stop` (bodies leave when they see it); once every thread has joined, the
// first exception is rethrown here. Returns the number of threads started.
int32_t runWorkers(int32_t extra, std::atomic<bool>& stop, const std::function<void()>& body);

// Threads started once and given one body after another, so that successive pieces of work
// (the collected road's batches in a row) share them rather than starting and joining threads for each.
// A thread that has not taken up a body by the time the others have finished it sits that body
// out: a thread the scheduler runs late holds no one up. Between bodies the threads, and the
// caller waiting for the last of them, spin a moment before they sleep, so that bodies in quick
// succession are not each held up by waking sleeping processors.
class WorkerCrew {
 public:
  explicit WorkerCrew(int32_t extra) : extra_(extra) {}  // the threads start at the first run
  ~WorkerCrew();
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  // As runWorkers: `body` on the crew's threads and the calling thread; an exception leaving a
  // body sets `stop`, and the first is rethrown here once no thread is inside the body.
  void run(std::atomic<bool>& stop, const std::function<void()>& body) { run(stop, body, body); }
  // The same with other work for the calling thread (its share of `body` and more).
  void run(std::atomic<bool>& stop, const std::function<void()>& body, const std::function<void()>& callerBody);

  // Starts the threads if they have not, or wakes them to spin for a body about to come.
  void wake();

 private:
  bool startOnce();  // whether it started the threads now
  void serve();
  void leave();
  void fail(std::atomic<bool>& stop);

  const int32_t extra_;
  bool started_ = false;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  const std::function<void()>* body_ = nullptr;  // the last body opened, set before it opens
  std::atomic<bool>* stop_ = nullptr;
  // Twice the bodies opened so far, plus 1 while the last is open. Opened under the lock (for
  // sleeping threads), read without it by spinning ones.
  std::atomic<uint64_t> state_{0};
  std::atomic<int32_t> inside_{0};  // threads inside the open body (or about to find it closed)
  std::atomic<bool> quit_{false};
  uint64_t wakes_ = 0;  // wake() calls so far
  std::exception_ptr failure_;
};

// Pages of fresh memory backed for writing by the threads that claim them, a 2 MiB piece (a
// huge page, on its boundaries) at a time: the kernel zeroes a page on the thread that faults
// it, so memory about to be filled by one thread is faulted in by several. Contents are left as
// they are.
struct PrefaultPieces {
  char* begin = nullptr;
  std::size_t bytes = 0;
  std::atomic<std::size_t> claim{0};

  PrefaultPieces() = default;
  PrefaultPieces(void* data, std::size_t n) : begin(static_cast<char*>(data)), bytes(data ? n : 0) {}
  std::size_t pieces() const;
  // Claims and backs pieces until none is left.
  void run();
};

// Backs [data, data + bytes) for writing on the crew and the caller (on the caller alone when
// it is under 4 MiB or there is no crew: inside a crew's body the crew is not free).
void prefaultInParallel(void* data, std::size_t bytes, WorkerCrew* crew);

}  // namespace fl
