#pragma once
// The Rig Core: plain C functions that check a rmd3 file, revive it in the
// caller's buffer and build and update model instances in a second buffer
// of the caller's. The Core allocates nothing and keeps no state but the log
// handler.
//
// Calling order: load the file into a buffer aligned to 64 whose size is a
// multiple of 64; rigHasRmdConsistency (refuse the file on 0);
// rigReviveRmdInPlace; rigGetSizeofModel; a buffer of that size aligned to
// 16; rigInitializeModelInPlace. Then each frame: write parameter values and
// part opacities, rigUpdateModel, read the drawables, and
// rigResetDrawableDynamicFlags. Buffers stay in place while models use them.

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*rigLogFunction)(const char* message);

typedef struct rigVector2 {
  float X, Y;
} rigVector2;

typedef struct rigVector4 {
  float X, Y, Z, W;
} rigVector4;

// Opaque handles: a revived rmd is its buffer, a model is its buffer.
typedef struct rigRmd rigRmd;
typedef struct rigModel rigModel;

// Dynamic flag bits of a drawable.
enum {
  rigIsVisible = 1 << 0,
  rigVisibilityDidChange = 1 << 1,
  rigOpacityDidChange = 1 << 2,
  rigDrawOrderDidChange = 1 << 3,
  rigRenderOrderDidChange = 1 << 4,
  rigVertexPositionsDidChange = 1 << 5,
  rigBlendColorDidChange = 1 << 6
};

// Constant flag bits of a drawable.
enum {
  rigBlendAdditive = 1 << 0,
  rigBlendMultiplicative = 1 << 1,
  rigIsDoubleSided = 1 << 2,
  rigIsInvertedMask = 1 << 3
};

// 4.2.4 as 0xMMmmPPPP.
unsigned int rigGetCoreVersion(void);
void rigSetLogHandler(rigLogFunction handler);
rigLogFunction rigGetLogHandler(void);

unsigned int rigGetRmdVersion(const void* address, unsigned int size);
// 1 when the file passes the consistency check. May convert a big-endian
// file to little-endian in place.
int rigHasRmdConsistency(void* address, unsigned int size);
rigRmd* rigReviveRmdInPlace(void* address, unsigned int size);

unsigned int rigGetSizeofModel(const rigRmd* rmd);
rigModel* rigInitializeModelInPlace(const rigRmd* rmd, void* address, unsigned int size);

void rigReadCanvasInfo(const rigModel* model, rigVector2* outSizeInPixels, rigVector2* outOriginInPixels,
                       float* outPixelsPerUnit);
void rigUpdateModel(rigModel* model);
void rigResetDrawableDynamicFlags(rigModel* model);

int rigGetParameterCount(const rigModel* model);
const char** rigGetParameterIds(const rigModel* model);
const float* rigGetParameterMinimumValues(const rigModel* model);
const float* rigGetParameterMaximumValues(const rigModel* model);
const float* rigGetParameterDefaultValues(const rigModel* model);
float* rigGetParameterValues(rigModel* model);

int rigGetPartCount(const rigModel* model);
const char** rigGetPartIds(const rigModel* model);
float* rigGetPartOpacities(rigModel* model);

int rigGetDrawableCount(const rigModel* model);
const char** rigGetDrawableIds(const rigModel* model);
const unsigned char* rigGetDrawableConstantFlags(const rigModel* model);
const unsigned char* rigGetDrawableDynamicFlags(const rigModel* model);
const int* rigGetDrawableTextureIndices(const rigModel* model);
const int* rigGetDrawableRenderOrders(const rigModel* model);
const float* rigGetDrawableOpacities(const rigModel* model);
const int* rigGetDrawableMaskCounts(const rigModel* model);
const int** rigGetDrawableMasks(const rigModel* model);
const int* rigGetDrawableVertexCounts(const rigModel* model);
const rigVector2** rigGetDrawableVertexPositions(const rigModel* model);
const rigVector2** rigGetDrawableVertexUvs(const rigModel* model);
const int* rigGetDrawableIndexCounts(const rigModel* model);
const unsigned short** rigGetDrawableIndices(const rigModel* model);
const rigVector4* rigGetDrawableMultiplyColors(const rigModel* model);
const rigVector4* rigGetDrawableScreenColors(const rigModel* model);
const int* rigGetDrawableParentPartIndices(const rigModel* model);

#ifdef __cplusplus
}
#endif
