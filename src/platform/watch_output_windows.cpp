// The output of a watched command passed on, a thread for each stream.
#include "platform/watch_windows.h"

namespace platform {

Passing::Passing(HANDLE out, HANDLE err, LineLog& lines) : from_{out, err}, lines_(lines) {
  for (int i = 0; i < 2; i++) {
    streams_[i] = {this, i};
    threads_[i].reset(CreateThread(nullptr, 0, pass, &streams_[i], 0, nullptr));
  }
}

Passing::~Passing() { finish(); }

void Passing::finish() {
  // The pipes close once every process that held them has ended.
  for (Handle& t : threads_)
    if (t.valid()) WaitForSingleObject(t.get(), 5000);
  for (Handle& t : threads_)
    if (t.valid()) CancelSynchronousIo(t.get());
  for (Handle& t : threads_)
    if (t.valid()) WaitForSingleObject(t.get(), INFINITE);
  for (Handle& t : threads_) t.reset();
}

DWORD WINAPI Passing::pass(void* p) {
  const Side& s = *static_cast<Side*>(p);
  Passing& self = *s.owner;
  const HANDLE to = GetStdHandle(s.which == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(self.from_[s.which], buf, sizeof buf, &n, nullptr) || n == 0) break;
    self.lines_.passed(s.which == 0 ? Stream::Out : Stream::Err, buf, n);
    DWORD written = 0;
    for (DWORD done = 0; !self.lost_[s.which] && done < n; done += written)
      if (!WriteFile(to, buf + done, n - done, &written, nullptr) || written == 0) self.lost_[s.which] = true;
  }
  return 0;
}

}  // namespace platform
