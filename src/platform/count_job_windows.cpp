// The count of a Windows Job Object: Windows keeps the time of the job's
// processes from the moment one of them runs, those that ended too.
#include <memory>

#include "platform/watch_windows.h"

namespace platform {

namespace {

double seconds_of(const LARGE_INTEGER& hundreds_of_ns) { return double(hundreds_of_ns.QuadPart) / 1e7; }

JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION a{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &a, sizeof a, nullptr)) a = {};
  return a;
}

}  // namespace

std::unique_ptr<JobCount> JobCount::make(const WatchLimits& limits, std::chrono::steady_clock::time_point start,
                                         DWORD& error) {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_JOB_TIME;
  // The job's own limit counts user time alone: a backstop to the readings,
  // which count system time too.
  info.BasicLimitInformation.PerJobUserTimeLimit.QuadPart = static_cast<LONGLONG>(limits.cpu_seconds * 1e7) + 1;
  if (!job.valid() || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info)) {
    error = GetLastError();
    return nullptr;
  }
  return std::unique_ptr<JobCount>(new JobCount(std::move(job), start));
}

CpuTime JobCount::cpu() {
  const JOBOBJECT_BASIC_ACCOUNTING_INFORMATION a = accounting(job_.get());
  const CpuTime told{seconds_of(a.TotalUserTime), seconds_of(a.TotalKernelTime)};
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (!untold_ && wall > 0.5 && told.total() == 0) untold_ = true;
  return untold_ ? CpuTime{wall, 0} : told;
}

double JobCount::told_user() const { return seconds_of(accounting(job_.get()).TotalUserTime); }

std::vector<std::int64_t> JobCount::processes() {
  const DWORD active = accounting(job_.get()).ActiveProcesses;
  // The list of their ids, where the system gives it; else as many
  // unknown ids as the job has processes.
  std::vector<ULONG_PTR> buffer(2 + active + 64);
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  list->NumberOfAssignedProcesses = static_cast<DWORD>(buffer.size() - 2);
  if (!QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, list,
                                 static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr) ||
      list->NumberOfProcessIdsInList < active)
    return std::vector<std::int64_t>(active, 0);
  std::vector<std::int64_t> ids;
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; i++)
    ids.push_back(static_cast<std::int64_t>(list->ProcessIdList[i]));
  return ids;
}

// The most memory the job's processes committed: Windows tells the job's
// peak, not its memory now.
std::optional<std::uint64_t> JobCount::memory() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION x{};
  if (!QueryInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &x, sizeof x, nullptr) ||
      x.PeakJobMemoryUsed == 0)
    return std::nullopt;
  return x.PeakJobMemoryUsed;
}

}  // namespace platform
