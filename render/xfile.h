#pragma once
// X files (DirectX .x) in their text and binary encodings, read through
// templates that are registered or declared in the file, with the shape of
// D3DX's file interfaces: D3DXFileCreate, ID3DXFile::RegisterTemplates and
// CreateEnumObject, then ID3DXFileData objects, their children and their
// references. Compressed files ("tzip", "bzip") are refused.
//
// Lock hands out an object's members packed in template order: integers
// little-endian in their own size, FLOAT as 4 bytes (also in "0064" files),
// DOUBLE as 8, every string kind as zero-terminated narrow text.
//
// Hostile files fail with an HRESULT and a message (ID3DXFile::LastError):
// every count is checked against what is left of the file, nesting and the
// work spent on arrays are bounded.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/d3d.h"

using SIZE_T = std::size_t;

// The D3DX file error codes (sys/error.h).
using sys::D3DXFERR_BADARRAYSIZE;
using sys::D3DXFERR_BADDATAREFERENCE;
using sys::D3DXFERR_BADFILE;
using sys::D3DXFERR_BADFILEFLOATSIZE;
using sys::D3DXFERR_BADFILETYPE;
using sys::D3DXFERR_BADOBJECT;
using sys::D3DXFERR_BADTYPE;
using sys::D3DXFERR_BADVALUE;
using sys::D3DXFERR_NOMOREOBJECTS;
using sys::D3DXFERR_NOTFOUND;
using sys::D3DXFERR_PARSEERROR;

bool IsEqualGUID(const GUID& a, const GUID& b);
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", without the angle brackets.
bool ParseGuid(std::string_view text, GUID* out);
std::string GuidText(const GUID& guid);

// The standard templates (retained mode, skinning and extensions).
extern const GUID TID_D3DRMHeader, TID_D3DRMVector, TID_D3DRMCoords2d, TID_D3DRMMatrix4x4, TID_D3DRMColorRGBA,
    TID_D3DRMColorRGB, TID_D3DRMIndexedColor, TID_D3DRMMaterial, TID_D3DRMTextureFilename, TID_D3DRMMeshFace,
    TID_D3DRMMeshFaceWraps, TID_D3DRMMeshTextureCoords, TID_D3DRMMeshMaterialList, TID_D3DRMMeshNormals,
    TID_D3DRMMeshVertexColors, TID_D3DRMMesh, TID_D3DRMFrameTransformMatrix, TID_D3DRMFrame, TID_D3DRMFloatKeys,
    TID_D3DRMTimedFloatKeys, TID_D3DRMAnimationKey, TID_D3DRMAnimationOptions, TID_D3DRMAnimation,
    TID_D3DRMAnimationSet, TID_XSkinMeshHeader, TID_VertexDuplicationIndices, TID_SkinWeights,
    TID_AnimTicksPerSecond, TID_PatchMesh, TID_PMInfo, TID_FVFData, TID_DeclData, TID_EffectInstance;
// The whole block as an X file, for RegisterTemplates.
extern const char kStandardXTemplates[];
extern const std::size_t kStandardXTemplatesSize;  // without the terminator

constexpr DWORD D3DXF_FILELOAD_FROMMEMORY = 2;
// With FROMMEMORY: objects keep no data (Lock hands out none), for passes
// that need only names, types, children and references.
constexpr DWORD XFILELOAD_NODATA = 0x10000;
struct D3DXF_FILELOADMEMORY {
  const void* lpMemory;
  SIZE_T dSize;
};

// Writes any X file (usually text) in the binary encoding: the templates it
// declares, then its objects, data as integer and float lists; floats as 4
// bytes, or 8 with float64. The standard templates are known.
HRESULT WriteBinaryXFile(const void* data, std::size_t size, std::vector<std::uint8_t>* out, std::string* error,
                         bool float64 = false);

namespace detail_xfile {
struct Template;
struct Document;
class Parser;
class Writer;
}  // namespace detail_xfile

class ID3DXFileData {
 public:
  // References count for the whole enumeration the object came from.
  unsigned long AddRef();
  unsigned long Release();

  // With a null name, *size receives the length with the terminator.
  HRESULT GetName(char* name, SIZE_T* size) const;
  HRESULT GetId(GUID* id) const;  // GUID_NULL when the object has none
  HRESULT GetType(GUID* type) const;
  HRESULT Lock(SIZE_T* size, const void** data);
  HRESULT Unlock();
  BOOL IsReference() const { return reference_; }
  HRESULT GetChildren(SIZE_T* count) const;
  // A reference child is handed out as itself (IsReference true) and reads
  // as the object it names; one that names nothing fails D3DXFERR_NOTFOUND.
  HRESULT GetChild(SIZE_T index, ID3DXFileData** child);

  // Without the COM ceremony. A reference reads as its target; the name of
  // an unresolved reference is the name it was written with.
  const std::string& NameText() const;
  const std::string& TemplateName() const;
  // The object's packed data, empty for an unresolved reference.
  std::string_view Data() const;
  const ID3DXFileData* Target() const { return reference_ ? target_ : this; }
  // The children as written: a reference may name nothing. No reference
  // is added.
  SIZE_T ChildCount() const { return Target() ? Target()->children_.size() : 0; }
  const ID3DXFileData* ChildAt(SIZE_T index) const { return Target()->children_[index]; }

 private:
  friend class detail_xfile::Parser;
  friend class detail_xfile::Writer;
  friend struct detail_xfile::Document;

  detail_xfile::Document* doc_ = nullptr;
  const detail_xfile::Template* template_ = nullptr;
  std::string name_;
  GUID id_{};
  bool hasId_ = false;
  bool reference_ = false;
  ID3DXFileData* target_ = nullptr;  // references only
  std::size_t dataOffset_ = 0, dataSize_ = 0;
  std::vector<ID3DXFileData*> children_;
};

class ID3DXFileEnumObject {
 public:
  unsigned long AddRef();
  unsigned long Release();
  HRESULT GetChildren(SIZE_T* count) const;
  HRESULT GetChild(SIZE_T index, ID3DXFileData** child);

 private:
  friend class ID3DXFile;
  friend struct detail_xfile::Document;
  friend HRESULT WriteBinaryXFile(const void*, std::size_t, std::vector<std::uint8_t>*, std::string*, bool);
  explicit ID3DXFileEnumObject(detail_xfile::Document* doc) : doc_(doc) {}
  ~ID3DXFileEnumObject() = default;
  detail_xfile::Document* doc_;
};

class ID3DXFile {
 public:
  unsigned long AddRef() { return ++refs_; }
  unsigned long Release();
  // data is a whole X file that holds only templates; a later template of
  // the same name replaces an earlier one.
  HRESULT RegisterTemplates(const void* data, SIZE_T size);
  // Reads the whole file at once. Templates the file declares are its own.
  HRESULT CreateEnumObject(const void* source, DWORD loadOptions, ID3DXFileEnumObject** out);
  // What went wrong in the last failed call ("" after a success).
  const std::string& LastError() const { return lastError_; }

 private:
  friend HRESULT D3DXFileCreate(ID3DXFile** out);
  ID3DXFile();
  ~ID3DXFile();
  std::atomic<unsigned long> refs_{1};
  std::shared_ptr<void> registry_;
  std::string lastError_;
};

HRESULT D3DXFileCreate(ID3DXFile** out);
