// The start of a watched command on Windows: its process created
// suspended with its output into pipes and put in the job, so that it is
// counted before it runs.
#include <cstdio>

#include "platform/watch_windows.h"

namespace platform {

namespace {

// An argument quoted as the C runtime's parser reads it back.
std::wstring quoted_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t ch : arg) {
    if (ch == L'\\') {
      backslashes++;
      continue;
    }
    if (ch == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += ch;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::optional<WinLaunch> failed(ChildEnd& end, ChildStep step, DWORD error) {
  end.how = ChildEnd::How::NotStarted;
  end.step = step;
  end.code = static_cast<int>(error);
  return std::nullopt;
}

}  // namespace

std::optional<WinLaunch> launch(const std::vector<std::string>& command, HANDLE job, ChildEnd& end) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  WinLaunch l;
  Handle out_write, err_write;
  if (!CreatePipe(l.out.out(), out_write.out(), &inherit, 0) ||
      !SetHandleInformation(l.out.get(), HANDLE_FLAG_INHERIT, 0) ||
      !CreatePipe(l.err.out(), err_write.out(), &inherit, 0) ||
      !SetHandleInformation(l.err.get(), HANDLE_FLAG_INHERIT, 0))
    return failed(end, ChildStep::Pipe, GetLastError());

  std::wstring line;
  for (const std::string& a : command) line += (line.empty() ? L"" : L" ") + quoted_argument(widen(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  PROCESS_INFORMATION process{};
  std::fflush(nullptr);
  // Started suspended, so that it is in the job before it runs.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                      &process)) {
    const DWORD e = GetLastError();
    const bool missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    return failed(end, missing ? ChildStep::FindProgram : ChildStep::Start, e);
  }
  l.process.reset(process.hProcess);
  l.thread.reset(process.hThread);
  if (!AssignProcessToJobObject(job, l.process.get())) {
    const DWORD e = GetLastError();
    TerminateProcess(l.process.get(), 1);
    WaitForSingleObject(l.process.get(), INFINITE);
    return failed(end, ChildStep::PlaceInJob, e);
  }
  return l;
}

}  // namespace platform
