// windows.h comes first: shellapi.h needs its types.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/system.h"
#include "platform/windows.h"

namespace platform {

std::vector<std::string> arguments(int argc, char** argv) {
  // The C runtime hands over the arguments in the ANSI code page; the wide
  // command line has them whole.
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

bool is_progress_terminal() {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err == nullptr || err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return false;
  // The console must understand the escape that erases the rest of the line.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

namespace {

std::optional<int> columns_of(DWORD handle) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(handle), &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return columns;
}

}  // namespace

std::optional<int> terminal_columns() { return columns_of(STD_OUTPUT_HANDLE); }

std::optional<int> error_terminal_columns() { return columns_of(STD_ERROR_HANDLE); }

void hold_console_window() {
  DWORD processes[2];
  const DWORD attached = GetConsoleProcessList(processes, 2);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool input_is_console =
      in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode);
  if (!console_closes_at_exit(attached, input_is_console)) return;
  std::fflush(stdout);
  const char prompt[] = "\nPress Enter to close this window\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), prompt, sizeof prompt - 1, &written, nullptr);
  // Reads up to the end of the line the console hands over on Enter.
  FlushConsoleInputBuffer(in);
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0)
    if (std::memchr(buffer, '\n', got) != nullptr || std::memchr(buffer, '\r', got) != nullptr)
      break;
}

namespace {

const char* volatile interrupt_text = nullptr;

BOOL WINAPI on_interrupt(DWORD) {
  if (const char* text = interrupt_text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
              nullptr);
  }
  return FALSE;  // the system's own handling ends the program
}

}  // namespace

void set_interrupt_text(const char* text) {
  interrupt_text = text;
  SetConsoleCtrlHandler(on_interrupt, text != nullptr);
}

std::optional<std::string> hostname() {
  wchar_t name[256];
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return std::nullopt;
  return narrow(std::wstring_view(name, size));
}

namespace {

// The job every child is placed in: closing its last handle, which Windows
// does when this process ends however it ends, ends the children too.
HANDLE child_job(DWORD& error) {
  static HANDLE job = nullptr;
  static DWORD failed = 0;
  if (job == nullptr && failed == 0) {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (j == nullptr || !SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits,
                                                  sizeof limits)) {
      failed = GetLastError();
      if (j != nullptr) CloseHandle(j);
    } else {
      job = j;
    }
  }
  error = failed;
  return job;
}

// Reads what the pipe holds now into `answer`, keeping its first 4 KiB;
// false once the pipe is empty and its writer has closed it.
bool read_available(HANDLE pipe, std::string& answer) {
  char buf[512];
  for (;;) {
    DWORD available = 0, n = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    if (!ReadFile(pipe, buf, std::min<DWORD>(sizeof buf, available), &n, nullptr) || n == 0)
      return false;
    if (answer.size() < 4096) answer.append(buf, n);
  }
}

// A child that could not be started at `step`.
ChildEnd not_started(ChildStep step, DWORD error) {
  ChildEnd end;
  end.step = step;
  end.code = static_cast<int>(error);
  return end;
}

}  // namespace

std::optional<int> process_cpu(std::int64_t) { return std::nullopt; }

namespace {

// Reads the child's answer while it runs, calling `waiting` about once a
// second, and tells how it ended.
ChildEnd wait_for_answer(HANDLE child, HANDLE readend, const Waiting& waiting) {
  ChildEnd end;

  // Anonymous pipes cannot be waited on: the pipe is looked at between
  // short waits on the process.
  ULONGLONG last_tick = 0;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (last_tick == 0 || now - last_tick >= 1000) {
      waiting(static_cast<std::int64_t>(GetProcessId(child)));
      last_tick = now;
    }
    if (!read_available(readend, end.answer)) break;  // the child closed its end
    if (WaitForSingleObject(child, 100) == WAIT_OBJECT_0) {
      // What it wrote before it ended is still in the pipe.
      read_available(readend, end.answer);
      break;
    }
  }
  WaitForSingleObject(child, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(child, &code)) {
    end.how = ChildEnd::How::Unknown;
    end.code = static_cast<int>(GetLastError());
  } else if (code <= 255) {
    end.how = ChildEnd::How::Exited;
    end.status = static_cast<int>(code);
  } else {
    // An exception or a forced end.
    end.how = ChildEnd::How::ExitCode;
    end.exit_code = code;
  }
  return end;
}

}  // namespace

ChildEnd run_child(ChildWork, const Waiting& waiting) {
  DWORD error = 0;
  const HANDLE job = child_job(error);
  if (job == nullptr) return not_started(ChildStep::JobObject, error);
  std::wstring self(32768, L'\0');
  const DWORD len = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (len == 0 || len >= self.size()) return not_started(ChildStep::FindProgram, GetLastError());
  self.resize(len);

  // The child's standard output is the pipe's write end, the only handle it
  // inherits; its input and error are the null device.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle readend, writeend;
  if (!CreatePipe(readend.out(), writeend.out(), &inherit, 0) ||
      !SetHandleInformation(readend.get(), HANDLE_FLAG_INHERIT, 0))
    return not_started(ChildStep::Pipe, GetLastError());
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, OPEN_EXISTING, 0, nullptr));

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = nul.get();
  info.StartupInfo.hStdOutput = writeend.get();
  info.StartupInfo.hStdError = nul.get();
  HANDLE inherited[2] = {writeend.get(), nul.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (!InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &size) ||
      !UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                 inherited, nul.valid() ? sizeof inherited : sizeof(HANDLE),
                                 nullptr, nullptr))
    return not_started(ChildStep::Prepare, GetLastError());

  std::wstring command = L"\"" + self + L"\" " + widen(CHILD_ARGUMENT);
  PROCESS_INFORMATION process{};
  std::fflush(nullptr);
  // Started suspended, so that it is in the job before it runs.
  const BOOL started = CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                                          CREATE_NO_WINDOW,
                                      nullptr, nullptr, &info.StartupInfo, &process);
  const DWORD start_error = GetLastError();
  DeleteProcThreadAttributeList(info.lpAttributeList);
  if (!started) return not_started(ChildStep::Start, start_error);
  Handle child(process.hProcess), thread(process.hThread);
  if (!AssignProcessToJobObject(job, child.get())) {
    const DWORD job_error = GetLastError();
    TerminateProcess(child.get(), 1);
    WaitForSingleObject(child.get(), INFINITE);
    return not_started(ChildStep::PlaceInJob, job_error);
  }
  ResumeThread(thread.get());
  writeend.reset();

  return wait_for_answer(child.get(), readend.get(), waiting);
}

std::string signal_text(int signal) { return "signal " + std::to_string(signal); }

}  // namespace platform
