/*
 * Collects a command's outputs in temporary files and puts them in place together. add and
 * addStandardOutput go through open, which makes the file, lists it in g_pending and keeps its
 * Entry; the caller writes to the returned stream, but the set closes it. commit closes the files,
 * sends standard output, moves old targets aside and renames the new files in; a failure rolls
 * back and ends in discard, which the destructor also runs. An empty target marks standard output,
 * and an empty temporary tells discard that there is nothing to delete.
 */
#include "host/text/output_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "host/text/files.h"
#include "host/text/utf.h"

namespace host::text {
namespace {

// Every temporary file not yet committed or removed, for removePendingOutputs.
std::mutex g_pendingMutex;
std::vector<std::wstring> g_pending;

void notePending(const std::wstring& path) {
  std::lock_guard lock(g_pendingMutex);
  g_pending.push_back(path);
}

void forgetPending(const std::wstring& path) {
  std::lock_guard lock(g_pendingMutex);
  g_pending.erase(std::remove(g_pending.begin(), g_pending.end(), path), g_pending.end());
}

bool fileId(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Access 0 is enough to query the file's identity, and backup semantics let a folder be opened
  // too.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A name of its own in `folder`, made with CREATE_NEW so that a name that
// is taken, by whatever file, is never reused; the open handle in `h`.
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

std::wstring freshName(const std::wstring& folder, const std::wstring& base, const wchar_t* kind, HANDLE& h) {
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    // For out.csv in process 1234 the first try is .out.csv.1234-0.blockhost-tmp.
    const std::wstring candidate = folder + L"\\." + base + L"." + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(attempt) + kind;
    // Sharing deletion lets removePendingOutputs delete the file while this handle is still open.
    h = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return candidate;
    // A taken name calls for the next number; other errors end the search.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  h = INVALID_HANDLE_VALUE;
  return L"";
}

}  // namespace

OutputSet::~OutputSet() { discard(); }

void OutputSet::discard() {
  for (Entry& e : entries_) {
    if (e.file) std::fclose(e.file);
    e.file = nullptr;
    if (!e.temporary.empty()) {
      DeleteFileW(e.temporary.c_str());
      forgetPending(e.temporary);
      e.temporary.clear();
    }
  }
  entries_.clear();
}

std::FILE* OutputSet::add(const std::string& target, Failure& failure) {
  Entry e;
  e.target = target;
  e.targetPath = fullWidePath(target);
  if (isFolder(target)) {
    failure = writeError(target + ": cannot be written: it is a folder");
    return nullptr;
  }
  const std::size_t slash = e.targetPath.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : e.targetPath.substr(0, slash);
  const std::wstring base = e.targetPath.substr(slash == std::wstring::npos ? 0 : slash + 1);
  return open(std::move(e), folder, base, failure);
}

std::FILE* OutputSet::addStandardOutput(Failure& failure) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  // freshName adds its own backslash, so trailing ones are dropped.
  std::wstring f(folder, n);
  while (!f.empty() && (f.back() == L'\\' || f.back() == L'/')) f.pop_back();
  return open(Entry{}, f.empty() ? L"." : f, L"stdout", failure);
}

std::FILE* OutputSet::open(Entry e, const std::wstring& folder, const std::wstring& base, Failure& failure) {
  const std::string target = e.target.empty() ? "standard output" : e.target;
  HANDLE h;
  e.temporary = freshName(folder, base, L".blockhost-tmp", h);
  if (e.temporary.empty()) {
    failure = writeError(target + ": cannot be written" + reason(GetLastError()));
    return nullptr;
  }
  // Listed before the stream is made, so that an interrupt from here on finds the file.
  notePending(e.temporary);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  e.file = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (!e.file) {
    // Once fd exists it owns h, and closing fd closes both; h is closed directly only when no fd
    // was made.
    if (fd < 0)
      CloseHandle(h);
    else
      _close(fd);
    DeleteFileW(e.temporary.c_str());
    forgetPending(e.temporary);
    failure = writeError(target + ": cannot be written");
    return nullptr;
  }
  entries_.push_back(std::move(e));
  return entries_.back().file;
}

bool OutputSet::copyToStandardOutput(const Entry& e) {
  std::FILE* f = _wfopen(e.temporary.c_str(), L"rb");
  if (!f) return false;
  char buffer[65536];
  std::size_t n;
  bool ok = true;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) ok = writeStdout(buffer, n);
  ok = ok && std::ferror(f) == 0;
  std::fclose(f);
  return ok && std::fflush(stdout) == 0;
}

bool OutputSet::commit(Failure& failure) {
  // Every byte on the disk first: a full disk shows here, before any target changes.
  for (Entry& e : entries_) {
    // ferror also catches a write that failed earlier, before this flush.
    const bool written = std::fflush(e.file) == 0 && std::ferror(e.file) == 0;
    // Closed even when the flush failed; file is then nulled so that discard does not close it
    // twice.
    const bool closed = std::fclose(e.file) == 0;
    e.file = nullptr;
    if (!written || !closed) {
      failure = writeError((e.target.empty() ? "standard output" : e.target) +
                           ": cannot be written: the disk refused the data");
      discard();
      return false;
    }
  }
  // Standard output first: what reached it cannot be taken back, so no
  // file is replaced unless it was all written.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.target.empty()) continue;
    const bool copied = copyToStandardOutput(e);
    DeleteFileW(e.temporary.c_str());
    forgetPending(e.temporary);
    // Taken out so that the rename loop does not meet an entry without a target path. e no longer
    // refers to this entry afterwards, so the loop ends below.
    entries_.erase(entries_.begin() + static_cast<long>(i));
    if (!copied) {
      failure = {FailureKind::StandardOutput, ""};
      discard();
      return false;
    }
    break;
  }
  // Then each existing target is moved aside, the new files take their
  // names, and only when all did are the old ones removed.
  std::size_t done = 0;
  bool ok = true;
  std::string why;
  // done counts the targets already replaced; a break leaves it at the one that failed.
  for (; done < entries_.size() && ok; ++done) {
    Entry& e = entries_[done];
    if (exists(e.targetPath)) {
      const std::size_t slash = e.targetPath.find_last_of(L"\\/");
      const std::wstring folder = slash == std::wstring::npos ? L"." : e.targetPath.substr(0, slash);
      HANDLE h;
      // Creates an empty file to reserve the backup's name; the move below lands on it, which is
      // why it must be allowed to replace.
      e.backup = freshName(folder, e.targetPath.substr(slash + 1), L".blockhost-old", h);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      ok =
          !e.backup.empty() && MoveFileExW(e.targetPath.c_str(), e.backup.c_str(), MOVEFILE_REPLACE_EXISTING);
      if (!ok) {
        why = reason(GetLastError());
        // Only the empty placeholder is deleted here; the target did not move.
        if (!e.backup.empty()) DeleteFileW(e.backup.c_str());
        e.backup.clear();
        break;
      }
    }
    ok = MoveFileExW(e.temporary.c_str(), e.targetPath.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
      why = reason(GetLastError());
      // The rollback below stops before this entry, so its old file is put back here.
      if (!e.backup.empty()) MoveFileExW(e.backup.c_str(), e.targetPath.c_str(), MOVEFILE_REPLACE_EXISTING);
      e.backup.clear();
      break;
    }
    // The file now bears the target's name; clearing temporary keeps discard from trying the old
    // one.
    forgetPending(e.temporary);
    e.temporary.clear();
  }
  if (!ok) {
    failure = writeError(entries_[done].target + ": cannot be written" + why);
    // Put back the targets that were already replaced.
    for (std::size_t i = 0; i < done; ++i) {
      // With done = 2 the first two entries are undone: a backup goes back over the new file, and
      // a target without a backup did not exist before, so the new file is deleted.
      Entry& e = entries_[i];
      if (!e.backup.empty())
        MoveFileExW(e.backup.c_str(), e.targetPath.c_str(), MOVEFILE_REPLACE_EXISTING);
      else
        DeleteFileW(e.targetPath.c_str());
    }
    discard();
    return false;
  }
  for (Entry& e : entries_)
    if (!e.backup.empty()) DeleteFileW(e.backup.c_str());
  // Leaves the destructor nothing to discard.
  entries_.clear();
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  const std::wstring fa = fullWidePath(a), fb = fullWidePath(b);
  BY_HANDLE_FILE_INFORMATION ia, ib;
  // Volume serial number and file index together identify a file, so a hard link or another
  // spelling matches. If either path cannot be opened, the full paths are compared without regard
  // to case.
  if (fileId(fa, ia) && fileId(fb, ib))
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
  return CompareStringOrdinal(fa.c_str(), static_cast<int>(fa.size()), fb.c_str(),
                              static_cast<int>(fb.size()), TRUE) == CSTR_EQUAL;
}

bool isFolder(const std::string& path) {
  const DWORD a = GetFileAttributesW(fullWidePath(path).c_str());
  // The invalid value has all bits set, so the folder bit alone would make a missing path look
  // like a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool writeStdout(const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, stdout) == size && std::ferror(stdout) == 0;
}

void removePendingOutputs() {
  // No lock: the thread that holds it may be the one interrupted.
  for (const auto& f : g_pending) DeleteFileW(f.c_str());
}

}  // namespace host::text
