/*
 * Deforms bind-pose meshes into drawn meshes, on the caller's thread or through a queue served by
 * a pool of threads. QueueSkinning keeps at most one queued job per container, starts the pool on
 * first need and wakes an idle worker; workers take jobs under the pool lock and skin with it
 * released. WaitSkinning wakes all workers and blocks until each reports idle again.
 * SkinMeshContainerNow calls it first while the pending flag is set, so that it does not work
 * beside the pool.
 */
#include "render/skinning.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/environment.h"
#include "platform/log.h"
#include "render/d3d_object.h"
#include "render/mesh_hierarchy.h"

int AsyncSkinningDepth = 0;

namespace detail_skinning {

struct Job {
  MeshContainer* container;
  D3DObject* object;  // one reference, dropped when the job is done
};

// The pool, guarded by `lock` (the skinning lock). idle[i] and wake[i]
// stand for worker i's manual-reset idle event and auto-reset wake event.
struct Pool {
  std::mutex lock;
  std::condition_variable wakeChanged;
  std::condition_variable idleChanged;
  std::vector<Job> queue;  // ordered by container
  // Containers being skinned with the lock released; one that is queued again meanwhile stays in
  // the queue until its entry here is gone.
  std::vector<MeshContainer*> inProgress;
  std::vector<std::uint8_t> idle;
  std::vector<std::uint8_t> wake;
  std::vector<std::thread> threads;
  unsigned nextWorker = 0;
  bool quit = false;
  bool paused = false;  // test seam: workers leave the queue alone

  bool AllIdle() const {
    return std::all_of(idle.begin(), idle.end(), [](std::uint8_t s) { return s != 0; });
  }
};

// Lives for the whole process: workers may still run at exit.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

std::atomic<bool> pending{false};
std::atomic<const EnvironmentInfo*> environmentForTest{nullptr};
std::atomic<std::uint64_t> byWorkers{0};
std::atomic<std::uint64_t> byCaller{0};

std::mutex& ScratchLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<D3DXMATRIX>& SharedScratch() {
  static auto* scratch = new std::vector<D3DXMATRIX>;
  return *scratch;
}

void Worker(unsigned i) {
  Pool& p = ThePool();
  std::vector<D3DXMATRIX> scratch;
  std::unique_lock<std::mutex> lock(p.lock);
  for (;;) {
    p.idle[i] = 0;
    while (!p.queue.empty() && !p.paused) {
      auto job = std::find_if(p.queue.begin(), p.queue.end(), [&](const Job& j) {
        return std::find(p.inProgress.begin(), p.inProgress.end(), j.container) == p.inProgress.end();
      });
      if (job == p.queue.end()) {
        // Every queued container is being skinned by another worker.
        lock.unlock();
        // Finishing a job signals nothing, so this worker polls, with the lock released so that
        // the other one can finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        lock.lock();
        continue;
      }
      const Job taken = *job;
      p.queue.erase(job);
      p.inProgress.push_back(taken.container);
      lock.unlock();
      SkinMeshContainer(taken.container, scratch);
      byWorkers.fetch_add(1, std::memory_order_relaxed);
      lock.lock();
      p.inProgress.erase(std::find(p.inProgress.begin(), p.inProgress.end(), taken.container));
      taken.object->Release();
    }
    // Quit is looked at after the queue loop, so a stopping pool first finishes its queued jobs
    // unless it is paused.
    if (p.quit) break;
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
    // A wake that came while the lock was released means another look at the queue; reporting idle
    // here instead could let WaitSkinning return with work left.
    if (p.wake[i]) {
      p.wake[i] = 0;
      continue;
    }
    p.idle[i] = 1;
    p.idleChanged.notify_all();
    p.wakeChanged.wait(lock, [&] { return p.wake[i] != 0; });
    p.wake[i] = 0;
  }
  p.idle[i] = 1;
  p.idleChanged.notify_all();
}

// Under the lock: every worker leaves idle and is woken.
void WakeAll(Pool& p) {
  for (std::size_t i = 0; i < p.threads.size(); ++i) {
    // Cleared here and not left to the worker: a wait on AllIdle that follows at once would
    // otherwise see the old flags and return early.
    p.idle[i] = 0;
    p.wake[i] = 1;
  }
  p.wakeChanged.notify_all();
}

}  // namespace detail_skinning

using detail_skinning::ThePool;

unsigned SkinningWorkersFor(std::uint32_t cores) {
  // Raising 0 to 1 first keeps the unsigned subtraction from wrapping. 0 or 2 cores give 2
  // workers, 6 give 5 and 16 give 8.
  const std::uint32_t n = std::max<std::uint32_t>(cores, 1) - 1;
  return std::clamp<std::uint32_t>(n, 2, 8);
}

unsigned SkinningWorkerCount() {
  std::lock_guard<std::mutex> lock(ThePool().lock);
  return static_cast<unsigned>(ThePool().threads.size());
}

void SetSkinningEnvironmentForTest(const EnvironmentInfo* info) { detail_skinning::environmentForTest = info; }

void PauseSkinningWorkersForTest(bool pause) {
  detail_skinning::Pool& p = ThePool();
  std::lock_guard<std::mutex> lock(p.lock);
  p.paused = pause;
  if (!pause) detail_skinning::WakeAll(p);
}

std::size_t SkinningQueueLengthForTest() {
  std::lock_guard<std::mutex> lock(ThePool().lock);
  return ThePool().queue.size();
}

std::uint64_t SkinnedByWorkers() { return detail_skinning::byWorkers.load(); }
std::uint64_t SkinnedNow() { return detail_skinning::byCaller.load(); }

bool SkinningPending() { return detail_skinning::pending.load(std::memory_order_acquire); }

HRESULT SkinMeshContainer(MeshContainer* container, std::vector<D3DXMATRIX>& scratch) {
  if (!container || !container->pSkinInfo) return S_OK;
  ID3DXSkinInfo* skin = container->pSkinInfo;
  ID3DXMesh* source = container->bindPoseMesh;
  ID3DXMesh* target = container->DrawnMesh();
  const DWORD bones = skin->GetNumBones();
  // A container whose bones are not bound, or whose meshes do not match its
  // skin, is left as it is.
  if (!source || !target || container->boneMatrices.size() < bones ||
      source->GetNumVertices() < skin->GetNumVertices() || target->GetNumVertices() < skin->GetNumVertices() ||
      source->GetNumBytesPerVertex() != skin->VertexStride() ||
      target->GetNumBytesPerVertex() != skin->VertexStride()) {
    return D3DERR_INVALIDCALL;
  }
  if (scratch.size() < bones) scratch.resize(bones + 64);
  for (DWORD i = 0; i < bones; ++i) {
    const D3DXMATRIX* frame = container->boneMatrices[i];
    if (!frame) return D3DERR_INVALIDCALL;
    // Bind-pose space to bone space first, then the bone's current frame. The matrices are built
    // before either buffer is locked, so an unbound bone leaves the target untouched.
    D3DXMatrixMultiply(&scratch[i], skin->GetBoneOffsetMatrix(i), frame);
  }
  void* src = nullptr;
  HRESULT hr = source->LockVertexBuffer(D3DLOCK_READONLY, &src);
  if (FAILED(hr)) return hr;
  void* dst = nullptr;
  // The shift turns D3DXMESH_VB_DYNAMIC (0x80) into D3DLOCK_DISCARD (0x2000), so dynamic targets
  // are locked with discard and others with no flags.
  hr = target->LockVertexBuffer((target->GetOptions() & D3DXMESH_VB_DYNAMIC) << 6, &dst);
  if (SUCCEEDED(hr)) {
    hr = skin->UpdateSkinnedMesh(scratch.data(), nullptr, src, dst);
    target->UnlockVertexBuffer();
  }
  source->UnlockVertexBuffer();
  return hr;
}

HRESULT SkinMeshContainerNow(MeshContainer* container) {
  if (SkinningPending()) WaitSkinning();
  if (!container || !container->pSkinInfo) return S_OK;
  std::lock_guard<std::mutex> lock(detail_skinning::ScratchLock());
  detail_skinning::byCaller.fetch_add(1, std::memory_order_relaxed);
  return SkinMeshContainer(container, detail_skinning::SharedScratch());
}

HRESULT D3DObject::QueueSkinning(MeshContainer* container) {
  if (AsyncSkinningDepth < 1) return SkinMeshContainerNow(container);
  if (!container || !container->pSkinInfo) return S_OK;
  detail_skinning::Pool& p = ThePool();
  D3DObject* dropped = nullptr;
  {
    std::unique_lock<std::mutex> lock(p.lock);
    AddRef();
    auto at = std::lower_bound(p.queue.begin(), p.queue.end(), container,
                               [](const detail_skinning::Job& j, MeshContainer* c) { return j.container < c; });
    // A container already queued keeps its one job; the newer object's reference replaces the
    // older, which is released after the lock. Two requests before a worker takes the job skin
    // once.
    if (at != p.queue.end() && at->container == container) {
      dropped = at->object;
      at->object = this;
    } else {
      p.queue.insert(at, {container, this});
    }
    // Still true after StopSkinningWorkers; new workers would leave as soon as the queue was
    // empty.
    p.quit = false;
    detail_skinning::pending.store(true, std::memory_order_release);
    if (p.threads.empty()) {
      const EnvironmentInfo* env = detail_skinning::environmentForTest.load();
      const unsigned count = SkinningWorkersFor(env ? env->physical_cores : GetEnvironmentInfo().physical_cores);
      p.idle.assign(count, 0);
      p.wake.assign(count, 1);
      try {
        for (unsigned i = 0; i < count; ++i) p.threads.emplace_back(detail_skinning::Worker, i);
      } catch (const std::exception&) {
        LogPrintf("D3DObject::QueueSkinning: skinning threads could not be started");
      }
      // New workers block on the lock held here, so the flags can shrink to the threads that
      // really started. If 3 of 8 did, entries 3 to 7 go; otherwise AllIdle would wait on workers
      // that do not exist.
      p.idle.resize(p.threads.size());
      p.wake.resize(p.threads.size());
    }
    if (p.threads.empty()) {
      // No worker: skin what is queued here.
      std::vector<detail_skinning::Job> jobs;
      jobs.swap(p.queue);
      // SkinMeshContainerNow calls WaitSkinning while pending is set, and that takes this
      // non-recursive lock.
      lock.unlock();
      for (const auto& job : jobs) {
        SkinMeshContainerNow(job.container);
        job.object->Release();
      }
      if (dropped) dropped->Release();
      return S_OK;
    }
    const unsigned n = static_cast<unsigned>(p.threads.size());
    // Searches round-robin after the last one woken: with 4 workers and nextWorker 2 the order is
    // 3, 0, 1, 2. If none is idle nobody is signalled; a running worker or the next WakeAll gets
    // to the job.
    for (unsigned k = 1; k <= n; ++k) {
      const unsigned i = (p.nextWorker + k) % n;
      if (p.idle[i]) {
        p.nextWorker = i;
        p.idle[i] = 0;
        p.wake[i] = 1;
        p.wakeChanged.notify_all();
        break;
      }
    }
  }
  if (dropped) dropped->Release();
  return S_OK;
}

void WaitSkinning() {
  detail_skinning::Pool& p = ThePool();
  {
    std::unique_lock<std::mutex> lock(p.lock);
    detail_skinning::WakeAll(p);
    if (!p.threads.empty()) p.idleChanged.wait(lock, [&] { return p.AllIdle(); });
  }
  detail_skinning::pending.store(false, std::memory_order_release);
}

void StopSkinningWorkers() {
  detail_skinning::Pool& p = ThePool();
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> lock(p.lock);
    p.quit = true;
    detail_skinning::WakeAll(p);
    // A worker woken here checks quit before it reports idle, so the joins below do not wait on
    // skinning.
    if (!p.threads.empty()) p.idleChanged.wait(lock, [&] { return p.AllIdle(); });
    threads.swap(p.threads);
  }
  for (std::thread& t : threads) t.join();
  {
    std::lock_guard<std::mutex> lock(p.lock);
    p.idle.clear();
    p.wake.clear();
    p.nextWorker = 0;
  }
  detail_skinning::pending.store(false, std::memory_order_release);
}
