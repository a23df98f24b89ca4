/*
 * Keeps a tree of nodes in one map keyed by normalised path, each folder node holding its
 * children's names in the order added. GetPathKind and ListFolder pass through Record, which logs
 * each call and can make a chosen one fail; claims live in their own list and are checked against
 * the tree. Each public method takes mutex_, so one that calls another public method releases it
 * first.
 */
#include "testing/fake_files.h"

#include <algorithm>

#include "formats/paths.h"

namespace mk::testing {

using platform::FolderEntry;
using platform::kPathSeparator;
using platform::PathKind;

namespace {

// Collapses each run of separators into one and drops a trailing one unless the path is only a
// separator: "/a//b/" becomes "/a/b", "/" stays "/", "" stays empty.
std::string Normalise(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == kPathSeparator && !out.empty() && out.back() == kPathSeparator) continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == kPathSeparator) out.pop_back();
  return out;
}

// The folder above a normalised path; false when it has none.
bool Parent(const std::string& path, std::string* parent, std::string* name) {
  size_t sep = path.rfind(kPathSeparator);
  // A name without a separator, such as "a", and the root "/" have no parent; for "/a" the
  // separator is at 0, so the parent is the root.
  if (sep == std::string::npos || path.size() == 1) return false;
  *parent = sep == 0 ? std::string(1, kPathSeparator) : path.substr(0, sep);
  *name = path.substr(sep + 1);
  return true;
}

}  // namespace

FakeFileSystem::Node& FakeFileSystem::Add(const std::string& path, FolderEntry::Kind kind) {
  std::string key = Normalise(path);
  std::string parent, name;
  // Folders above are made first, so Add("/a/b") makes "/" and "/a"; the name joins the parent's
  // children only when the path is new, so each name is listed once.
  if (Parent(key, &parent, &name)) {
    Node& above = Add(parent, FolderEntry::Kind::kFolder);
    if (nodes_.count(key) == 0) above.children.push_back(name);
  }
  auto [it, added] = nodes_.try_emplace(key);
  // A new node takes kind; an existing one changes only to a non-folder kind, so adding a folder
  // over a file leaves the file, while adding a file over a folder makes it a file.
  if (added || kind != FolderEntry::Kind::kFolder) it->second.kind = kind;
  return it->second;
}

void FakeFileSystem::AddFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  Add(path, FolderEntry::Kind::kFile);
}

void FakeFileSystem::AddFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  Add(path, FolderEntry::Kind::kFolder);
}

void FakeFileSystem::AddFolderLink(const std::string& path, const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  Add(path, FolderEntry::Kind::kFolderLink).link_target = Normalise(target);
}

void FakeFileSystem::AddUnreadableFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  Add(path, FolderEntry::Kind::kFolder).unreadable = true;
}

void FakeFileSystem::BreakListingAfter(const std::string& folder, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  Add(folder, FolderEntry::Kind::kFolder).break_after = count;
}

void FakeFileSystem::FailCall(int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_call_ = nth;
}

std::vector<std::string> FakeFileSystem::claims() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return claims_;
}

void FakeFileSystem::FailClaim(const std::string& path, const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  failing_claims_[path] = reason;
}

platform::ClaimResult FakeFileSystem::ClaimName(const std::string& path, std::string* reason) {
  using platform::ClaimResult;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto failing = failing_claims_.find(path);
    if (failing != failing_claims_.end()) {
      if (reason) *reason = failing->second;
      return ClaimResult::kFailed;
    }
    if (std::find(claims_.begin(), claims_.end(), path) != claims_.end()) {
      return ClaimResult::kTaken;
    }
  }
  // GetPathKind takes mutex_ itself, so the lock is released before it. It is also logged in
  // calls(), and a FailCall aimed at it yields kNone, which lets the claim through. A folder at
  // path does not make the name taken.
  if (GetPathKind(path) == platform::PathKind::kFile) return ClaimResult::kTaken;
  std::lock_guard<std::mutex> lock(mutex_);
  claims_.push_back(path);
  return ClaimResult::kClaimed;
}

void FakeFileSystem::ReleaseClaim(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  claims_.erase(std::remove(claims_.begin(), claims_.end(), path), claims_.end());
}

void FakeFileSystem::DropClaimsNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  claims_.clear();
}

bool FakeFileSystem::PlaceFile(const std::string& written, const std::string& target,
                               std::string* error) {
  (void)error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("PlaceFile " + written + " " + target);
  }
  AddFile(target);
  return true;
}

void FakeFileSystem::DiscardFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("DiscardFile " + path);
}

std::vector<std::string> FakeFileSystem::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

bool FakeFileSystem::Record(const std::string& call) {
  calls_.push_back(call);
  // PlaceFile and DiscardFile entries count here too. With fail_call_ at 0 no call fails, since
  // the size is at least 1 after the push.
  return static_cast<int>(calls_.size()) != fail_call_;
}

PathKind FakeFileSystem::GetPathKind(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Record("GetPathKind " + path)) return PathKind::kNone;
  auto it = nodes_.find(Normalise(path));
  if (path.empty() || it == nodes_.end()) return PathKind::kNone;
  return it->second.kind == FolderEntry::Kind::kFile ? PathKind::kFile : PathKind::kFolder;
}

bool FakeFileSystem::ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Record("ListFolder " + folder)) return false;
  auto it = nodes_.find(Normalise(folder));
  if (folder.empty() || it == nodes_.end()) return false;
  const Node& listed = it->second;
  std::string base = it->first;
  const Node* node = &listed;
  // A link is followed one step: its target's children are listed, but break_after is read from
  // the link's own node.
  if (listed.kind == FolderEntry::Kind::kFolderLink) {
    auto target = nodes_.find(listed.link_target);
    if (target == nodes_.end()) return false;
    base = target->first;
    node = &target->second;
  }
  if (node->kind == FolderEntry::Kind::kFile || node->unreadable) return false;

  std::vector<FolderEntry> listing = {{".", FolderEntry::Kind::kFolder},
                                      {"..", FolderEntry::Kind::kFolder}};
  if (base.back() != kPathSeparator) base += kPathSeparator;
  for (const std::string& name : node->children) {
    listing.push_back({name, nodes_.at(Normalise(base + name)).kind});
  }
  // With break_after 3 and children "x" and "y", the listing is ".", "..", "x", and the call still
  // returns true. A value of -1, or one at least the full size, keeps everything.
  if (listed.break_after >= 0 && listed.break_after < static_cast<int>(listing.size())) {
    listing.resize(listed.break_after);
  }
  *entries = std::move(listing);
  return true;
}

}  // namespace mk::testing
