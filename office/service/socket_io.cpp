#include "office/service/socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace mk::service {
namespace {

/// Waits until fd is ready for events or deadline passes: false then.
bool AwaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd polled = {fd, events, 0};
    const int ready = poll(&polled, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool SendAll(int fd, const char* data, size_t length, Clock::time_point deadline) {
  while (length > 0) {
    const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!AwaitReady(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

Received ReceiveAll(int fd, char* data, size_t length, Clock::time_point deadline) {
  while (length > 0) {
    const ssize_t got = recv(fd, data, length, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!AwaitReady(fd, POLLIN, deadline)) return Received::kTimedOut;
      continue;
    }
    if (got <= 0) return Received::kClosed;
    data += got;
    length -= static_cast<size_t>(got);
  }
  return Received::kFrame;
}

}  // namespace

bool SendFrame(int fd, const FrameWriter& frame, Clock::time_point deadline) {
  // One buffer, so that a frame never goes in two writes that another
  // thread's frame could come between.
  const std::string whole = FrameBytes(frame);
  return SendAll(fd, whole.data(), whole.size(), deadline);
}

bool SendFrameNow(int fd, const FrameWriter& frame) {
  const std::string whole = FrameBytes(frame);
  // A stream socket of this machine takes a small write whole or not at all.
  const ssize_t sent = send(fd, whole.data(), whole.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent == static_cast<ssize_t>(whole.size());
}

Received ReceiveFrame(int fd, std::string* bytes, Clock::time_point deadline) {
  unsigned char length[4];
  Received got = ReceiveAll(fd, reinterpret_cast<char*>(length), 4, deadline);
  if (got != Received::kFrame) return got;
  const uint32_t size = length[0] | length[1] << 8 | length[2] << 16 | uint32_t{length[3]} << 24;
  if (size == 0 || size > kMostFrameBytes) return Received::kClosed;
  bytes->resize(size);
  return ReceiveAll(fd, bytes->data(), size, deadline);
}

int ConnectWithin(const std::string& path, Clock::time_point deadline, bool* queue_full) {
  *queue_full = false;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (errno == EINTR) continue;
    // A Unix socket whose listener is not accepting, with its queue full,
    // refuses a connection that may not block.
    *queue_full = errno == EAGAIN;
    if (!*queue_full || Clock::now() + std::chrono::milliseconds(20) >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fd);
  return -1;
}

}  // namespace mk::service
