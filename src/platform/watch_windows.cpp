#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/watch.h"
#include "platform/windows.h"

namespace platform {

namespace {

double seconds_of(const LARGE_INTEGER& hundreds_of_ns) { return double(hundreds_of_ns.QuadPart) / 1e7; }

double seconds_of(const FILETIME& t) {
  return double((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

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

volatile LONG interrupted = 0;

BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    InterlockedExchange(&interrupted, static_cast<LONG>(event) + 1);
    return TRUE;
  }
  return FALSE;
}

// What a pipe's reader passes on and, for standard output, when each line
// came.
struct Stream {
  HANDLE from = nullptr, to = nullptr;
  bool timed = false;
  HANDLE job = nullptr;
  ULONGLONG start = 0;
  std::vector<LineTime> lines;
  std::uint64_t untimed = 0;
  bool lost = false;
};

double job_cpu(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION a{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &a, sizeof a, nullptr)) return 0;
  return seconds_of(a.TotalUserTime) + seconds_of(a.TotalKernelTime);
}

DWORD WINAPI pass_on(void* p) {
  Stream& s = *static_cast<Stream*>(p);
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(s.from, buf, sizeof buf, &n, nullptr) || n == 0) break;
    DWORD written = 0;
    for (DWORD done = 0; !s.lost && done < n; done += written)
      if (!WriteFile(s.to, buf + done, n - done, &written, nullptr) || written == 0) s.lost = true;
    if (!s.timed) continue;
    const auto lines = static_cast<std::size_t>(std::count(buf, buf + n, '\n'));
    if (lines == 0) continue;
    const LineTime at{job_cpu(s.job), double(GetTickCount64() - s.start) / 1000};
    for (std::size_t i = 0; i < lines; i++) {
      if (s.lines.size() < MOST_LINES_TIMED) s.lines.push_back(at);
      else s.untimed++;
    }
  }
  return 0;
}

}  // namespace

WatchEnd watch_command(const std::vector<std::string>& command, const WatchLimits& limits, const WatchTick& tick) {
  WatchEnd w;
  w.accounting = Accounting::JobObject;
  const auto not_started = [&](ChildStep step, DWORD error) {
    w.end.how = ChildEnd::How::NotStarted;
    w.end.step = step;
    w.end.code = static_cast<int>(error);
    return w;
  };
  // The job holds every process the command starts; closing it, which
  // Windows does when this process ends however it ends, ends them all.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_JOB_TIME;
  // The job's own limit counts user time alone: a backstop to the readings,
  // which count system time too.
  info.BasicLimitInformation.PerJobUserTimeLimit.QuadPart = static_cast<LONGLONG>(limits.cpu_seconds * 1e7) + 1;
  if (!job.valid() || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info))
    return not_started(ChildStep::JobObject, GetLastError());

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.out(), out_write.out(), &inherit, 0) ||
      !SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0) ||
      !CreatePipe(err_read.out(), err_write.out(), &inherit, 0) ||
      !SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0))
    return not_started(ChildStep::Pipe, GetLastError());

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
  const ULONGLONG start = GetTickCount64();
  // Started suspended, so that it is in the job before it runs.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                      &process)) {
    const DWORD e = GetLastError();
    return not_started(e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ChildStep::FindProgram
                                                                              : ChildStep::Start,
                       e);
  }
  Handle child(process.hProcess), thread(process.hThread);
  if (!AssignProcessToJobObject(job.get(), child.get())) {
    const DWORD e = GetLastError();
    TerminateProcess(child.get(), 1);
    WaitForSingleObject(child.get(), INFINITE);
    return not_started(ChildStep::PlaceInJob, e);
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
  InterlockedExchange(&interrupted, 0);
  FILETIME created, exited, kernel_before, user_before, kernel_after, user_after;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel_before, &user_before);
  ResumeThread(thread.get());
  out_write.reset();
  err_write.reset();

  Stream out, err;
  out.from = out_read.get();
  out.to = GetStdHandle(STD_OUTPUT_HANDLE);
  out.timed = true;
  err.from = err_read.get();
  err.to = GetStdHandle(STD_ERROR_HANDLE);
  for (Stream* s : {&out, &err}) {
    s->job = job.get();
    s->start = start;
  }
  Handle out_thread(CreateThread(nullptr, 0, pass_on, &out, 0, nullptr));
  Handle err_thread(CreateThread(nullptr, 0, pass_on, &err, 0, nullptr));

  // The job's time, which Windows keeps from the moment a process of it
  // runs. A system that keeps none (Wine tells neither a job's time nor
  // another process's) shows exactly nothing after half a second, and from
  // then on the wall time stands in for the CPU time.
  bool untold = false;
  const auto cpu_now = [&] {
    const double told = job_cpu(job.get());
    const double wall = double(GetTickCount64() - start) / 1000;
    if (!untold && wall > 0.5 && told == 0) {
      untold = true;
      w.accounting = Accounting::WallTime;
      w.accounting_note = "the system tells no CPU time of the solver's processes; the wall time stands in for it";
    }
    return untold ? wall : told;
  };
  const double cpus = [] {
    SYSTEM_INFO s;
    GetSystemInfo(&s);
    return double(std::max<DWORD>(1, s.dwNumberOfProcessors));
  }();
  bool ending = false, main_done = false;
  ULONGLONG end_at = 0;
  const auto end_job = [&](Stop why) {
    if (ending) return;
    ending = true;
    w.stop = why;
    w.stop_cpu = cpu_now();
    end_at = GetTickCount64();
  };
  for (;;) {
    const double wall = double(GetTickCount64() - start) / 1000;
    const double cpu = cpu_now();
    if (tick) tick(wall, cpu);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION a{};
    QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &a, sizeof a, nullptr);
    main_done = WaitForSingleObject(child.get(), 0) == WAIT_OBJECT_0;
    const bool empty = main_done && a.ActiveProcesses == 0;
    if (empty) break;
    if (const LONG event = InterlockedExchange(&interrupted, 0); event != 0) {
      // The console gave the event to every process on it; the command had
      // its grace from it, and gets no more when asked twice.
      if (ending) end_at = 0;
      w.interrupt_signal = 2;
      end_job(Stop::Interrupted);
    }
    if (!ending) {
      if (cpu >= limits.cpu_seconds) {
        end_job(Stop::CpuLimit);
        end_at = 0;  // no request to terminate reaches a Windows program: the job ends at once
      } else if (limits.wall_seconds && wall >= *limits.wall_seconds) {
        end_job(Stop::WallLimit);
        end_at = 0;
      } else if (limits.memory_bytes) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION x{};
        if (QueryInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &x, sizeof x, nullptr) &&
            x.PeakJobMemoryUsed > *limits.memory_bytes) {
          end_job(Stop::MemoryLimit);
          end_at = 0;
        }
      }
      if (!ending && main_done && a.ActiveProcesses > 0) {
        w.left_behind = a.ActiveProcesses;
        end_job(Stop::None);
        end_at = 0;
      }
    }
    if (ending && GetTickCount64() - end_at >= static_cast<ULONGLONG>(limits.grace_seconds * 1000)) {
      if (a.ActiveProcesses > 0) w.killed = true;
      TerminateJobObject(job.get(), 1);
    }
    double wait = 0.5;
    if (!ending) {
      wait = std::min(wait, (limits.cpu_seconds - cpu) / cpus / 2);
      if (limits.wall_seconds) wait = std::min(wait, (*limits.wall_seconds - wall) / 2);
    } else {
      wait = 0.02;
    }
    WaitForSingleObject(child.get(), static_cast<DWORD>(std::clamp(wait, 0.005, 0.5) * 1000));
  }
  // The pipes close once every process that held them has ended.
  WaitForSingleObject(out_thread.get(), 5000);
  WaitForSingleObject(err_thread.get(), 5000);
  CancelSynchronousIo(out_thread.get());
  CancelSynchronousIo(err_thread.get());
  WaitForSingleObject(out_thread.get(), INFINITE);
  WaitForSingleObject(err_thread.get(), INFINITE);
  SetConsoleCtrlHandler(on_console_event, FALSE);
  w.wall = double(GetTickCount64() - start) / 1000;

  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION a{};
  QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &a, sizeof a, nullptr);
  w.user = untold ? w.wall : seconds_of(a.TotalUserTime);
  w.system = untold ? 0.0 : seconds_of(a.TotalKernelTime);
  // The job's own limit may have ended it between two readings.
  if (w.stop == Stop::None && w.left_behind == 0 && w.user * 1e7 >= std::floor(limits.cpu_seconds * 1e7)) {
    w.stop = Stop::CpuLimit;
    w.killed = true;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION x{};
  if (QueryInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &x, sizeof x, nullptr) &&
      x.PeakJobMemoryUsed > 0)
    w.peak_memory = x.PeakJobMemoryUsed;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel_after, &user_after);
  w.watcher_cpu = seconds_of(kernel_after) - seconds_of(kernel_before) + seconds_of(user_after) - seconds_of(user_before);
  DWORD code = 0;
  if (!GetExitCodeProcess(child.get(), &code)) {
    w.end.how = ChildEnd::How::Unknown;
    w.end.code = static_cast<int>(GetLastError());
  } else if (code <= 255) {
    w.end.how = ChildEnd::How::Exited;
    w.end.status = static_cast<int>(code);
  } else {
    w.end.how = ChildEnd::How::ExitCode;
    w.end.exit_code = code;
  }
  w.lines = std::move(out.lines);
  w.lines_untimed = out.untimed;
  w.output_lost = out.lost || err.lost;
  return w;
}

}  // namespace platform
