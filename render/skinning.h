#pragma once
// Skinning of mesh containers on the processor: at once on the calling
// thread, or by a pool of two to eight worker threads while the main thread
// goes on (D3DObject::QueueSkinning while AsyncSkinningDepth is above 0).
// The main thread waits for the workers (WaitSkinning) before it touches
// meshes they write; drawing and loading do so by themselves.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vlib/d3dx_math.h"

class MeshContainer;
struct EnvironmentInfo;

// Requests go to the workers while this is above 0. Batches of model updates
// raise it by one and lower it after; at 0 they call WaitSkinning when
// skinning is pending.
extern int AsyncSkinningDepth;

// True from an asynchronous request until WaitSkinning or the pool's stop.
bool SkinningPending();

// Skins one container now with the given scratch matrices (grown to the
// bone count + 64 when too small).
HRESULT SkinMeshContainer(MeshContainer* container, std::vector<D3DXMATRIX>& scratch);
// Waits for pending jobs, then skins the container on this thread.
HRESULT SkinMeshContainerNow(MeshContainer* container);
// Returns when every queued job is done.
void WaitSkinning();
// Ends the workers (the first step of ShutdownMeshes); a later request
// starts a new pool.
void StopSkinningWorkers();

// Workers for a core count: cores - 1, at least 2, at most 8.
unsigned SkinningWorkersFor(std::uint32_t cores);
// Workers running now.
unsigned SkinningWorkerCount();
// Test seam: the environment record the pool is sized from (null: the
// process's own, GetEnvironmentInfo).
void SetSkinningEnvironmentForTest(const EnvironmentInfo* info);
// Test seams: while paused the workers leave queued jobs alone (WaitSkinning
// then returns with jobs still queued); the number of queued jobs.
void PauseSkinningWorkersForTest(bool pause);
std::size_t SkinningQueueLengthForTest();
// Test seam: containers skinned by the workers and by the calling thread
// since the process started.
std::uint64_t SkinnedByWorkers();
std::uint64_t SkinnedNow();
