// The wildcard matcher: any name, any mask.
//
// Properties: the answer is the rule's ("*" any run of bytes, "?" one byte,
// every other byte itself, the whole name against the whole mask), checked
// against a plain table of every name suffix against every mask suffix; and
// the steps taken stay within a budget linear in the lengths of name and mask.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/zed2eroFuncConsole.h"
#include "fuzz/fuzz_support.h"

namespace {

using mk::fuzz::Quoted;

// Whether the rule matches name against mask, by dynamic programming over
// suffixes: at[i] tells whether name[i..] matches mask[j..] for the current j.
bool RuleMatches(const std::string& name, const std::string& mask) {
  const size_t n = name.size();
  std::vector<char> at(n + 1, 0), next(n + 1);
  at[n] = 1;  // the empty mask matches the empty name only
  for (size_t j = mask.size(); j-- > 0;) {
    const char c = mask[j];
    next[n] = c == '*' && at[n];
    for (size_t i = n; i-- > 0;) {
      if (c == '*') {
        next[i] = at[i] || next[i + 1];
      } else {
        next[i] = (c == '?' || c == name[i]) && at[i + 1];
      }
    }
    at.swap(next);
  }
  return at[0];
}

// The longest run of mask bytes between two "*", in 64-byte words: the
// matcher takes up to one step per word for each byte of the name.
size_t LongestRunInWords(const std::string& mask) {
  size_t longest = 0, run = 0;
  for (char c : mask) {
    run = c == '*' ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest / 64 + 1;
}

}  // namespace

// The table above reads bytes: under the C locale every byte is a character
// of its own. (Characters of several bytes are the unit tests' business.)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LC_ALL", "C", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString(size);
  const std::string mask = input.ConsumeRemainingBytesAsString();
  const std::string where = "name " + Quoted(name) + ", mask " + Quoted(mask);

  size_t steps = 0;
  const bool matches = mk::MatchesMask(name, mask, &steps);
  const size_t budget = 4 * (name.size() + mask.size() + 1) * LongestRunInWords(mask);
  FUZZ_CHECK(steps <= budget,
             where + ": " + std::to_string(steps) + " steps, budget " + std::to_string(budget));

  constexpr size_t kLargestTable = size_t{1} << 22;
  if ((name.size() + 1) * (mask.size() + 1) <= kLargestTable) {
    FUZZ_CHECK(matches == RuleMatches(name, mask),
               where + ": " + (matches ? "matches" : "does not match"));
  }
  return 0;
}
