// Where a user's engine service listens: a Unix socket in a folder that only
// the user may enter, $XDG_RUNTIME_DIR/mk where the session has one, else
// mk-UID in the temporary folder. A folder or socket that another user owns
// or may write is not the user's: nothing is sent to it, nothing taken from
// it.
#pragma once

#include <string>
#include <vector>

#include "office/service/socket_io.h"

namespace mk::service {

/// The service's folder and socket for this user.
struct Place {
  std::string folder;
  std::string socket;
};

Place ServicePlace();

/// Why folder is not private to this user (not a folder of theirs, or open
/// to others); empty when it is.
std::string FolderNotPrivate(const std::string& folder);

/// Connects to the service at place before deadline, when its folder is
/// private and the process at the other end is this user's: the socket (in
/// non-blocking mode), else -1. *trouble then says, in English, what is
/// wrong where a service should be (a folder that is not private, a socket
/// of another user, a queue that stays full); it is empty when there is
/// simply no service.
int ConnectToService(const Place& place, Clock::time_point deadline, std::string* trouble);

/// What of this process's environment shapes a PDF, "NAME=value" in order of
/// name: the locale (dates, numbers, the default language of text, a CSV's
/// separators) and the time zone (fields that show a date or a time). A
/// variable set to nothing is as good as none, and is left out.
std::vector<std::string> PdfEnvironment();

/// Whether the connection fd comes from a process of this user.
bool PeerIsThisUser(int fd);

}  // namespace mk::service
