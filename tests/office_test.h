// The fixture of the end-to-end tests: the built mk converts with the real
// office suite, with a settings file in a temporary settings folder.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "supervision/messages.h"
#include "testing/built_mk.h"
#include "testing/child_process.h"
#include "testing/file_bytes.h"
#include "testing/office_engines.h"
#include "testing/temp_dir.h"

namespace mk::testing {

/// The last lines of a run that the watchdog or Ctrl+C cut short.
const std::string kFired = std::string(supervision_messages::kTimeoutReached) + "\r\n";
const std::string kAborted = std::string(supervision_messages::kConversionAborted) + "\r\n";

/// How often part occurs in text.
inline size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

/// The lines of text that start with prefix, prefix left off.
inline std::vector<std::string> LinesStartingWith(const std::string& text,
                                                  const std::string& prefix) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) {
      lines.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
    }
    at = end + 1;
  }
  return lines;
}

/// A settings file without tagged PDFs, with morvik_settings as its
/// [MORVIK_SETTINGS] lines.
inline std::string Settings(const std::string& morvik_settings) {
  return "[GENERAL]\nUseTaggedPDF=False\n[MORVIK_SETTINGS]\n" + morvik_settings;
}

/// A document's progress text, before its result.
inline std::string Progress(const std::string& source) { return "Convert " + source + " to PDF"; }

/// The settings of the bundled sample settings file, as the tests need them.
constexpr const char kDefaultSettings[] =
    "[GENERAL]\nUseTaggedPDF=True\n[MORVIK_SETTINGS]\nActivateTimeout=False\n";

class OfficeTest : public ::testing::Test {
 protected:
  OfficeTest() {
    settings_dir_.WriteFile("MorvikMaker/mk.ini", kDefaultSettings);
    work_dir_ = settings_dir_.MakeFolder("work");
    temp_dir_ = settings_dir_.MakeFolder("temp");
  }

  void SetSettings(const std::string& ini) { settings_dir_.WriteFile("MorvikMaker/mk.ini", ini); }

  /// Copies a bundled sample into folder under name (its own when empty).
  std::string CopySample(const std::string& sample, const std::string& folder,
                         const std::string& name = "") {
    std::string target = folder + "/" + (name.empty() ? sample : name);
    std::string bytes = ReadFileBytes(std::string(MK_SAMPLES_DIR) + "/" + sample);
    EXPECT_FALSE(bytes.empty()) << sample;
    FILE* file = fopen(target.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return target;
  }

  /// Starts program (the built mk unless given) in an empty working folder,
  /// with the test's settings and temporary folders; env's variables come
  /// first, so that they win.
  std::unique_ptr<Child> StartMk(std::vector<std::string> args,
                                 const std::string& program = BuiltMkPath(),
                                 std::vector<std::pair<std::string, std::string>> env = {}) {
    ChildOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    options.env.emplace_back("XDG_CONFIG_HOME", settings_dir_.path());
    options.env.emplace_back("TMPDIR", temp_dir_);
    options.working_dir = work_dir_;
    options.timeout = std::chrono::seconds(300);
    auto child = Child::Start(program, options);
    pid_ = child->pid();
    return child;
  }

  /// Runs program (the built mk unless given) to its end, in an empty
  /// working folder, and checks that it left no engine and wrote nothing
  /// there.
  ChildResult RunMk(std::vector<std::string> args, const std::string& program = BuiltMkPath(),
                    std::vector<std::pair<std::string, std::string>> env = {}) {
    ChildResult result = StartMk(std::move(args), program, std::move(env))->Wait();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(EngineProcesses(pid_).empty()) << "mk left an engine running";
    EXPECT_TRUE(FolderEntries(work_dir_).empty()) << "mk wrote into its working folder";
    EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "mk left temporary files behind";
    return result;
  }

  /// What mk writes before its first conversion, for the summary lines given.
  static std::string Header(const std::vector<std::string>& summary = {}) {
    std::string header = "\r\n\r\n" + std::string(56, '+') + "\r\n\r\n";
    for (const auto& line : summary) header += line + "\r\n";
    return header + "\r\n";
  }

  static std::string Done(const std::string& source) {
    return "Convert " + source + " to PDF...done.\r\n";
  }

  TempDir dir_;
  TempDir settings_dir_;
  std::string work_dir_;
  std::string temp_dir_;
  pid_t pid_ = 0;
};

}  // namespace mk::testing
