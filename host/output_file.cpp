/*
 * Writes output through a temporary file that replaces its target only on commit. open() creates
 * the file and registers it for removal on a fatal exit, the caller writes through file(), and
 * commit() renames it; a failure or destruction without a commit goes through discard(). The path
 * helpers at the end tell whether two names mean one file.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "host/text.h"
#include "host/watchdog.h"

namespace host {
namespace {

// Asks for no access rights, as the file's identity needs none; the backup flag lets folders be
// opened too.
bool fileId(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

// Does nothing after a successful commit, when both members are already empty. The file is closed
// before it is deleted.
void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) {
    DeleteFileW(temporary_.c_str());
    keepOnFatalExit(temporary_);
    temporary_.clear();
  }
}

bool OutputFile::open(const std::string& target, std::string& error) {
  target_ = target;
  const std::wstring full = fullWidePath(target);
  const std::size_t slash = full.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : full.substr(0, slash);
  const std::wstring base = full.substr(slash == std::wstring::npos ? 0 : slash + 1);
  // CREATE_NEW: a name that is taken, by whatever file, is never reused.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    // For C:\out\a.txt in process 1234 the first candidate is C:\out\.a.txt.1234-0.blockhost-tmp.
    // Staying in the target's folder keeps the later rename on one volume.
    const std::wstring candidate = folder + L"\\." + base + L"." + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(attempt) + L".blockhost-tmp";
    HANDLE h = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // Only a taken name is worth another attempt; other errors would recur.
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      break;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    file_ = fd < 0 ? nullptr : _fdopen(fd, "wb");
    temporary_ = candidate;
    removeOnFatalExit(temporary_);
    if (!file_) {
      // Once _open_osfhandle succeeds the descriptor owns the handle, so exactly one of the two is
      // closed.
      if (fd < 0)
        CloseHandle(h);
      else
        _close(fd);
      discard();
      break;
    }
    return true;
  }
  error = target + ": cannot be written";
  return false;
}

// Needs a successful open() first, as file_ is used unchecked.
bool OutputFile::commit(std::string& error) {
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  // Closing can fail too, so its result counts; it happens even after a failed flush.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed ||
      !MoveFileExW(temporary_.c_str(), fullWidePath(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    discard();
    error = target_ + ": cannot be written";
    return false;
  }
  keepOnFatalExit(temporary_);
  temporary_.clear();
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  const std::wstring fa = fullWidePath(a), fb = fullWidePath(b);
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (fileId(fa, ia) && fileId(fb, ib))
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
  // Reached when either file cannot be opened, for instance an output not yet created; the
  // comparison ignores case.
  return CompareStringOrdinal(fa.c_str(), static_cast<int>(fa.size()), fb.c_str(),
                              static_cast<int>(fb.size()), TRUE) == CSTR_EQUAL;
}

bool writeStdout(const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, stdout) == size && std::ferror(stdout) == 0;
}

}  // namespace host
