/*
 * Works out where this user's engine service listens and connects to it only after checking that
 * place. ServicePlace builds the folder and socket paths. ConnectToService checks, in order, that
 * the folder is private, that the socket belongs to this user, and that the peer process runs as
 * this user. Only then is the descriptor returned.
 */
#include "office/service/place.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "office/uno/engine_process.h"
#include "office/uno/run_folder.h"
#include "platform/system-posix.h"

extern char** environ;

namespace mk::service {

Place ServicePlace() {
  Place place;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // Only an absolute runtime folder is used. Otherwise the effective uid keeps users apart, so uid
  // 1000 gets TempFolder() + "/mk-1000/service".
  if (runtime && *runtime == '/') {
    place.folder = std::string(runtime) + "/mk";
  } else {
    place.folder = platform::TempFolder() + "/mk-" + std::to_string(geteuid());
  }
  place.socket = place.folder + "/service";
  return place;
}

std::string FolderNotPrivate(const std::string& folder) {
  struct stat st;
  // lstat does not follow symlinks, so a link to a folder fails the S_ISDIR check.
  if (lstat(folder.c_str(), &st) != 0) return platform::ErrorText(errno);
  if (!S_ISDIR(st.st_mode)) return "it is no folder";
  if (st.st_uid != geteuid()) return "another user owns it";
  // Any group or other permission bit refuses the folder: 0700 passes, 0750 does not.
  if ((st.st_mode & 077) != 0) return "others may enter it";
  return "";
}

std::vector<std::string> PdfEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    // Entries with an empty value are skipped, and the list is sorted so that the same variables
    // give the same list in any order.
    if (automation::uno::IsPdfVariable(text) && text.back() != '=') entries.emplace_back(text);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool PeerIsThisUser(int fd) {
  struct ucred peer = {};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

int ConnectToService(const Place& place, Clock::time_point deadline, std::string* trouble) {
  trouble->clear();
  struct stat st;
  // A missing folder or socket returns -1 with trouble left empty: there is simply no service.
  if (lstat(place.folder.c_str(), &st) != 0) return -1;
  const std::string not_private = FolderNotPrivate(place.folder);
  if (!not_private.empty()) {
    *trouble = "its folder " + place.folder + " is refused: " + not_private;
    return -1;
  }
  if (lstat(place.socket.c_str(), &st) != 0) return -1;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    *trouble = "what stands at " + place.socket + " is no socket of this user";
    return -1;
  }
  bool queue_full = false;
  const int fd = ConnectWithin(place.socket, deadline, &queue_full);
  if (fd < 0) {
    // Other connect failures also leave trouble empty.
    if (queue_full) *trouble = "the service at " + place.socket + " does not answer";
    return -1;
  }
  if (!PeerIsThisUser(fd)) {
    close(fd);
    *trouble = "the process at " + place.socket + " is not this user's";
    return -1;
  }
  return fd;
}

}  // namespace mk::service
