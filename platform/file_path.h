#pragma once
// File paths by id. Every file of the program is named by a small id and
// printf-style arguments: a file-id table turns the id into a base folder,
// a name pattern, a default extension and an optional fallback id, and the
// resolver builds the full path. The data table (narrow CP932 names) covers
// what the game reads beside the program or from its archives; the user
// table (wide names) the log, saves, temporary and edit files.
//
// Paths come out with '/' separators ('\' in patterns and names becomes
// '/'). A formatted name that would leave its folder (a ".." component, an
// absolute path, a drive prefix) is refused with a log line, as is an id
// the table lacks: the resolver then gives null and the buffer-returning
// calls an empty path.
#include <cstdarg>
#include <cstdint>
#include <string>

// Characters in every path buffer (the callers' buffers included).
constexpr std::size_t kFilePathChars = 33028;

enum class PathBase : std::uint32_t {
  ProgramFolder = 0,    // the folder of the program
  UserFolder = 1,       // the documents folder + UserSubfolder
  TempFolder = 2,       // the private temporary folder
  DocumentsFolder = 3,  // the documents folder + DocumentsSubfolder
};

// One row; a table ends with a row whose id is negative. Patterns follow
// the C library's printf: in the wide table a wide string is "%ls".
struct FilePathEntry {
  std::int32_t id;
  PathBase base;
  const char* name_format;
  const char* default_extension;  // or null
  std::int32_t fallback_id;       // -1: none
};
struct FilePathEntryW {
  std::int32_t id;
  PathBase base;
  const wchar_t* name_format;
  const wchar_t* default_extension;
  std::int32_t fallback_id;
};

extern const FilePathEntry DataPathTable[];
extern const FilePathEntryW UserPathTable[];

// "\QuillfenWorks\brevane_1\" and "\": the sub-folders of the user and
// documents bases under the documents folder.
extern std::wstring UserSubfolder;
extern std::wstring DocumentsSubfolder;
// The tables installed by the shell at start-up.
extern const FilePathEntry* CurrentDataPathTable;
extern const FilePathEntryW* CurrentUserPathTable;
// The shell's start-up step: sets the two sub-folders and installs the two
// tables.
void InstallFilePathTables();

// Resolve into the calling thread's next buffer (four per width, used in
// turn: a fifth call reuses the first) and return it.
char* GetFilePath(const FilePathEntry* table, int id, ...);
wchar_t* GetFilePathW(const FilePathEntryW* table, int id, ...);
// Resolve into the caller's buffer of kFilePathChars characters.
char* FormatFilePath(char* out, const FilePathEntry* table, int id, ...);
wchar_t* FormatFilePathW(wchar_t* out, const FilePathEntryW* table, int id, ...);
// GetFilePath(DataPathTable, id, name) with a wide name.
char* GetDataFilePathW(int id, const wchar_t* name);
// User id 3 with the product id and a narrow name: <temp>/brevane_1/<name>
// (".tmp" when the name has no extension).
wchar_t* GetTempFilePathW(wchar_t* out, const char* name);

// The resolver: out, or null (out not written) for a null table, an id the
// table lacks or a refused name. A row with a fallback id is kept only
// when its file exists; otherwise the fallback row is resolved, with the
// same arguments.
char* ResolveFilePath(char* out, const FilePathEntry* table, int id, va_list args);
wchar_t* ResolveFilePathW(wchar_t* out, const FilePathEntryW* table, int id, va_list args);

// The existence test of fallback chains (on disk and in the archives). The
// default looks on disk only; the file access layer installs its own.
// Returns the previous test.
using FileExistsTest = bool (*)(const wchar_t* path);
FileExistsTest SetFileExistsTest(FileExistsTest test);
