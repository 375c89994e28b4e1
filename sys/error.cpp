/*
 * Stores a last-error code per thread, maps errno values to Win32 codes and looks up Japanese
 * message text for a code. The three parts don't call each other: a caller joins them, typically
 * with SetLastError(ErrorFromErrno(errno)) right after a failed system call. The message table is
 * shared by all threads and built once, on the first lookup.
 */
#include "sys/error.h"

#include <cerrno>

namespace sys {

namespace {
// One copy per thread, so a failure on one thread can't overwrite the code another is about to
// read.
thread_local DWORD t_last_error = 0;
}

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Several errno values share one result, so the mapping can't be reversed: EPERM and EROFS
    // both come back as 5.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EIO: return ERROR_WRITE_FAULT;
    // An unlisted errno still yields a non-zero code; only errno 0 maps to ERROR_SUCCESS.
    default: return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace sys

#include <map>
#include <string>

#include "sys/codepage.h"

namespace sys {

const char* SystemMessageText(DWORD code) {
  // The Win32 messages the program can meet, in the system's Japanese wording.
  static const std::map<DWORD, std::string> texts = [] {
    const std::pair<DWORD, const char*> utf8[] = {
        {ERROR_SUCCESS, "この操作を正しく終了しました。"},
        {ERROR_INVALID_FUNCTION, "ファンクションが間違っています。"},
        {ERROR_FILE_NOT_FOUND, "指定されたファイルが見つかりません。"},
        {ERROR_PATH_NOT_FOUND, "指定されたパスが見つかりません。"},
        {ERROR_ACCESS_DENIED, "アクセスが拒否されました。"},
        {ERROR_INVALID_HANDLE, "ハンドルが無効です。"},
        {ERROR_NOT_ENOUGH_MEMORY, "このコマンドを実行するのに十分な記憶域がありません。"},
        {ERROR_BAD_FORMAT, "間違った書式のプログラムを読み込もうとしました。"},
        {ERROR_INVALID_DATA, "データが無効です。"},
        {ERROR_OUTOFMEMORY, "この操作を完了するのに十分な記憶域がありません。"},
        {ERROR_NO_MORE_FILES, "これ以上ファイルがありません。"},
        {ERROR_SHARING_VIOLATION, "プロセスはファイルにアクセスできません。別のプロセスが使用中です。"},
        {ERROR_HANDLE_EOF, "ファイルの終わりに到達しました。"},
        {ERROR_NOT_SUPPORTED, "要求はサポートされていません。"},
        {ERROR_FILE_EXISTS, "ファイルが存在します。"},
        {ERROR_INVALID_PARAMETER, "パラメーターが間違っています。"},
        {ERROR_DISK_FULL, "ディスクに十分な空き領域がありません。"},
        {ERROR_INSUFFICIENT_BUFFER, "システム コールに渡されるデータ領域が小さすぎます。"},
        {ERROR_INVALID_NAME, "ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。"},
        {ERROR_MOD_NOT_FOUND, "指定されたモジュールが見つかりません。"},
        {ERROR_PROC_NOT_FOUND, "指定されたプロシージャが見つかりません。"},
        {ERROR_BAD_ARGUMENTS, "1 つ以上の引数が正しくありません。"},
        {ERROR_ALREADY_EXISTS, "既に存在するファイルを作成することはできません。"},
        {ERROR_MORE_DATA, "データがさらにあります。"},
        {ERROR_TIMEOUT, "このオペレーションはタイムアウト期間が経過したため終了しました。"},
    };
    std::map<DWORD, std::string> m;
    // Conversion to code page 932 happens once per text, and the line break is part of the stored
    // message, so callers shouldn't add their own.
    for (const auto& [c, t] : utf8) m.emplace(c, Utf8ToCp932(t) + "\r\n");
    return m;
  }();
  auto it = texts.find(code);
  // The pointer refers to a string in the static map, which is not modified after it is built;
  // callers must not free it. An unlisted code such as ERROR_WRITE_FAULT also gets a valid
  // pointer, not null.
  return it == texts.end() ? "" : it->second.c_str();
}

}  // namespace sys
