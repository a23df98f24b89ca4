#include "office/uno/runtime.h"

#include <signal.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <com/sun/star/reflection/theCoreReflection.hpp>
#include <com/sun/star/script/Converter.hpp>
#include <cppuhelper/bootstrap.hxx>

namespace mk::automation::uno {

using css::uno::Reference;

namespace {

struct Runtime {
  Reference<css::uno::XComponentContext> context;
  Reference<css::reflection::XIdlReflection> reflection;
  Reference<css::script::XTypeConverter> converter;
};

// Never destroyed, like everything the runtime hands out.
Runtime*& TheRuntime() {
  static Runtime* runtime = nullptr;
  return runtime;
}

std::atomic<bool> process_ending{false};
void (*process_end_handler)() = nullptr;

// Runs only when the process ends through exit(), as a test's main does:
// mk itself always ends through _exit, which runs no exit handler.
void MarkProcessEndingAtExit() {
  process_ending = true;
  if (process_end_handler) process_end_handler();
}

Runtime* Bootstrap() {
  setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" MK_OFFICE_PROGRAM_DIR "/fundamentalrc", 1);
  auto runtime = std::make_unique<Runtime>();
  runtime->context = cppu::defaultBootstrap_InitialComponentContext();
  runtime->reflection = css::reflection::theCoreReflection::get(runtime->context);
  runtime->converter = css::script::Converter::create(runtime->context);
  return runtime.release();
}

}  // namespace

void StartRuntime(void (*at_process_end)()) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (TheRuntime()) return;
  // A write to the pipe of an engine that has just died must fail the call,
  // not end our process.
  signal(SIGPIPE, SIG_IGN);
  // The launcher leaves the engine behind when it is killed; as the
  // engine's subreaper we can still wait for it and make sure it is gone.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  TheRuntime() = Bootstrap();
  process_end_handler = at_process_end;
  // Registered after the runtime's own exit handlers, so that it runs before
  // them: the connections close while the runtime still stands.
  atexit(MarkProcessEndingAtExit);
}

Reference<css::uno::XComponentContext> LocalContext() { return TheRuntime()->context; }

Reference<css::reflection::XIdlReflection> LocalReflection() { return TheRuntime()->reflection; }

Reference<css::script::XTypeConverter> LocalConverter() { return TheRuntime()->converter; }

OUString ToUString(const std::string& text) {
  return OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

std::string ToUtf8(const OUString& text) {
  OString bytes = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), bytes.getLength());
}

bool ProcessEnding() { return process_ending; }

}  // namespace mk::automation::uno
