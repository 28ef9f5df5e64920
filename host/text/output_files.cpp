#include "host/text/output_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

#include "host/text/files.h"
#include "host/text/output_commit.h"
#include "host/text/utf.h"

namespace host::text {
namespace {

// Held by a commit while it renames, and for good by an interrupt.
SRWLOCK g_commits = SRWLOCK_INIT;

// ": " and the system's reason for the error `code`, without its full stop:
// ": the system cannot find the path specified".
std::string reason(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : L"";
  if (text) LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.' || w.back() == L' '))
    w.pop_back();
  if (w.empty()) return ": error " + std::to_string(code);
  // Lowers a leading capital unless a second one follows, so that an abbreviation keeps its case.
  if (w[0] >= L'A' && w[0] <= L'Z' && !(w.size() > 1 && w[1] >= L'A' && w[1] <= L'Z'))
    w[0] = static_cast<wchar_t>(w[0] + 32);
  return ": " + fromWide(w);
}

bool nameTaken(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

// Names of our own beside a file: ".NAME.PID-N" and a kind. A name that is
// taken, by whatever file, is never reused.
std::wstring ownName(const std::wstring& folder, const std::wstring& base, unsigned attempt,
                     const wchar_t* kind) {
  return folder + L"\\." + base + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(attempt) + kind;
}
constexpr unsigned kAttempts = 1000;

std::wstring folderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring baseOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

HANDLE handleOf(std::FILE* f) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))); }

bool setDisposition(HANDLE h, bool remove) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// Renames the open file `h` to the full path `to`, given to the system in
// its own form ("\??\Z:\...", "\??\UNC\server\share\...").
bool renameTo(HANDLE h, const std::wstring& to, bool replace) {
  const std::wstring nt = to.rfind(L"\\\\", 0) == 0 ? L"\\??\\UNC\\" + to.substr(2) : L"\\??\\" + to;
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nt.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nt.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, nt.data(), nt.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// Whether the name `path` (which no file has) is taken by a link to a file
// that does not exist, which writing there would replace. Windows shows
// such a link; Wine does not, but will not create a file of its name.
bool linkToNothing(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return nameTaken(GetLastError());
}

// The steps of a commit on the entries' files, the first error kept. The
// kept files are names alone, never held open: a file that is open cannot
// be replaced, under Wine whichever of its links is open.
class SystemFiles : public CommitFiles {
 public:
  struct File {
    const std::wstring* path;
    const std::wstring* temporary;
    std::wstring* kept;
    std::FILE** file;
    bool installed = false;
  };
  explicit SystemFiles(std::vector<File> files) : files_(std::move(files)) {}
  DWORD error() const { return error_; }

  bool targetExists(std::size_t i) override {
    return GetFileAttributesW(files_[i].path->c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // Only where the target could be replaced: a file that another program
  // holds open without letting it go (a spreadsheet's CSV) fails here,
  // before any link of it is made that could not then be removed.
  bool linkKept(std::size_t i) override {
    File& f = files_[i];
    if (!replaceable(*f.path)) return false;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
      const std::wstring name = ownName(folderOf(*f.path), baseOf(*f.path), attempt, L".blockhost-old");
      if (CreateHardLinkW(name.c_str(), f.path->c_str(), nullptr)) {
        *f.kept = name;
        return true;
      }
      if (!nameTaken(GetLastError())) break;
    }
    return false;  // no links on this volume: moveKept, or says why
  }

  bool moveKept(std::size_t i) override {
    File& f = files_[i];
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
      const std::wstring name = ownName(folderOf(*f.path), baseOf(*f.path), attempt, L".blockhost-old");
      if (MoveFileExW(f.path->c_str(), name.c_str(), 0)) {
        *f.kept = name;
        return true;
      }
      if (!nameTaken(GetLastError())) break;
    }
    return failed();
  }

  bool disposeNew(std::size_t i, bool remove) override {
    File& f = files_[i];
    if (setDisposition(handleOf(*f.file), remove)) return true;
    if (remove) DeleteFileW((f.installed ? *f.path : *f.temporary).c_str());
    return failed();
  }

  bool dropKept(std::size_t i) override { return DeleteFileW(files_[i].kept->c_str()) != 0; }

  bool renameNew(std::size_t i, bool replace) override {
    File& f = files_[i];
    if (!renameTo(handleOf(*f.file), *f.path, replace)) return failed();
    f.installed = true;
    return true;
  }

  // The new file, where it holds the target's name, is closed first (it
  // stays until replaced): an open file cannot be replaced.
  bool renameKept(std::size_t i) override {
    File& f = files_[i];
    if (f.installed && *f.file) {
      std::fclose(*f.file);
      *f.file = nullptr;
    }
    if (!MoveFileExW(f.kept->c_str(), f.path->c_str(), MOVEFILE_REPLACE_EXISTING)) return failed();
    f.kept->clear();
    return true;
  }

 private:
  bool replaceable(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed();
    CloseHandle(h);
    return true;
  }
  bool failed() {
    if (error_ == 0) error_ = GetLastError();
    return false;
  }
  std::vector<File> files_;
  DWORD error_ = 0;
};

}  // namespace

OutputSet::~OutputSet() { discard(); }

// Closing is what removes a new file that did not take its target's name:
// its delete disposition is set. One whose disposition the volume refused
// is removed by name.
void OutputSet::discard() {
  for (Entry& e : entries_) {
    if (e.file) std::fclose(e.file);
    if (!e.temporary.empty()) DeleteFileW(e.temporary.c_str());
  }
  entries_.clear();
}

std::FILE* OutputSet::add(const std::string& target, Failure& failure) {
  if (isFolder(target)) {
    failure = writeError(target + ": cannot be written: it is a folder");
    return nullptr;
  }
  const ResolvedPath resolved = resolvePath(target);
  if (resolved.path.empty()) {
    failure = writeError(target + ": cannot be written" + reason(ERROR_PATH_NOT_FOUND));
    return nullptr;
  }
  if (resolved.exists && (GetFileAttributesW(resolved.path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0) {
    failure = writeError(target + ": cannot be written: it is read-only");
    return nullptr;
  }
  if (!resolved.exists && linkToNothing(fullWidePath(target))) {
    failure = writeError(target + ": cannot be written: it is a link to a file that does not exist");
    return nullptr;
  }
  Entry e;
  e.target = target;
  e.path = resolved.path;
  return open(std::move(e), folderOf(resolved.path), baseOf(resolved.path), failure);
}

std::FILE* OutputSet::addStandardOutput(Failure& failure) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  // freshName adds its own backslash, so trailing ones are dropped.
  std::wstring f(folder, n);
  while (!f.empty() && (f.back() == L'\\' || f.back() == L'/')) f.pop_back();
  return open(Entry{}, f.empty() ? L"." : f, L"stdout", failure);
}

// The new file under a name of its own, made with CREATE_NEW so that a name
// that is taken is never reused, and removed by the system when its handle
// closes unless the commit clears that.
std::FILE* OutputSet::open(Entry e, const std::wstring& folder, const std::wstring& base, Failure& failure) {
  const std::string target = e.target.empty() ? "standard output" : e.target;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (unsigned attempt = 0; attempt < kAttempts && h == INVALID_HANDLE_VALUE; ++attempt) {
    e.temporary = ownName(folder, base, attempt, L".blockhost-tmp");
    h = CreateFileW(e.temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (h == INVALID_HANDLE_VALUE && !nameTaken(error)) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    failure = writeError(target + ": cannot be written" + reason(error));
    return nullptr;
  }
  setDisposition(h, true);  // where a volume refuses it, discard() removes the file by name
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  e.file = fd < 0 ? nullptr : _fdopen(fd, "w+b");
  if (!e.file) {
    if (fd < 0)
      CloseHandle(h);
    else
      _close(fd);
    DeleteFileW(e.temporary.c_str());
    failure = writeError(target + ": cannot be written");
    return nullptr;
  }
  entries_.push_back(std::move(e));
  return entries_.back().file;
}

// Every byte on the disk first: a full disk shows here, before any target changes.
bool OutputSet::flush(Failure& failure) {
  for (Entry& e : entries_)
    if (std::fflush(e.file) != 0 || std::ferror(e.file) != 0) {
      failure = writeError((e.target.empty() ? "standard output" : e.target) +
                           ": cannot be written: the disk refused the data");
      return false;
    }
  return true;
}

// Standard output before any file: what reached it cannot be taken back, so
// no file is replaced unless it was all written. Read back through the
// file's own handle, as a file whose delete disposition is set cannot be
// opened again.
bool OutputSet::copyStandardOutput(Failure& failure) {
  for (Entry& e : entries_) {
    if (!e.target.empty()) continue;
    HANDLE h = handleOf(e.file);
    LARGE_INTEGER start{};
    bool ok = SetFilePointerEx(h, start, nullptr, FILE_BEGIN) != 0;
    char buffer[65536];
    DWORD n = 0;
    while (ok && (ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0)
      ok = writeStdout(buffer, n);
    if (!ok || std::fflush(stdout) != 0) {
      failure = {FailureKind::StandardOutput, ""};
      return false;
    }
  }
  return true;
}

// Each file takes its target's name, all or none.
bool OutputSet::install(Failure& failure) {
  std::vector<SystemFiles::File> files;
  std::vector<const Entry*> of;
  for (Entry& e : entries_)
    if (!e.target.empty()) {
      files.push_back({&e.path, &e.temporary, &e.kept, &e.file});
      of.push_back(&e);
    }
  SystemFiles system(std::move(files));
  const CommitOutcome outcome = commitOutputs(system, of.size());
  if (outcome.committed) {
    for (Entry& e : entries_)
      if (!e.target.empty()) e.temporary.clear();
    return true;
  }
  std::string message = of[outcome.failed]->target + ": cannot be written" + reason(system.error());
  for (std::size_t i : outcome.unrestored)
    message += "; the previous " + of[i]->target + " is kept as " + fromWide(of[i]->kept);
  failure = writeError(message);
  return false;
}

bool OutputSet::commit(Failure& failure) {
  if (!flush(failure) || !copyStandardOutput(failure)) {
    discard();
    return false;
  }
  AcquireSRWLockExclusive(&g_commits);
  const bool installed = install(failure);
  discard();  // closing removes the new files where the commit failed
  ReleaseSRWLockExclusive(&g_commits);
  return installed;
}

bool writeStdout(const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, stdout) == size && std::ferror(stdout) == 0;
}

void holdCommits() { AcquireSRWLockExclusive(&g_commits); }

}  // namespace host::text
