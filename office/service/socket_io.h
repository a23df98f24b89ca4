// Frames on a Unix socket, none sent or awaited without a deadline: a peer
// that stops (SIGSTOP, a debugger, a frozen container) costs the other side
// the deadline, never more.
#pragma once

#include <chrono>
#include <string>

#include "office/service/wire.h"

namespace mk::service {

using Clock = std::chrono::steady_clock;

/// Sends frame whole before deadline; false when the socket closes or
/// fails, or the deadline passes first (part of the frame may have gone:
/// the connection is then of no further use).
bool SendFrame(int fd, const FrameWriter& frame, Clock::time_point deadline);

/// Sends frame now if it can go whole at once; false when it cannot (the
/// peer reads nothing), and then nothing of it went. For small frames that
/// may be skipped, such as a pulse.
bool SendFrameNow(int fd, const FrameWriter& frame);

enum class Received { kFrame, kClosed, kTimedOut };

/// Receives one frame before deadline: kClosed at the socket's end, on its
/// failure, or for a frame too long to be one of ours.
Received ReceiveFrame(int fd, std::string* bytes, Clock::time_point deadline);

/// Connects to the Unix socket at path without blocking, trying again
/// while its queue is full, until deadline: the socket, in non-blocking
/// mode, else -1 (*queue_full says whether a full queue was why).
int ConnectWithin(const std::string& path, Clock::time_point deadline, bool* queue_full);

}  // namespace mk::service
