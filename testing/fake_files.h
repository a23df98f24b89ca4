// An in-memory file system, for tests of the walk and of the path checks.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"

namespace mk::testing {

/// Paths use the platform's separator; runs of separators count as one and a
/// trailing one is ignored. Each folder lists "." and ".." first, then its
/// entries in the order they were added. Every call is recorded.
class FakeFileSystem : public platform::FileSystem {
 public:
  /// Adds a file, and every folder above it that is not there yet.
  void AddFile(const std::string& path);
  /// Adds a folder, and every folder above it.
  void AddFolder(const std::string& path);
  /// Adds a link to the folder target: listed as kFolderLink in its parent, a
  /// folder to GetPathKind, and listing it lists target.
  void AddFolderLink(const std::string& path, const std::string& target);
  /// Adds a folder that exists but cannot be listed.
  void AddUnreadableFolder(const std::string& path);
  /// Listing folder stops, as after a read error, after its first count
  /// entries ("." and ".." included).
  void BreakListingAfter(const std::string& folder, int count);
  /// The nth call (1 for the first, either kind) finds nothing: kNone, or a
  /// folder that cannot be opened.
  void FailCall(int nth);

  /// Every call so far, in order: "GetPathKind <path>" or "ListFolder <path>",
  /// the path as passed.
  std::vector<std::string> calls() const;

  /// Claiming path fails from now on, with reason as the system's text.
  void FailClaim(const std::string& path, const std::string& reason);

  /// The names claimed and not given back, in order.
  std::vector<std::string> claims() const;

  platform::PathKind GetPathKind(const std::string& path) override;
  /// Claims as the platform does, in memory: a claimed name stays taken
  /// until it is given back. Looks at the name as GetPathKind, after the
  /// failures that FailClaim set.
  platform::ClaimResult ClaimName(const std::string& path, std::string* reason) override;
  void ReleaseClaim(const std::string& path) override;
  void DropClaimsNow() override;
  /// Adds a file at target; records "PlaceFile <written> <target>".
  bool PlaceFile(const std::string& written, const std::string& target,
                 std::string* error) override;
  /// Records "DiscardFile <path>".
  void DiscardFile(const std::string& path) override;
  bool ListFolder(const std::string& folder, std::vector<platform::FolderEntry>* entries) override;

 private:
  struct Node {
    platform::FolderEntry::Kind kind = platform::FolderEntry::Kind::kFile;
    bool unreadable = false;
    int break_after = -1;
    std::string link_target;
    std::vector<std::string> children;  // names, in the order added
  };

  Node& Add(const std::string& path, platform::FolderEntry::Kind kind);
  bool Record(const std::string& call);  // false when this call must fail

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;  // by normalised path
  std::vector<std::string> calls_;
  std::vector<std::string> claims_;
  std::map<std::string, std::string> failing_claims_;  // path -> reason
  int fail_call_ = 0;
};

}  // namespace mk::testing
